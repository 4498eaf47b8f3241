/*
 * Writes a menu's week into an xlsx workbook with four sheets. These are the menu by slot and
 * weekday with weights, the nutrient analysis against its standard row, per-person costs by day,
 * dish and ingredient, and a purchase list by category in kilograms and jin. load_menu_workbook
 * gathers every table from the database first, and write_menu_workbook then only formats them.
 * Each sheet writes through Sheet, which records the widest text per column and sets the column
 * widths in finish, so finish comes after all writes. One Formats object per workbook supplies the
 * cell styles to every sheet.
 */
#include "menu/menu_workbook.h"

#include "platform/money.h"

#include <QFile>
#include <QMap>
#include <xlsxwriter.h>

#include <algorithm>
#include <vector>

MenuWorkbook load_menu_workbook(const QSqlDatabase& db, qint64 sid, int children)
{
    MenuWorkbook b;
    b.header = load_menu_header(db, sid);
    b.rows = load_menu_rows(db, sid);
    // Prices are looked up for the foods in the loaded rows, so the rows must be loaded first; the
    // cost and the purchase list both reuse this one price table.
    const QHash<QString, FoodPrice> prices = load_prices(db, b.rows);
    b.allergens = compute_week_allergens(b.rows);
    b.analysis = week_analysis(db, sid, b.header.dris);
    b.cost = compute_cost(b.rows, prices);
    // Only the purchase list depends on children.
    b.purchase = build_purchase_list(b.rows, prices, children, load_price_categories(db));
    return b;
}

bool analysis_below_standard(const ResultTable& analysis, int row, const QString& column)
{
    static const QStringList skipped{QStringLiteral("mday"), QStringLiteral("kj"), QStringLiteral("caro"),
                                     QStringLiteral("z1"),   QStringLiteral("z2"), QStringLiteral("z3")};
    const int rows = int(analysis.rows.size());
    // Same rule as the printed report: the last row is the standard only when there are at least
    // two rows and "标准值" is in its day text.
    const bool hasStandard =
        rows >= 2 && analysis.text(rows - 1, QStringLiteral("mday")).contains(QStringLiteral("标准值"));
    // The standard row itself, rows out of range, and the mday, kj, caro and z1 to z3 columns are
    // never marked.
    return hasStandard && row >= 0 && row < rows - 1 && !skipped.contains(column.toLower()) &&
           analysis.number(row, column) < analysis.number(rows - 1, column);
}

double text_width(const QString& text)
{
    double widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        double w = 0;
        // Code units at or above 0x1100, such as CJK characters, count as two widths: "ab\n中文"
        // gives max(2, 4) = 4.
        for (const QChar c : line)
            w += c.unicode() >= 0x1100 ? 2.0 : 1.0;
        widest = std::max(widest, w);
    }
    return widest;
}

namespace {

/** A worksheet that remembers how wide each column's texts are. */
class Sheet
{
public:
    // Sheet names and cell texts go to the library as UTF-8.
    Sheet(lxw_workbook* book, const QString& name) : m_sheet(workbook_add_worksheet(book, name.toUtf8().constData())) {}

