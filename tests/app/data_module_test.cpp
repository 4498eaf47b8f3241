/*
 * Tests for TDataModule1 against a live local database, plus one plain test of meal_caption_of.
 * Each fixture test builds a module over a fresh temporary program directory, reads config.ini,
 * connects, and then checks the derived URLs, the connection context, the log file, school_config
 * loading and the upkeep of the lastdownload column. The suite resets the database and creates the
 * two config tables once, so table contents persist from test to test. Tests that change shared
 * tables through testenv::adminSql restore or rebuild them before they end. Table-driven cases
 * loop inside one test and rewrite config.ini or the school_config row before building each new
 * module.
 */
#include "app/data_module.h"
#include "app/service_context.h"
#include "platform/sql_error.h"
#include "recording_peer.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Gives an empty string when the file cannot be opened, so a missing log makes the contains()
// checks fail instead of stopping the run.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A failing ASSERT_TRUE here marks the test failed but returns only from this helper, so the
// caller keeps running.
void writeText(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

/// The tables this suite reads, created when the loaded schema does not have them yet.
void ensureConfigTables()
{
    // Sends one script of several statements. INSERT IGNORE leaves an existing id 1 row alone, so
    // running it again adds no duplicate.
    testenv::adminSql(
        "school_manager",
        "CREATE TABLE IF NOT EXISTS school_config (id INT NOT NULL DEFAULT 1 PRIMARY KEY, "
        "unitid VARCHAR(20) NULL, foodkind VARCHAR(50) NULL, engstand INT NULL DEFAULT 0, "
        "m0 INT NULL DEFAULT 0, m1 INT NULL DEFAULT 0, n0 INT NULL DEFAULT 0, n1 INT NULL DEFAULT 0, "
        "d0 INT NULL DEFAULT 0, d1 INT NULL DEFAULT 0);\n"
        "CREATE TABLE IF NOT EXISTS sch_config (id INT NOT NULL PRIMARY KEY, upload_last DATETIME NULL);\n"
        "INSERT IGNORE INTO sch_config (id, upload_last) VALUES (1, NOW());\n");
}

// Takes the line after the first line of output, or an empty string if there is none. For example,
// output "count(*)\n5\n" yields "5".
QString adminValue(const QString& sql)
{
    const QStringList lines = testenv::adminSql("school_manager", sql).split(u'\n', Qt::SkipEmptyParts);
    return lines.size() >= 2 ? lines.at(1) : QString();
}

class DataModuleTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite, before any module connects.
    static void SetUpTestSuite()
    {
        testenv::resetLocalDb();
        ensureConfigTables();
    }
    // Removes the extra database made by LastDownloadColumnIsAddedOnlyWhenMissing. The empty
    // database name sets no default schema.
    static void TearDownTestSuite() { testenv::adminSql({}, "DROP DATABASE IF EXISTS h1_other_db;"); }

    // Each test gets a new temporary directory, so config.ini, app.log and temp never carry over
    // between tests.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        settings = AppSettings::load(dir.path());
    }

    // Uses forward slashes and a trailing slash, the form the module is expected to store in
    // program_dir.
    QString programDir() const { return QDir::fromNativeSeparators(dir.path()) + u'/'; }

    // Reads config.ini before connecting. EXPECT rather than ASSERT lets a failed connect still
    // hand back the module, with the error text in the failure message.
    std::unique_ptr<TDataModule1> connected()
    {
        auto dm = std::make_unique<TDataModule1>(settings, dir.path());
        QString err;
        dm->read_config_ini();
        EXPECT_TRUE(dm->connect(err)) << err.toStdString();
        return dm;
    }

    void setSchoolConfig(const QString& values)
    {
        // Always empties the table first. An empty values string leaves it with no row, which is
        // the no-config case. values lists id, unitid, foodkind, engstand, then the six flags,
        // e.g. "1, '8', 'k', 0, 0, 1, 1, 1, 0, 1".
        testenv::adminSql("school_manager", "DELETE FROM school_config;" +
                                                (values.isEmpty() ? QString()
                                                                  : "INSERT INTO school_config (id, unitid, foodkind, "
                                                                    "engstand, m0, m1, n0, n1, d0, d1) VALUES (" +
                                                                        values + ");"));
    }

    QTemporaryDir dir;
    AppSettings settings;
};

} // namespace

