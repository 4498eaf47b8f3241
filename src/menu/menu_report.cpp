#include "menu/menu_report.h"

#include "menu/menu_allergens.h"
#include "menu/menu_analysis.h"
#include "platform/sql_error.h"

#include <QFont>
#include <QMap>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSqlQuery>
#include <QTextDocument>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVariant>
#include <memory>

namespace {

struct Slot
{
    const char* text;
    const char* flag;
};
// Print order: each meal, then its snack.
const Slot kSlots[] = {{"早餐", "m1"}, {"早点", "m0"}, {"午餐", "n1"}, {"午点", "n0"}, {"晚餐", "d1"}, {"晚点", "d0"}};
const char* const kWeekdays[] = {"星期一", "星期二", "星期三", "星期四", "星期五"};

QString esc(const QString& s)
{
    return s.toHtmlEscaped();
}

QString grams(double w)
{
    return QString::number(w, 'f', 4).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

// Analysis columns judged against the standard row (energy in kJ and carotene are not).
bool judged(const QString& column)
{
    static const QStringList skipped{QStringLiteral("mday"), QStringLiteral("kj"), QStringLiteral("caro"),
                                     QStringLiteral("z1"),   QStringLiteral("z2"), QStringLiteral("z3")};
    return !skipped.contains(column.toLower());
}

} // namespace

QString menu_report_html(const QSqlDatabase& db, qint64 sid)
{
    QSqlQuery q(db);
    exec_sql(q, QStringLiteral("select * from food_cookbook_main where sid=:A"), {{QStringLiteral(":A"), sid}});
    if (!q.next())
        return {};
    const QDate start = q.value(QStringLiteral("sdate")).toDate();
    const QString dris = q.value(QStringLiteral("DRIS")).toString();
    const QString foodkind = q.value(QStringLiteral("foodkind")).toString();
    const QString name = q.value(QStringLiteral("name")).toString();
    const int engstand = q.value(QStringLiteral("engstand")).toInt();
    QList<const Slot*> served;
    for (const Slot& s : kSlots)
        if (q.value(QString::fromLatin1(s.flag)).toInt() != 0)
            served << &s;

    QString unit;
    exec_sql(q, QStringLiteral("select unitname from school_config order by id limit 1"));
    if (q.next())
        unit = q.value(0).toString();

    // Dish cells: slot -> weekday -> lines; each dish marked with its allergen groups.
    const WeekAllergens allergens = week_allergens(db, sid);
    const QHash<QString, allergen::Groups> dishAllergens = dish_groups(allergens);
    QMap<QString, QMap<int, QStringList>> cells;
    exec_sql(q,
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
        if (dishKey != lastDish) {
            const QString mark =
                dish_mark(dishAllergens.value(MenuCost::slot_key(day, slot) + QLatin1Char('/') + q.value(2).toString()));
            lines << QStringLiteral("<b>%1</b>").arg(esc(q.value(3).toString()))
                         + (mark.isEmpty() ? QString() : QStringLiteral(" <font color=\"#c00000\">%1</font>").arg(mark));
            lastDish = dishKey;
        }
        if (!q.value(4).isNull())
            lines << QStringLiteral("&nbsp;&nbsp;%1 %2g").arg(esc(q.value(5).toString()), grams(q.value(4).toDouble()));
    }

    QString html;
    html += QStringLiteral("<html><body>");
    html += QStringLiteral("<h2 align=\"center\">%1 带量食谱</h2>").arg(esc(unit));
    html += QStringLiteral("<p>计划日期: %1 - %2&nbsp;&nbsp;&nbsp; 食谱类型: %3&nbsp;&nbsp;&nbsp; DRIs基准: %4"
                           "&nbsp;&nbsp;&nbsp; 核算能量比: %5%&nbsp;&nbsp;&nbsp; %6</p>")
                .arg(start.toString(QStringLiteral("yyyy-MM-dd")), start.addDays(4).toString(QStringLiteral("yyyy-MM-dd")),
                     esc(foodkind), esc(dris))
                .arg(engstand)
                .arg(esc(name));
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\"><tr><th>餐次</th>");
    for (const char* d : kWeekdays)
        html += QStringLiteral("<th>%1</th>").arg(QString::fromUtf8(d));
    html += QStringLiteral("</tr>");
    for (const Slot* s : served) {
        const QString slot = QString::fromUtf8(s->text);
        html += QStringLiteral("<tr><td align=\"center\"><b>%1</b></td>").arg(slot);
        for (int day = 1; day <= 5; ++day)
            html += QStringLiteral("<td valign=\"top\">%1</td>").arg(cells[slot][day].join(QStringLiteral("<br/>")));
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");

    const ResultTable analysis = week_analysis(db, sid, dris);
    // The analysis has 21 columns: a smaller face, and figures never broken across lines.
    html += QStringLiteral("<h3>营养分析</h3><table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\" "
                           "style=\"font-size:7pt\"><tr>");
    for (const ColumnCaption& c : week_analysis_columns())
        html += QStringLiteral("<th>%1</th>").arg(esc(c.caption));
    html += QStringLiteral("</tr>");
    const int rows = int(analysis.rows.size());
    const bool hasStandard = rows >= 2 && analysis.text(rows - 1, QStringLiteral("mday")).contains(QStringLiteral("标准值"));
    for (int r = 0; r < rows; ++r) {
        html += QStringLiteral("<tr>");
        for (const ColumnCaption& c : week_analysis_columns()) {
            QString text = analysis.text(r, c.column);
            if (c.column == QLatin1String("mday")) {
                const int day = text.toInt();
                if (day >= 1 && day <= 5)
                    text = QString::fromUtf8(kWeekdays[day - 1]);
                html += QStringLiteral("<td style=\"white-space:nowrap\"><b>%1</b></td>").arg(esc(text));
                continue;
            }
            const bool below = hasStandard && r < rows - 1 && judged(c.column)
                && analysis.number(r, c.column) < analysis.number(rows - 1, c.column);
            html += below ? QStringLiteral("<td align=\"right\" style=\"white-space:nowrap\"><font color=\"#c00000\">%1↓</font></td>").arg(esc(text))
                          : QStringLiteral("<td align=\"right\" style=\"white-space:nowrap\">%1</td>").arg(esc(text));
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table><p>↓ 低于标准值</p>");
    html += allergen_matrix_html(allergens);
    html += QStringLiteral("</body></html>");
    return html;
}

QTextDocument* menu_report_document(const QString& html)
{
    auto* doc = new QTextDocument;
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSizeF(10);
    doc->setDefaultFont(font);
    doc->setHtml(html);
    return doc;
}

void print_menu_report(QTextDocument& document, QPagedPaintDevice& device)
{
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(12, 12, 12, 12),
                                     QPageLayout::Millimeter));
    document.print(&device);
}

bool write_menu_report_pdf(const QSqlDatabase& db, qint64 sid, const QString& path)
{
    const QString html = menu_report_html(db, sid);
    std::unique_ptr<QTextDocument> doc(menu_report_document(html));
    {
        QPdfWriter writer(path);
        writer.setResolution(300);
        writer.setTitle(QStringLiteral("带量食谱"));
        print_menu_report(*doc, writer);
    }
    return QFileInfo(path).size() > 0;
}
