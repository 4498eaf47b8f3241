// Page load time of a remote table: one select request to the reference service, reading the
// JSON reply and filling 22 rows of a real grid, over 100,000 kindergarten rows.
// Loads its own data into the test service database; run scripts/db.sh reset test afterwards.

#include "platform/settings.h"
#include "remote/table/definitions.h"
#include "remote/table/qt_views.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTableWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString sourceDir()
{
    return qEnvironmentVariable("NA_SOURCE_DIR", QStringLiteral(NA_SOURCE_DIR_DEFAULT));
}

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

struct Figures
{
    double p50 = 0, p99 = 0, max = 0;
};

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
    const int runs = argc > 1 ? std::max(10, atoi(argv[1])) : 300;

    std::printf("loading %d school rows ...\n", rows);
    std::fflush(stdout);
    const QString load = QStringLiteral(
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
    settings.url_gettoken = s.defaultBaseUrl + QStringLiteral("food_service/gettoken.php");
    settings.url_tbljson = s.defaultBaseUrl + QStringLiteral("food_service/tbljson.php");

    QTableWidget widget;
    widget.resize(1000, 600);
    remote_ui::prepare_grid(&widget);
    auto table = tbl_query::create<tbl_http>(QStringLiteral("school"));
    table->fixed_where = QStringLiteral(" ent_type = '企业'");
    QString failure;
    table->show_message = [&](const QString& m) { failure = m; };
    table->attach(remote_ui::grid_of(&widget), settings, nullptr);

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
        {"filter 匹配 on name", 1, QStringLiteral("匹配"), QStringLiteral("幼儿园12"), 0, false},
        {"filter = on district", 4, QStringLiteral("="), QStringLiteral("鼓楼区"), 0, false},
    };
    std::printf("%d runs per scenario, 22 rows per page, %d matching rows\n", runs, rows - rows / 10);
    {
        // Baseline: one bare round trip to the service (the token GET), no statement, no grid.
        HttpClient probe(ClientProfile::remoteTable());
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            probe.get(settings.url_gettoken, ReplyText::Utf8);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        const Figures f = percentiles(ms);
        std::printf("%-32s              p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", "round trip only (token GET)", f.p50,
                    f.p99, f.max);
    }
    for (const Scenario& sc : scenarios) {
        table->set_filter(sc.column, sc.op, sc.value);
        table->order_col = sc.order_col;
        table->pageno = 1;
        table->query_page(); // warm-up, and the page count
        const int pages = std::max(1, table->pagecount);
        std::vector<double> ms;
        ms.reserve(size_t(runs));
        for (int i = 0; i < runs; ++i) {
            table->pageno = sc.deep ? 1 + int((qint64(i) * 7919) % pages) : 1 + i % std::min(pages, 5);
            QElapsedTimer t;
            t.start();
            table->query_page();
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            if (!failure.isEmpty()) {
                std::fprintf(stderr, "%s: %s\n", sc.name, qPrintable(failure));
                return 1;
            }
        }
        if (widget.rowCount() == 0) {
            std::fprintf(stderr, "%s: no rows\n", sc.name);
            return 1;
        }
        const Figures f = percentiles(ms);
        std::printf("%-32s pages %6d  p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", sc.name, pages, f.p50, f.p99, f.max);
    }
    return 0;
}