    void text(int row, int col, const QString& value, lxw_format* format = nullptr)
    {
        worksheet_write_string(m_sheet, row, col, value.toUtf8().constData(), format);
        fit(col, text_width(value));
    }
    /// shown: the text the format gives, for the width.
    void number(int row, int col, double value, const QString& shown, lxw_format* format)
    {
        // The width comes from shown, because the stored double carries no formatting.
        worksheet_write_number(m_sheet, row, col, value, format);
        fit(col, text_width(shown));
    }
    /// A title over several columns; it does not widen them.
    void title(int row, int firstCol, int lastCol, const QString& value, lxw_format* format)
    {
        // A one-cell range is written as a plain cell instead of being merged.
        if (lastCol > firstCol)
            worksheet_merge_range(m_sheet, row, firstCol, row, lastCol, value.toUtf8().constData(), format);
        else
            worksheet_write_string(m_sheet, row, firstCol, value.toUtf8().constData(), format);
    }
    void merge(int firstRow, int col, int lastRow, const QString& value, lxw_format* format)
    {
        if (lastRow > firstRow)
            worksheet_merge_range(m_sheet, firstRow, col, lastRow, col, value.toUtf8().constData(), format);
        else
            worksheet_write_string(m_sheet, firstRow, col, value.toUtf8().constData(), format);
        // Unlike title, a vertical merge widens its column, since the text sits in that one
        // column.
        fit(col, text_width(value));
    }
    void freeze(int row, int col) { worksheet_freeze_panes(m_sheet, row, col); }
    /// Sets every column to its widest text plus a margin.
    void finish()
    {
        for (int c = 0; c < int(m_widths.size()); ++c)
            if (m_widths[c] > 0)
                worksheet_set_column(m_sheet, c, c, std::min(60.0, std::max(6.0, m_widths[c] + 2)), nullptr);
        worksheet_set_landscape(m_sheet);
        worksheet_set_paper(m_sheet, 9); // A4
    }

private:
    void fit(int col, double width)
    {
        // The list grows on demand with zeros, so columns can be written in any order.
        if (col >= int(m_widths.size()))
            m_widths.resize(col + 1, 0);
        m_widths[col] = std::max(m_widths[col], width);
    }

    lxw_worksheet* m_sheet;
    // Widest text seen per column, in text_width units; zero means the column was never widened.
    std::vector<double> m_widths;
};

/** The cell formats of the workbook. */
struct Formats
{
    lxw_format* title;
    lxw_format* head;
    lxw_format* bold;
    lxw_format* boldCentre;
    lxw_format* weight;
    lxw_format* value;
    lxw_format* below;
    lxw_format* standard;
    lxw_format* money;
    lxw_format* moneyBold;
    lxw_format* kg;
    lxw_format* kgBold;
    lxw_format* note;