TEST_F(DataModuleTest, ConfigIniDecidesTheBaseUrl)
{
    struct Case
    {
        const char* what;
        QByteArray ini; // empty: no config.ini
        QString defaultBase;
        QString base;
    };
    const Case cases[] = {
        {"missing file", {}, "  http://svc.example:8088/ \t", "http://svc.example:8088/"},
        {"empty key", "[host]\r\nhost=\r\n", "http://svc.example:8088/", "http://svc.example:8088/"},
        {"with slash", "[host]\r\nhost=http://10.1.2.3:81/\r\n", "http://d/", "http://10.1.2.3:81/"},
        {"without slash", "[host]\r\nhost=http://10.1.2.3:81/base\r\n", "http://d/", "http://10.1.2.3:81/base"},
    };
    // Kept in the same order as the urls list built for each case, since they are compared by
    // index.
    const QStringList paths{"food_service/admin/code_upload.php", "food_service/school/city_code.php",
                            "food_service/gettoken.php",          "food_service/tbljson.php",
                            "food_service/admin/report.php",      "food_service/admin/upload_price.php",
                            "food_service/admin/login.php",       "food_service/school/action.php",
                            "food_service/edit/index.php",        "food_service/help_show.php",
                            "food_service/notice_show.php"};
    for (const Case& c : cases) {
        // Removes the previous case's file so the missing-file case really has none.
        QFile::remove(dir.filePath("config.ini"));
        if (!c.ini.isEmpty())
            writeText(dir.filePath("config.ini"), c.ini);
        settings.defaultBaseUrl = c.defaultBase;
        auto dm = connected();
        const Tusegroup& g = dm->usegroup;
        EXPECT_EQ(g.base_url, c.base) << c.what;
        const QStringList urls{g.url_code_upload, g.url_city_code,    g.url_gettoken,   g.url_tbljson,
                               g.url_report,      g.url_upload_price, g.url_login,      g.url_action,
                               g.url_edit,        g.url_help_show,    g.url_notice_show};
        for (int i = 0; i < paths.size(); ++i)
            EXPECT_EQ(urls[i], c.base + paths[i]) << c.what;
    }
}

TEST_F(DataModuleTest, ConnectSetsUpTheContext)
{
    // Taken before connecting so that, after the module is destroyed, no named connection it added
    // remains.
    const QStringList connectionsBefore = QSqlDatabase::connectionNames();
    auto dm = connected();
    const Tusegroup& g = dm->usegroup;
    // These are the values right after connect, before any login: unit id "1", login_state -1, and
    // no unit name or cookies.
    EXPECT_EQ(g.operator_name, QStringLiteral("管理员"));
    EXPECT_EQ(g.unit_id, "1");
    EXPECT_EQ(g.login_state, -1);
    EXPECT_TRUE(g.unit_name.isEmpty());
    EXPECT_TRUE(g.cookie_list.isEmpty());
    EXPECT_EQ(g.program_dir, programDir());
    EXPECT_EQ(g.temp_dir, programDir() + "temp");
    EXPECT_TRUE(QFileInfo(g.temp_dir).isDir());
    EXPECT_TRUE(dm->conn.isOpen());
    EXPECT_TRUE(dm->mx->exec("select 1"));

    // Both HTTP clients must carry the same request profile, with 1000 ms connect and read
    // timeouts.
    for (HttpClient* c : {dm->http.get(), dm->httpclient.get()}) {
        const ClientProfile& p = c->profile();
        EXPECT_EQ(p.userAgent, "Mozilla/3.0 (compatible; Indy Library)");
        EXPECT_EQ(p.accept, "text/html, */*");
        EXPECT_EQ(p.acceptCharset, "gbk");
        EXPECT_EQ(p.contentEncoding, "gbk");
        EXPECT_TRUE(p.connectionClose);
        EXPECT_TRUE(p.useCookies);
        EXPECT_EQ(p.connectTimeoutMs, 1000);
        EXPECT_EQ(p.readTimeoutMs, 1000);
    }
    // The module uses the process-wide cookie store rather than one of its own.
    EXPECT_EQ(dm->cokman, sharedCookieStore());

    const QString log = readText(dir.filePath("app.log"));
    EXPECT_TRUE(log.contains(QStringLiteral("应用同步时间...")));
    EXPECT_TRUE(log.contains(QStringLiteral(" 连接数据库 ok ")));
    // The database password must never be written to the log.
    EXPECT_FALSE(log.contains(settings.dbPassword));

    dm.reset();
    EXPECT_EQ(QSqlDatabase::connectionNames(), connectionsBefore) << "the context's connection ends with it";
}

