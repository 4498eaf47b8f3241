/*
 * Turns the week analysis table into a list of written findings, read by row and column position
 * only. The second-to-last row is taken as the week's average and the last row as the standard.
 * Fewer than seven rows first adds a two-line warning. Then, for each served meal, the energy
 * share is checked against a band of ±5 around its standard. Then each nutrient is checked against
 * its standard, with a heading line placed before some checks.
 */
#include "menu/menu_evaluation.h"

#include <cmath>

namespace {

/// Column value of a row by position, as a decimal with four places; empty, NULL and a row
/// that does not exist count as 0.
double valueAt(const ResultTable& t, int row, int column)
{
    // Guards against the average and standard indices going negative when the table has fewer than
    // two rows, so those checks read 0 instead of failing.
    if (row < 0 || row >= t.rows.size() || column >= t.rows[row].size())
        return 0;
    const QVariant& v = t.rows[row][column];
    if (v.isNull())
        return 0;
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    // Rounds to four places, e.g. 12.345678 becomes 123456.78, rounds to 123457 and comes back as
    // 12.3457; text that does not parse counts as 0.
    return ok ? std::round(d * 10000) / 10000 : 0;
}

QString fixed(double v)
{
    return QString::number(v, 'f', 2);
}

struct TargetCheck
{
    int column;
    const char* met;
    const char* notMet; ///< followed by "  average < target"
    const char* headingBefore = nullptr;
};

} // namespace

QStringList evaluate_menu(const ResultTable& analysis, const ServedMeals& meals)
{
    QStringList lines;
    const int n = int(analysis.rows.size());
    // The warning comes first but does not stop the checks; they still run on whatever rows are
    // there.
    if (n < 7) {
        lines << QStringLiteral(" 遗漏了设计某天的食谱  ")
              << QStringLiteral("******请仔细检查下并完成该周的完整食谱.******");
    }
    const int avg = n - 2;
    const int std = n - 1;

    struct Share
    {
        bool served;
        int column;
        const char* within;
        const char* outside;
    };
    const Share shares[] = {
        {meals.breakfast, 1, "早饭能量比符合合理范围", "早饭能量比 %1 超出合理范围  %2 ~ %3"},
        {meals.lunch, 2, "午饭能量比符合合理范围", "午饭能量比 %1 超出合理范围  %2 ~ %3"},
        {meals.dinner, 3, "晚饭能量比符合合理范围", "晚饭能量比 %1 超出合理范围  %2 ~ %3"},
    };
    for (const Share& s : shares) {
        if (!s.served)
            continue;
        const double a = valueAt(analysis, avg, s.column);
        const double t = valueAt(analysis, std, s.column);
        // A standard of 0 or less always gives the "outside" line. E.g. standard 30 and average
        // 33.5 falls inside 25 to 35.
        if (t > 0 && a >= t - 5 && a <= t + 5)
            lines << QString::fromUtf8(s.within);
        else
            lines << QString::fromUtf8(s.outside).arg(fixed(a), fixed(t - 5), fixed(t + 5));
    }

    static const TargetCheck checks[] = {
        {6, "能量达标", "能量不达标（KCAL)"},
        {8, "蛋白质达标", "蛋白质不达标(g)"},
        {4, "豆类蛋白质比例达标", "豆类蛋白质比例不达标(g)"},
        {5, "动物类蛋白质比例达标", "动物类蛋白质比例不达标(g)"},
        {9, "脂肪达标", "脂肪含量不达标(g)"},
        {10, "碳水化合物达标", "碳水化合物含量不达标(g)"},
        {11, "维生素A达标", "维生素A含量不达标(μg)", "维生素部分："},
        {13, "维生素B1达标", "维生素B1含量不达标(mg)", "DRIS 对胡罗素未作要求"},
        {14, "维生素B2达标", "维生素B2含量不达标(mg)"},
        {15, "维生素C达标", "维生素C含量不达标(mg)"},
        {16, "维生素E达标", "维生素E含量不达标(mg)"},
        {17, "钙含量达标", "钙含量不达标(mg)", "微量元素部分："},
        {18, "铁含量达标", "铁含量不达标(mg)"},
        {19, "锌含量达标", "锌含量不达标(mg)"},
        {20, "硒含量达标", "硒含量不达标(μg)"},
    };
    for (const TargetCheck& c : checks) {
        if (c.headingBefore)
            lines << QString::fromUtf8(c.headingBefore);
        const double a = valueAt(analysis, avg, c.column);
        const double t = valueAt(analysis, std, c.column);
        // A nutrient is met at or above its standard, so a missing value on both rows (0 ≥ 0)
        // counts as met.
        if (a >= t)
            lines << QString::fromUtf8(c.met);
        else
            lines << QStringLiteral("%1  %2 < %3").arg(QString::fromUtf8(c.notMet), fixed(a), fixed(t));
    }
    return lines;
}
