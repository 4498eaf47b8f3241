// The price template import of a 10,000-row .xls workbook, from file to commit, beside the bare
// reads of the same file by FreeXL (open, every cell, close) and by our BIFF8 reader (file bytes
// to text cells). Two copies of the rows: written by xlwt and saved by LibreOffice Calc. Goal:
// the import under 1 s. Uses the test database; every run leaves 10,000 template rows (codes
// 1xxxxx, area 青禾苑).
#include "prices/biff8_reader.h"
#include "prices/price_import.h"
#include "prices/xls_sheet.h"
#include "test_ports.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <freexl.h>
#include <vector>

namespace {

// Times one FreeXL pass over the first worksheet and counts into cells every cell whose type is
// not null. When the file cannot be opened or sheet 0 cannot be selected, cells stays 0 and only
// the elapsed time is returned.
double bareRead(const char* path, long& cells)
{
    QElapsedTimer t;
    t.start();
    const void* h = nullptr;
    cells = 0;
    if (freexl_open(path, &h) == FREEXL_OK && freexl_select_active_worksheet(h, 0) == FREEXL_OK) {
        unsigned int rows = 0;
        unsigned short cols = 0;
        freexl_worksheet_dimensions(h, &rows, &cols);
        // The stated dimensions bound both loops, so every position in [0, rows) by [0, cols) is
        // asked for; 10,001 rows by 5 columns would make 50,005 lookups.
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(h, r, c, &v) == FREEXL_OK && v.type != FREEXL_CELL_NULL)
                    ++cells;
            }
    }
    freexl_close(h);
    return t.nsecsElapsed() / 1e6;
}

// Times our reader from the file's bytes to its text cells and counts the strings that are not
// empty. A file that cannot be opened leaves cells at 0.
double ourRead(const char* path, long& cells)
{
    QElapsedTimer t;
    t.start();
    QFile f(QString::fromUtf8(path));
    cells = 0;
    if (f.open(QIODevice::ReadOnly)) {
        const Biff8ReadResult r = read_biff8_workbook(f.readAll());
        for (const QStringList& row : r.sheet.rows)
            for (const QString& c : row)
                cells += c.isEmpty() ? 0 : 1;
    }
    return t.nsecsElapsed() / 1e6;
}

// Takes the element at size/2 of the sorted copy, so an even count yields the upper of the two
// middle values, and 5 runs yield the third smallest. It needs at least one value.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("bench"));
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(testports::dbPort());
    db.setDatabaseName(QStringLiteral("school_manager"));
    db.setUserName(QStringLiteral("brelquandorix"));
    db.setPassword(QStringLiteral("Tq3hVbNWkd"));
    if (!db.open()) {
        std::fprintf(stderr, "cannot open the test database\n");
        return 1;
    }
    const int runs = 5;
    bool withinGoal = true;
    for (const char* workbook : {NA_BENCH_WORKBOOK, NA_BENCH_WORKBOOK_LO}) {
        const QString path = QString::fromUtf8(workbook);
        std::vector<double> bare, ours, read, import;
        // cells, ourCells and imported are overwritten on every run, so the report shows the last
        // run's counts.
        long cells = 0, ourCells = 0;
        int imported = 0;
        for (int i = 0; i < runs; ++i) {
            bare.push_back(bareRead(workbook, cells));
            ours.push_back(ourRead(workbook, ourCells));
            QElapsedTimer t;
            t.start();
            // The import is timed on its own and reads the file again, so its figure already
            // includes a read like this one.
            const XlsReadResult r = read_xls_sheet(path);
            read.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            const PriceImportResult p = import_price_file(db, path);
            import.push_back(t.nsecsElapsed() / 1e6);
            // A failed read or import ends the program with 1, and no figures are printed for that
            // workbook.
            if (p.outcome != PriceImportResult::Done || !r.ok) {
                std::fprintf(stderr, "%s: import failed: %s\n", workbook, qUtf8Printable(p.error));
                return 1;
            }
            imported = p.imported;
        }
        std::printf("workbook: %s (FreeXL %ld / ours %ld non-empty cells, %d rows imported)\n", workbook, cells,
                    ourCells, imported);
        std::printf("  FreeXL bare read (open, every cell, close):  median %.1f ms over %d runs\n", median(bare), runs);
        std::printf("  our BIFF8 reader (file bytes to text cells): median %.1f ms\n", median(ours));
        std::printf("  read_xls_sheet (what the import uses):       median %.1f ms\n", median(read));
        std::printf("  import file to commit (read + check + write): median %.1f ms  (goal < 1000 ms)\n",
                    median(import));
        // The exit code is 2 when either workbook's median import reaches 1000 ms, and 0 only when
        // both stay under it.
        withinGoal = withinGoal && median(import) < 1000.0;
    }
    return withinGoal ? 0 : 2;
}
