// A full week (5 days x 6 slots x 4 dishes x 8 ingredients) in the weekly menu designer over
// 20,000 foods: the day comparison and the week analysis beside their statements as the database
// computes them and the bare SQL of the same sums, in the same run, twice - with the statistics
// of food_nutr taken while the table was empty (as a bulk load in one transaction leaves them)
// and with fresh statistics (as the food download leaves them); then opening the designer on
// that week, the printed menu (document and PDF), the cost view and the allergen matrix
// (computed and shown), the same through a connection as the program makes it, and the Excel
// workbook. Replaces food_nutr and writes its own menu into
// the test database; run scripts/db.sh reset test afterwards.

#include "bench_util.h"
#include "menu/menu_allergens.h"
#include "menu/menu_analysis.h"
#include "menu/menu_cost.h"
#include "menu/menu_feature_pages.h"
#include "menu/menu_report.h"
#include "menu/menu_workbook.h"
#include "menu/plan_food_week_form.h"
#include "platform/local_db.h"
#include "platform/settings.h"
#include "sync/food_download.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kMenu = 990001;

struct Figures
{
    double p50 = 0, max = 0;
    int runs = 0;
};

/// Times up to `runs` runs, fewer when they take long (at least one, and more while the runs
/// so far took less than 20 s together).
Figures timeIt(int runs, const std::function<void()>& body)
{
    std::vector<double> ms;
    QElapsedTimer all;
    all.start();
    for (int i = 0; i < runs && (i == 0 || all.elapsed() < 20000); ++i) {
        QElapsedTimer t;
        t.start();
        body();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back(), int(ms.size())};
}

void print(const char* what, const Figures& f)
{
    std::printf("%-50s p50 %9.2f ms   max %9.2f ms  (%d runs, load %s)\n", what, f.p50, f.max, f.runs,
                bench::loadAverage().c_str());
    std::fflush(stdout);
}

/// Opens a connection on the test database of the settings; false (said on stderr) when it cannot.
bool openTestDb(QSqlDatabase& db)
{
    const AppSettings& s = AppSettings::instance();
    db.setHostName(s.dbHost);
    db.setPort(s.dbPort);
    db.setDatabaseName(s.dbName);
    db.setUserName(s.dbUser);
    db.setPassword(s.dbPassword);
    if (db.open())
        return true;
    std::fprintf(stderr, "database: %s\n", qPrintable(db.lastError().text()));
    return false;
}

