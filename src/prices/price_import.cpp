/*
 * Turns the first sheet of a price workbook into rows of the local supply_price table and builds
 * the messages that report the outcome. import_price_file reads the file and hands the sheet to
 * import_price_sheet. That function checks the header cells, loads the supply_cat categories and
 * checks every data row before writing any, then writes all rows in one transaction through
 * batched replace statements. The result carries counts and sheet row numbers that
 * import_done_message turns into text; on a failure those are cleared so only the error remains.
 */
#include "prices/price_import.h"

#include "platform/batched_insert.h"
#include "platform/change_counter.h"
#include "platform/sql_error.h"
#include "platform/transaction.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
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

/// The text columns of the template and the characters each holds.
struct TextColumn
{
    const char* name;
    int max;
};
constexpr TextColumn kTextColumns[] = {{"foodid", 50}, {"foodcat", 50}, {"foodname", 20},
                                       {"area", 20},   {"supply", 100}, {"url", 200}};

// A column not in kTextColumns gets 0, which template_edit_refusal reads as having no known limit.
int text_limit(const char* column)
{
    for (const TextColumn& c : kTextColumns)
        if (qstrcmp(c.name, column) == 0)
            return c.max;
    return 0;
}

/// The first text longer than its column allows, as a message naming the sheet row; empty if none.
QString too_long(const PriceRow& r, int sheet_row)
{
    // Checked in this order, so when several texts are too long only the first is reported. For
    // example, a 25-character name on sheet row 7 gives "第 7 行: 食物名称 超过 20 个字".
    struct Limit
    {
        const QString* text;
        const char* column;
        const char* caption;
    };
    const Limit limits[] = {{&r.foodid, "foodid", "食品编码"},
                            {&r.foodcat, "foodcat", "食物种类"},
                            {&r.foodname, "foodname", "食物名称"},
                            {&r.supply, "supply", "提供人"},
                            {&r.url, "url", "备注"}};
    for (const Limit& l : limits)
        if (l.text->size() > text_limit(l.column))
            return QStringLiteral("第 %1 行: %2 超过 %3 个字")
                .arg(sheet_row)
                .arg(QString::fromUtf8(l.caption))
                .arg(text_limit(l.column));
    return {};
}

} // namespace

QStringList price_header_problems(const XlsSheet& sheet)
{
    struct Header
    {
        int column;
        const char* name;
        const char* text;
    };
    // Only row 0, columns A, C, D and F, is compared, exactly and without trimming. Each differing
    // cell adds one line, so a blank F1 gives "F1 应为“平台单价(元/斤)”，实际为空".
    static constexpr Header headers[] = {
        {0, "A1", "食物种类"}, {2, "C1", "食品编码"}, {3, "D1", "食物名称"}, {5, "F1", "平台单价(元/斤)"}};
    QStringList problems;
    for (const Header& h : headers) {
        const QString wanted = QString::fromUtf8(h.text);
        const QString actual = sheet.cell(0, h.column);
        if (actual == wanted)
            continue;
        problems << QStringLiteral("%1 应为“%2”，%3")
                        .arg(QLatin1String(h.name), wanted,
                             actual.isEmpty() ? QStringLiteral("实际为空") : QStringLiteral("实际为“%1”").arg(actual));
    }
    return problems;
}

bool price_header_ok(const XlsSheet& sheet)
{
    return price_header_problems(sheet).isEmpty();
}

QString bad_header_message(const PriceImportResult& r)
{
    // Without an error text the message is just kBadFormat; otherwise the difference lines follow
    // on new lines.
    return r.error.isEmpty() ? price_text::kBadFormat : price_text::kBadFormat + QLatin1Char('\n') + r.error;
}