TEST_F(DataModuleTest, UnreachableDatabaseFailsWithTheErrorLogged)
{
    // The port comes from a peer that is destroyed when the block ends, and serves as the
    // wrong-port case.
    int closedPort = 0;
    {
        RecordingPeer gone;
        closedPort = gone.port();
    }
    struct Case
    {
        const char* what;
        int port;
        QString user;
        QString password;
    };
    // In the third case the user name equals the password, so an error that echoes the user would
    // leak the password; the checks below forbid that.
    const Case cases[] = {
        {"wrong port", closedPort, settings.dbUser, "Pw_h1_port_case"},
        {"wrong password", settings.dbPort, settings.dbUser, "Wrong_h1_Secret"},
        {"unknown user echoing the password", settings.dbPort, "h1EchoSecret", "h1EchoSecret"},
    };
    for (const Case& c : cases) {
        // A separate directory per case, so the log read below holds only this case's lines.
        QTemporaryDir own;
        AppSettings s = settings;
        s.dbPort = c.port;
        s.dbUser = c.user;
        s.dbPassword = c.password;
        TDataModule1 dm(s, own.path());
        dm.read_config_ini();
        QString err;
        EXPECT_FALSE(dm.connect(err)) << c.what;
        EXPECT_FALSE(err.isEmpty()) << c.what;
        EXPECT_FALSE(err.contains(c.password)) << c.what;

        // The startup message must wrap the connect error exactly in the fixed prefix and suffix.
        const QString text = startup_failure_text(err);
        EXPECT_EQ(text, QStringLiteral("应用错误信息:\n\n") + err + QStringLiteral("\n\n 无法启动.")) << c.what;

        const QString log = readText(QDir(own.path()).filePath("app.log"));
        EXPECT_TRUE(log.contains(QStringLiteral(" 错误信息:  "))) << c.what;
        EXPECT_TRUE(log.contains(err)) << c.what << log.toStdString();
        EXPECT_FALSE(log.contains(c.password)) << c.what;
        EXPECT_FALSE(log.contains(QStringLiteral(" 连接数据库 ok "))) << c.what;
        // The temp directory is created even when the connection fails.
        EXPECT_TRUE(QFileInfo(QDir(own.path()).filePath("temp")).isDir()) << c.what;

        QString err2;
        // Starting the service context on a module that failed to connect also fails, without
        // exposing the password.
        EXPECT_FALSE(start_service_context(dm, err2));
        EXPECT_FALSE(err2.contains(c.password));
    }
}

TEST_F(DataModuleTest, MealCaptionAndConfigRow)
{
    struct Case
    {
        const char* row; // empty: no row
        QString unitId;
        QString foodkind;
        QString caption;
    };
    // With no row, unit_id keeps the "1" from connect and foodkind stays empty. With NULL columns,
    // unit_id and foodkind become empty, and flags of 2 give the same caption as all zeros.
    const Case cases[] = {
        {"", "1", "", QStringLiteral("餐-点")},
        {"1, '77', '幼儿', 1300, 0, 0, 0, 0, 0, 0", "77", QStringLiteral("幼儿"), QStringLiteral("餐-点")},
        {"1, '8', 'k', 0, 0, 1, 1, 1, 0, 1", "8", "k", QStringLiteral("早午晚餐-午点")},
        {"1, '9', 'k', 0, 1, 0, 1, 0, 1, 0", "9", "k", QStringLiteral("餐-早午晚点")},
        {"1, '10', 'k', 0, 0, 0, 0, 1, 0, 0", "10", "k", QStringLiteral("午餐-点")},
        {"1, NULL, NULL, NULL, 2, 2, 2, 2, 2, 2", "", "", QStringLiteral("餐-点")},
    };
    for (const Case& c : cases) {
        setSchoolConfig(QString::fromUtf8(c.row));
        auto dm = connected();
        dm->load_school_config();
        EXPECT_EQ(dm->usegroup.unit_id, c.unitId) << c.row;
        EXPECT_EQ(dm->school_config.foodkind, c.foodkind) << c.row;
        EXPECT_EQ(dm->school_config.meal_caption, c.caption) << c.row;
        // The query object must be closed once loading ends.
        EXPECT_FALSE(dm->m->isActive()) << "m is closed afterwards";
    }
    setSchoolConfig("1, '5', 'x', 1400, 1, 0, 1, 1, 0, 1");
    auto dm = connected();
    dm->load_school_config();
    // engstand is read back as text ("1400") while the flags are compared as integers.
    EXPECT_EQ(dm->school_config.engstand, "1400");
    EXPECT_EQ(dm->school_config.m0, 1);
    EXPECT_EQ(dm->school_config.m1, 0);
    EXPECT_EQ(dm->school_config.n0, 1);
    EXPECT_EQ(dm->school_config.n1, 1);
    EXPECT_EQ(dm->school_config.d0, 0);
    EXPECT_EQ(dm->school_config.d1, 1);
}

