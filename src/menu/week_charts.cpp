/*
 * Builds the two Qt charts of the week designer's analysis page from the day comparison and the
 * week analysis tables. nutrient_share_chart divides each nutrient's current value by its target:
 * row 1 by row 0 of a two-row comparison, and the analysis row before last by the standard row at
 * the end. A missing or non-positive target gives a share of 0. meal_share_chart sets the week's
 * energy share of each meal beside its target minus and plus 5. Both hand their bar sets to
 * barChart, which adds the series, a category axis and a value axis from 0 up past the largest
 * value drawn.
 */
#include "menu/week_charts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

/// The analysis has its standard row last when the menu's basis was found.
bool hasStandardRow(const ResultTable& analysis)
{
    const int rows = int(analysis.rows.size());
    // Two rows are required because callers read the average at rows - 2, the row just before the
    // standard row.
    return rows >= 2 && analysis.text(rows - 1, QStringLiteral("mday")).contains(QStringLiteral("标准值"));
}

QValueAxis* valueAxis(double top)
{
    // Few steps, so that every label has the room of its line even in a small chart.
    const ValueScale scale = round_value_scale(top, 5);
    auto* axis = new QValueAxis;
    axis->setRange(0, scale.max);
    axis->setTickType(QValueAxis::TicksDynamic);
    // With dynamic ticks anchored at 0, the ticks fall on whole multiples of the step counted from
    // the axis origin.
    axis->setTickAnchor(0);
    axis->setTickInterval(scale.step);
    // A whole step such as 20 gets integer labels; a step such as 2.5 gets one decimal.
    axis->setLabelFormat(scale.step == std::floor(scale.step) ? QStringLiteral("%d") : QStringLiteral("%.1f"));
    axis->setTruncateLabels(false);
    return axis;
}

/** A bar chart with its axes, as both charts of the page draw theirs. */
struct BarChart
{
    QChart* chart = nullptr;
    QValueAxis* values = nullptr;
};

BarChart barChart(const QString& title, const QList<QBarSet*>& sets, const QStringList& categories, double top)
{
    // The value axis is kept in the result so the nutrient chart can attach its 100 % line to the
    // same scale as the bars.
    BarChart made{new QChart, valueAxis(top)};
    made.chart->setTitle(title);
    auto* bars = new QBarSeries;
    for (QBarSet* set : sets)
        bars->append(set);
    made.chart->addSeries(bars);
    auto* axis = new QBarCategoryAxis;
    axis->append(categories);
    // Short names, drawn whole: a cut "能…" tells nothing.
    axis->setTruncateLabels(false);
    made.chart->addAxis(axis, Qt::AlignBottom);
    made.chart->addAxis(made.values, Qt::AlignLeft);
    bars->attachAxis(axis);
    bars->attachAxis(made.values);
    made.chart->legend()->setAlignment(Qt::AlignBottom);
    made.chart->setMargins(QMargins(4, 4, 4, 4));
    return made;
}

/** One nutrient of the share chart: its label and its columns in the day comparison and the week analysis. */
struct ChartNutrient
{
    const char* label;
    const char* dayColumn;
    const char* weekColumn;
};
constexpr ChartNutrient kNutrients[] = {
    {"能量", "eng", "en"}, {"蛋白质", "pr", "PR"}, {"脂肪", "fat", "fat"}, {"碳水", "carb", "carb"}, {"VA", "va", "va"},
    {"VB1", "vb1", "th"},  {"VB2", "vb2", "ri"},   {"VC", "vc", "vc"},     {"VE", "ve", "ve"},       {"钙", "ca", "ca"},
    {"铁", "fe", "fe"},    {"锌", "zn", "zn"},     {"硒", "se", "se"},
};

} // namespace

QChart* nutrient_share_chart(const ResultTable& comparison, const ResultTable& analysis, const QString& dayName)
{
    auto* day = new QBarSet(dayName);
    auto* week = new QBarSet(QStringLiteral("周平均"));
    QStringList names;
    for (const ChartNutrient& n : kNutrients)
        names << QString::fromUtf8(n.label);
    const int rows = int(analysis.rows.size());
    const bool hasWeek = hasStandardRow(analysis);
    double top = 120;
    for (const ChartNutrient& n : kNutrients) {
        const QString dayColumn = QString::fromLatin1(n.dayColumn);
        const QString weekColumn = QString::fromLatin1(n.weekColumn);
        // With any row count other than 2 the target is 0, so every day share stays 0.
        const double target = comparison.rows.size() == 2 ? comparison.number(0, dayColumn) : 0;
        const double dayShare = target > 0 ? 100 * comparison.number(1, dayColumn) / target : 0;
        // The standard row is last and the week average is just before it; for example, energy
        // 1800 against a standard of 2000 gives a share of 90.
        const double weekTarget = hasWeek ? analysis.number(rows - 1, weekColumn) : 0;
        const double weekShare = weekTarget > 0 ? 100 * analysis.number(rows - 2, weekColumn) / weekTarget : 0;
        *day << dayShare;
        *week << weekShare;
        // Starting at 120 keeps the 100 % line below the top of the axis; a share of 150 lifts the
        // top to 150 before it is rounded.
        top = std::max({top, dayShare, weekShare});
    }
    const BarChart made = barChart(QStringLiteral("营养素达标率 (%)"), {day, week}, names, top);
    // The 100 % line spans the categories on a hidden value axis of its own.
    auto* full = new QLineSeries;
    full->setName(QStringLiteral("100%"));
    // The bars of category i sit around x = i, so −0.5 to n − 0.5 (−0.5 to 12.5 for the 13
    // nutrients) runs from the left edge of the first band to the right edge of the last.
    full->append(-0.5, 100);
    full->append(names.size() - 0.5, 100);
    full->setPen(QPen(Qt::red, 2, Qt::DashLine));
    made.chart->addSeries(full);
    auto* lineX = new QValueAxis;
    // This range matches the line's x values so that it spans the whole plot; the axis is hidden
    // because the category axis already labels the bands.
    lineX->setRange(-0.5, names.size() - 0.5);
    lineX->setVisible(false);
    made.chart->addAxis(lineX, Qt::AlignTop);
    full->attachAxis(lineX);
    full->attachAxis(made.values);
    return made.chart;
}

QChart* meal_share_chart(const ResultTable& analysis)
{
    auto* actual = new QBarSet(QStringLiteral("周实际"));
    auto* low = new QBarSet(QStringLiteral("目标下限"));
    auto* high = new QBarSet(QStringLiteral("目标上限"));
    const int rows = int(analysis.rows.size());
    const bool hasWeek = hasStandardRow(analysis);
    double top = 100;
    for (const QString& c : {QStringLiteral("Z1"), QStringLiteral("z2"), QStringLiteral("Z3")}) {
        // A target of 30 gives bars of 25 and 35; the lower bar is clamped at 0 for targets under
        // 5.
        const double target = hasWeek ? analysis.number(rows - 1, c) : 0;
        const double share = rows >= 2 ? analysis.number(rows - 2, c) : 0;
        *actual << share;
        *low << std::max(0.0, target - 5);
        *high << target + 5;
        top = std::max({top, share, target + 5});
    }
    return barChart(QStringLiteral("三餐能量比 (%)"), {actual, low, high},
                    {QStringLiteral("早"), QStringLiteral("午"), QStringLiteral("晚")}, top)
        .chart;
}
