/*
 * Builds the nutrient tables of the menu analysis. The day comparison sets a target row "设定"
 * against the day's sums "当前"; the week analysis gives one row per weekday, an average and a
 * standard row. Each has a reference form that runs a single union statement over
 * food_cookbook_view. Each also has a form that takes the sums from day_sums_row or week_sums_rows
 * and reads only the target rows by SQL, falling back to the reference form when those give
 * nullopt. Both forms return a ResultTable read by column name. day_figures turns a two-row
 * comparison into display texts, and round_value_scale picks an axis scale.
 */
#include "menu/menu_analysis.h"

#include "menu/dris_basis.h"
#include "menu/view_sums.h"
#include "platform/sql_error.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>

int ResultTable::columnIndex(const QString& name) const
{
    // The match ignores case because the statements mix cases, such as Z1 with z2 and PR with pr,
    // so callers may ask for either.
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

double ResultTable::number(int row, const QString& column) const
{
    const int c = columnIndex(column);
    // An out-of-range row, an unknown column and a NULL value all read as 0, so missing data
    // compares as zero.
    if (row < 0 || row >= rows.size() || c < 0)
        return 0;
    const QVariant& v = rows[row][c];
    return v.isNull() ? 0 : v.toDouble();
}

QString ResultTable::text(int row, const QString& column) const
{
    const int c = columnIndex(column);
    // NULL gives an empty text, which day_figures uses to tell "no figure" apart from 0.
    if (row < 0 || row >= rows.size() || c < 0 || rows[row][c].isNull())
        return {};
    return rows[row][c].toString();
}

const QVector<ColumnCaption>& day_comparison_columns()
{
    // The columns of the day comparison with their captions; their order is the index order of
    // DayFigures::below.
    static const QVector<ColumnCaption> columns{{QStringLiteral("eng"), QStringLiteral("能量(Kcal)")},
                                                {QStringLiteral("pr"), QStringLiteral("蛋白质(g)")},
                                                {QStringLiteral("fat"), QStringLiteral("脂肪(g)")},
                                                {QStringLiteral("carb"), QStringLiteral("碳水化合物(g)")},
                                                {QStringLiteral("va"), QStringLiteral("VA")},
                                                {QStringLiteral("vb1"), QStringLiteral("VB1")},
                                                {QStringLiteral("vb2"), QStringLiteral("VB2")},
                                                {QStringLiteral("vc"), QStringLiteral("VC")},
                                                {QStringLiteral("ve"), QStringLiteral("VE")},
                                                {QStringLiteral("ca"), QStringLiteral("钙")},
                                                {QStringLiteral("fe"), QStringLiteral("铁")},
                                                {QStringLiteral("zn"), QStringLiteral("锌")},
                                                {QStringLiteral("se"), QStringLiteral("硒")}};
    return columns;
}

const QVector<ColumnCaption>& week_analysis_columns()
{
    // The columns of the week grid with their captions, starting with the weekday label.
    static const QVector<ColumnCaption> columns{{QStringLiteral("mday"), QStringLiteral(" 星期")},
                                                {QStringLiteral("Z1"), QStringLiteral("早%")},
                                                {QStringLiteral("z2"), QStringLiteral("午%")},
                                                {QStringLiteral("Z3"), QStringLiteral("晚%")},
                                                {QStringLiteral("en"), QStringLiteral("能量(Kcal)")},
                                                {QStringLiteral("kj"), QStringLiteral("能量(KJ)")},
                                                {QStringLiteral("ok1"), QStringLiteral("蛋白(豆)(g)")},
                                                {QStringLiteral("ok2"), QStringLiteral("蛋白(肉)(g)")},
                                                {QStringLiteral("PR"), QStringLiteral("总蛋白(g)")},
                                                {QStringLiteral("fat"), QStringLiteral("脂肪(g)")},
                                                {QStringLiteral("carb"), QStringLiteral("碳水化合物(g)")},
                                                {QStringLiteral("va"), QStringLiteral("维生素Ａ(μg)")},
                                                {QStringLiteral("caro"), QStringLiteral("胡罗卜素(μg)")},
                                                {QStringLiteral("th"), QStringLiteral("维生素B1(mg)")},
                                                {QStringLiteral("ri"), QStringLiteral("维生素B2(mg)")},
                                                {QStringLiteral("vc"), QStringLiteral("维生素C(mg)")},
                                                {QStringLiteral("ve"), QStringLiteral("维生素E(mg)")},
                                                {QStringLiteral("ca"), QStringLiteral("钙(mg)")},
                                                {QStringLiteral("fe"), QStringLiteral("铁(mg)")},
                                                {QStringLiteral("zn"), QStringLiteral("锌(mg)")},
                                                {QStringLiteral("se"), QStringLiteral("硒(μg)")}};
    return columns;
}

namespace {

// A target: the DRIs value scaled by the menu's engstand, to two places.
QString target(const QString& drisColumn)
{
    // For example, d.PR = 30 with engstand 80 gives round(30 * 80 / 100, 2) = 24.
    return QStringLiteral("round(d.%1 * m.engstand / 100, 2)").arg(drisColumn);
}

// The share of a part in a whole, in per cent, as the designer shows it.
QString share(const QString& part, const QString& whole)
{
    // The ratio is rounded to two places before it is scaled, so shares come out in whole per
    // cent. For example, 123 / 456 = 0.2697, which rounds to 0.27 and gives 27.
    return QStringLiteral("round(sum(%1) / sum(%2), 2) * 100").arg(part, whole);
}

// The target rows read the one dris row the menu's basis names and the menu row itself.
QString targetSource()
{
    // :D names the DRIs row and :C the menu; every caller binds both.
    return QStringLiteral(" from (%1) d, food_cookbook_main m where d.called = :D and m.sid = :C")
        .arg(dris_basis_rows_sql());
}

} // namespace

namespace {

// The columns of both statements, as their outer selects name them.
const QStringList kDayColumns{
    QStringLiteral("a1"), QStringLiteral("eng"), QStringLiteral("pr"),  QStringLiteral("fat"), QStringLiteral("carb"),
    QStringLiteral("va"), QStringLiteral("vb1"), QStringLiteral("vb2"), QStringLiteral("vc"),  QStringLiteral("ve"),
    QStringLiteral("ca"), QStringLiteral("fe"),  QStringLiteral("zn"),  QStringLiteral("se"),  QStringLiteral("hlb"),
    QStringLiteral("z1"), QStringLiteral("z2"),  QStringLiteral("z3"),  QStringLiteral("ok1"), QStringLiteral("ok2")};
// The names the week grid gives its sums, paired position by position with the view's columns in
// week_analysis_sql.
const QStringList kWeekSums{QStringLiteral("ok1"),  QStringLiteral("ok2"), QStringLiteral("en"),   QStringLiteral("kj"),
                            QStringLiteral("PR"),   QStringLiteral("fat"), QStringLiteral("carb"), QStringLiteral("va"),
                            QStringLiteral("caro"), QStringLiteral("th"),  QStringLiteral("ri"),   QStringLiteral("vc"),
                            QStringLiteral("ve"),   QStringLiteral("ca"),  QStringLiteral("fe"),   QStringLiteral("zn"),
                            QStringLiteral("se")};
// The week columns read by position: the label, the three meal shares, then the sums.
const QStringList kWeekColumns =
    QStringList{QStringLiteral("mday"), QStringLiteral("Z1"), QStringLiteral("z2"), QStringLiteral("Z3")} + kWeekSums;

/// The row "设定" of the day comparison: the targets, and the ordering column (1).
QString day_targets_sql()
{
    // The values follow kDayColumns in order; hlb, the meal shares and the protein shares are 0 in
    // this row.
    QString targets =
        QStringLiteral("select '设定' as a1, %1 as eng, %2 as pr, %3 as fat, %4 as carb, %5 as va, "
                       "%6 as vb1, %7 as vb2, %8 as vc, %9 as ve, ")
            .arg(target(QStringLiteral("ENGK")), target(QStringLiteral("PR")), target(QStringLiteral("FA_W")),
                 target(QStringLiteral("CARB")), target(QStringLiteral("VA")), target(QStringLiteral("Vb1")),
                 target(QStringLiteral("VB2")), target(QStringLiteral("VC")), target(QStringLiteral("VE")));
    // ord 1 puts this row before the day's sums, which have ord 2.
    targets += QStringLiteral("%1 as ca, %2 as fe, %3 as zn, %4 as se, 0 as hlb, 0 as z1, 0 as z2, 0 as z3, "
                              "0 as ok1, 0 as ok2, 1 as ord")
                   .arg(target(QStringLiteral("CA")), target(QStringLiteral("Fe")), target(QStringLiteral("ZN")),
                        target(QStringLiteral("SE")));
    return targets + targetSource();
}

/// The standard row of the week analysis: the targets of the week, and the ordering column (7).
QString week_standard_sql()
{
    const QString protein = target(QStringLiteral("PR"));
    // The label reads, for example, "80% 标准值" when engstand is 80. Each meal share is the sum of
    // two stored rates. The protein target is split by fr23 and fr3: a target of 24 with fr23 = 50
    // and fr3 = 20 gives 7.2 for ok1 and 4.8 for ok2. Energy in KJ is the ENGK target times 4.184,
    // and caro is 0. ord 7 places the row after the average.
    return QStringLiteral("select concat(m.engstand, '% 标准值'), m.m0rate + m.m1rate, m.n0rate + m.n1rate, "
                          "m.d0rate + m.d1rate, round(%1 * (m.fr23 - m.fr3) / 100, 2), round(%1 * m.fr3 / 100, 2), "
                          "%2, round(%2 * 4.184, 2), %1, %3, %4, %5, 0, %6, %7, %8, %9, ")
               .arg(protein, target(QStringLiteral("ENGK")), target(QStringLiteral("FA_W")),
                    target(QStringLiteral("CARB")), target(QStringLiteral("VA")), target(QStringLiteral("Vb1")),
                    target(QStringLiteral("VB2")), target(QStringLiteral("VC")), target(QStringLiteral("VE"))) +
           QStringLiteral("%1, %2, %3, %4, 7")
               .arg(target(QStringLiteral("CA")), target(QStringLiteral("Fe")), target(QStringLiteral("ZN")),
                    target(QStringLiteral("SE"))) +
           targetSource();
}

} // namespace

QString day_comparison_sql()
{
    // The ordering column keeps "设定" before "当前" and is not read by anyone.
    const QString sums =
        QStringLiteral("select '当前', round(sum(en), 2), round(sum(PR), 2), round(sum(fa), 2), round(sum(CARB), 2), "
                       "round(sum(va), 2), round(sum(th), 2), round(sum(ri), 2), round(sum(vc), 2), "
                       "round(sum(ve), 2), round(sum(ca), 2), round(sum(fe), 2), round(sum(zn), 2), "
                       "round(sum(se), 2), round(sum(caro), 2), %1, %2, %3, %4, %5, 2 "
                       "from food_cookbook_view where sid=:A  and weekday=:B")
            .arg(share(QStringLiteral("w1+w2"), QStringLiteral("en")),
                 share(QStringLiteral("w3+w4"), QStringLiteral("en")),
                 share(QStringLiteral("w5+w6"), QStringLiteral("en")),
                 share(QStringLiteral("ok1"), QStringLiteral("PR")),
                 share(QStringLiteral("ok2"), QStringLiteral("PR")));

    // union, unlike union all, merges identical rows; the outer select orders by ord and drops it.
    return QStringLiteral("select %1 from (%2 union %3) t order by ord")
        .arg(kDayColumns.join(QStringLiteral(", ")), day_targets_sql(), sums);
}

QString week_analysis_sql()
{
    const QString shares = QStringLiteral("%1 as Z1, %2 as z2, %3 as Z3")
                               .arg(share(QStringLiteral("w1+w2"), QStringLiteral("en")),
                                    share(QStringLiteral("w3+w4"), QStringLiteral("en")),
                                    share(QStringLiteral("w5+w6"), QStringLiteral("en")));
    // The view's column behind each sum of the grid.
    static const QStringList viewSums{QStringLiteral("ok1"),   QStringLiteral("ok2"), QStringLiteral("en"),
                                      QStringLiteral("en_kj"), QStringLiteral("PR"),  QStringLiteral("fa"),
                                      QStringLiteral("CARB"),  QStringLiteral("va"),  QStringLiteral("caro"),
                                      QStringLiteral("th"),    QStringLiteral("ri"),  QStringLiteral("vc"),
                                      QStringLiteral("ve"),    QStringLiteral("ca"),  QStringLiteral("fe"),
                                      QStringLiteral("zn"),    QStringLiteral("se")};
    QStringList daySums, weekAverages;
    // viewSums[i] is summed under the grid's name kWeekSums[i], so en_kj is read as kj and fa as
    // fat.
    for (int i = 0; i < viewSums.size(); ++i) {
        daySums << QStringLiteral("round(sum(%1), 2) as %2").arg(viewSums[i], kWeekSums[i]);
        // The average always divides by 5, whatever number of weekdays have rows. A total of 4000
        // over four days, for example, averages 800.
        weekAverages << QStringLiteral("round(sum(%1) / 5, 2)").arg(viewSums[i]);
    }

    // mday is the weekday as text, and ord is the weekday itself, so days 1 to 5 come before the
    // average (6) and the standard (7).
    const QString days = QStringLiteral("select cast(weekday as char) as mday, %1, %2, weekday as ord "
                                        "from food_cookbook_view where sid=:A group by weekday")
                             .arg(shares, daySums.join(QStringLiteral(", ")));
    // The average row covers every weekday of the menu at once, with the shares taken over the
    // whole week.
    const QString average = QStringLiteral("select '平均', %1, %2, 6 from food_cookbook_view where sid=:B")
                                .arg(shares, weekAverages.join(QStringLiteral(", ")));

    // The evaluation reads these columns by position: label, three shares, then the sums.
    return QStringLiteral("select %1 from (%2 union all %3 union all %4) t order by ord")
        .arg(kWeekColumns.join(QStringLiteral(", ")), days, average, week_standard_sql());
}

namespace {

ResultTable run(const QSqlDatabase& db, const QString& sql, const QVariantMap& values)
{
    // Column names come from the result record, so they read as the outer select names them.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    exec_sql(q, sql, values);
    ResultTable t;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        t.columns << rec.fieldName(i);
    while (q.next()) {
        QVector<QVariant> row(rec.count());
        for (int i = 0; i < rec.count(); ++i)
            row[i] = q.value(i);
        t.rows << row;
    }
    return t;
}

/**
 * The rows of a target statement (label, values, ordering column) as they read inside the
 * union with the sums: the label as text, every value a decimal (a double, as the driver gives
 * decimals), the ordering column left out.
 */
QVector<QVector<QVariant>> target_rows(const QSqlDatabase& db, const QString& sql, qint64 sid, const QString& dris,
                                       int columns)
{
    // Only :C and :D are bound, the only parameters the target statements use.
    const ResultTable t = run(db, sql, {{QStringLiteral(":C"), sid}, {QStringLiteral(":D"), dris}});
    QVector<QVector<QVariant>> rows;
    for (const QVector<QVariant>& r : t.rows) {
        // The label becomes text and each value a double, with NULL kept as a null double, so a
        // row compares equal to the same row from another DRIs row. The loop stops before the last
        // column, which drops ord.
        QVector<QVariant> row{r.value(0).toString()};
        for (int c = 1; c < columns; ++c)
            row << (r.value(c).isNull() ? QVariant(QMetaType(QMetaType::Double)) : QVariant(r.value(c).toDouble()));
        rows << row;
    }
    return rows;
}

} // namespace

ResultTable day_comparison_reference(const QSqlDatabase& db, qint64 sid, int weekday, const QString& dris)
{
    // The day statement uses the menu both for its sums (:A) and for its targets (:C).
    return run(db, day_comparison_sql(),
               {{QStringLiteral(":A"), sid},
                {QStringLiteral(":B"), weekday},
                {QStringLiteral(":C"), sid},
                {QStringLiteral(":D"), dris}});
}

ResultTable week_analysis_reference(const QSqlDatabase& db, qint64 sid, const QString& dris)
{
    return run(db, week_analysis_sql(),
               {{QStringLiteral(":A"), sid},
                {QStringLiteral(":B"), sid},
                {QStringLiteral(":C"), sid},
                {QStringLiteral(":D"), dris}});
}

ResultTable day_comparison(const QSqlDatabase& db, qint64 sid, int weekday, const QString& dris)
{
    // Without precomputed sums the whole reference statement runs instead.
    const std::optional<QVector<QVariant>> sums = day_sums_row(db, sid, weekday);
    if (!sums)
        return day_comparison_reference(db, sid, weekday, dris);
    ResultTable t;
    // The columns are named by kDayColumns, as the reference statement's outer select names them.
    t.columns = kDayColumns;
    // A union: equal target rows (two DRIs rows of one name and the same values) are one.
    for (const QVector<QVariant>& row : target_rows(db, day_targets_sql(), sid, dris, int(kDayColumns.size())))
        if (!t.rows.contains(row))
            t.rows << row;
    // The day's sums go after the targets, the order ord 1 and ord 2 give in the reference.
    t.rows << *sums;
    return t;
}

ResultTable week_analysis(const QSqlDatabase& db, qint64 sid, const QString& dris)
{
    const std::optional<QVector<QVector<QVariant>>> sums = week_sums_rows(db, sid);
    if (!sums)
        return week_analysis_reference(db, sid, dris);
    ResultTable t;
    t.columns = kWeekColumns;
    t.rows = *sums;
    // The standard row goes last, where ord 7 puts it in the reference. Nothing is merged here, as
    // with union all.
    t.rows << target_rows(db, week_standard_sql(), sid, dris, int(kWeekColumns.size()));
    return t;
}

DayFigures day_figures(const ResultTable& comparison)
{
    DayFigures f;
    f.below.fill(false, day_comparison_columns().size());
    // Only exactly two rows (target and day) give figures. Any other count, such as two differing
    // DRIs rows of one name, leaves complete false and every below flag false.
    if (comparison.rows.size() != 2)
        return f;
    f.complete = true;
    // A share the day has no figure for (no energy, no protein) shows as "--", not as a bare sign.
    const auto percent = [&](const QString& column) {
        // Row 1 is the day's sums; row 0 is the target.
        const QString t = comparison.text(1, column);
        return t.isEmpty() ? QStringLiteral("--") : t + QLatin1Char('%');
    };
    // For example, z1 = 27, z2 = 35 and no z3 give "27%  35% --".
    f.mealShares =
        QStringLiteral("%1  %2 %3")
            .arg(percent(QStringLiteral("z1")), percent(QStringLiteral("z2")), percent(QStringLiteral("z3")));
    const bool noProtein =
        comparison.text(1, QStringLiteral("ok1")).isEmpty() && comparison.text(1, QStringLiteral("ok2")).isEmpty();
    // The good protein share is the sum of the soy and meat shares. For example, 20 and 15 give
    // "35%".
    const double good = comparison.number(1, QStringLiteral("ok1")) + comparison.number(1, QStringLiteral("ok2"));
    f.goodProtein = noProtein ? QStringLiteral("--") : QString::number(good) + QLatin1Char('%');
    f.animalProtein = percent(QStringLiteral("ok2"));
    for (int i = 0; i < day_comparison_columns().size(); ++i) {
        const QString& c = day_comparison_columns()[i].column;
        // A value under its target is marked. When both are NULL, both read 0 and the value is not
        // marked.
        f.below[i] = comparison.number(1, c) < comparison.number(0, c);
    }
    return f;
}

ValueScale round_value_scale(double top, int maxSteps)
{
    // A top that is not positive, such as NaN, or a maxSteps below 1 gives the scale {1, 1}.
    if (!(top > 0) || maxSteps < 1)
        return {1, 1};
    // The power of ten at or below the smallest step that fits. For example, top 87 with maxSteps
    // 5 gives 17.4, so the power is 10.
    const double power = std::pow(10.0, std::floor(std::log10(top / maxSteps)));
    for (const double mantissa : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        const double step = mantissa * power;
        // The small tolerance keeps an exact fit such as 100 / 10 from rounding up to 11 steps.
        // Continuing the example: step 10 needs 9 steps, too many; step 20 needs 5, so the scale
        // is {100, 20}.
        const double steps = std::ceil(top / step - 1e-9);
        if (steps <= maxSteps)
            return {steps * step, step};
    }
    // If no mantissa fits, steps of ten times the power are used, with the top rounded up to a
    // whole number of them.
    return {std::ceil(top / (10 * power)) * 10 * power, 10 * power};
}