QString template_edit_refusal(const QString& column, const QString& caption, const QString& native_code,
                              const QString& db_text)
{
    QString why;
    const int limit = text_limit(column.toLatin1().constData());
    // Codes are compared as text, the form in which the database error gives them. An unlisted
    // code, or 1406 on a column without a known limit, shows the database's own text.
    if (native_code == QLatin1String("1062"))
        why = QStringLiteral("这个编号在该区域已有记录 (同一区域的编号不能重复)");
    else if (native_code == QLatin1String("1406") && limit > 0)
        why = QStringLiteral("%1 最多 %2 个字").arg(caption).arg(limit);
    else if (native_code == QLatin1String("1048"))
        why = QStringLiteral("%1 不能为空").arg(caption);
    else if (native_code == QLatin1String("1265") || native_code == QLatin1String("1366"))
        why = QStringLiteral("%1 的值无效").arg(caption);
    else
        why = db_text.trimmed();
    return QStringLiteral("无法保存修改: ") + why + QStringLiteral("\n表格中显示的是已保存的值。");
}

QString unclassified_condition()
{
    return QStringLiteral("foodcat not in (select foodcat from supply_cat)");
}

bool has_unclassified_rows(QSqlDatabase db)
{
    QSqlQuery q(db);
    // A failed query counts as no such rows, and limit 1 stops at the first match.
    return q.exec(QStringLiteral("select 1 from supply_price where ") + unclassified_condition() +
                  QStringLiteral(" limit 1")) &&
           q.next();
}

double price_of_cell(const QString& text, bool* zeroed)
{
    bool ok = false;
    // The C locale fixes the decimal point as '.', whatever the user's locale. " 12.5 " gives
    // 12.5, while "", "abc" or a value that is not finite gives 0 with zeroed set.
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
    // Only one to five digits are padded: "42" becomes "000042", while "123456", "0042a" or
    // "1234567" stay as trimmed.
    if (shortNumber.match(code).hasMatch())
        return code.rightJustified(6, QLatin1Char('0'));
    return code;
}

PriceImportResult import_price_sheet(QSqlDatabase db, const XlsSheet& sheet)
{
    PriceImportResult result;
    // Set before any check so that every outcome, failures included, still reports how many sheets
    // the workbook has.
    result.sheetCount = sheet.sheetCount;
    const QStringList header = price_header_problems(sheet);
    if (!header.isEmpty()) {
        result.outcome = PriceImportResult::BadHeader;
        result.error = header.join(QLatin1Char('\n'));
        return result;
    }
    // The price categories: a row of another category is written, and named in the result.
    QSet<QString> categories;
    try {
        QSqlQuery q(db);
        for (const QString& c : column_texts(q, QStringLiteral("select foodcat from supply_cat")))
            categories.insert(c);
    } catch (const SqlError& e) {
        result.outcome = PriceImportResult::Failed;
        result.error = e.text().trimmed();
        return result;
    }

    // Every row is checked before anything is written, so a bad row names itself and the
    // template stays as it was.
    std::vector<PriceRow> rows;
    rows.reserve(size_t(qMax(0, sheet.rowCount() - 1)));
    QString category;
    for (int r = 1; r < sheet.rowCount(); ++r) {
        const QString a = sheet.cell(r, 0).trimmed();
        // The category is taken before the skip test, so a row holding only a category in A still
        // sets it for the rows below. For example, A2 "蔬菜" and an empty A3 give both rows 蔬菜.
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
        if (zeroed) {
            ++result.zeroPrice;
            // Sheet rows are reported from 1 with the header counted, hence r + 1: index 1 is row
            // 2.
            result.zeroPriceRows << r + 1;
        }
        // The row is still written; it is only listed, with its sheet row and category.
        if (!categories.contains(row.foodcat))
            result.unclassified << PriceImportResult::Unclassified{r + 1, row.foodcat};
        row.supply = sheet.cell(r, 4).trimmed();
        row.url = sheet.cell(r, 6).trimmed();
        const QString problem = too_long(row, r + 1);
        if (!problem.isEmpty()) {
            result.outcome = PriceImportResult::Failed;
            result.error = problem;
            // Counts gathered for earlier rows are cleared so a failed result reports only the
            // error.
            result.zeroPrice = result.skipped = 0;
            result.zeroPriceRows.clear();
            result.unclassified.clear();
            return result;
        }
        rows.push_back(std::move(row));
    }

    try {
        // Its rows pass the prices' change counter by, and move it once.
        change_counter::BulkWrite bulk(db, change_counter::kPrices);
        Transaction tx(db);
        // replace_statement is handed over as the builder of a statement for n rows. The lambda
        // binds the eight values of row i in that statement's column order, with the fixed base
        // weight and area.
        BatchedInsert insert(db, kRowsPerStatement, replace_statement);
        insert.write(int(rows.size()), [&](QSqlQuery& q, int i) {
            const PriceRow& row = rows[size_t(i)];
            q.addBindValue(row.foodcat);
            q.addBindValue(row.foodid);
            q.addBindValue(row.foodname);
            q.addBindValue(row.price);
            q.addBindValue(row.supply);
            q.addBindValue(price_text::kBaseWeight);
            q.addBindValue(row.url);
            q.addBindValue(price_text::kTemplateArea);
        });
        insert.finish();
        bulk.finish();
        tx.commit();
    } catch (const SqlError& e) {
        result.outcome = PriceImportResult::Failed;
        result.error = e.text().trimmed();
        result.zeroPrice = result.skipped = 0;
        result.zeroPriceRows.clear();
        result.unclassified.clear();
        return result;
    }
    result.imported = int(rows.size());
    result.outcome = PriceImportResult::Done;
    return result;
}

