// Page load time of a remote table: one select request to the reference service, reading the
// JSON reply and filling 22 rows of a real grid, over 100,000 kindergarten rows, sorted by
// columns with and without an index; beside it the same pages with the service's remembered page
// keys switched off (test hook: the service as it was before them) and the bare page statement
// on a direct database connection, measured interleaved in the same run.
// Loads its own data into the test service database; run scripts/db.sh reset test afterwards.

#include "bench_util.h"
#include "platform/settings.h"
#include "remote/table/definitions.h"
#include "remote/table/qt_views.h"
#include "test_ports.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// NA_SOURCE_DIR overrides the directory built in at compile time; the result is used only to find
// scripts/db.sh.
QString sourceDir()
{
    return qEnvironmentVariable("NA_SOURCE_DIR", QStringLiteral(NA_SOURCE_DIR_DEFAULT));
}

// Runs "db.sh sql test food_service" and writes the SQL to its standard input. Closing the write
// channel ends that input, so the script can run it and exit. The call waits up to 600,000 ms (ten
// minutes), which leaves room for the 100,000-row load. It returns true only when the exit code is
// 0. Otherwise it prints the script's standard error.
bool adminSql(const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("bash"), {sourceDir() + QStringLiteral("/scripts/db.sh"), QStringLiteral("sql"),
                                     QStringLiteral("test"), QStringLiteral("food_service")});
    p.write(sql.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(600000);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "db.sh sql: %s\n", p.readAllStandardError().constData());
    return p.exitCode() == 0;
}

// The median, 99th percentile and largest value of one series, all in milliseconds.
struct Figures
{
    double p50 = 0, p99 = 0, max = 0;
};

