#include "prices/price_import.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cmath>
#include <vector>

namespace {

constexpr int kRowsPerStatement = 100;

/** One template row as the import writes it. */
struct PriceRow
{
    QString foodcat, foodid, foodname, supply, url;
    double price = 0;
};

/// "replace into supply_price(...) values (...),(...)" for n rows, ver from the database clock.
QString replace_statement(int n)
{
    QString sql = QStringLiteral(
        "replace into supply_price(foodcat,foodid,foodname,price,supply,baseweight,url,area,ver)values ");
    for (int i = 0; i < n; ++i)
        sql += (i ? QStringLiteral(",") : QString()) + QStringLiteral("(?,?,?,?,?,?,?,?,CURRENT_TIMESTAMP())");
    return sql;
}

/// The first text longer than its column allows, as a message naming the sheet row; empty if none.
QString too_long(const PriceRow& r, int sheet_row)
{
    struct Limit
    {
        const QString* text;
        int max;
        const char* caption;
    };
    const Limit limits[] = {{&r.foodid, 50, "食品编码"},
                            {&r.foodcat, 50, "食物种类"},
                            {&r.foodname, 20, "食物名称"},
                            {&r.supply, 100, "提供人"},
                            {&r.url, 200, "备注"}};
    for (const Limit& l : limits)
        if (l.text->size() > l.max)
            return QStringLiteral("第 %1 行: %2 超过 %3 个字").arg(sheet_row).arg(QString::fromUtf8(l.caption)).arg(l.max);
    return {};
}

} // namespace

bool price_header_ok(const XlsSheet& sheet)
{
    return sheet.cell(0, 0) == QStringLiteral("食物种类") && sheet.cell(0, 2) == QStringLiteral("食品编码") &&
           sheet.cell(0, 3) == QStringLiteral("食物名称") && sheet.cell(0, 5) == QStringLiteral("平台单价(元/斤)");
}

double price_of_cell(const QString& text, bool* zeroed)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    const bool usable = ok && std::isfinite(v);
    if (zeroed)
        *zeroed = !usable;
    return usable ? v : 0.0;
}

QString food_code_of_cell(const QString& text)
{
    static const QRegularExpression shortNumber(QStringLiteral("\\A[0-9]{1,5}\\z"));
    const QString code = text.trimmed();
    if (shortNumber.match(code).hasMatch())
        return code.rightJustified(6, QLatin1Char('0'));
    return code;
}

PriceImportResult import_price_sheet(QSqlDatabase db, const XlsSheet& sheet)
{
    PriceImportResult result;
    result.sheetCount = sheet.sheetCount;
    if (!price_header_ok(sheet)) {
        result.outcome = PriceImportResult::BadHeader;
        return result;
    }

    // Every row is checked before anything is written, so a bad row names itself and the
    // template stays as it was.
    std::vector<PriceRow> rows;
    rows.reserve(size_t(qMax(0, sheet.rowCount() - 1)));
    QString category;
    for (int r = 1; r < sheet.rowCount(); ++r) {
        const QString a = sheet.cell(r, 0).trimmed();
        if (!a.isEmpty())
            category = a;
        PriceRow row;
        row.foodid = food_code_of_cell(sheet.cell(r, 2));
        row.foodname = sheet.cell(r, 3).trimmed();
        if (row.foodid.isEmpty() || row.foodname.isEmpty()) {
            // A blank line between blocks is no data row; count only rows that hold something.
            if (!sheet.rows[size_t(r)].join(QString()).trimmed().isEmpty())
                ++result.skipped;
            continue;
        }
        row.foodcat = category;
        bool zeroed = false;
        row.price = price_of_cell(sheet.cell(r, 5), &zeroed);
        if (zeroed)
            ++result.zeroPrice;
        row.supply = sheet.cell(r, 4).trimmed();
        row.url = sheet.cell(r, 6).trimmed();
        const QString problem = too_long(row, r + 1);
        if (!problem.isEmpty()) {
            result.outcome = PriceImportResult::Failed;
            result.error = problem;
            result.zeroPrice = result.skipped = 0;
            return result;
        }
        rows.push_back(std::move(row));
    }

    if (!db.transaction()) {
        result.outcome = PriceImportResult::Failed;
        result.error = db.lastError().text().trimmed();
        return result;
    }
    {
        QSqlQuery full(db);
        QSqlQuery last(db);
        const int n = int(rows.size());
        const int rest = n % kRowsPerStatement;
        bool ok = true;
        QString error;
        if (n >= kRowsPerStatement && !full.prepare(replace_statement(kRowsPerStatement))) {
            ok = false;
            error = full.lastError().text();
        }
        if (ok && rest > 0 && !last.prepare(replace_statement(rest))) {
            ok = false;
            error = last.lastError().text();
        }
        for (int start = 0; ok && start < n; start += kRowsPerStatement) {
            const int count = qMin(kRowsPerStatement, n - start);
            QSqlQuery& q = count == kRowsPerStatement ? full : last;
            for (int i = start; i < start + count; ++i) {
                const PriceRow& row = rows[size_t(i)];
                q.addBindValue(row.foodcat);
                q.addBindValue(row.foodid);
                q.addBindValue(row.foodname);
                q.addBindValue(row.price);
                q.addBindValue(row.supply);
                q.addBindValue(price_text::kBaseWeight);
                q.addBindValue(row.url);
                q.addBindValue(price_text::kTemplateArea);
            }
            if (!q.exec()) {
                ok = false;
                error = q.lastError().text();
            }
        }
        full.finish();
        last.finish();
        if (ok && !db.commit()) {
            ok = false;
            error = db.lastError().text();
        }
        if (!ok) {
            db.rollback();
            result.outcome = PriceImportResult::Failed;
            result.error = error.trimmed();
            result.zeroPrice = result.skipped = 0;
            return result;
        }
        result.imported = n;
    }
    result.outcome = PriceImportResult::Done;
    return result;
}

PriceImportResult import_price_file(QSqlDatabase db, const QString& path)
{
    PriceImportResult result;
    const XlsReadResult read = read_xls_sheet(path);
    if (!read.ok) {
        result.outcome = read.error == price_text::kFileMissing ? PriceImportResult::NotFound
                                                                : PriceImportResult::Unreadable;
        result.error = read.error;
        return result;
    }
    return import_price_sheet(db, read.sheet);
}

QString import_done_message(const PriceImportResult& r)
{
    QString text = price_text::kImportDone + QStringLiteral("\n导入 %1 行，跳过 %2 行 (缺少编码或名称)").arg(r.imported).arg(r.skipped);
    if (r.zeroPrice > 0)
        text += QStringLiteral("，其中 %1 行的价格不是数字，已记为 0").arg(r.zeroPrice);
    if (r.sheetCount > 1)
        text += QStringLiteral("\n工作簿有 %1 个工作表，只读取了第一个").arg(r.sheetCount);
    return text;
}
