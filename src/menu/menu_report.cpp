/*
 * Builds the weekly menu report as HTML from the database, turns it into a text document, and
 * prints it with page numbers onto a paged device or a PDF file. Before printing, headings and
 * table headers that would be cut off from what follows them are moved to the next page.
 * menu_report_html reads the menu, its dishes with ingredients, the week analysis and the allergen
 * matrix, and menu_report_document wraps that HTML. print_menu_report lays out a copy at the
 * device's resolution, paginates it and draws each page. write_menu_report_pdf chains these steps
 * for one menu.
 */
#include "menu/menu_report.h"

#include "menu/menu_allergens.h"
#include "menu/menu_analysis.h"
#include "menu/served_slots.h"
#include "platform/sql_error.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QMap>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QVariant>
#include <cmath>
#include <memory>

namespace {

// Weekday names indexed by day minus one, so days 1 to 5 map to entries 0 to 4; every use here
// either loops over 1 to 5 or checks the range first.
const char* const kWeekdays[] = {"星期一", "星期二", "星期三", "星期四", "星期五"};

QString esc(const QString& s)
{
    return s.toHtmlEscaped();
}

// Formats a weight with four decimals, then strips trailing zeros and a bare point: 12.5 becomes
// "12.5000" and then "12.5", and 10 becomes "10.0000" and then "10".
QString grams(double w)
{
    return QString::number(w, 'f', 4).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

// Analysis columns judged against the standard row (energy in kJ and carotene are not).
bool judged(const QString& column)
{
    // Compared in lower case, so "KJ" is skipped as well as "kj".
    static const QStringList skipped{QStringLiteral("mday"), QStringLiteral("kj"), QStringLiteral("caro"),
                                     QStringLiteral("z1"),   QStringLiteral("z2"), QStringLiteral("z3")};
    return !skipped.contains(column.toLower());
}

} // namespace

QString menu_report_html(const QSqlDatabase& db, qint64 sid)
{
    QSqlQuery q(db);
    // The main row supplies the start date, DRIs basis, menu kind, name, energy ratio and served
    // slots; a sid with no row ends the report with an empty string.
    exec_sql(q, QStringLiteral("select * from food_cookbook_main where sid=:A"), {{QStringLiteral(":A"), sid}});
    if (!q.next())
        return {};
    const QDate start = q.value(QStringLiteral("sdate")).toDate();
    const QString dris = q.value(QStringLiteral("DRIS")).toString();
    const QString foodkind = q.value(QStringLiteral("foodkind")).toString();
    const QString name = q.value(QStringLiteral("name")).toString();
    const int engstand = q.value(QStringLiteral("engstand")).toInt();
    const QStringList served = served_slots(q.record());

    QString unit;
    // Only the first school_config row by id names the unit; with no row the heading shows an
    // empty unit.
    exec_sql(q, QStringLiteral("select unitname from school_config order by id limit 1"));
    if (q.next())
        unit = q.value(0).toString();

    // Dish cells: slot -> weekday -> lines; each dish marked with its allergen groups.
    const WeekAllergens allergens = week_allergens(db, sid);
    // Allergen groups per dish, keyed as the slot key plus "/" plus the dish number, the same key
    // built below for each dish.
    const QHash<QString, allergen::Groups> dishAllergens = dish_groups(allergens);
    QMap<QString, QMap<int, QStringList>> cells;
    // The left joins keep a dish with no ingredients as one row with a null weight. The ingredient
    // name falls back from the stored name to the food table's name and then to the food code.
    // Ordering by weekday, dish number and ingredient id keeps each dish's rows adjacent, which
    // the dish-change check below relies on.
    exec_sql(
        q,
        QStringLiteral("select a.CAT, a.`WEEKDAY`, a.BH, a.CNAME, b.W, coalesce(nullif(b.FFN, ''), n.FOODNAME, b.FBH) "
                       "from food_cookbook_a a left join food_cookbook_b b on b.sid = a.sid and b.BH = a.BH "
                       "left join food_nutr n on n.FOODID = b.FBH where a.sid=:A order by a.`WEEKDAY`, a.BH, b.id"),
        {{QStringLiteral(":A"), sid}});
    QString lastDish;
    while (q.next()) {
        const QString slot = q.value(0).toString();
        const int day = q.value(1).toInt();
        QStringList& lines = cells[slot][day];
        const QString dishKey = QStringLiteral("%1/%2/%3").arg(slot).arg(day).arg(q.value(2).toInt());
        // A new dish starts when the slot, day or dish number differs from the previous row; its
        // bold name and red allergen mark are written once, then each ingredient row adds its own
        // indented line.
        if (dishKey != lastDish) {
            const QString mark = dish_mark(
                dishAllergens.value(MenuCost::slot_key(day, slot) + QLatin1Char('/') + q.value(2).toString()));
            lines << QStringLiteral("<b>%1</b>").arg(esc(q.value(3).toString())) +
                         (mark.isEmpty() ? QString() : QStringLiteral(" <font color=\"#c00000\">%1</font>").arg(mark));
            lastDish = dishKey;
        }
        // A null weight comes from a dish without ingredients, so it adds no ingredient line.
        if (!q.value(4).isNull())
            lines << QStringLiteral("&nbsp;&nbsp;%1 %2g").arg(esc(q.value(5).toString()), grams(q.value(4).toDouble()));
    }

    QString html;
    html += QStringLiteral("<html><body>");
    html += QStringLiteral("<h2 align=\"center\">%1 带量食谱</h2>").arg(esc(unit));
    // The end date is the start plus four days, Monday to Friday; "%5%" prints the energy ratio
    // followed by a literal percent sign.
    html += QStringLiteral("<p>计划日期: %1 - %2&nbsp;&nbsp;&nbsp; 食谱类型: %3&nbsp;&nbsp;&nbsp; DRIs基准: %4"
                           "&nbsp;&nbsp;&nbsp; 核算能量比: %5%&nbsp;&nbsp;&nbsp; %6</p>")
                .arg(start.toString(QStringLiteral("yyyy-MM-dd")),
                     start.addDays(4).toString(QStringLiteral("yyyy-MM-dd")), esc(foodkind), esc(dris))
                .arg(engstand)
                .arg(esc(name));
    // The days with dishes share the width evenly; a day without any keeps a narrow column
    // and takes no room from the others.
    QList<bool> planned(5, false);
    // Only served slots count, so dishes filed under a slot outside the served list neither mark a
    // day as planned nor appear in the table.
    for (const QString& slot : served)
        for (int day = 1; day <= 5; ++day)
            planned[day - 1] = planned[day - 1] || !cells[slot][day].isEmpty();
    const int plannedDays = int(planned.count(true));
    constexpr double kSlotColumn = 7, kEmptyDay = 6;
    // With 3 planned days, each gets (100 - 7 - 6 × 2) / 3 = 27%, and 7 + 3 × 27 + 2 × 6 = 100;
    // with none planned, all five days share 93 / 5 = 18.6%.
    const double dayWidth =
        plannedDays == 0 ? (100 - kSlotColumn) / 5 : (100 - kSlotColumn - kEmptyDay * (5 - plannedDays)) / plannedDays;
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">"
                           "<thead><tr><th width=\"%1%\">餐次</th>")
                .arg(kSlotColumn);
    for (int day = 1; day <= 5; ++day)
        html += QStringLiteral("<th width=\"%1%\">%2</th>")
                    .arg(plannedDays == 0 || planned[day - 1] ? dayWidth : kEmptyDay, 0, 'f', 2)
                    .arg(QString::fromUtf8(kWeekdays[day - 1]));
    html += QStringLiteral("</tr></thead>");
    // Every served slot gets a row, even when it has no dish on any day.
    for (const QString& slot : served) {
        html += QStringLiteral("<tr><td align=\"center\"><b>%1</b></td>").arg(slot);
        for (int day = 1; day <= 5; ++day)
            html += QStringLiteral("<td valign=\"top\">%1</td>").arg(cells[slot][day].join(QStringLiteral("<br/>")));
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");

    const ResultTable analysis = week_analysis(db, sid, dris);
    // The analysis has 21 columns: a smaller face, and figures never broken across lines.
    html += QStringLiteral("<h3>营养分析</h3><table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\" "
                           "style=\"font-size:7pt\"><thead><tr>");
    for (const ColumnCaption& c : week_analysis_columns())
        html += QStringLiteral("<th>%1</th>").arg(esc(c.caption));
    html += QStringLiteral("</tr></thead>");
    const int rows = int(analysis.rows.size());
    // The last row is taken as the standard only when there are at least two rows and its day text
    // contains "标准值"; otherwise no cell is judged.
    const bool hasStandard =
        rows >= 2 && analysis.text(rows - 1, QStringLiteral("mday")).contains(QStringLiteral("标准值"));
    for (int r = 0; r < rows; ++r) {
        html += QStringLiteral("<tr>");
        for (const ColumnCaption& c : week_analysis_columns()) {
            QString text = analysis.text(r, c.column);
            if (c.column == QLatin1String("mday")) {
                // Day numbers 1 to 5 become weekday names; any other text, such as the standard
                // row's label, is shown as it is.
                const int day = text.toInt();
                if (day >= 1 && day <= 5)
                    text = QString::fromUtf8(kWeekdays[day - 1]);
                html += QStringLiteral("<td style=\"white-space:nowrap\"><b>%1</b></td>").arg(esc(text));
                continue;
            }
            // A value is marked only outside the standard row and in judged columns, and only when
            // its number is below the standard row's number in the same column.
            const bool below = hasStandard && r < rows - 1 && judged(c.column) &&
                               analysis.number(r, c.column) < analysis.number(rows - 1, c.column);
            html +=
                below ? QStringLiteral(
                            "<td align=\"right\" style=\"white-space:nowrap\"><font color=\"#c00000\">%1↓</font></td>")
                            .arg(esc(text))
                      : QStringLiteral("<td align=\"right\" style=\"white-space:nowrap\">%1</td>").arg(esc(text));
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table><p>↓ 低于标准值</p>");
    // The allergen matrix comes from the same week allergens as the dish marks above.
    html += allergen_matrix_html(allergens);
    html += QStringLiteral("</body></html>");
    return html;
}

QTextDocument* menu_report_document(const QString& html)
{
    // The document has no parent; the caller owns it and must delete it.
    auto* doc = new QTextDocument;
    // The default font is set before the HTML, so text without its own font uses this
    // simplified-Chinese face at 10 points.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSizeF(10);
    doc->setDefaultFont(font);
    doc->setHtml(html);
    return doc;
}

namespace {

/// The page a document position lies on.
int pageOf(double y, double pageHeight)
{
    // Pages count from zero: with a page height of 1000, y = 1500 lies on page 1 and y = 999 on
    // page 0.
    return int(std::floor(y / pageHeight));
}

/// Where the content of a table starts: its first row after the header rows (or its first row).
double contentTop(const QTextDocument& document, QTextTable* table)
{
    const int header = table->format().headerRowCount();
    // A table made only of header rows has no content row, so its first row stands in.
    const int row = table->rows() > header ? header : 0;
    return document.documentLayout()->blockBoundingRect(table->cellAt(row, 0).firstCursorPosition().block()).top();
}

double headerTop(const QTextDocument& document, QTextTable* table)
{
    return document.documentLayout()->blockBoundingRect(table->cellAt(0, 0).firstCursorPosition().block()).top();
}

/// The space under each page that holds its number.
double footerHeight(const QTextDocument& document)
{
    // Two lines of the default font, measured at the layout's paint device, so the strip scales
    // with the device resolution.
    return 2 * QFontMetricsF(document.defaultFont(), document.documentLayout()->paintDevice()).height();
}

} // namespace

void paginate_menu_report(QTextDocument& document, const QSizeF& pageSize)
{
    // Setting the page size relays the document, so every position read below is in pages of this
    // height.
    document.setPageSize(pageSize);
    const double height = pageSize.height();

    // The parts of the page flow in order: paragraphs and tables.
    struct Part
    {
        QTextBlock block;
        QTextTable* table = nullptr;
    };
    QList<Part> parts;
    // Only the top-level items of the root frame are walked: a table becomes a table part and each
    // paragraph a block part, while frames that are not tables are left out.
    for (QTextFrame::iterator it = document.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* frame = it.currentFrame()) {
            if (auto* table = qobject_cast<QTextTable*>(frame))
                parts << Part{{}, table};
        } else {
            parts << Part{it.currentBlock(), nullptr};
        }
    }
    // The policy is written only when it differs, so resetting parts that already break
    // automatically leaves them untouched.
    const auto setBreak = [](const Part& part, bool before) {
        const auto policy = before ? QTextFormat::PageBreak_AlwaysBefore : QTextFormat::PageBreak_Auto;
        if (part.table) {
            QTextTableFormat f = part.table->format();
            if (f.pageBreakPolicy() != policy) {
                f.setPageBreakPolicy(policy);
                part.table->setFormat(f);
            }
        } else if (part.block.blockFormat().pageBreakPolicy() != policy) {
            QTextBlockFormat f = part.block.blockFormat();
            f.setPageBreakPolicy(policy);
            QTextCursor(part.block).setBlockFormat(f);
        }
    };
    // What an earlier run moved goes back first: the layout below decides afresh.
    for (const Part& part : parts)
        setBreak(part, false);

    // In document order, each move only shifts what follows it.
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    for (int i = 0; i < parts.size(); ++i) {
        const Part& part = parts[i];
        if (part.table) {
            // A table whose header rows lie on one page while its first content row lies on the
            // next starts on a new page, so the header is not left alone at the page's foot.
            if (part.table->format().headerRowCount() > 0 &&
                pageOf(headerTop(document, part.table), height) != pageOf(contentTop(document, part.table), height))
                setBreak(part, true);
            continue;
        }
        // Only heading paragraphs are checked, and a heading that is the last part has nothing to
        // stay with.
        if (part.block.blockFormat().headingLevel() == 0 || i + 1 >= parts.size())
            continue;
        const Part& next = parts[i + 1];
        // For a following table the content top is used, so a heading stays with the table's first
        // body row and not just its header.
        const double nextTop =
            next.table ? contentTop(document, next.table) : layout->blockBoundingRect(next.block).top();
        if (pageOf(layout->blockBoundingRect(part.block).top(), height) != pageOf(nextTop, height))
            setBreak(part, true);
    }
}

void print_menu_report(const QTextDocument& document, QPagedPaintDevice& device)
{
    // The page layout is set before the painter opens on the device, so the sizes read from the
    // painter's device below follow this layout.
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(12, 12, 12, 12),
                                     QPageLayout::Millimeter));
    // Laid out at the device's own resolution, on a copy: the caller's document stays as it is.
    std::unique_ptr<QTextDocument> copy(document.clone());
    QPainter painter(&device);
    // Without this, the copy would lay out for another resolution, and its page positions would
    // not match what is drawn on the device.
    copy->documentLayout()->setPaintDevice(painter.device());
    // Each page: the document's part above, its number in the strip below.
    const double footer = footerHeight(*copy);
    // Each page's share of the document is the device height less the footer strip, which is drawn
    // beneath it.
    const QSizeF page(painter.device()->width(), painter.device()->height() - footer);
    paginate_menu_report(*copy, page);
    const int pages = copy->pageCount();
    // Built for the painter's device, so the default point size maps to device pixels.
    const QFont numberFont(copy->defaultFont(), painter.device());
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            device.newPage();
        painter.save();
        // Page i shows document y from i × page height up to the next page's top; translating up
        // by that top puts it at the device origin, and the clip keeps neighbouring pages from
        // drawing.
        const QRectF visible(0, i * page.height(), page.width(), page.height());
        painter.translate(0, -visible.top());
        painter.setClipRect(visible);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = visible;
        copy->documentLayout()->draw(&painter, context);
        // Restored before the footer, so the number is drawn in untranslated device coordinates
        // below the page's part.
        painter.restore();
        painter.setFont(numberFont);
        painter.drawText(QRectF(0, page.height(), page.width(), footer), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("第 %1 页 / 共 %2 页").arg(i + 1).arg(pages));
    }
}

bool write_menu_report_pdf(const QSqlDatabase& db, qint64 sid, const QString& path)
{
    const QString html = menu_report_html(db, sid);
    std::unique_ptr<QTextDocument> doc(menu_report_document(html));
    {
        QPdfWriter writer(path);
        // Text is laid out at 300 dots per inch, the resolution print_menu_report then paginates
        // at.
        writer.setResolution(300);
        writer.setTitle(QStringLiteral("带量食谱"));
        print_menu_report(*doc, writer);
    }
    // Success means a file of non-zero size exists at the path afterwards.
    return QFileInfo(path).size() > 0;
}
