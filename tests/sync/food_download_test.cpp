/*
 * Exercises the food and code-table downloads against the test service. Each test resets the local
 * database in the Download fixture, then points download_food_table, FoodDownloadWorker or
 * download_code_tables at the service, using hook options in the URL to shape the reply. It checks
 * the returned result, the exact order of status texts passed to the callback, and what the tables
 * hold afterwards. Failure cases take a checksum of food_nutr and the lastdownload value before
 * the run and compare them after it, to show that nothing was written. CodeDownload adds the
 * program's TDataModule1 connection and scripted prompts, so that what the operator would be told
 * can be read back.
 */
#include "app/data_module.h"
#include "platform/change_counter.h"
#include "platform/prompt.h"
#include "platform/settings.h"
#include "sync/code_download.h"
#include "sync/download_worker.h"
#include "sync/food_download.h"
#include "testenv.h"

#include "qt_print.h"
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>
#include <gtest/gtest.h>
#include <memory>

// The downloads against the test instance of the reference service (scripts/service.sh start
// test). Its test hooks (a "__test/<options>/" path prefix) make it send generated food rows
// (food_rows=N), put a bad row at a position (bad_row_at=K) or answer another code (code=C).

namespace {

using namespace sync_status;

// With hooks "food_rows=5" the URL becomes the base plus
// "__test/food_rows=5/food_service/school/city_code.php"; with no hooks the plain path is used, so
// the service answers with its real tables.
QString cityCodeUrl(const QString& hooks = {})
{
    QString url = testenv::serviceBaseUrl();
    if (!hooks.isEmpty())
        url += QStringLiteral("__test/") + hooks + u'/';
    return url + QStringLiteral("food_service/school/city_code.php");
}

using testenv::closedPort;

// Connection parameters for the shared local test database, given to every download in these
// tests.
DbParams testDb()
{
    return DbParams::of(testenv::localDb());
}

class Download : public ::testing::Test
{
protected:
    // Calls testenv::localDb once before any test of the suite or of the suites derived from it.
    static void SetUpTestSuite() { testenv::localDb(); }

    // Every test starts from a reset local database. The probe of gettoken.php makes an
    // unreachable service fail the setup with one clear message, instead of letting each assertion
    // fail on its own.
    void SetUp() override
    {
        testenv::resetLocalDb();
        db = testenv::localDb();
        // Start-up adds lastdownload; give it a known old value.
        exec(QStringLiteral("ALTER TABLE sch_config ADD COLUMN lastdownload DATETIME"));
        // This fixed value is the reference for lastDownload: a successful run must change it and
        // a failed one must leave it exactly as it is.
        exec(QStringLiteral("update sch_config set lastdownload = '2001-02-03 04:05:06'"));
        HttpClient probe(ClientProfile::plain());
        try {
            probe.get(testenv::serviceBaseUrl() + QStringLiteral("food_service/gettoken.php"));
        } catch (const RemoteError& e) {
            FAIL() << "the test service is not reachable at " << testenv::serviceBaseUrl().toStdString()
                   << " (scripts/service.sh start test): " << e.text().toStdString();
        }
    }

    void exec(const QString& sql) { testenv::localExec(sql); }

    // Returns the first column of the first row as text; a failed query or an empty result is
    // recorded as a test failure together with the database's error text.
    QString text(const QString& sql)
    {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql) && q.next()) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return q.value(0).toString();
    }

    int count(const QString& where = {})
    {
        // The argument is appended as it stands, so it must begin with "where", or be empty to
        // count the whole table.
        return text(QStringLiteral("select count(*) from food_nutr ") + where).toInt();
    }

    QString lastDownload()
    {
        // Formatted in SQL, so the value compares as a plain "YYYY-MM-DD hh:mm:ss" string.
        return text(QStringLiteral("select date_format(lastdownload, '%Y-%m-%d %H:%i:%s') from sch_config"));
    }

    /// The row count of food_nutr in the server's statistics (-1: none taken).
    static int cardinality()
    {
        // adminSql returns a header line followed by one line per result row; empty lines are
        // dropped.
        const QStringList lines =
            testenv::adminSql(QStringLiteral("mysql"),
                              QStringLiteral("SELECT cardinality FROM table_stats WHERE "
                                             "db_name = 'school_manager' AND table_name = 'food_nutr'"))
                .split(u'\n', Qt::SkipEmptyParts);
        // Only a header plus exactly one value line counts as statistics; anything else gives -1.
        return lines.size() == 2 ? lines[1].toInt() : -1;
    }

    /// A fingerprint of every food row, to tell whether the table changed at all.
    QString foodsChecksum() { return text(QStringLiteral("checksum table food_nutr")); }

    QSqlDatabase db;
};