TEST(MealCaption, Flags)
{
    struct Case
    {
        quint8 m0, m1, n0, n1, d0, d1;
        QString caption;
    };
    // Only the value 1 sets a flag. Each set *1 flag adds a character before the first character
    // of the caption, and each set *0 flag adds one after the dash, in m, n, d order. So
    // {0,1,1,1,0,1} sets m1, n1 and d1 before the dash, and n0 alone after it.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, QStringLiteral("餐-点")},
        {0, 1, 1, 1, 0, 1, QStringLiteral("早午晚餐-午点")},
        {1, 1, 1, 1, 1, 1, QStringLiteral("早午晚餐-早午晚点")},
        {1, 0, 0, 0, 1, 0, QStringLiteral("餐-早晚点")},
    };
    for (const Case& c : cases) {
        Tschool_config s;
        s.m0 = c.m0, s.m1 = c.m1, s.n0 = c.n0, s.n1 = c.n1, s.d0 = c.d0, s.d1 = c.d1;
        EXPECT_EQ(meal_caption_of(s), c.caption);
    }
}

TEST_F(DataModuleTest, LastDownloadColumnIsAddedOnlyWhenMissing)
{
    const QString columnCount = "select count(*) from information_schema.COLUMNS where table_schema='school_manager' "
                                "and table_name='sch_config';";
    // Present: the stored time stays and the table keeps its columns.
    testenv::adminSql("school_manager", "ALTER TABLE sch_config ADD COLUMN IF NOT EXISTS lastdownload DATETIME;"
                                        "UPDATE sch_config SET lastdownload='2020-01-02 03:04:05';");
    // Records the column count while lastdownload exists, for the two later comparisons.
    const QString before = adminValue(columnCount);
    {
        auto dm = connected();
        dm->load_school_config();
    }
    // Loading must leave an existing lastdownload value untouched.
    EXPECT_EQ(adminValue("select lastdownload from sch_config;"), "2020-01-02 03:04:05");
    EXPECT_EQ(adminValue(columnCount), before);

    // Absent here but present in another database on the same server: still added here.
    testenv::adminSql({}, "CREATE DATABASE IF NOT EXISTS h1_other_db;"
                          "CREATE TABLE IF NOT EXISTS h1_other_db.sch_config (id INT, lastdownload DATETIME);");
    testenv::adminSql("school_manager", "ALTER TABLE sch_config DROP COLUMN IF EXISTS lastdownload;");
    {
        auto dm = connected();
        dm->load_school_config();
    }
    // After loading, the dropped column is back, restoring the earlier count.
    EXPECT_EQ(adminValue(columnCount).toInt(), before.toInt());
    EXPECT_EQ(adminValue("select data_type from information_schema.COLUMNS where table_schema='school_manager' "
                         "and table_name='sch_config' and column_name='lastdownload';"),
              "datetime");
    // Counts rows whose re-added value is null or more than an hour from NOW(). Zero means loading
    // filled in the current time.
    const QString age = adminValue("select count(*) from sch_config where lastdownload is null or "
                                   "abs(timestampdiff(SECOND, lastdownload, NOW())) > 3600;");
    EXPECT_EQ(age, "0") << "set to the current time";
}

TEST_F(DataModuleTest, SqlErrorsReachTheCaller)
{
    auto dm = connected();
    // Hiding the table makes the loader's query fail against a live connection.
    testenv::adminSql("school_manager", "RENAME TABLE school_config TO school_config_h1_away;");
    // load_school_config lets the SqlError reach the caller. start_service_context catches it and
    // reports false, with an error that names the table.
    EXPECT_THROW(dm->load_school_config(), SqlError);
    QString err;
    EXPECT_FALSE(start_service_context(*dm, err));
    EXPECT_TRUE(err.contains("school_config")) << err.toStdString();
    testenv::adminSql("school_manager", "RENAME TABLE school_config_h1_away TO school_config;");
    // The same module starts once the table is back, so an earlier failed start leaves it usable.
    EXPECT_TRUE(start_service_context(*dm, err)) << err.toStdString();
}

TEST_F(DataModuleTest, SeveralModulesInOneProcessShareTheLogFile)
{
    auto a = connected();
    // write_log joins its two arguments with two spaces, as the contains() checks below expect.
    a->write_log("first", "a");
    a.reset();
    // The second module's line must be added to the same app.log, with the first module's line
    // still there.
    auto b = connected();
    b->write_log("second", "b");
    const QString log = readText(dir.filePath("app.log"));
    EXPECT_TRUE(log.contains("first  a"));
    EXPECT_TRUE(log.contains("second  b"));
}
