// Speed of the food table browser against the test database: opening the window (which reads
// every food) until the grid is first painted (2,000 and 20,000 foods), one keystroke of the quick search (filter
// applied, grid repainted) over 2,000 and 20,000 foods, and the first keystroke after a click on each node of the
// category tree. Replaces food_nutr by generated rows; run scripts/db.sh reset test afterwards for the known data.

#include "bench_util.h"
#include "food/food_grid.h"
#include "food/food_table.h"
#include "food/foodbase.h"
#include "platform/settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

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

/// CPU time of this thread in milliseconds: on a machine shared by many builds the wall time
/// mostly measures the wait for a core.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

QSqlDatabase openDb()
{
    const AppSettings& s = AppSettings::instance();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("bench"));
    db.setHostName(s.dbHost);
    db.setPort(s.dbPort);
    db.setDatabaseName(s.dbName);
    db.setUserName(s.dbUser);
    db.setPassword(s.dbPassword);
    if (!db.open())
        qFatal("cannot open the database: %s", qPrintable(db.lastError().text()));
    return db;
}

/// food_nutr := n generated foods over all 21 national categories, 9 detail categories each.
void generate(QSqlDatabase& db, int n)
{
    QSqlQuery q(db);
    const QString sql =
        QStringLiteral(
            "INSERT INTO food_nutr (FOODID,FOODNAME,FOODISH,WATER,ENERGY,ENERGY_KJ,PROTEIN,FAT,CARBOHYDRA,Ca,Fe,spell,"
            "cat,mincat,bigcat,ver,xiancat) "
            "SELECT CONCAT(LPAD(1 + seq % 21, 2, '0'), 1 + (seq DIV 21) % 9, LPAD(seq DIV 189, 3, '0')),"
            " CONCAT(ELT(1 + seq % 6, '鸡蛋', '大米', '牛奶', '番茄', '豆腐', '猪肉'), seq), 100, seq % 90,"
            " seq % 400, (seq % 400) * 4.184, seq % 30, seq % 20, seq % 80, seq % 300, seq % 10,"
            " CONCAT(ELT(1 + seq % 6, 'JD', 'DM', 'NN', 'FQ', 'DF', 'ZR'), seq),"
            " IF(seq % 3 = 0, LPAD(1 + seq % 18, 2, '0'), CONCAT(LPAD(1 + seq % 18, 2, '0'), ',', LPAD(1 + seq % 7, 2, "
            "'0'), ',')),"
            " 1 + seq % 21, 1 + (seq DIV 21) % 9, NOW(), 1 + seq % 4 FROM seq_0_to_%1")
            .arg(n - 1);
    if (!q.exec(QStringLiteral("DELETE FROM food_nutr")) || !q.exec(sql))
        qFatal("cannot generate foods: %s", qPrintable(q.lastError().text()));
}

/// Runs the event loop until the widget has been painted once.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget* w) { w->installEventFilter(this); }
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

void openBrowser(QSqlDatabase& db, int foods, int runs)
{
    std::vector<double> ms, cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const double c0 = cpuMs();
        Tfoodbase w(nullptr, db);
        auto* grid = w.findChild<FoodGridView*>(QStringLiteral("grid"));
        PaintWatch watch(grid->viewport());
        w.show();
        while (!watch.painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        cpu.push_back(cpuMs() - c0);
    }
    const Figures f = percentiles(ms);
    const Figures c = percentiles(cpu);
    std::printf("open browser, %d foods (all read), to first painted grid: wall p50 %.1f ms  max %.1f ms; "
                "cpu p50 %.1f ms  max %.1f ms  (%d runs, load %s)\n",
                foods, f.p50, f.max, c.p50, c.max, runs, bench::loadAverage().c_str());
}