// One parameterised run: the hook options, the number of rows the service generates, and the
// status texts expected in order.
struct RunCase
{
    const char* name;
    QString hooks;
    int rows;
    QStringList expected;
};

class FoodRun : public Download, public ::testing::WithParamInterface<RunCase>
{
};

TEST_P(FoodRun, ReportsProgressAndWritesEveryRow)
{
    const RunCase& c = GetParam();
    const int before = count();
    QStringList shown;
    const FoodDownloadResult r =
        download_food_table({testDb(), cityCodeUrl(c.hooks)}, [&shown](const QString& t) { shown << t; });
    EXPECT_TRUE(r.connected);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.rows, c.rows);
    EXPECT_EQ(shown, c.expected);
    EXPECT_EQ(count(QStringLiteral("where FOODID like '9%'")), c.rows) << "generated rows have codes 9xxxxx";
    EXPECT_EQ(count(), before + c.rows);
    // A successful run records a new download time.
    EXPECT_NE(lastDownload(), QStringLiteral("2001-02-03 04:05:06"));
    // The first generated row, 900000, is read back as one joined string, so its name, energy,
    // version time and category are all checked as they were written.
    if (c.rows > 0) {
        EXPECT_EQ(text(QStringLiteral("select concat(FOODNAME, '|', ENERGY, '|', ver, '|', xiancat) from food_nutr "
                                      "where FOODID = '900000'")),
                  QStringLiteral("测试食物1|1.5000|2024-06-01 08:00:00|1"));
    }
}

