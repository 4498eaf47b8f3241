#include "menu/menu_analysis.h"
#include "menu/menu_evaluation.h"
#include "menu/week_choice.h"

#include <gtest/gtest.h>

namespace {

QDate d(const char* iso)
{
    return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

int choiceOf(const char* text)
{
    return int(week_choice_texts().indexOf(QString::fromUtf8(text)));
}

TEST(WeekChoice, DateRulesOfEveryKindOfChoice)
{
    struct Case
    {
        const char* today;
        const char* choice;
        const char* start;
        const char* end;
    };
    const Case cases[] = {
        // Weeks begin on Sunday for the first three choices.
        {"2017-07-05", "本周", "2017-07-03", "2017-07-07"},
        {"2017-07-09", "本周", "2017-07-10", "2017-07-14"},
        {"2017-07-08", "本周", "2017-07-03", "2017-07-07"},
        {"2017-07-05", "下周", "2017-07-10", "2017-07-14"},
        {"2017-07-09", "下下周", "2017-07-24", "2017-07-28"},
        // July 2017 begins on a Saturday: the first Monday on or after it.
        {"2017-07-20", "本月第一周", "2017-07-03", "2017-07-07"},
        {"2017-07-20", "本月第五周", "2017-07-31", "2017-08-04"},
        // 1 August 2017 is a Tuesday: the week that holds it.
        {"2017-07-20", "下月第一周", "2017-07-31", "2017-08-04"},
        {"2017-07-20", "下月第二周", "2017-08-07", "2017-08-11"},
        // 1 July 2017 is a Saturday: the Monday after it.
        {"2017-06-15", "下月第一周", "2017-07-03", "2017-07-07"},
        {"2017-06-15", "下月第四周", "2017-07-24", "2017-07-28"},
        // 1 October 2017 is a Sunday; December 2017 ends a year.
        {"2017-09-10", "下月第一周", "2017-10-02", "2017-10-06"},
        {"2017-12-28", "下月第一周", "2018-01-01", "2018-01-05"},
    };
    const PlanWeek unchanged{d("2000-01-03"), d("2000-01-07")};
    for (const Case& c : cases) {
        const int choice = choiceOf(c.choice);
        ASSERT_GE(choice, 0) << c.choice;
        const PlanWeek w = week_for_choice(choice, d(c.today), unchanged);
        EXPECT_EQ(w.start, d(c.start)) << c.today << " " << c.choice;
        EXPECT_EQ(w.end, d(c.end)) << c.today << " " << c.choice;
    }
    EXPECT_EQ(week_for_choice(kCustomWeekChoice, d("2017-07-05"), unchanged), unchanged);
    EXPECT_EQ(week_choice_texts().at(kCustomWeekChoice), QStringLiteral("自定义"));
    EXPECT_EQ(week_choice_texts().size(), 13);
}

TEST(WeekChoice, AMonthWeekMustHoldADayOfItsMonth)
{
    struct Case
    {
        const char* today;
        const char* choice;
        bool fits;
    };
    const Case cases[] = {
        // December 2017: the first Monday is the 4th, so the fifth week is 2018-01-01 to 05.
        {"2017-12-05", "本月第五周", false},
        {"2017-12-05", "本月第四周", true},
        // July 2017: the fifth week, 2017-07-31 to 08-04, begins in July.
        {"2017-07-20", "本月第五周", true},
        // Next month's weeks always hold one of its days (the first may begin before it).
        {"2017-07-20", "下月第一周", true},
        {"2017-12-28", "下月第四周", true},
        {"2017-12-05", "本周", true},
        {"2017-12-05", "自定义", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(week_choice_fits_month(choiceOf(c.choice), d(c.today)), c.fits) << c.today << " " << c.choice;
    EXPECT_TRUE(week_outside_month_message(choiceOf("本月第五周")).contains(QStringLiteral("本月第五周")));
}

TEST(ChartScale, ValueAxesStepRoundlyFromZero)
{
    struct Case
    {
        double top, max, step;
    };
    const Case cases[] = {{120, 120, 20}, {100, 100, 20}, {37, 40, 5}, {1234, 1400, 200}, {7.3, 8, 1}, {0, 1, 1}};
    for (const Case& c : cases) {
        const ValueScale s = round_value_scale(c.top);
        EXPECT_DOUBLE_EQ(s.max, c.max) << c.top;
        EXPECT_DOUBLE_EQ(s.step, c.step) << c.top;
    }
}

TEST(WeekChoice, CustomStartMovesToItsMonday)
{
    EXPECT_EQ(custom_week(d("2017-07-13")), (PlanWeek{d("2017-07-10"), d("2017-07-14")}));
    EXPECT_EQ(custom_week(d("2017-07-16")), (PlanWeek{d("2017-07-17"), d("2017-07-21")})) << "a Sunday";
}

TEST(WeekChoice, PrintParameterText)
{
    EXPECT_EQ(menu_print_parameters(12, d("2017-07-03"), QStringLiteral("yyyy-M-d")),
              QStringLiteral("food_paper_id=12~~sdate=2017-7-3~~"));
}

/// A week analysis of seven rows (five days, average, standard) whose average and standard
/// rows are given; the day rows are copies of the average.
ResultTable weekOf(const QVector<double>& average, const QVector<double>& standard, int days = 5)
{
    ResultTable t;
    for (int i = 0; i <= 20; ++i)
        t.columns << QStringLiteral("c%1").arg(i);
    auto row = [](const QString& label, const QVector<double>& values) {
        QVector<QVariant> r{label};
        for (double v : values)
            r << QVariant(QString::number(v, 'f', 2));
        return r;
    };
    for (int i = 1; i <= days; ++i)
        t.rows << row(QString::number(i), average);
    t.rows << row(QStringLiteral("平均"), average) << row(QStringLiteral("100% 标准值"), standard);
    return t;
}

// Shares 30/40/30 within range; every nutrient exactly at its target.
const QVector<double> kTarget{30, 40, 30, 8, 12, 1200, 5020.8, 40, 40, 150, 300, 0, 0.6, 0.6, 40, 6, 600, 9, 4, 25};

TEST(Evaluation, FullWeekMeetingEveryTargetInOrder)
{
    const QStringList lines = evaluate_menu(weekOf(kTarget, kTarget), {});
    const QStringList expected{"早饭能量比符合合理范围",
                               "午饭能量比符合合理范围",
                               "晚饭能量比符合合理范围",
                               "能量达标",
                               "蛋白质达标",
                               "豆类蛋白质比例达标",
                               "动物类蛋白质比例达标",
                               "脂肪达标",
                               "碳水化合物达标",
                               "维生素部分：",
                               "维生素A达标",
                               "DRIS 对胡罗素未作要求",
                               "维生素B1达标",
                               "维生素B2达标",
                               "维生素C达标",
                               "维生素E达标",
                               "微量元素部分：",
                               "钙含量达标",
                               "铁含量达标",
                               "锌含量达标",
                               "硒含量达标"};
    EXPECT_EQ(lines, expected);
}

TEST(Evaluation, EveryNotMetLineWithItsFigures)
{
    QVector<double> low = kTarget;
    for (int i = 3; i < low.size(); ++i)
        low[i] = kTarget[i] / 2;
    low[0] = 36; // breakfast share above its range
    low[1] = 34; // lunch share below its range (35..45)
    low[2] = 25; // dinner share at the lower bound
    const QStringList lines = evaluate_menu(weekOf(low, kTarget), {});
    const QStringList expected{"早饭能量比 36.00 超出合理范围  25.00 ~ 35.00",
                               "午饭能量比 34.00 超出合理范围  35.00 ~ 45.00",
                               "晚饭能量比符合合理范围",
                               "能量不达标（KCAL)  600.00 < 1200.00",
                               "蛋白质不达标(g)  20.00 < 40.00",
                               "豆类蛋白质比例不达标(g)  4.00 < 8.00",
                               "动物类蛋白质比例不达标(g)  6.00 < 12.00",
                               "脂肪含量不达标(g)  20.00 < 40.00",
                               "碳水化合物含量不达标(g)  75.00 < 150.00",
                               "维生素部分：",
                               "维生素A含量不达标(μg)  150.00 < 300.00",
                               "DRIS 对胡罗素未作要求",
                               "维生素B1含量不达标(mg)  0.30 < 0.60",
                               "维生素B2含量不达标(mg)  0.30 < 0.60",
                               "维生素C含量不达标(mg)  20.00 < 40.00",
                               "维生素E含量不达标(mg)  3.00 < 6.00",
                               "微量元素部分：",
                               "钙含量不达标(mg)  300.00 < 600.00",
                               "铁含量不达标(mg)  4.50 < 9.00",
                               "锌含量不达标(mg)  2.00 < 4.00",
                               "硒含量不达标(μg)  12.50 < 25.00"};
    EXPECT_EQ(lines, expected);
}

TEST(Evaluation, MissingDaysUnservedMealsAndZeroTargets)
{
    // Three designed days: five rows, the two missing-day lines first.
    QStringList lines = evaluate_menu(weekOf(kTarget, kTarget, 3), {});
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral(" 遗漏了设计某天的食谱  "));
    EXPECT_EQ(lines[1], QStringLiteral("******请仔细检查下并完成该周的完整食谱.******"));
    EXPECT_EQ(lines[2], QStringLiteral("早饭能量比符合合理范围"));

    // Neither breakfast nor its snack served: no breakfast line at all.
    lines = evaluate_menu(weekOf(kTarget, kTarget), {false, true, true});
    EXPECT_EQ(lines.first(), QStringLiteral("午饭能量比符合合理范围"));

    // A served meal with a target of 0 is always out of range, -5 to 5.
    QVector<double> noBreakfast = kTarget;
    noBreakfast[0] = 0;
    lines = evaluate_menu(weekOf(noBreakfast, noBreakfast), {});
    EXPECT_EQ(lines.first(), QStringLiteral("早饭能量比 0.00 超出合理范围  -5.00 ~ 5.00"));

    // Energy 1250 and 1150 against 1200.
    QVector<double> more = kTarget, less = kTarget;
    more[5] = 1250;
    less[5] = 1150;
    EXPECT_TRUE(evaluate_menu(weekOf(more, kTarget), {}).contains(QStringLiteral("能量达标")));
    EXPECT_TRUE(
        evaluate_menu(weekOf(less, kTarget), {}).contains(QStringLiteral("能量不达标（KCAL)  1150.00 < 1200.00")));

    // Breakfast 32 against 30 is within range.
    QVector<double> share32 = kTarget;
    share32[0] = 32;
    EXPECT_EQ(evaluate_menu(weekOf(share32, kTarget), {}).first(), QStringLiteral("早饭能量比符合合理范围"));
}

TEST(Evaluation, TooFewRowsNeverReadOutsideTheTable)
{
    // No dishes and no DRIs row: only the average row, empty values. Nothing is read past it.
    ResultTable t;
    t.columns << QStringLiteral("mday");
    t.rows << QVector<QVariant>{QStringLiteral("平均")};
    const QStringList lines = evaluate_menu(t, {});
    EXPECT_EQ(lines[0], QStringLiteral(" 遗漏了设计某天的食谱  "));
    EXPECT_TRUE(lines.contains(QStringLiteral("能量达标"))) << "0 against a missing target of 0";
    EXPECT_TRUE(evaluate_menu(ResultTable{}, {}).contains(QStringLiteral("微量元素部分：")));
}

} // namespace
