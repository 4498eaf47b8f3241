/*
 * Exercises the SQL helpers against a local test database. exec_sql binds named values and turns a
 * driver failure into an SqlError that carries the driver's text. exec_sql_if_tables_exist gives
 * false instead of throwing only when a named table is missing. Transaction keeps rows only once
 * committed, and BatchedInsert splits rows into INSERT statements of at most the batch size. Each
 * test opens its own connection and makes temporary tables, which belong to that connection alone
 * and go away when it closes.
 */
#include "platform/batched_insert.h"
#include "platform/sql_error.h"
#include "platform/transaction.h"
#include "testenv.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

TEST(ExecSql, BindsNamedValuesAndThrowsOnFailure)
{
    QSqlDatabase db = testenv::localDb(QStringLiteral("exec_sql"));
    ASSERT_TRUE(db.isOpen());
    QSqlQuery q(db);
    // The alias column is there so the next insert can bind one named value into two places.
    exec_sql(q, "CREATE TEMPORARY TABLE h1_exec (id INT PRIMARY KEY, name VARCHAR(50), alias VARCHAR(50))");

    // Names with or without the colon; one name used twice; a value that looks like SQL stays a value.
    exec_sql(q, "INSERT INTO h1_exec VALUES (:id, :name, :name)",
             {{":id", 1}, {"name", QStringLiteral("x'); DROP TABLE h1_exec; --")}});
    // The parameter here is named without its colon, while the insert named it with one; both
    // spellings must reach the same placeholder.
    exec_sql(q, "SELECT name, alias FROM h1_exec WHERE id = :id", {{"id", 1}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("x'); DROP TABLE h1_exec; --"));
    // Equal because the statement used :name twice and the single binding filled both places.
    EXPECT_EQ(q.value(1).toString(), q.value(0).toString());
    // A list of values for IN (...): each bound under its own name.
    QVariantMap listed{{":id", 1}};
    // bind_list adds each list item to listed under a name of its own, built from "n", and returns
    // the placeholder text for IN (...). The :id already in listed stays there, so one map binds
    // both parts of the query.
    const QString in = bind_list(QStringLiteral("n"), {QStringLiteral("x'); DROP TABLE h1_exec; --"), "y"}, listed);
    exec_sql(q, QStringLiteral("SELECT count(*) FROM h1_exec WHERE id = :id AND name IN (%1)").arg(in), listed);
    ASSERT_TRUE(q.next());
    // One, because only the first list item matches the stored name; "y" matches no row.
    EXPECT_EQ(q.value(0).toInt(), 1);

    struct Case
    {
        const char* sql;
        const char* textPart;
    };
    // Each case pairs a failing statement with a part of the text the driver is expected to
    // report. The third repeats id 1, which the first insert already used.
    const Case cases[] = {
        {"SELECT * FROM h1_no_such_table", "h1_no_such_table"},
        {"SELEC 1", "syntax"},
        {"INSERT INTO h1_exec VALUES (1, 'dup', 'dup')", "Duplicate"},
    };
    for (const Case& c : cases) {
        try {
            exec_sql(q, QString::fromLatin1(c.sql));
            ADD_FAILURE() << c.sql << " did not throw";
        } catch (const SqlError& e) {
            EXPECT_TRUE(e.text().contains(QString::fromLatin1(c.textPart))) << e.text().toStdString();
            // what() must give the same text as text(), so a handler that catches only the
            // standard exception base still sees the driver's message.
            EXPECT_EQ(std::string(e.what()), e.text().toStdString());
        }
    }
}

TEST(ExecSql, AStatementOnATableAnOlderDatabaseLacksDoesNothing)
{
    QSqlDatabase db = testenv::localDb(QStringLiteral("exec_sql_if"));
    ASSERT_TRUE(db.isOpen());
    QSqlQuery q(db);
    exec_sql(q, "CREATE TEMPORARY TABLE h1_if (id INT PRIMARY KEY)");
    // True means the table existed and the statement ran.
    EXPECT_TRUE(exec_sql_if_tables_exist(q, QStringLiteral("INSERT INTO h1_if VALUES (1)")));
    // The table is missing, so the call returns false instead of throwing.
    EXPECT_FALSE(exec_sql_if_tables_exist(q, QStringLiteral("UPDATE h1_no_such_table SET id = 2")));
    // Any other failure is still one.
    for (const char* sql : {"INSERT INTO h1_if VALUES (1)", "UPDATE h1_if SET no_such_column = 2"})
        EXPECT_THROW(exec_sql_if_tables_exist(q, QString::fromLatin1(sql)), SqlError) << sql;
}

TEST(Transaction, KeepsOnlyWhatIsCommitted)
{
    QSqlDatabase db = QSqlDatabase::database(testenv::openLocalConnection(QStringLiteral("transaction")));
    ASSERT_TRUE(db.isOpen());
    QSqlQuery q(db);
    // InnoDB is needed because rollback only undoes rows in a transactional engine.
    exec_sql(q, "CREATE TEMPORARY TABLE h1_tx (id INT PRIMARY KEY) ENGINE=InnoDB");
    const auto ids = [&] {
        QSqlQuery r(db);
        // group_concat of no rows is NULL, so coalesce turns an empty table into an empty string.
        // Ids come back comma-joined in order, and "?" means no result row came back at all.
        exec_sql(r, "SELECT coalesce(group_concat(id ORDER BY id), '') FROM h1_tx");
        return r.next() ? r.value(0).toString() : QStringLiteral("?");
    };

    {
        // Going out of scope without commit() must roll back, so row 1 is gone afterwards.
        Transaction tx(db); // left without a commit, as after an early return
        exec_sql(q, "INSERT INTO h1_tx VALUES (1)");
    }
    EXPECT_EQ(ids(), QString());
    try {
        Transaction tx(db);
        exec_sql(q, "INSERT INTO h1_tx VALUES (2)");
        // The duplicate throws before commit(), so tx is destroyed during unwinding and row 2 is
        // rolled back with it.
        exec_sql(q, "INSERT INTO h1_tx VALUES (2)"); // fails: the first goes too
        tx.commit();
        ADD_FAILURE() << "the duplicate did not throw";
    } catch (const SqlError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("Duplicate"))) << e.text().toStdString();
    }
    EXPECT_EQ(ids(), QString());
    {
        Transaction tx(db);
        exec_sql(q, "INSERT INTO h1_tx VALUES (3)");
        // After the explicit rollback, leaving the scope must not bring row 3 back.
        tx.rollback();
    }
    {
        Transaction tx(db);
        exec_sql(q, "INSERT INTO h1_tx VALUES (4)");
        tx.commit();
    }
    // Of the four inserts, only the committed row 4 remains.
    EXPECT_EQ(ids(), QStringLiteral("4"));
}