// Each case is named by its index. With 250 rows, foodsProgress appears at 0, 40 and 80. With one
// row or none, no progress text appears between kPrepareFoods and kFoodsDone.
INSTANTIATE_TEST_SUITE_P(
    Rows, FoodRun,
    ::testing::Values(RunCase{"250 rows",
                              QStringLiteral("food_rows=250"),
                              250,
                              {kPrepareAccounts, kPrepareFoods, foodsProgress(0), foodsProgress(40), foodsProgress(80),
                               kFoodsDone, kRunDone, kMainCaption}},
                      RunCase{"one row",
                              QStringLiteral("food_rows=1"),
                              1,
                              {kPrepareAccounts, kPrepareFoods, kFoodsDone, kRunDone, kMainCaption}},
                      RunCase{"empty array",
                              QStringLiteral("food_rows=0"),
                              0,
                              {kPrepareAccounts, kPrepareFoods, kFoodsDone, kRunDone, kMainCaption}},
                      // The code only decides whether the second text is shown; the rows are written anyway.
                      RunCase{"code 1",
                              QStringLiteral("food_rows=101,code=1"),
                              101,
                              {kPrepareAccounts, foodsProgress(0), foodsProgress(100), kFoodsDone, kRunDone,
                               kMainCaption}}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(Download, RealFoodTableReplacesLocalRows)
{
    // A locally changed demo row comes back as the service has it; the service's rows all arrive.
    exec(QStringLiteral("update food_nutr set ENERGY = 1 where FOODNAME = '鸡蛋'"));
    // The foods' change counter is read before the download, so a change can be shown afterwards;
    // if it has no value, the test stops at once.
    const std::optional<QString> counter = change_counter::value(db, change_counter::kFoods);
    ASSERT_TRUE(counter);
    QStringList shown;
    const FoodDownloadResult r =
        download_food_table({testDb(), cityCodeUrl()}, [&shown](const QString& t) { shown << t; });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_GT(r.rows, 0);
    EXPECT_NE(text(QStringLiteral("select ENERGY from food_nutr where FOODNAME = '鸡蛋'")).toDouble(), 1.0);
    // The table may hold more rows than were downloaded; the test only requires at least that
    // many.
    EXPECT_GE(count(), r.rows);
    EXPECT_EQ(shown.last(), kMainCaption);
    // Its rows pass the triggers by; the foods' change counter still moves, so that
    // food values held in memory are read again.
    EXPECT_NE(change_counter::value(db, change_counter::kFoods), counter);
}

TEST_F(Download, LeavesFreshStatisticsBehind)
{
    // Statistics taken on an empty food table (a bulk load in one transaction leaves such):
    // the optimizer would plan every join over food_nutr as if it held nothing.
    exec(QStringLiteral("delete from food_nutr"));
    QSqlQuery q(db);
    // The persistent statistics are taken on the emptied table, and the result rows are read to
    // the end so the statement is finished before the next query runs.
    ASSERT_TRUE(q.exec(QStringLiteral("analyze table food_nutr persistent for all")));
    while (q.next()) {
    }
    ASSERT_EQ(cardinality(), 0);
    const FoodDownloadResult r =
        download_food_table({testDb(), cityCodeUrl(QStringLiteral("food_rows=250"))}, [](const QString&) {});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // After 250 rows are loaded, both the persistent statistics and the estimate in
    // information_schema must show 250, so the download must have refreshed them.
    EXPECT_EQ(cardinality(), 250);
    EXPECT_EQ(text(QStringLiteral("select table_rows from information_schema.tables where table_schema = "
                                  "'school_manager' and table_name = 'food_nutr'"))
                  .toInt(),
              250);
}

TEST_F(Download, TakesStatisticsAnewOnlyWhenTheRowCountMovedFar)
{
    // A download that leaves as many foods as the statistics count keeps them: taking them anew
    // costs as much as a good part of the download. Off by more than a tenth, they are taken.
    const QString url = cityCodeUrl(QStringLiteral("food_rows=250"));
    exec(QStringLiteral("delete from food_nutr"));
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("analyze table food_nutr persistent for all")));
    while (q.next()) {
    }
    ASSERT_TRUE(download_food_table({testDb(), url}, [](const QString&) {}).ok);
    ASSERT_EQ(cardinality(), 250);
    // Worked cases with 250 rows present: statistics of 240 or 260 are off by 10, within a tenth,
    // so they stay as they are; 200 and 300 are off by 50, beyond a tenth, so they are taken anew
    // and become 250.
    const struct
    {
        int believed;
        int after;
    } cases[] = {{240, 240}, {260, 260}, {200, 250}, {300, 250}};
    for (const auto& c : cases) {
        // The believed count is written straight into the server's statistics table, and FLUSH
        // TABLES is run after the UPDATE.
        testenv::adminSql(QStringLiteral("mysql"),
                          QStringLiteral("UPDATE table_stats SET cardinality = %1 WHERE db_name = 'school_manager' "
                                         "AND table_name = 'food_nutr'; FLUSH TABLES;")
                              .arg(c.believed));
        ASSERT_TRUE(download_food_table({testDb(), url}, [](const QString&) {}).ok);
        EXPECT_EQ(cardinality(), c.after) << "statistics counting " << c.believed;
    }
}

TEST_F(Download, FailureAfterFiveHundredRowsLeavesTheTableAsItWas)
{
    // The checksum and row count are taken beforehand, so a failure part way through can be shown
    // to leave every row exactly as it was.
    const QString checksum = foodsChecksum();
    const int before = count();
    QStringList shown;
    const FoodDownloadResult r =
        download_food_table({testDb(), cityCodeUrl(QStringLiteral("food_rows=600,bad_row_at=500"))},
                            [&shown](const QString& t) { shown << t; });
    EXPECT_TRUE(r.connected);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    // The reported row count is 0, although about 500 rows were read before the bad one.
    EXPECT_EQ(r.rows, 0);
    ASSERT_GE(shown.size(), 3);
    EXPECT_TRUE(shown.contains(foodsProgress(83))) << "the sixth batch was reached";
    EXPECT_FALSE(shown.contains(kFoodsDone));
    // The error is shown with kErrorPrefix as the second-to-last text, just before the main
    // caption.
    EXPECT_EQ(shown.at(shown.size() - 2), kErrorPrefix + r.error);
    EXPECT_EQ(shown.last(), kMainCaption);
    EXPECT_EQ(count(), before);
    EXPECT_EQ(foodsChecksum(), checksum);
    EXPECT_EQ(lastDownload(), QStringLiteral("2001-02-03 04:05:06"));
}