// Takes the vector by value, so the sort does not reorder the caller's series. The rank is rounded
// to the nearest index and clamped to the last one. For example, with 300 values, q = 0.99 gives
// size_t(0.99 * 299 + 0.5) = 296. The max is simply the last value after sorting.
Figures percentiles(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size() - 1) + 0.5))]; };
    return {at(0.50), at(0.99), ms.back()};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rows = 100000;
    // The first argument sets the runs per scenario, but never fewer than 10, so "3" gives 10.
    // Without an argument it is 300.
    const int runs = argc > 1 ? std::max(10, atoi(argv[1])) : 300;

    std::printf("loading %d school rows ...\n", rows);
    std::fflush(stdout);
    // Replaces every school row with rows numbered 1..rows from the seq_1_to_N table. City cycles
    // through 5 values, district through 4, state through 3 and street through 300. Every tenth id
    // gets ent_type '个人' and the rest '企业'. Under the fixed filter below, that leaves rows - rows
    // / 10 = 90,000 matching rows, the figure printed later.
    const QString load =
        QStringLiteral(
            "DELETE FROM school;"
            "INSERT INTO school (id,unitname,unitaddr,city,area,street,state,manager,manager_mob,manager_tel,doctor,"
            "doctor_tel,ent_type) SELECT seq, CONCAT('幼儿园',seq), CONCAT('地址',seq), ELT(1+seq%5,'北京市','南京市',"
            "'苏州市','杭州市','福州市'), ELT(1+seq%4,'鼓楼区','玄武区','秦淮区','东城区'), CONCAT('街道',seq%300),"
            "ELT(1+seq%3,'正常','停用','欠费'), CONCAT('园长',seq), CONCAT('139',LPAD(seq,8,'0')), '025-5555',"
            " CONCAT('医生',seq), CONCAT('138',LPAD(seq,8,'0')), IF(seq%10=0,'个人','企业') FROM seq_1_to_") +
        QString::number(rows) + QStringLiteral(";");
    if (!adminSql(load))
        return 1;

    const AppSettings& s = AppSettings::instance();
    Tusegroup settings;
    // Both service addresses hang off the default base URL of the settings.
    settings.url_gettoken = s.defaultBaseUrl + QStringLiteral("food_service/gettoken.php");
    settings.url_tbljson = s.defaultBaseUrl + QStringLiteral("food_service/tbljson.php");

    QTableWidget widget;
    widget.resize(1000, 600);
    // The grid is prepared before the table attaches to it, so each query_page fills a real
    // widget.
    remote_ui::prepare_grid(&widget);
    auto table = tbl_query::create<tbl_http>(QStringLiteral("school"));
    // Every statement the table builds carries this condition, which limits it to the 90,000 '企业'
    // rows.
    table->fixed_where = QStringLiteral(" ent_type = '企业'");
    QString failure;
    // Any message the table would show is kept in failure. The loop checks it after each request
    // and stops the run on the first one.
    table->show_message = [&](const QString& m) { failure = m; };
    table->attach(remote_ui::grid_of(&widget), settings, nullptr);

    // The bare database time of the same page statement, on one direct connection of the
    // service's account: what a page costs without the service, HTTP and the grid.
    QSqlDatabase bare = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("bare"));
    // Connects directly over loopback, on the test database port, with the service's own account.
    bare.setHostName(QStringLiteral("127.0.0.1"));
    bare.setPort(testports::dbPort());
    bare.setDatabaseName(QStringLiteral("food_service"));
    bare.setUserName(QStringLiteral("food_service"));
    // The password comes from NA_SERVICE_DB_PASSWORD when it is set, else from the built-in
    // default.
    bare.setPassword(qEnvironmentVariable("NA_SERVICE_DB_PASSWORD", QStringLiteral("Fs7pLm2QxWv9")));
    if (!bare.open()) {
        std::fprintf(stderr, "database: %s\n", qPrintable(bare.lastError().text()));
        return 1;
    }
    const QString tbljson = settings.url_tbljson;
    // The same endpoint behind the __test/page_keys_from=0 path prefix. The second series swaps it
    // in for the normal URL.
    const QString tbljsonWithoutKeys =
        s.defaultBaseUrl + QStringLiteral("__test/page_keys_from=0/food_service/tbljson.php");

    // column, op and value go straight to set_filter, and order_col picks the sort column. deep
    // chooses pages spread over the whole view instead of the first five.
    struct Scenario
    {
        const char* name;
        int column;
        QString op, value;
        int order_col;
        bool deep;
    };
    const std::vector<Scenario> scenarios = {
        {"first pages, by id", 0, {}, {}, 0, false},
        {"pages across the view, by id", 0, {}, {}, 0, true},
        {"first pages, by name", 0, {}, {}, 1, false},
        {"pages across the view, by name", 0, {}, {}, 1, true},
        {"pages across the view, by city", 0, {}, {}, 3, true},
        {"pages across the view, by district", 0, {}, {}, 4, true},
        {"pages across the view, by address", 0, {}, {}, 2, true},
        {"pages across the view, by state", 0, {}, {}, 6, true},
        {"filter = on district, by name, across", 4, QStringLiteral("="), QStringLiteral("鼓楼区"), 1, true},
        {"filter 匹配 on name", 1, QStringLiteral("匹配"), QStringLiteral("幼儿园12"), 0, false},
        {"filter = on district", 4, QStringLiteral("="), QStringLiteral("鼓楼区"), 0, false},
    };
    // rows - rows / 10 is the count of '企业' rows the fixed condition keeps.
    std::printf("%d runs per scenario, 22 rows per page, %d matching rows; per scenario the three series run\n"
                "interleaved: the service as configured (remembered page keys, deep pages as a deferred join),\n"
                "the service without remembered keys (as before them), and the bare page statement on one\n"
                "database connection\n",
                runs, rows - rows / 10);
    {
        // Baseline: one bare round trip to the service (the token GET), no statement, no grid.
        HttpClient probe(ClientProfile::remoteTable());
        std::vector<double> ms;
        // Each run is a single GET of the token URL. It measures the HTTP round trip on its own,
        // to compare with the page times below.
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            probe.get(settings.url_gettoken, ReplyText::Utf8);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        const Figures f = percentiles(ms);
        std::printf("%-34s              p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  load %s\n",
                    "round trip only (token GET)", f.p50, f.p99, f.max, bench::loadAverage().c_str());
    }
    // Setting filter and order, then pageno 1, makes the next request the first one after the
    // change.
    for (const Scenario& sc : scenarios) {
        table->set_filter(sc.column, sc.op, sc.value);
        table->order_col = sc.order_col;
        table->pageno = 1;
        // The first page after the sort or filter changed (the service reads the view's keys),
        // then the page count.
        QElapsedTimer first;
        first.start();
        // This first request is timed apart from the others. It also sets pagecount, which the
        // page choice below depends on.
        table->query_page();
        const double firstMs = double(first.nsecsElapsed()) / 1e6;
        // Clamped to at least 1, so the modulo below never divides by zero.
        const int pages = std::max(1, table->pagecount);
        const QByteArray loadBefore = QByteArray::fromStdString(bench::loadAverage());
        std::vector<double> service, direct, database;
        for (int i = 0; i < runs; ++i) {
            // Deep scenarios step by 7919 modulo the page count, which scatters pages over the
            // view. With 90,000 rows at 22 a page there are 4,091 pages, and run 1 asks for page 1
            // + 7919 % 4091 = 3829. Shallow scenarios cycle over pages 1..min(pages, 5).
            const int pageno = sc.deep ? 1 + int((qint64(i) * 7919) % pages) : 1 + i % std::min(pages, 5);
            // Both service series ask for the same page in the same iteration, one right after the
            // other, so load changes hit them alike.
            for (int series = 0; series < 2; ++series) {
                table->settings.url_tbljson = series == 0 ? tbljson : tbljsonWithoutKeys;
                table->pageno = pageno;
                QElapsedTimer t;
                t.start();
                table->query_page();
                (series == 0 ? service : direct).push_back(double(t.nsecsElapsed()) / 1e6);
                // Checked after each request, so a failing service reply ends the run instead of
                // feeding timings into the figures.
                if (!failure.isEmpty()) {
                    std::fprintf(stderr, "%s: %s\n", sc.name, qPrintable(failure));
                    return 1;
                }
            }
            QElapsedTimer t;
            t.start();
            QSqlQuery q(bare);
            // Forward-only, so the driver need not keep the rows it has already read.
            q.setForwardOnly(true);
            // The table's own page statement, with the offset worked out from pageno. Page 3, for
            // example, gives LIMIT 44,22, the same rows the service was asked for.
            const QString pageSql =
                table->select_statement() + QStringLiteral(" LIMIT %1,22").arg(qint64(pageno - 1) * 22);
            if (!q.exec(pageSql)) {
                std::fprintf(stderr, "%s: %s\n", sc.name, qPrintable(q.lastError().text()));
                return 1;
            }
            // Reading a value from each row makes sure all 22 rows are actually fetched, so the
            // time covers more than executing the statement.
            while (q.next())
                q.value(1);
            database.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        // Put back the normal URL, so the next scenario's first page goes to the service as
        // configured.
        table->settings.url_tbljson = tbljson;
        // The grid still holds the last page loaded. If it is empty, the requests succeeded but
        // filled nothing.
        if (widget.rowCount() == 0) {
            std::fprintf(stderr, "%s: no rows\n", sc.name);
            return 1;
        }
        // The load average before the timed runs and after them, printed as "before .. after".
        const QByteArray load = loadBefore + " .. " + QByteArray::fromStdString(bench::loadAverage());
        const Figures f = percentiles(service);
        const Figures d = percentiles(direct);
        const Figures b = percentiles(database);
        std::printf("%-34s pages %6d  p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  first %7.2f ms  load %s\n", sc.name,
                    pages, f.p50, f.p99, f.max, firstMs, load.constData());
        std::printf("%-34s              p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", "  without remembered keys", d.p50,
                    d.p99, d.max);
        std::printf("%-34s              p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", "  bare database, same pages",
                    b.p50, b.p99, b.max);
    }
    return 0;
}