void keystrokes(QSqlDatabase& db, int foods, int runs)
{
    Tfoodbase w(nullptr, db);
    w.resize(1100, 640);
    w.show();
    QApplication::processEvents();
    auto* S = w.findChild<QLineEdit*>(QStringLiteral("S"));
    auto* grid = w.findChild<FoodGridView*>(QStringLiteral("grid"));

    // The first keystroke leaves the national category for all foods.
    QElapsedTimer t;
    t.start();
    const double firstCpu0 = cpuMs();
    S->setText(QStringLiteral("j"));
    grid->repaint();
    const double first = double(t.nsecsElapsed()) / 1e6;
    const double firstCpu = cpuMs() - firstCpu0;

    // Then typing and deleting, as a user narrows a search down and starts again.
    const QStringList steps = {
        QStringLiteral("j"),   QStringLiteral("jd"),   QStringLiteral("jd1"), QStringLiteral("jd12"),
        QStringLiteral("jd1"), QStringLiteral("jd"),   QStringLiteral("j"),   QString(),
        QStringLiteral("鸡"),  QStringLiteral("鸡蛋"), QStringLiteral("鸡"),  QString(),
        QStringLiteral("0"),   QStringLiteral("01"),   QStringLiteral("011"), QString()};
    std::vector<double> ms, cpu;
    for (int r = 0; r < runs; ++r)
        for (const QString& text : steps) {
            t.restart();
            const double c0 = cpuMs();
            S->setText(text);
            grid->repaint(); // the grid and its fixed columns, layout included
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            cpu.push_back(cpuMs() - c0);
            QApplication::processEvents();
        }
    const Figures f = percentiles(ms);
    const Figures c = percentiles(cpu);
    std::printf("quick search, %d foods, per keystroke: wall p50 %.2f ms  p99 %.2f ms; cpu p50 %.2f ms  p99 %.2f ms  "
                "max %.2f ms  (%zu keystrokes, load %s)\n  first keystroke after opening: wall %.1f ms, cpu %.1f ms\n",
                foods, f.p50, f.p99, c.p50, c.p99, c.max, ms.size(), bench::loadAverage().c_str(), first, firstCpu);

    // A click on every category of the tree (statistics, national, detail, the roots), each
    // followed by a keystroke, which takes all foods again and filters them.
    auto* tree = w.findChild<QTreeWidget*>(QStringLiteral("tree"));
    std::vector<QTreeWidgetItem*> nodes;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* root = tree->topLevelItem(i);
        nodes.push_back(root);
        for (int j = 0; j < root->childCount(); ++j) {
            nodes.push_back(root->child(j));
            for (int k = 0; k < root->child(j)->childCount(); ++k)
                nodes.push_back(root->child(j)->child(k));
        }
    }
    std::vector<double> clickMs, afterMs, afterCpu;
    for (size_t i = 0; i < nodes.size(); ++i) {
        S->clear();
        QApplication::processEvents();
        t.restart();
        tree->setCurrentItem(nodes[i]);
        grid->repaint();
        clickMs.push_back(double(t.nsecsElapsed()) / 1e6);
        QApplication::processEvents();
        t.restart();
        const double c0 = cpuMs();
        S->setText(i % 2 ? QStringLiteral("j") : QStringLiteral("1"));
        grid->repaint();
        afterMs.push_back(double(t.nsecsElapsed()) / 1e6);
        afterCpu.push_back(cpuMs() - c0);
        QApplication::processEvents();
    }
    const Figures k = percentiles(clickMs), a = percentiles(afterMs), ac = percentiles(afterCpu);
    std::printf("  after a click on each of %zu tree nodes: the click wall p50 %.1f ms  max %.1f ms; the next "
                "keystroke wall p50 %.1f ms  max %.1f ms, cpu p50 %.1f ms  max %.1f ms\n",
                nodes.size(), k.p50, k.max, a.p50, a.max, ac.p50, ac.max);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    QSqlDatabase db = openDb();

    generate(db, 2000);
    openBrowser(db, 2000, runs * 2);
    keystrokes(db, 2000, runs);
    generate(db, 20000);
    openBrowser(db, 20000, runs);
    keystrokes(db, 20000, runs);
    return 0;
}
