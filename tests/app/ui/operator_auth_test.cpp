/*
 * Tests operator_auth against a local MySQL test database: hashing and matching of passwords,
 * login with exact comparison, the one-time rewrite of a plain-text row as a hash, password
 * change, widening a narrow sys_user.userpass column, the widenColumnStatement builder, and errors
 * on an unopened connection. SetUpTestSuite resets the database and calls initialise once for the
 * whole suite, so rows written by one test stay visible to the later ones, and each test therefore
 * uses its own account names. The two tests that alter userpass first copy sys_user into
 * sys_user_kept and empty it. At the end they restore a 255-wide column and copy the rows back,
 * because stored hashes do not fit the narrow column.
 */
#include "app/ui/operator_auth.h"
#include "shell_test_util.h"
#include "testenv.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace operator_auth;

namespace {

class OperatorAuth : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Runs once for the whole suite, so the data persists from test to test.
        testenv::resetLocalDb();
        initialise();
    }
    // Each test gets the shared connection to the reset database.
    void SetUp() override { db = testenv::localDb(); }

    /// Width, nullability and default of sys_user.userpass.
    QStringList passwordColumn()
    {
        QSqlQuery q(db);
        // ifnull turns a missing default into the text none, so the three values always compare as
        // plain strings.
        EXPECT_TRUE(q.exec(QStringLiteral(
            "select CHARACTER_MAXIMUM_LENGTH, IS_NULLABLE, ifnull(COLUMN_DEFAULT, 'none') from "
            "information_schema.COLUMNS "
            "where TABLE_SCHEMA = DATABASE() and TABLE_NAME = 'sys_user' and COLUMN_NAME = 'userpass'")));
        EXPECT_TRUE(q.next());
        return {q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
    }
    // Runs a setup statement and fails the test with the driver's message when the statement is
    // refused.
    void execAdmin(const QString& sql)
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    }

    QSqlDatabase db;
};

TEST_F(OperatorAuth, HashesAreSaltedArgon2idStringsThatOnlyTheirPasswordMatches)
{
    const QString a = hashPassword(QStringLiteral("绿色蔬菜 1"));
    // Hashing the same password twice must give two different strings, because each hash carries
    // its own salt.
    const QString b = hashPassword(QStringLiteral("绿色蔬菜 1"));
    EXPECT_TRUE(a.startsWith(QLatin1String("$argon2id$")));
    EXPECT_NE(a, b) << "two hashes of one password must differ by their salt";
    // Every hash must fit in kPasswordColumnWidth characters, the width that the widened column is
    // given.
    EXPECT_LE(a.size(), kPasswordColumnWidth);

    struct Case
    {
        QString stored;
        QString typed;
        bool expected;
    };
    // A trailing space, a missing space, an empty input or a case change all fail; a plain stored
    // value matches only identical text; a malformed hash string matches nothing, not even itself.
    const Case cases[] = {
        {a, QStringLiteral("绿色蔬菜 1"), true},
        {b, QStringLiteral("绿色蔬菜 1"), true},
        {a, QStringLiteral("绿色蔬菜 1 "), false},
        {a, QStringLiteral("绿色蔬菜1"), false},
        {a, QString(), false},
        {QStringLiteral("plain"), QStringLiteral("plain"), true},
        {QStringLiteral("plain"), QStringLiteral("Plain"), false},
        {QStringLiteral("plain "), QStringLiteral("plain"), false},
        {QStringLiteral("$argon2id$broken"), QStringLiteral("$argon2id$broken"), false},
    };
    for (const Case& c : cases) {
        // isHashed depends only on the $argon2 prefix, so the malformed case counts as hashed and
        // is never compared as plain text.
        EXPECT_EQ(isHashed(c.stored), c.stored.startsWith(QLatin1String("$argon2")));
        EXPECT_EQ(matches(c.stored, c.typed), c.expected)
            << c.stored.toStdString() << " vs '" << c.typed.toStdString() << "'";
    }
}