PriceImportResult import_price_file(QSqlDatabase db, const QString& path)
{
    PriceImportResult result;
    const XlsReadResult read = read_xls_sheet(path);
    if (!read.ok) {
        // Only the exact kFileMissing text from the reader means NotFound; any other read error is
        // Unreadable.
        result.outcome =
            read.error == price_text::kFileMissing ? PriceImportResult::NotFound : PriceImportResult::Unreadable;
        result.error = read.error;
        return result;
    }
    return import_price_sheet(db, read.sheet);
}

namespace {

/// Sheet rows as the message names them: "第 3、5、8 行", the first ten of them.
QString row_list(const QList<int>& rows)
{
    QStringList shown;
    // At most ten numbers are shown: rows 3, 5 and 8 give "第 3、5、8 行", and eleven rows show the
    // first ten followed by " 等".
    for (int i = 0; i < rows.size() && i < 10; ++i)
        shown << QString::number(rows[i]);
    return QStringLiteral("第 ") + shown.join(QStringLiteral("、")) +
           (rows.size() > 10 ? QStringLiteral(" 等") : QString()) + QStringLiteral(" 行");
}

} // namespace

QString import_done_message(const PriceImportResult& r)
{
    QString text = price_text::kImportDone +
                   QStringLiteral("\n导入 %1 行，跳过 %2 行 (缺少编码或名称)").arg(r.imported).arg(r.skipped);
    if (r.zeroPrice > 0)
        text += QStringLiteral("，其中 %1 行的价格不是数字，已记为 0 (%2，请检查价格列中的文字或日期)")
                    .arg(r.zeroPrice)
                    .arg(row_list(r.zeroPriceRows));
    if (!r.unclassified.isEmpty()) {
        QList<int> rows;
        QStringList names;
        for (const PriceImportResult::Unclassified& u : r.unclassified) {
            rows << u.row;
            const QString name = u.category.isEmpty() ? QStringLiteral("(空)") : QStringLiteral("“%1”").arg(u.category);
            // Names are de-duplicated while every row is kept, so three rows of "水果" list three
            // row numbers and one name. An empty category shows as "(空)".
            if (!names.contains(name))
                names << name;
        }
        text += QStringLiteral("\n%1 行的食物种类不是价格分类 (%2: %3)，已列在分类“%4”中")
                    .arg(r.unclassified.size())
                    .arg(row_list(rows),
                         names.mid(0, 5).join(QStringLiteral("、")) +
                             (names.size() > 5 ? QStringLiteral(" 等") : QString()),
                         price_text::kUnclassified);
    }
    if (r.sheetCount > 1)
        text += QStringLiteral("\n工作簿有 %1 个工作表，只读取了第一个").arg(r.sheetCount);
    return text;
}