bool exec(QSqlQuery& q, const QString& sql)
{
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("bench"));
    if (!openTestDb(db))
        return 1;
    QSqlQuery q(db);

    // Statistics taken while food_nutr is empty, kept while 20,000 foods arrive: the optimizer
    // then believes the table holds nothing and may start the view's join from it.
    std::printf("food_nutr: statistics of an empty table, then 20,000 foods ...\n");
    std::fflush(stdout);
    if (!exec(q, QStringLiteral("delete from food_cookbook_main where sid = %1").arg(kMenu)) ||
        !exec(q, QStringLiteral("delete from food_nutr")) ||
        !exec(q, QStringLiteral("analyze table food_nutr persistent for all")) ||
        !exec(q, QStringLiteral("alter table food_nutr stats_auto_recalc = 0")))
        return 1;
    while (q.next()) {
    }
    if (!exec(q, QStringLiteral(
                     "insert into food_nutr (FOODID, FOODNAME, FOODISH, ENERGY, ENERGY_KJ, PROTEIN, FAT, CARBOHYDRA, "
                     "VITA, CAROTENE, THIAMIN, RIBOFLAVIN, VITC, VITE, Ca, Fe, Zn, Se, spell, cat, mincat, bigcat, "
                     "xiancat) select concat(lpad(1 + seq % 21, 2, '0'), 1 + (seq div 21) % 9, lpad(seq div 189, 3, "
                     "'0')), concat('食物', seq), if(seq % 5 = 0, 0, 40 + seq % 61), seq % 400 + 0.25, "
                     "(seq % 400) * 4.184, seq % 30 + 0.5, seq % 20, seq % 80, seq % 300, seq % 50, seq % 7 / 10, "
                     "seq % 9 / 10, seq % 60, seq % 11 / 3, seq % 300, seq % 10 + 0.3, seq % 6 + 0.1, seq % 40 / 7, "
                     "concat('SW', seq), lpad(1 + seq % 18, 2, '0'), 1 + seq % 21, 1 + (seq div 21) % 9, seq % 4 "
                     "from seq_0_to_19999")))
        return 1;

    // The week: every slot of every day holds four dishes of eight foods each, spread over the
    // table.
    exec(q, QStringLiteral("insert into food_cookbook_main (sid, name, DRIS, sdate, engstand, m1, m0, n1, n0, d1, d0, "
                           "m1rate, m0rate, n1rate, n0rate, d1rate, d0rate, fr23, fr3) select %1, 'bench', called, "
                           "'2030-01-07', 100, 1, 1, 1, 1, 1, 1, 25, 5, 30, 10, 25, 5, 50, 30 from dris order by sid "
                           "limit 1")
                .arg(kMenu));
    QStringList foods;
    exec(q, QStringLiteral("select FOODID from food_nutr order by FOODID"));
    while (q.next())
        foods << q.value(0).toString();
    const QStringList slotNames{QStringLiteral("早餐"), QStringLiteral("早点"), QStringLiteral("午餐"),
                                QStringLiteral("午点"), QStringLiteral("晚餐"), QStringLiteral("晚点")};
    QStringList dishes, items;
    int bh = 1;
    for (int day = 1; day <= 5; ++day)
        for (const QString& slot : slotNames)
            for (int d = 0; d < 4; ++d, ++bh) {
                dishes
                    << QStringLiteral("(%1, %2, '%3', '菜%2', %4, '2030-01-07')").arg(kMenu).arg(bh).arg(slot).arg(day);
                for (int i = 0; i < 8; ++i)
                    items << QStringLiteral("(%1, %2, '%3', '', %4)")
                                 .arg(kMenu)
                                 .arg(bh)
                                 .arg(foods[int((qint64(bh) * 7919 + i * 104729) % foods.size())])
                                 .arg(10 + (bh * 7 + i * 3) % 90);
            }
    exec(q, QStringLiteral("insert into food_cookbook_a (sid, BH, CAT, CNAME, `WEEKDAY`, SDATE) values ") +
                dishes.join(QLatin1Char(',')));
    exec(q,
         QStringLiteral("insert into food_cookbook_b (sid, BH, FBH, FFN, W) values ") + items.join(QLatin1Char(',')));
    QString dris;
    exec(q, QStringLiteral("select DRIS from food_cookbook_main where sid = %1").arg(kMenu));
    if (q.next())
        dris = q.value(0).toString();
    std::printf("week: %lld dishes, %lld ingredient rows, %lld foods\n", qlonglong(dishes.size()),
                qlonglong(items.size()), qlonglong(foods.size()));

    const int runs = 50;
    auto measure = [&](const char* statistics) {
        std::printf("-- %s\n", statistics);
        print("day comparison", timeIt(runs, [&] { day_comparison(db, kMenu, 3, dris); }));
        print("  its statement, computed by the database",
              timeIt(runs, [&] { day_comparison_reference(db, kMenu, 3, dris); }));
        print("  bare SQL: the day's sums", timeIt(runs, [&] {
                  QSqlQuery b(db);
                  exec(b, QStringLiteral("select sum(en), sum(PR), sum(fa), sum(CARB), sum(va), sum(th), sum(ri), "
                                         "sum(vc), sum(ve), sum(ca), sum(fe), sum(zn), sum(se), sum(caro), sum(w1+w2), "
                                         "sum(w3+w4), sum(w5+w6), sum(ok1), sum(ok2) from food_cookbook_view where "
                                         "sid = %1 and weekday = 3")
                              .arg(kMenu));
                  b.next();
              }));
        print("week analysis", timeIt(runs, [&] { week_analysis(db, kMenu, dris); }));
        print("  its statement, computed by the database",
              timeIt(runs, [&] { week_analysis_reference(db, kMenu, dris); }));
        print("  bare SQL: the sums per day and for the week", timeIt(runs, [&] {
                  QSqlQuery b(db);
                  exec(b, QStringLiteral("select weekday, sum(en), sum(en_kj), sum(PR), sum(fa), sum(CARB), sum(va), "
                                         "sum(caro), sum(th), sum(ri), sum(vc), sum(ve), sum(ca), sum(fe), sum(zn), "
                                         "sum(se), sum(ok1), sum(ok2), sum(w1+w2), sum(w3+w4), sum(w5+w6) from "
                                         "food_cookbook_view where sid = %1 group by weekday with rollup")
                              .arg(kMenu));
                  while (b.next()) {
                  }
              }));
    };
    measure("statistics of food_nutr taken while it was empty");

    // What the food download leaves behind.
    exec(q, QStringLiteral("alter table food_nutr stats_auto_recalc = default"));
    QElapsedTimer refresh;
    refresh.start();
    refresh_food_statistics(db);
    std::printf("statistics refreshed as the food download does it: %.0f ms\n", double(refresh.nsecsElapsed()) / 1e6);
    measure("fresh statistics");

    MenuContext ctx{db, QStringLiteral("bench"), QDir::tempPath() + QLatin1Char('/'), {}};
    ctx.config.m1 = ctx.config.m0 = ctx.config.n1 = ctx.config.n0 = ctx.config.d1 = ctx.config.d0 = 1;
    print("opening the designer (shown, Monday loaded)", timeIt(10, [&] {
              Tplan_food_week_form w(ctx, kMenu);
              w.show();
              QApplication::processEvents();
          }));
    QTemporaryDir dir;
    print("printed menu: document laid out", timeIt(10, [&] {
              std::unique_ptr<QTextDocument> doc(menu_report_document(menu_report_html(db, kMenu)));
              doc->setPageSize(QSizeF(1123, 794));
              doc->pageCount();
          }));
    print("printed menu: PDF written",
          timeIt(5, [&] { write_menu_report_pdf(db, kMenu, dir.filePath(QStringLiteral("week.pdf"))); }));

    // Prices for all but every fifth food, so that the unpriced path is taken too.
    QStringList prices;
    for (int i = 0; i < foods.size(); ++i)
        if (i % 5 != 4)
            prices << QStringLiteral("('%1', '粮油', 'bench', 'bench', now(), '', %2, 500, '')")
                          .arg(foods[i])
                          .arg(1.5 + i * 0.37);
    exec(q,
         QStringLiteral("replace into supply_price (foodid, foodcat, foodname, area, ver, supply, price, baseweight, "
                        "url) values ") +
             prices.join(QLatin1Char(',')));
    print("cost view: the week's cost computed", timeIt(runs, [&] { menu_cost(db, kMenu); }));
    MenuCostPage costPage(db, kMenu);
    print("cost view: page filled (days, slots, dishes)", timeIt(runs, [&] { costPage.reload(); }));
    print("day cost (beside the day comparison)", timeIt(runs, [&] { day_cost(db, kMenu, 3); }));
    print("allergen matrix: computed", timeIt(runs, [&] { week_allergens(db, kMenu); }));
    MenuAllergenPage allergenPage(db, kMenu);
    print("allergen matrix: page filled (120 x 8)", timeIt(runs, [&] { allergenPage.reload(); }));
    // The same through a connection as the program makes it (one that renews itself after the
    // server restarts): what the designer's pages really read through.
    QSqlDatabase program = local_db::add_connection(QStringLiteral("bench-program"));
    if (!openTestDb(program))
        return 1;
    print("program's connection: cost computed", timeIt(runs, [&] { menu_cost(program, kMenu); }));
    MenuCostPage programCostPage(program, kMenu);
    print("program's connection: cost page filled", timeIt(runs, [&] { programCostPage.reload(); }));
    print("program's connection: allergen matrix computed", timeIt(runs, [&] { week_allergens(program, kMenu); }));
    print("program's connection: week analysis", timeIt(runs, [&] { week_analysis(program, kMenu, dris); }));
    print("program's connection: printed menu laid out", timeIt(10, [&] {
              std::unique_ptr<QTextDocument> doc(menu_report_document(menu_report_html(program, kMenu)));
              doc->setPageSize(QSizeF(1123, 794));
              doc->pageCount();
          }));

    const MenuWorkbook book = load_menu_workbook(db, kMenu, 30);
    print("workbook: read and written", timeIt(10, [&] {
              write_menu_workbook(load_menu_workbook(db, kMenu, 30), dir.filePath(QStringLiteral("week.xlsx")));
          }));
    print("workbook: written",
          timeIt(10, [&] { write_menu_workbook(book, dir.filePath(QStringLiteral("week2.xlsx"))); }));
    exec(q, QStringLiteral("delete from supply_price where area = 'bench'"));
    exec(q, QStringLiteral("delete from food_cookbook_main where sid = %1").arg(kMenu));
    return 0;
}