    // Colours are RGB values; "0.0###" shows one to four decimals, matching grams_shown.
    explicit Formats(lxw_workbook* book)
    {
        title = workbook_add_format(book);
        format_set_bold(title);
        format_set_font_size(title, 14);
        head = workbook_add_format(book);
        format_set_bold(head);
        format_set_bg_color(head, 0xDDEBF7);
        format_set_border(head, LXW_BORDER_THIN);
        format_set_align(head, LXW_ALIGN_CENTER);
        bold = workbook_add_format(book);
        format_set_bold(bold);
        boldCentre = workbook_add_format(book);
        format_set_bold(boldCentre);
        format_set_align(boldCentre, LXW_ALIGN_CENTER);
        format_set_align(boldCentre, LXW_ALIGN_VERTICAL_CENTER);
        format_set_border(boldCentre, LXW_BORDER_THIN);
        weight = workbook_add_format(book);
        format_set_num_format(weight, "0.0###");
        value = workbook_add_format(book);
        format_set_num_format(value, "0.00");
        below = workbook_add_format(book);
        format_set_num_format(below, "0.00");
        format_set_font_color(below, 0xC00000);
        format_set_bg_color(below, 0xFCE4E4);
        standard = workbook_add_format(book);
        format_set_num_format(standard, "0.00");
        format_set_bold(standard);
        format_set_bg_color(standard, 0xEDEDED);
        money = workbook_add_format(book);
        format_set_num_format(money, "0.00");
        moneyBold = workbook_add_format(book);
        format_set_num_format(moneyBold, "0.00");
        format_set_bold(moneyBold);
        kg = workbook_add_format(book);
        format_set_num_format(kg, "0.00");
        kgBold = workbook_add_format(book);
        format_set_num_format(kgBold, "0.00");
        format_set_bold(kgBold);
        note = workbook_add_format(book);
        format_set_italic(note);
        format_set_font_color(note, 0x595959);
    }
};

double yuan(qint64 fine)
{
    // Money is held as integer fine units; dividing by fine_per_yuan gives yuan for the cell's
    // numeric value.
    return double(fine) / double(money::fine_per_yuan);
}

double grams(qint64 grams_e4)
{
    // Weights are stored in ten-thousandths of a gram: 125000 gives 12.5.
    return double(grams_e4) / 1e4;
}

QString grams_shown(qint64 grams_e4)
{
    QString t = QString::number(grams(grams_e4), 'f', 4);
    // Trailing zeros are dropped but one decimal stays: 10 shows as "10.0" and 12.5 as "12.5", as
    // the weight format displays them.
    while (t.endsWith(QLatin1Char('0')) && !t.endsWith(QStringLiteral(".0")))
        t.chop(1);
    return t;
}

QString week_title(const MenuWorkbook& b, const QString& what)
{
    const MenuHeader& h = b.header;
    // The end date is the start plus four days, Monday to Friday.
    return QStringLiteral("%1 %2  %3 - %4  %5")
        .arg(h.unit, what, h.start.toString(QStringLiteral("yyyy-MM-dd")),
             h.start.addDays(4).toString(QStringLiteral("yyyy-MM-dd")), h.name);
}

void write_menu_sheet(lxw_workbook* book, const Formats& f, const MenuWorkbook& b)
{
    Sheet s(book, kMenuSheet);
    // Row 0 holds the title merged over columns 0 to 10, and row 1 the heads. The slot is in
    // column 0, and day d takes text column 2d − 1 and weight column 2d, so Wednesday uses columns
    // 5 and 6.
    s.title(0, 0, 10, week_title(b, QStringLiteral("带量食谱")), f.title);
    s.text(1, 0, QStringLiteral("餐次"), f.head);
    for (int day = 1; day <= 5; ++day) {
        s.text(1, 2 * day - 1, weekday_name(day), f.head);
        s.text(1, 2 * day, QStringLiteral("重量(g)"), f.head);
    }
    // Freezing two rows and one column keeps the heads and slot names in view while scrolling.
    s.freeze(2, 1);

    // slot -> weekday -> lines (a dish line has no weight).
    struct Line
    {
        QString text;
        bool dish = false;
        qint64 grams_e4 = 0;
    };
    QMap<QString, QMap<int, QList<Line>>> cells;
    const QHash<QString, allergen::Groups> dishGroups = dish_groups(b.allergens);
    qint64 lastBH = -1;
    QString lastKey;
    for (const MenuRow& r : b.rows) {
        const QString key = MenuCost::slot_key(r.weekday, r.slot) + QLatin1Char('/') + QString::number(r.BH);
        QList<Line>& lines = cells[r.slot][r.weekday];
        // A dish line opens whenever the slot key or dish number differs from the previous row, so
        // the rows of one dish must be adjacent; the same key finds the dish's allergen groups.
        if (key != lastKey || r.BH != lastBH) {
            const QString mark = dish_mark(dishGroups.value(key));
            lines << Line{mark.isEmpty() ? r.dish : r.dish + QLatin1Char(' ') + mark, true, 0};
            lastKey = key;
            lastBH = r.BH;
        }
        // A row with no food id comes from a dish without ingredients and adds only the dish line.
        if (!r.foodid.isEmpty())
            lines << Line{QStringLiteral("  ") + r.food, false, r.grams_e4};
    }

    int row = 2;
    // Slots are written in served order; served slots without cells are skipped, and cells for
    // slots that are not served are never written.
    for (const QString& slot : b.header.served) {
        if (!cells.contains(slot))
            continue;
        // A slot's block is as tall as its busiest day and at least one row; the slot name is
        // merged down the whole block.
        int height = 1;
        for (const QList<Line>& lines : cells[slot])
            height = std::max(height, int(lines.size()));
        s.merge(row, 0, row + height - 1, slot, f.boldCentre);
        for (auto it = cells[slot].cbegin(); it != cells[slot].cend(); ++it) {
            const int col = 2 * it.key() - 1;
            // Days outside 1 to 5 would fall outside columns 1 to 9, so they are skipped.
            if (col < 1 || col > 9)
                continue;
            int r = row;
            for (const Line& line : it.value()) {
                s.text(r, col, line.text, line.dish ? f.bold : nullptr);
                if (!line.dish)
                    s.number(r, col + 1, grams(line.grams_e4), grams_shown(line.grams_e4), f.weight);
                ++r;
            }
        }
        row += height;
    }
    // Notes run across the sheet and widen no column.
    s.title(row + 1, 0, 10,
            QStringLiteral("过敏原标注: [麸质]含麸质的谷物 [甲壳]甲壳类 [鱼]鱼类 [蛋]蛋类 [花生]花生 "
                           "[大豆]大豆 [乳]乳及乳制品 [坚果]坚果"),
            f.note);
    s.finish();
}

void write_analysis_sheet(lxw_workbook* book, const Formats& f, const MenuWorkbook& b)
{
    Sheet s(book, kAnalysisSheet);
    const QVector<ColumnCaption>& columns = week_analysis_columns();
    // The title spans every analysis column; the captions are trimmed before use as heads.
    s.title(0, 0, int(columns.size()) - 1, week_title(b, QStringLiteral("营养分析")), f.title);
    for (int c = 0; c < columns.size(); ++c)
        s.text(1, c, columns[c].caption.trimmed(), f.head);
    s.freeze(2, 1);
    const ResultTable& a = b.analysis;
    const int rows = int(a.rows.size());
    const bool hasStandard = rows >= 2 && a.text(rows - 1, QStringLiteral("mday")).contains(QStringLiteral("标准值"));
    for (int r = 0; r < rows; ++r) {
        const bool isStandard = hasStandard && r == rows - 1;
        for (int c = 0; c < columns.size(); ++c) {
            const QString& column = columns[c].column;
            const QString text = a.text(r, column);
            // The first column is treated as the day column: 1 to 5 become weekday names, and
            // other text, such as the standard label, is kept.
            if (c == 0) {
                const int day = text.toInt();
                s.text(r + 2, 0, day >= 1 && day <= 5 ? weekday_name(day) : text, f.bold);
                continue;
            }
            // Empty analysis text leaves the cell blank rather than writing zero.
            if (text.isEmpty())
                continue;
            // The standard row is grey and bold; any other cell below its standard is red on pink.
            lxw_format* format = isStandard ? f.standard : analysis_below_standard(a, r, column) ? f.below : f.value;
            s.number(r + 2, c, a.number(r, column), QString::number(a.number(r, column), 'f', 2), format);
        }
    }
    // Data fills rows 2 to rows + 1, so the note sits after one blank row.
    s.title(rows + 3, 0, 4, QStringLiteral("红色底纹: 低于标准值"), f.note);
    s.finish();
}

void write_cost_sheet(lxw_workbook* book, const Formats& f, const MenuWorkbook& b)
{
    Sheet s(book, kCostSheet);
    const MenuCost& c = b.cost;
    s.title(0, 0, 8, week_title(b, QStringLiteral("食谱成本(每人)")), f.title);
    int row = 2;
    // The days and the week.
    s.text(row, 0, QStringLiteral("星期"), f.head);
    s.text(row, 1, QStringLiteral("每人成本(元)"), f.head);
    s.text(row, 2, QStringLiteral("无价格食材(项)"), f.head);
    ++row;
    for (int day = 1; day <= 5; ++day) {
        s.text(row, 0, weekday_name(day));
        // Days are indexed 1 to 5; a day with no rows stays blank rather than showing a zero cost.
        if (c.days[day].rows > 0) {
            s.number(row, 1, yuan(c.days[day].cost), money::format_fen(c.days[day].cost), f.money);
            s.number(row, 2, c.days[day].unpriced, QString::number(c.days[day].unpriced), nullptr);
        }
        ++row;
    }
    s.text(row, 0, QStringLiteral("一周合计"), f.bold);
    s.number(row, 1, yuan(c.week.cost), money::format_fen(c.week.cost), f.moneyBold);
    s.number(row, 2, c.week.unpriced, QString::number(c.week.unpriced), nullptr);
    row += 2;

    // Dishes.
    s.text(row, 0, QStringLiteral("星期"), f.head);
    s.text(row, 1, QStringLiteral("餐次"), f.head);
    s.text(row, 2, QStringLiteral("菜品"), f.head);
    s.text(row, 3, QStringLiteral("每人成本(元)"), f.head);
    s.text(row, 4, QStringLiteral("无价格食材(项)"), f.head);
    ++row;
    for (const DishCost& d : c.dishes) {
        s.text(row, 0, weekday_name(d.weekday));
        s.text(row, 1, d.slot);
        s.text(row, 2, d.dish);
        s.number(row, 3, yuan(d.sum.cost), money::format_fen(d.sum.cost), f.money);
        s.number(row, 4, d.sum.unpriced, QString::number(d.sum.unpriced), nullptr);
        ++row;
    }
    ++row;

    // Ingredients with their prices.
    const QStringList heads{QStringLiteral("星期"),     QStringLiteral("餐次"),        QStringLiteral("菜品"),
                            QStringLiteral("食材"),     QStringLiteral("编号"),        QStringLiteral("重量(g)"),
                            QStringLiteral("价格(元)"), QStringLiteral("计价重量(g)"), QStringLiteral("成本(元)")};
    for (int i = 0; i < heads.size(); ++i)
        s.text(row, i, heads[i], f.head);
    ++row;
    for (const CostLine& l : c.lines) {
        s.text(row, 0, weekday_name(l.row.weekday));
        s.text(row, 1, l.row.slot);
        s.text(row, 2, l.row.dish);
        s.text(row, 3, l.row.food);
        s.text(row, 4, l.row.foodid);
        s.number(row, 5, grams(l.row.grams_e4), grams_shown(l.row.grams_e4), f.weight);
        if (l.price) {
            s.number(row, 6, yuan(l.price->price_fine), money::format_fen(l.price->price_fine), f.money);
            s.number(row, 7, l.price->baseweight, QString::number(l.price->baseweight), nullptr);
            s.number(row, 8, yuan(l.cost), money::format_fen(l.cost), f.money);
        } else {
            // An unpriced line shows the marker in the cost column, styled like below-standard
            // values, and leaves the price and pricing weight empty.
            s.text(row, 8, QStringLiteral("无价格"), f.below);
        }
        ++row;
    }
    if (!c.unpricedFoods.isEmpty()) {
        ++row;
        QStringList names;
        for (const UnpricedFood& u : c.unpricedFoods)
            names << QStringLiteral("%1(%2)").arg(u.name, u.foodid);
        s.title(row, 0, 8,
                QStringLiteral("无价格的食材 %1 种，未计入成本: ").arg(c.unpricedFoods.size()) +
                    names.join(QStringLiteral("、")),
                f.note);
    }
    s.finish();
}

void write_purchase_sheet(lxw_workbook* book, const Formats& f, const MenuWorkbook& b)
{
    Sheet s(book, kPurchaseSheet);
    const PurchaseList& p = b.purchase;
    // Columns: 0 category, 1 id, 2 name, 3 to 7 Monday to Friday in kg at column 2 + day, 8 week
    // kg, 9 jin, 10 price per jin, 11 amount.
    s.title(0, 0, 11, week_title(b, QStringLiteral("采购单")) + QStringLiteral("  幼儿人数: %1").arg(p.children),
            f.title);
    QStringList heads{QStringLiteral("分类"), QStringLiteral("编号"), QStringLiteral("食材")};
    for (int day = 1; day <= 5; ++day)
        heads << weekday_name(day) + QStringLiteral("(kg)");
    heads << QStringLiteral("合计(kg)") << QStringLiteral("合计(斤)") << QStringLiteral("单价(元/斤)")
          << QStringLiteral("金额(元)");
    for (int i = 0; i < heads.size(); ++i)
        s.text(1, i, heads[i], f.head);
    // Freezing three columns keeps the category, id and name beside the day columns.
    s.freeze(2, 3);
    int row = 2;
    for (const PurchaseGroup& g : p.groups) {
        for (const PurchaseItem& item : g.items) {
            s.text(row, 0, g.category);
            s.text(row, 1, item.foodid);
            s.text(row, 2, item.name);
            for (int day = 1; day <= 5; ++day)
                if (item.grams_e4[day] != 0)
                    s.number(row, 2 + day, kg_value(item.grams_e4[day]), kg_text(item.grams_e4[day]), f.kg);
            s.number(row, 8, kg_value(item.week_e4), kg_text(item.week_e4), f.kg);
            // One kilogram is two jin, so the numeric value is the kilograms doubled.
            s.number(row, 9, kg_value(item.week_e4) * 2, jin_text(item.week_e4), f.kg);
            if (item.price) {
                // A price that yields no per-jin figure shows 0.
                const qint64 perJin = price_per_jin(*item.price).value_or(0);
                s.number(row, 10, yuan(perJin), money::format_fen(perJin), f.money);
                s.number(row, 11, yuan(item.amount), money::format_fen(item.amount), f.money);
            } else {
                s.text(row, 11, QStringLiteral("无价格"), f.below);
            }
            ++row;
        }
        // Foods without a price have nothing to add up.
        if (g.unpriced < g.items.size()) {
            s.text(row, 2, g.category + QStringLiteral(" 小计"), f.bold);
            s.number(row, 11, yuan(g.subtotal), money::format_fen(g.subtotal), f.moneyBold);
            ++row;
        }
    }
    s.text(row, 2, QStringLiteral("总计"), f.bold);
    s.number(row, 11, yuan(p.total), money::format_fen(p.total), f.moneyBold);
    // The note appears only when some foods had no price.
    if (p.unpriced > 0)
        s.title(row + 1, 0, 11, QStringLiteral("%1 种食材无价格，未计入金额").arg(p.unpriced), f.note);
    s.finish();
}

} // namespace

QString write_menu_workbook(const MenuWorkbook& book, const QString& path)
{
    lxw_workbook_options options{};
    // Constant-memory mode requires writing row by row, which the menu sheet does not do, since it
    // fills each day's columns down the rows; so that mode is turned off.
    options.constant_memory = LXW_FALSE;
    // encodeName gives the path in the local file-system encoding.
    lxw_workbook* wb = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    // A null workbook means the file could not be created; an error text is returned and nothing
    // is written.
    if (!wb)
        return QStringLiteral("无法创建工作簿");
    const Formats formats(wb);
    write_menu_sheet(wb, formats, book);
    write_analysis_sheet(wb, formats, book);
    write_cost_sheet(wb, formats, book);
    write_purchase_sheet(wb, formats, book);
    lxw_doc_properties props{};
    const QByteArray title = (book.header.unit + QStringLiteral(" 带量食谱")).toUtf8();
    props.title = const_cast<char*>(title.constData());
    workbook_set_properties(wb, &props);
    // workbook_close writes the file and frees the workbook; its error becomes the returned
    // message, and an empty string means success.
    const lxw_error error = workbook_close(wb);
    if (error != LXW_NO_ERROR)
        return QString::fromUtf8(lxw_strerror(error));
    return {};
}
