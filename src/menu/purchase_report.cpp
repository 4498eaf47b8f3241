/*
 * Renders a purchase list for printing: the parameter text for the report component, an HTML table
 * built from a PurchaseList and the menu's header, and a PDF written from such HTML. The database
 * overload of purchase_list_html loads the header and the list and passes them to the pure
 * formatter. write_report_pdf lays out any HTML through the menu report's document and print
 * routine, so the purchase list and the menu share one page setup.
 */
#include "menu/purchase_report.h"

#include "menu/menu_report.h"
#include "platform/money.h"

#include <QFileInfo>
#include <QPdfWriter>
#include <QTextDocument>

#include <memory>

QString purchase_print_parameters(qint64 sid, int children)
{
    // Each pair ends in "~~": menu 12 for 30 children gives "food_paper_id=12~~children=30~~".
    return QStringLiteral("food_paper_id=%1~~children=%2~~").arg(sid).arg(children);
}

QString purchase_list_html(const MenuHeader& h, const PurchaseList& list)
{
    // Every text from the database goes through this, so a name holding < or & cannot break the
    // markup.
    auto esc = [](const QString& s) { return s.toHtmlEscaped(); };
    QString html = QStringLiteral("<html><body>");
    html += QStringLiteral("<h2 align=\"center\">%1 采购单</h2>").arg(esc(h.unit));
    html += QStringLiteral("<p>食谱: %1 (%2)&nbsp;&nbsp;&nbsp; 计划日期: %3 - %4&nbsp;&nbsp;&nbsp; 幼儿人数: <b>%5</b>"
                           "&nbsp;&nbsp;&nbsp; 食材 %6 种</p>")
                .arg(esc(h.name))
                .arg(h.sid)
                .arg(h.start.toString(QStringLiteral("yyyy-MM-dd")),
                     h.start.addDays(4).toString(QStringLiteral("yyyy-MM-dd")))
                .arg(list.children)
                .arg(list.foods);
    html += QStringLiteral(
        "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\" style=\"font-size:9pt\"><thead><tr>"
        "<th>编号</th><th>食材</th>");
    // Days 1 to 5 are the indices of PurchaseItem::grams_e4; index 0 is never shown.
    for (int day = 1; day <= 5; ++day)
        html += QStringLiteral("<th>%1<br/>(kg)</th>").arg(weekday_name(day));
    html += QStringLiteral(
        "<th>合计<br/>(kg)</th><th>合计<br/>(斤)</th><th>单价<br/>(元/斤)</th><th>金额<br/>(元)</th></tr></thead>");
    const QString num = QStringLiteral("<td align=\"right\" style=\"white-space:nowrap\">%1</td>");
    for (const PurchaseGroup& g : list.groups) {
        // Eleven columns in all: code, name, five days, kilograms, 斤, unit price and amount.
        html += QStringLiteral("<tr><td colspan=\"11\" bgcolor=\"#e8eef7\"><b>%1</b></td></tr>").arg(esc(g.category));
        for (const PurchaseItem& item : g.items) {
            html += QStringLiteral("<tr><td>%1</td><td>%2</td>").arg(esc(item.foodid), esc(item.name));
            for (int day = 1; day <= 5; ++day)
                html += num.arg(item.grams_e4[day] ? kg_text(item.grams_e4[day]) : QString());
            html += num.arg(QStringLiteral("<b>%1</b>").arg(kg_text(item.week_e4)));
            html += num.arg(jin_text(item.week_e4));
            if (item.price) {
                // When price_per_jin gives no value the unit price prints as 0.
                html += num.arg(money::format_fen(price_per_jin(*item.price).value_or(0)));
                html += num.arg(money::format_fen(item.amount));
            } else {
                html += QStringLiteral("<td></td><td align=\"right\"><font color=\"#c00000\">无价格</font></td>");
            }
            html += QStringLiteral("</tr>");
        }
        // Foods without a price have nothing to add up.
        if (g.unpriced == g.items.size())
            continue;
        // The empty first cell, nine spanned cells and the amount cell keep the row at eleven
        // columns.
        html += QStringLiteral("<tr><td></td><td colspan=\"9\" align=\"right\">%1 小计</td>").arg(esc(g.category));
        html += num.arg(QStringLiteral("<b>%1</b>").arg(money::format_fen(g.subtotal)));
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("<tr><td></td><td colspan=\"9\" align=\"right\"><b>总计</b></td>");
    html += num.arg(QStringLiteral("<b>%1</b>").arg(money::format_fen(list.total)));
    html += QStringLiteral("</tr></table>");
    if (list.unpriced > 0)
        html += QStringLiteral("<p><font color=\"#c00000\">%1 种食材在价格模板中没有价格，未计入金额。</font></p>")
                    .arg(list.unpriced);
    html += QStringLiteral("<p>重量为毛重(采购重量)，1 斤 = 500 g；单价取自本地价格模板。</p></body></html>");
    return html;
}

QString purchase_list_html(const QSqlDatabase& db, qint64 sid, int children)
{
    return purchase_list_html(load_menu_header(db, sid), purchase_list(db, sid, children));
}

bool write_report_pdf(const QString& html, const QString& path, const QString& title)
{
    // The unique_ptr deletes the layout document when the function returns, on every path.
    std::unique_ptr<QTextDocument> doc(menu_report_document(html));
    {
        // The writer is scoped to this block so it is destroyed, and its output finished, before
        // the file's size is read.
        QPdfWriter writer(path);
        writer.setResolution(300);
        writer.setTitle(title);
        print_menu_report(*doc, writer);
    }
    // A missing or empty file counts as failure; QFileInfo reports size 0 for a file that does not
    // exist.
    return QFileInfo(path).size() > 0;
}