TEST_F(Download, FailuresBeforeAnyRow)
{
    struct Case
    {
        const char* name;
        FoodDownloadParams params;
        bool connected;
    };
    // Two database failures: a wrong password, and a port where nothing listens.
    DbParams wrongPassword = testDb();
    wrongPassword.password = QStringLiteral("wrong");
    DbParams noServer = testDb();
    noServer.port = closedPort();
    // The stall case passes 800 as a third parameter, which is below the service's 4000 ms stall.
    const Case cases[] = {
        {"service unreachable",
         {testDb(), QStringLiteral("http://127.0.0.1:%1/food_service/school/city_code.php").arg(closedPort())},
         true},
        {"garbage reply", {testDb(), cityCodeUrl(QStringLiteral("food_rows=5,reply=garbage"))}, true},
        {"error status", {testDb(), cityCodeUrl(QStringLiteral("food_rows=5,status=500"))}, true},
        {"body cut", {testDb(), cityCodeUrl(QStringLiteral("food_rows=300,reply=cut"))}, true},
        {"body not UTF-8", {testDb(), cityCodeUrl(QStringLiteral("food_rows=300,reply=bad_utf8"))}, true},
        {"body stalls", {testDb(), cityCodeUrl(QStringLiteral("food_rows=300,reply=stall,stall_ms=4000")), 800}, true},
        // A complete reply whose array breaks off is not an empty table.
        {"tag never closes", {testDb(), cityCodeUrl(QStringLiteral("food_rows=300,reply=truncated"))}, true},
        {"database refuses the login", {wrongPassword, cityCodeUrl()}, false},
        {"no database server", {noServer, cityCodeUrl()}, false},
    };
    // Taken once for all cases: no case may change the food table, and this is checked after all
    // of them have run.
    const QString checksum = foodsChecksum();
    for (const Case& c : cases) {
        QStringList shown;
        const FoodDownloadResult r = download_food_table(c.params, [&shown](const QString& t) { shown << t; });
        EXPECT_EQ(r.connected, c.connected) << c.name;
        EXPECT_FALSE(r.ok) << c.name;
        // Service failures show exactly three texts: prepare accounts, the error, then the main
        // caption. Database failures show none.
        if (c.connected) {
            // A reply that arrived whole (code 0) shows the second text before its fault is found.
            if (shown.size() == 4 && shown[1] == kPrepareFoods)
                shown.removeAt(1);
            ASSERT_EQ(shown.size(), 3) << c.name << ": " << shown.join(u'|').toStdString();
            EXPECT_EQ(shown[0], kPrepareAccounts);
            EXPECT_TRUE(shown[1].startsWith(kErrorPrefix)) << c.name;
            EXPECT_GT(shown[1].size(), kErrorPrefix.size()) << c.name;
            EXPECT_EQ(shown[2], kMainCaption);
            EXPECT_EQ(r.rows, 0) << c.name;
        } else {
            EXPECT_TRUE(shown.isEmpty()) << c.name << ": a connection failure ends silently";
        }
    }
    EXPECT_EQ(foodsChecksum(), checksum);
    EXPECT_EQ(lastDownload(), QStringLiteral("2001-02-03 04:05:06"));
}

