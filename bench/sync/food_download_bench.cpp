// The food-table download of 2,000 rows end to end (service reply, JSON, REPLACE batches in one
// transaction, status texts) against writing the same rows directly: multi-row REPLACE in one
// transaction, and one prepared REPLACE per row. Uses the test instances of the database and
// the reference service; every run leaves 2,000 generated rows (codes 9xxxxx) in food_nutr.
#include "food/food_code.h"
#include "remote/http_client.h"
#include "sync/food_download.h"
#include "sync/food_sync_state.h"
#include "test_ports.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kRows = 2000;

DbParams dbParams()
{
    return {QStringLiteral("127.0.0.1"), testports::dbPort(), QStringLiteral("school_manager"),
            QStringLiteral("brelquandorix"), QStringLiteral("Tq3hVbNWkd")};
}

QString hookUrl()
{
    return QStringLiteral("http://127.0.0.1:%1/__test/food_rows=%2/food_service/school/city_code.php")
        .arg(testports::servicePort())
        .arg(kRows);
}

QSqlDatabase openDb()
{
    const QString name = QStringLiteral("bench");
    if (!QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        const DbParams p = dbParams();
        db.setHostName(p.host);
        db.setPort(p.port);
        db.setDatabaseName(p.name);
        db.setUserName(p.user);
        db.setPassword(p.password);
        if (!db.open())
            qFatal("cannot open the database: %s", qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        // The download records its time here; start-up normally adds the column, and the
        // deletion log with its triggers.
        q.exec(QStringLiteral("ALTER TABLE sch_config ADD COLUMN IF NOT EXISTS lastdownload DATETIME"));
        ensure_food_sync_schema(db);
        // Its raw writes stand for a download's: what they replace is not logged as deleted.
        mark_download_connection(db, true);
    }
    return QSqlDatabase::database(name);
}

/// Row i exactly as the service generates it (all members text), so both write the same rows.
QVariantList rowValues(int i)
{
    QVariantList v;
    for (const QString& c : food_nutr_columns()) {
        if (c == QLatin1String("FOODID"))
            v << QStringLiteral("9%1").arg(i, 5, 10, QLatin1Char('0'));
        else if (c == QLatin1String("FOODNAME"))
            v << QStringLiteral("测试食物%1").arg(i + 1);
        else if (c == QLatin1String("REMARK"))
            v << QStringLiteral("");
        else if (c == QLatin1String("SPELL"))
            v << QStringLiteral("CSSW");
        else if (c == QLatin1String("CAT"))
            v << QStringLiteral("01");
        else if (c == QLatin1String("BIGCAT"))
            v << QStringLiteral("0");
        else if (c == QLatin1String("mincat"))
            v << QStringLiteral("90");
        else if (c == QLatin1String("xiancat"))
            v << QStringLiteral("1");
        else if (c == QLatin1String("ver"))
            v << QStringLiteral("2024-06-01 08:00:00");
        else
            v << QStringLiteral("%1.5").arg(i % 50 + 1);
    }
    return v;
}

QString statement(int rows)
{
    QString sql =
        QStringLiteral("REPLACE INTO food_nutr (") + food_nutr_columns().join(u',') + QStringLiteral(") values ");
    QString group =
        QStringLiteral("(") + QStringList(food_nutr_columns().size(), QStringLiteral("?")).join(u',') + u')';
    for (int r = 0; r < rows; ++r)
        sql += (r ? QStringLiteral(",") : QString()) + group;
    return sql;
}

void BM_DownloadEndToEnd(benchmark::State& state)
{
    openDb(); // makes sure sch_config has the column the download records its time in
    const FoodDownloadParams params{dbParams(), hookUrl()};
    for (auto _ : state) {
        const FoodDownloadResult r = download_food_table(params, [](const QString&) {});
        if (!r.ok || r.rows != kRows)
            state.SkipWithError(qPrintable(QStringLiteral("download failed: ") + r.error));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DownloadEndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reply alone, on a fresh client as the download makes it: request, transfer and UTF-8 decoding of 2,000 rows.
void BM_ReplyOnly(benchmark::State& state)
{
    for (auto _ : state) {
        HttpClient client(ClientProfile::plain());
        const HttpReply r =
            client.post(hookUrl(), {{QStringLiteral("action"), QStringLiteral("get_food_nutr")}}, ReplyText::Utf8);
        benchmark::DoNotOptimize(r.text.size());
    }
}
BENCHMARK(BM_ReplyOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawReplace(benchmark::State& state)
{
    const int perStatement = int(state.range(0));
    QSqlDatabase db = openDb();
    QList<QVariantList> rows;
    for (int i = 0; i < kRows; ++i)
        rows << rowValues(i);
    for (auto _ : state) {
        db.transaction();
        QSqlQuery q(db);
        q.prepare(statement(perStatement));
        for (int start = 0; start < kRows; start += perStatement) {
            for (int i = start; i < start + perStatement; ++i)
                for (const QVariant& v : rows[i])
                    q.addBindValue(v);
            if (!q.exec())
                state.SkipWithError(qPrintable(q.lastError().text()));
        }
        db.commit();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RawReplace)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

/// One multi-row REPLACE run of the 2,000 rows in one transaction (100 rows per statement).
double rawReplaceMs(const QList<QVariantList>& rows)
{
    QSqlDatabase db = openDb();
    QElapsedTimer t;
    t.start();
    db.transaction();
    QSqlQuery q(db);
    q.prepare(statement(100));
    for (int start = 0; start < kRows; start += 100) {
        for (int i = start; i < start + 100; ++i)
            for (const QVariant& v : rows[i])
                q.addBindValue(v);
        if (!q.exec())
            qFatal("raw REPLACE failed: %s", qPrintable(q.lastError().text()));
    }
    db.commit();
    return t.nsecsElapsed() / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 2) : QStringLiteral("?");
}

/// The goal's comparison: end to end against the raw REPLACE, taken in turns in the same run so
/// that both see the same load; prints the medians and their ratio.
void compareInTurns(int rounds)
{
    QList<QVariantList> rows;
    for (int i = 0; i < kRows; ++i)
        rows << rowValues(i);
    const FoodDownloadParams params{dbParams(), hookUrl()};
    std::vector<double> e2e, raw;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        const FoodDownloadResult res = download_food_table(params, [](const QString&) {});
        if (!res.ok)
            qFatal("download failed: %s", qPrintable(res.error));
        e2e.push_back(t.nsecsElapsed() / 1e6);
        raw.push_back(rawReplaceMs(rows));
    }
    const double a = median(e2e), b = median(raw);
    std::printf("in turns, %d rounds of %d rows (load %s): end to end p50 %.1f ms, raw REPLACE (100 rows per "
                "statement) p50 %.1f ms, ratio %.2f (goal <= 1.30)\n",
                rounds, kRows, qPrintable(loadAverage()), a, b, a / b);
}

/// The cost of the triggers that log renamed and deleted foods on a download's (marked)
/// connection, where they log nothing: the raw REPLACE with them against the same without
/// them, in turns.
void compareLogTriggers(int rounds)
{
    QList<QVariantList> rows;
    for (int i = 0; i < kRows; ++i)
        rows << rowValues(i);
    QSqlDatabase db = openDb();
    std::vector<double> with, without;
    for (int r = 0; r < rounds; ++r) {
        ensure_food_sync_schema(db);
        with.push_back(rawReplaceMs(rows));
        QSqlQuery q(db);
        for (const char* t : {"food_nutr_log_delete", "food_nutr_log_rename", "food_nutr_log_insert"})
            q.exec(QStringLiteral("drop trigger if exists %1").arg(QLatin1String(t)));
        without.push_back(rawReplaceMs(rows));
    }
    ensure_food_sync_schema(db);
    const double a = median(with), b = median(without);
    std::printf("in turns, %d rounds of %d rows (load %s): raw REPLACE with the deletion-log triggers p50 %.1f ms, "
                "without p50 %.1f ms, ratio %.2f\n",
                rounds, kRows, qPrintable(loadAverage()), a, b, a / b);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    compareInTurns(9);
    compareLogTriggers(9);
    return 0;
}