TEST_F(OperatorAuth, LoginComparesAccountAndPasswordExactlyAsTyped)
{
    // The three operators are stored hashed: one with a trailing space in its password and one
    // with a Chinese account and password.
    uitest::putOperator(db, QStringLiteral("op_exact"), hashPassword(QStringLiteral("Secret1")));
    uitest::putOperator(db, QStringLiteral("op_blank"), hashPassword(QStringLiteral("pw ")));
    uitest::putOperator(db, QStringLiteral("营养师"), hashPassword(QStringLiteral("膳食")));
    struct Case
    {
        QString account;
        QString password;
        bool expected;
    };
    // Every case that differs by case or by a leading or trailing space fails; the last case, with
    // SQL quote syntax in both fields, must fail like any unknown account.
    const Case cases[] = {
        {QStringLiteral("op_exact"), QStringLiteral("Secret1"), true},
        {QStringLiteral("op_exact"), QStringLiteral("secret1"), false},
        {QStringLiteral("op_exact"), QStringLiteral("Secret1 "), false},
        {QStringLiteral("op_exact "), QStringLiteral("Secret1"), false},
        {QStringLiteral("OP_EXACT"), QStringLiteral("Secret1"), false},
        {QStringLiteral(" op_exact"), QStringLiteral("Secret1"), false},
        {QStringLiteral("op_blank"), QStringLiteral("pw "), true},
        {QStringLiteral("op_blank"), QStringLiteral("pw"), false},
        {QStringLiteral("营养师"), QStringLiteral("膳食"), true},
        {QStringLiteral("营养师"), QStringLiteral("膳食 "), false},
        {QStringLiteral("nobody"), QStringLiteral("Secret1"), false},
        {QStringLiteral("x' or '1'='1"), QStringLiteral("x' or '1'='1"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(login(db, c.account, c.password), c.expected)
            << "'" << c.account.toStdString() << "' / '" << c.password.toStdString() << "'";
}

TEST_F(OperatorAuth, PlainRowLogsInOnceAndIsThenStoredHashed)
{
    // The row is stored as plain text, so login must compare it directly.
    uitest::putOperator(db, QStringLiteral("legacy"), QStringLiteral("old pass"));
    EXPECT_FALSE(login(db, QStringLiteral("legacy"), QStringLiteral("old pass ")));
    EXPECT_EQ(uitest::storedPassword(db, QStringLiteral("legacy")).toString(), QStringLiteral("old pass"))
        << "a failed login must not touch the row";

    // A correct login on a plain row rewrites the row as an argon2id hash of the same password.
    EXPECT_TRUE(login(db, QStringLiteral("legacy"), QStringLiteral("old pass")));
    const QString stored = uitest::storedPassword(db, QStringLiteral("legacy")).toString();
    EXPECT_TRUE(stored.startsWith(QLatin1String("$argon2id$"))) << stored.toStdString();
    EXPECT_TRUE(matches(stored, QStringLiteral("old pass")));

    // The second login is checked against the hash, and the hash is kept.
    EXPECT_TRUE(login(db, QStringLiteral("legacy"), QStringLiteral("old pass")));
    EXPECT_FALSE(login(db, QStringLiteral("legacy"), QStringLiteral("wrong")));
    // Later logins check against the hash and leave it exactly as it was.
    EXPECT_EQ(uitest::storedPassword(db, QStringLiteral("legacy")).toString(), stored);
}

TEST_F(OperatorAuth, ChangeStoresANewHashForThatAccountOnly)
{
    uitest::putOperator(db, QStringLiteral("changer"), hashPassword(QStringLiteral("before")));
    // A plain-text neighbour row shows whether an update reached more than the one account.
    uitest::putOperator(db, QStringLiteral("bystander"), QStringLiteral("untouched"));

    changePassword(db, QStringLiteral("changer"), QStringLiteral("after 后"));
    EXPECT_FALSE(login(db, QStringLiteral("changer"), QStringLiteral("before")));
    EXPECT_TRUE(login(db, QStringLiteral("changer"), QStringLiteral("after 后")));
    EXPECT_EQ(uitest::storedPassword(db, QStringLiteral("bystander")).toString(), QStringLiteral("untouched"));

    // An account that no longer exists is a failure, not a silent success.
    EXPECT_THROW(changePassword(db, QStringLiteral("ghost"), QStringLiteral("x")), DatabaseError);
    // Account names are matched case-sensitively here too, so an upper-case name is unknown and
    // throws.
    EXPECT_THROW(changePassword(db, QStringLiteral("CHANGER"), QStringLiteral("x")), DatabaseError);
    // The failed attempts must leave the real account's new password working.
    EXPECT_TRUE(login(db, QStringLiteral("changer"), QStringLiteral("after 后")));
}

TEST_F(OperatorAuth, NarrowPasswordColumnIsWidenedBeforeAHashIsWritten)
{
    // Rows with hashes do not fit a narrow column: keep them aside meanwhile.
    execAdmin(QStringLiteral("drop table if exists sys_user_kept"));
    execAdmin(QStringLiteral("create table sys_user_kept as select * from sys_user"));
    execAdmin(QStringLiteral("delete from sys_user"));
    // A width of 40 is too narrow for a hash; NOT NULL and the empty default are the attributes
    // that widening must keep.
    execAdmin(QStringLiteral("alter table sys_user modify userpass varchar(40) not null default ''"));
    ASSERT_EQ(passwordColumn(), (QStringList{"40", "NO", "''"}));

    // The upgrade of a plain row widens the column itself, so the hash is stored whole.
    uitest::putOperator(db, QStringLiteral("narrow"), QStringLiteral("short"));
    // The first successful login on a plain row widens the column to 255 and keeps NOT NULL and
    // the empty default.
    EXPECT_TRUE(login(db, QStringLiteral("narrow"), QStringLiteral("short")));
    EXPECT_EQ(passwordColumn(), (QStringList{"255", "NO", "''"}));
    // This second login can only succeed if the hash was stored whole and not cut short.
    EXPECT_TRUE(login(db, QStringLiteral("narrow"), QStringLiteral("short")));

    execAdmin(QStringLiteral("delete from sys_user"));
    // char(32) NULL checks that widening also keeps nullability and a NULL default.
    execAdmin(QStringLiteral("alter table sys_user modify userpass char(32) null"));
    EXPECT_TRUE(widenPasswordColumn(db));
    EXPECT_EQ(passwordColumn(), (QStringList{"255", "YES", "NULL"}));
    // Returns true only when it altered the column, and false when the column was already wide
    // enough.
    EXPECT_FALSE(widenPasswordColumn(db)) << "a wide column stays as it is";

    // Puts back the wide column and the kept rows so later tests see the original data.
    execAdmin(QStringLiteral("alter table sys_user modify userpass varchar(255) not null default ''"));
    execAdmin(QStringLiteral("replace into sys_user select * from sys_user_kept"));
    execAdmin(QStringLiteral("drop table sys_user_kept"));
}

TEST_F(OperatorAuth, NarrowColumnWithTextDefaultKeepsItsDefault)
{
    // A default with a quote, a backslash, a comma and Chinese text must survive the rebuild
    // exactly, whatever form the server reports it in.
    execAdmin(QStringLiteral("drop table if exists sys_user_kept"));
    execAdmin(QStringLiteral("create table sys_user_kept as select * from sys_user"));
    execAdmin(QStringLiteral("delete from sys_user"));
    // After C++ and SQL unescaping, the default text is it's (a\b), 初始, and the column comment
    // itself contains a comma.
    execAdmin(QStringLiteral("alter table sys_user modify userpass varchar(40) not null default 'it''s (a\\\\b), 初始' "
                             "comment 'pw, hashed'"));
    // widenPasswordColumn rebuilds the column definition, so the quote, the backslash, the comma
    // and the bracket in the default must not end it early.
    EXPECT_TRUE(widenPasswordColumn(db));
    EXPECT_EQ(passwordColumn().mid(0, 2), (QStringList{"255", "NO"}));
    QSqlQuery q(db);
    // Inserting without userpass makes the server fill in the default, which must read back
    // unchanged.
    ASSERT_TRUE(q.exec(QStringLiteral("insert into sys_user (userid) values ('defaulted')")));
    EXPECT_EQ(uitest::storedPassword(db, QStringLiteral("defaulted")).toString(), QStringLiteral("it's (a\\b), 初始"));
    ASSERT_TRUE(q.exec(QStringLiteral("select COLUMN_COMMENT from information_schema.COLUMNS where TABLE_SCHEMA = "
                                      "DATABASE() and TABLE_NAME = 'sys_user' and COLUMN_NAME = 'userpass'")) &&
                q.next());
    // The column comment must also survive the rebuild.
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("pw, hashed"));

    execAdmin(QStringLiteral("delete from sys_user"));
    execAdmin(QStringLiteral("alter table sys_user modify userpass varchar(255) not null default ''"));
    execAdmin(QStringLiteral("replace into sys_user select * from sys_user_kept"));
    execAdmin(QStringLiteral("drop table sys_user_kept"));
}

// widenColumnStatement needs no database: it reads CREATE TABLE text and returns an alter
// statement, or an empty string when the column is missing, is not a text column, or the text
// cannot be parsed.
TEST(WidenColumnStatement, KeepsTheDefinitionAsTheServerPrintsIt)
{
    struct Case
    {
        const char* name;
        QString createTable;
        QString expected; ///< empty: no statement
    };
    const QString head = QStringLiteral("CREATE TABLE `sys_user` (\n  `userid` varchar(20) NOT NULL,\n");
    const QString tail = QStringLiteral(",\n  PRIMARY KEY (`userid`)\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
    const QString alter = QStringLiteral("alter table `sys_user` modify `userpass` varchar(255)");
    // The attributes after the type are copied verbatim, and quotes, commas, brackets and
    // backslashes inside quoted text must not end a definition; the column name matches regardless
    // of case, yet the statement uses the name passed in.
    const Case cases[] = {
        {"text default (MySQL form)", head + QStringLiteral("  `userpass` varchar(40) NOT NULL DEFAULT 'abc'") + tail,
         alter + QStringLiteral(" NOT NULL DEFAULT 'abc'")},
        {"quote, comma and bracket in the default",
         head + QStringLiteral("  `userpass` char(32) COLLATE utf8mb4_bin DEFAULT 'a''b, c)\\' d' COMMENT 'x,y'") +
             tail,
         alter + QStringLiteral(" COLLATE utf8mb4_bin DEFAULT 'a''b, c)\\' d' COMMENT 'x,y'")},
        {"character set kept",
         head + QStringLiteral("  `userpass` varchar(16) CHARACTER SET latin1 DEFAULT NULL") + tail,
         alter + QStringLiteral(" CHARACTER SET latin1 DEFAULT NULL")},
        {"last column, one line",
         QStringLiteral("CREATE TABLE `sys_user` (`userid` varchar(20),`USERPASS` varchar(8))"), alter + QString()},
        {"no such column", head + QStringLiteral("  `username` varchar(40)") + tail, {}},
        {"not a text column", head + QStringLiteral("  `userpass` blob") + tail, {}},
        {"name only inside a default",
         head + QStringLiteral("  `other` varchar(9) DEFAULT ',`userpass` char(1)'") + tail,
         {}},
        {"unclosed body", QStringLiteral("CREATE TABLE `sys_user` (`userpass` varchar(8) DEFAULT '"), {}},
    };
    // Both sides are compared as std::string so that a mismatch prints readably.
    for (const Case& c : cases)
        EXPECT_EQ(widenColumnStatement(c.createTable, QStringLiteral("sys_user"), QStringLiteral("userpass"), 255)
                      .toStdString(),
                  c.expected.toStdString())
            << c.name;
}

TEST_F(OperatorAuth, DatabaseFailuresAreReportedAsErrors)
{
    // The connection is added but never opened, so each call must throw DatabaseError instead of
    // returning a result.
    QSqlDatabase closed = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("auth_closed"));
    closed.setHostName(QStringLiteral("127.0.0.1"));
    closed.setPort(testenv::dbPort());
    EXPECT_THROW(login(closed, QStringLiteral("admin"), QStringLiteral("x")), DatabaseError);
    EXPECT_THROW(changePassword(closed, QStringLiteral("admin"), QStringLiteral("x")), DatabaseError);
    EXPECT_THROW(widenPasswordColumn(closed), DatabaseError);
}

TEST_F(OperatorAuth, DemoOperatorLogsIn)
{
    // The reset database holds an admin operator whose stored password is already hashed.
    EXPECT_TRUE(login(db, QStringLiteral("admin"), QStringLiteral("meal2026")));
    EXPECT_TRUE(isHashed(uitest::storedPassword(db, QStringLiteral("admin")).toString()));
}

} // namespace