TEST_F(Download, WorkerRunsOnceAtATimeAndReportsOnItsOwnersThread)
{
    FoodDownloadWorker worker;
    QStringList shown;
    bool allOnOwnerThread = true;
    int finishedCount = 0;
    FoodDownloadResult finishedWith;
    // Records whether every status text arrives on the application's main thread.
    QObject::connect(&worker, &FoodDownloadWorker::statusChanged, [&](const QString& t) {
        shown << t;
        allOnOwnerThread = allOnOwnerThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    QObject::connect(&worker, &FoodDownloadWorker::finished, [&](const FoodDownloadResult& r) {
        ++finishedCount;
        finishedWith = r;
    });

    const FoodDownloadParams params{testDb(), cityCodeUrl(QStringLiteral("food_rows=250"))};
    ASSERT_TRUE(worker.execute(params));
    // execute has returned while the download is still running, so a second execute in that state
    // can be tested.
    EXPECT_TRUE(worker.isRunning());
    EXPECT_FALSE(worker.execute(params)) << "a second start while one runs is refused";
    // The wait is bounded at 120 seconds, so a download that hangs fails the test instead of
    // blocking it.
    ASSERT_TRUE(worker.wait(120000));
    EXPECT_FALSE(worker.isRunning());
    EXPECT_EQ(finishedCount, 1);
    EXPECT_TRUE(finishedWith.ok) << finishedWith.error.toStdString();
    EXPECT_EQ(finishedWith.rows, 250);
    EXPECT_TRUE(allOnOwnerThread);
    // The same texts, in the same order, as the 250-row case of direct download_food_table calls.
    EXPECT_EQ(shown, (QStringList{kPrepareAccounts, kPrepareFoods, foodsProgress(0), foodsProgress(40),
                                  foodsProgress(80), kFoodsDone, kRunDone, kMainCaption}));

    // Once ended, it can run again.
    shown.clear();
    ASSERT_TRUE(worker.execute({testDb(), cityCodeUrl(QStringLiteral("food_rows=1"))}));
    ASSERT_TRUE(worker.wait(120000));
    EXPECT_EQ(finishedCount, 2);
    // lastResult holds the latest run's result, here the one-row download.
    EXPECT_EQ(worker.lastResult().rows, 1);
}

/** The code-table download through the service context, as the main window runs it. */
class CodeDownload : public Download
{
protected:
    void SetUp() override
    {
        Download::SetUp();
        ASSERT_TRUE(programDir.isValid());
        // The program's data module connects to the test database on its port using otherwise
        // default settings. Prompts are scripted, so messages are recorded rather than shown.
        AppSettings s = AppSettings::instance();
        s.dbPort = testenv::dbPort();
        dm = std::make_unique<TDataModule1>(s, programDir.path());
        QString err;
        ASSERT_TRUE(dm->connect(err)) << err.toStdString();
        prompt::script::enable();
        // Local changes that a download would undo.
        exec(QStringLiteral("update code_city set city_name = '本地改过' where city_id = '320100'"));
        exec(QStringLiteral("delete from code_area where area_id = '320102'"));
    }

    // Prompt scripting is turned off before the data module and its connection are destroyed.
    void TearDown() override
    {
        prompt::script::disable();
        dm.reset();
    }

    /// The code-table stage on the program's connection, and what the operator is told of it.
    void downloadCodes()
    {
        // The code stage runs on the data module's connection with a query bound to it. Its result
        // goes to report_code_download with no parent window, and the prompt script records
        // whatever it shows.
        QSqlQuery m(dm->conn);
        report_code_download(nullptr, download_code_tables(dm->conn, m, dm->usegroup.url_city_code));
    }

    // A temporary directory that serves as the data module's program directory for the test.
    QTemporaryDir programDir;
    std::unique_ptr<TDataModule1> dm;
};

TEST_F(CodeDownload, WritesCitiesDistrictsAndFoodsOfTheService)
{
    exec(QStringLiteral("update food_nutr set ENERGY = 1 where FOODNAME = '鸡蛋'"));
    // The URL is taken from the data module's usegroup, so it is set there before each download.
    dm->usegroup.url_city_code = cityCodeUrl();
    downloadCodes();
    // A successful code download shows no message; lastText gives what was shown if one appears.
    EXPECT_TRUE(prompt::script::shown().isEmpty()) << prompt::script::lastText().toStdString();
    EXPECT_EQ(text(QStringLiteral("select city_name from code_city where city_id = '320100'")),
              QStringLiteral("南京市"));
    EXPECT_EQ(text(QStringLiteral("select area_name from code_area where area_id = '320102'")),
              QStringLiteral("玄武区"));
    EXPECT_NE(text(QStringLiteral("select ENERGY from food_nutr where FOODNAME = '鸡蛋'")).toDouble(), 1.0);
    EXPECT_EQ(lastDownload(), QStringLiteral("2001-02-03 04:05:06"))
        << "the code stage does not record a download time";

    // The connection is back in auto-commit: a change on it is seen by another connection at once.
    QSqlQuery q(dm->conn);
    ASSERT_TRUE(q.exec(QStringLiteral("update code_city set city_name = '再改' where city_id = '330100'")));
    EXPECT_EQ(text(QStringLiteral("select city_name from code_city where city_id = '330100'")), QStringLiteral("再改"));
}

TEST_F(CodeDownload, RefusedOrFailedRepliesChangeNothing)
{
    struct Case
    {
        const char* name;
        QString url;
        QString messagePrefix; ///< empty: nothing is shown
    };
    // Refusals (code 1, status 500, a garbage reply) end without any message. Failures show
    // exactly one, starting with kCodeDownloadFailed and followed by detail.
    const Case cases[] = {
        {"code 1", cityCodeUrl(QStringLiteral("code=1")), {}},
        {"status 500", cityCodeUrl(QStringLiteral("status=500")), {}},
        {"garbage reply", cityCodeUrl(QStringLiteral("reply=garbage")), {}},
        {"bad food row", cityCodeUrl(QStringLiteral("food_rows=3,bad_row_at=1")), kCodeDownloadFailed},
        // Status 200 with a body that breaks off or is not text is a failure, not a refusal.
        {"status 200, body cut", cityCodeUrl(QStringLiteral("reply=cut")), kCodeDownloadFailed},
        {"status 200, body not UTF-8", cityCodeUrl(QStringLiteral("reply=bad_utf8")), kCodeDownloadFailed},
        {"service unreachable",
         QStringLiteral("http://127.0.0.1:%1/food_service/school/city_code.php").arg(closedPort()),
         kCodeDownloadFailed},
    };
    const QString checksum = foodsChecksum();
    for (const Case& c : cases) {
        // The recorded prompts are cleared, so each case sees only its own messages.
        prompt::script::clear();
        dm->usegroup.url_city_code = c.url;
        downloadCodes();
        const auto shown = prompt::script::shown();
        if (c.messagePrefix.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << c.name;
        } else {
            ASSERT_EQ(shown.size(), 1) << c.name;
            EXPECT_TRUE(shown[0].text.startsWith(c.messagePrefix)) << c.name;
            EXPECT_GT(shown[0].text.size(), c.messagePrefix.size()) << c.name;
        }
        // After every case, the local city edit and the area deletion from SetUp are still
        // present, and the food table is unchanged.
        EXPECT_EQ(text(QStringLiteral("select city_name from code_city where city_id = '320100'")),
                  QStringLiteral("本地改过"))
            << c.name;
        EXPECT_EQ(text(QStringLiteral("select count(*) from code_area where area_id = '320102'")), QStringLiteral("0"))
            << c.name;
        EXPECT_EQ(foodsChecksum(), checksum) << c.name;
    }
}

TEST_F(CodeDownload, StalledBodyIsAFailureAndWritesNothing)
{
    const QString checksum = foodsChecksum();
    // Called directly with the data module's own query and an 800 ms read limit, below the 4000 ms
    // stall.
    const CodeDownloadResult r = download_code_tables(
        dm->conn, *dm->m, cityCodeUrl(QStringLiteral("reply=stall,stall_ms=4000")), /*readTimeoutMs=*/800);
    EXPECT_EQ(r.outcome, CodeDownloadResult::Failed);
    EXPECT_TRUE(r.error.contains(QStringLiteral("超时"))) << r.error.toStdString();
    // None of the three tables reported a written row.
    EXPECT_EQ(r.cities + r.areas + r.foods, 0);
    EXPECT_EQ(text(QStringLiteral("select city_name from code_city where city_id = '320100'")),
              QStringLiteral("本地改过"));
    EXPECT_EQ(foodsChecksum(), checksum);
}

} // namespace