TEST(BatchedInsert, WritesEveryRowInStatementsOfTheBatchSize)
{
    QSqlDatabase db = QSqlDatabase::database(testenv::openLocalConnection(QStringLiteral("batched_insert")));
    ASSERT_TRUE(db.isOpen());
    QSqlQuery q(db);
    exec_sql(q, "CREATE TEMPORARY TABLE h1_batch (id INT PRIMARY KEY, name VARCHAR(20))");
    QList<int> prepared; // the row counts of the statements made
    // statement is called with a row count and returns an INSERT with that many (?, ?) groups. It
    // logs the count each time it is called, so prepared shows which statement sizes BatchedInsert
    // had to build.
    const auto statement = [&](int rows) {
        prepared << rows;
        QStringList values;
        for (int i = 0; i < rows; ++i)
            values << QStringLiteral("(?, ?)");
        return QStringLiteral("INSERT INTO h1_batch (id, name) VALUES ") + values.join(u',');
    };
    const auto count = [&](const char* where) {
        QSqlQuery r(db);
        exec_sql(r, QStringLiteral("SELECT count(*) FROM h1_batch WHERE ") + QString::fromUtf8(where));
        return r.next() ? r.value(0).toInt() : -1;
    };

    {
        // The batch size is 100, so no statement holds more than 100 rows.
        BatchedInsert insert(db, 100, statement);
        // 250 rows: two full statements (prepared once) and one of 50; then 30 more and 100.
        insert.write(250, [](QSqlQuery& b, int i) {
            b.addBindValue(i + 1);
            b.addBindValue(QStringLiteral("行%1").arg(i + 1));
        });
        insert.write(30, [](QSqlQuery& b, int i) {
            b.addBindValue(1001 + i);
            b.addBindValue(QStringLiteral("x"));
        });
        insert.write(100, [](QSqlQuery& b, int i) {
            b.addBindValue(2001 + i);
            b.addBindValue(QStringLiteral("y"));
        });
    }
    // 250 rows need the 100-row statement twice and then a 50-row one. 30 rows need a 30-row one.
    // The final 100 rows reuse the 100-row statement already built, so they add nothing to the
    // list.
    EXPECT_EQ(prepared, (QList<int>{100, 50, 30}));
    // name = '行' + id holds only if each bind callback got the index of its own row.
    EXPECT_EQ(count("id between 1 and 250 and name = concat('行', id)"), 250);
    // 30 rows from 1001 and 100 rows from 2001 give 130.
    EXPECT_EQ(count("id > 1000"), 130);

    // A failing statement throws with the driver's text; what the binding throws passes through.
    BatchedInsert again(db, 100, statement);
    try {
        // Id 7 already exists from the first write, so this statement fails in the driver.
        again.write(2, [](QSqlQuery& b, int) {
            b.addBindValue(7);
            b.addBindValue(QStringLiteral("dup"));
        });
        ADD_FAILURE() << "the duplicate did not throw";
    } catch (const SqlError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("Duplicate"))) << e.text().toStdString();
    }
    // An exception thrown by the bind callback passes through as it is, not wrapped in SqlError.
    EXPECT_THROW(again.write(1, [](QSqlQuery&, int) { throw std::runtime_error("bad row"); }), std::runtime_error);
    // 250 + 130 = 380: neither failing write left a row behind.
    EXPECT_EQ(count("true"), 380);
}
