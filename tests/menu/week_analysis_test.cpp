#include "food/food_changes.h"
#include "menu/menu_analysis.h"
#include "menu/menu_creation.h"
#include "menu/menu_evaluation.h"
#include "menu/menu_report.h"
#include "menu/slot_snapshot.h"
#include "menu/view_sums.h"
#include "platform/report.h"
#include "testenv.h"

#include "platform/sql_error.h"

#include <QAbstractTextDocumentLayout>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <gtest/gtest.h>
#include <memory>

namespace {

/**
 * A small menu whose figures are worked out by hand: two test foods with round nutrient
 * values, a DRIs row and a menu with known planning settings.
 */
class WeekAnalysis : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testenv::resetLocalDb();
        db = testenv::localDb();
        // Food 1 (animal, whole edible): per 100 g 200 kcal, 20 g protein ...
        // Food 2 (bean, half edible): per 100 g 100 kcal, 10 g protein ...
        exec("insert into food_nutr (FOODID, FOODNAME, FOODISH, ENERGY, ENERGY_KJ, PROTEIN, FAT, CARBOHYDRA, VITA, "
             "CAROTENE, THIAMIN, RIBOFLAVIN, VITC, VITE, Ca, Fe, Zn, Se, xiancat) values "
             "('990001', '测试肉', 100, 200, 837, 20, 10, 5, 100, 0, 0.1, 0.2, 0, 1, 50, 2, 1, 10, 1), "
             "('990002', '测试豆', 50, 100, 418, 10, 2, 20, 0, 50, 0.2, 0.1, 10, 2, 100, 1, 0.5, 2, 2)");
        exec("insert into dris (called, AGE, sex, ENGK, PR, FA_W, VA, CARB, Vb1, VB2, VC, CA, ZN, Fe, SE, VE, sid) "
             "values ('测试标准', 4, '男', 1200, 40, 40, 300, 150, 0.6, 0.6, 40, 600, 4, 9, 25, 6, 9990001)");
        exec("insert into food_cookbook_main (sid, name, DRIS, sdate, engstand, fr23, fr3, m1rate, m0rate, n1rate, "
             "n0rate, d1rate, d0rate, m1, m0, n1, n0, d1, d0) values "
             "(901, '手算', '测试标准', '2017-07-03', 100, 50, 30, 25, 5, 30, 10, 25, 5, 1, 1, 1, 1, 1, 1)");
    }

    void exec(const char* sql)
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QString::fromUtf8(sql))) << sql << ": " << q.lastError().text().toStdString();
    }

    /// A dish on a weekday in a slot with one ingredient.
    void dish(int sid, int bh, const char* slot, int weekday, const char* food, double grams)
    {
        QSqlQuery q(db);
        q.prepare(
            QStringLiteral("insert into food_cookbook_a (sid, BH, CAT, CNAME, `WEEKDAY`) values (?, ?, ?, ?, ?)"));
        q.addBindValue(sid);
        q.addBindValue(bh);
        q.addBindValue(QString::fromUtf8(slot));
        q.addBindValue(QStringLiteral("菜%1").arg(bh));
        q.addBindValue(weekday);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        q.prepare(QStringLiteral("insert into food_cookbook_b (sid, BH, FBH, FFN, W) values (?, ?, ?, '', ?)"));
        q.addBindValue(sid);
        q.addBindValue(bh);
        q.addBindValue(QString::fromLatin1(food));
        q.addBindValue(grams);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }

    double scalar(const QString& sql)
    {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql) && q.next()) << q.lastError().text().toStdString();
        return q.value(0).toDouble();
    }

    QSqlDatabase db;
};

TEST_F(WeekAnalysis, DayComparisonOfAHandCheckedDay)
{
    // Monday: 150 g of food 1 at breakfast (factor 1.5), 200 g of food 2 at lunch (half
    // edible: factor 1.0).
    dish(901, 1, "早餐", 1, "990001", 150);
    dish(901, 2, "午餐", 1, "990002", 200);

    const ResultTable t = day_comparison(db, 901, 1, QStringLiteral("测试标准"));
    ASSERT_EQ(t.rows.size(), 2);
    EXPECT_EQ(t.text(0, "a1"), QStringLiteral("设定"));
    EXPECT_EQ(t.text(1, "a1"), QStringLiteral("当前"));
    struct Expect
    {
        const char* column;
        double target, day;
    };
    const Expect expected[] = {
        {"eng", 1200, 400}, {"pr", 40, 40},    {"fat", 40, 17}, {"carb", 150, 27.5}, {"va", 300, 150},
        {"vb1", 0.6, 0.35}, {"vb2", 0.6, 0.4}, {"vc", 40, 10},  {"ve", 6, 3.5},      {"ca", 600, 175},
        {"fe", 9, 4},       {"zn", 4, 2},      {"se", 25, 17},  {"hlb", 0, 50},      {"z1", 0, 75},
        {"z2", 0, 25},      {"z3", 0, 0},      {"ok1", 0, 25},  {"ok2", 0, 75},
    };
    for (const Expect& e : expected) {
        EXPECT_NEAR(t.number(0, e.column), e.target, 1e-9) << e.column;
        EXPECT_NEAR(t.number(1, e.column), e.day, 1e-9) << e.column;
    }

    const DayFigures f = day_figures(t);
    EXPECT_TRUE(f.complete);
    EXPECT_EQ(f.mealShares, QStringLiteral("75%  25% 0%"));
    EXPECT_EQ(f.goodProtein, QStringLiteral("100%"));
    EXPECT_EQ(f.animalProtein, QStringLiteral("75%"));
    // Energy below its target is red; protein exactly at it is not.
    EXPECT_TRUE(f.below[0]);
    EXPECT_FALSE(f.below[1]);
}

TEST_F(WeekAnalysis, DayComparisonEdgeCases)
{
    // A day without dishes: empty sums read as 0, every positive target red, "--" for every
    // share the day has no figure for.
    ResultTable t = day_comparison(db, 901, 2, QStringLiteral("测试标准"));
    ASSERT_EQ(t.rows.size(), 2);
    DayFigures f = day_figures(t);
    EXPECT_EQ(f.mealShares, QStringLiteral("--  -- --"));
    EXPECT_EQ(f.goodProtein, QStringLiteral("--"));
    EXPECT_EQ(f.animalProtein, QStringLiteral("--"));
    for (bool red : f.below)
        EXPECT_TRUE(red);

    // A DRIs name that matches no row: one row, labels left alone, nothing red.
    dish(901, 1, "早餐", 1, "990001", 150);
    t = day_comparison(db, 901, 1, QStringLiteral("没有这个标准"));
    EXPECT_EQ(t.rows.size(), 1);
    f = day_figures(t);
    EXPECT_FALSE(f.complete);
    for (bool red : f.below)
        EXPECT_FALSE(red);

    // Energy above the target leaves the title normal.
    dish(901, 2, "午餐", 1, "990001", 600);
    f = day_figures(day_comparison(db, 901, 1, QStringLiteral("测试标准")));
    EXPECT_FALSE(f.below[0]);
}

TEST_F(WeekAnalysis, WeekOfThreeDaysAverageDividesByFive)
{
    dish(901, 1, "早餐", 1, "990001", 150);
    dish(901, 2, "午餐", 1, "990002", 200);
    dish(901, 3, "晚餐", 2, "990001", 100);
    dish(901, 4, "午点", 4, "990002", 100);

    const ResultTable t = week_analysis(db, 901, QStringLiteral("测试标准"));
    ASSERT_EQ(t.rows.size(), 5);
    EXPECT_EQ(t.columns.size(), 21);
    QStringList labels;
    for (int r = 0; r < t.rows.size(); ++r)
        labels << t.rows[r][0].toString();
    EXPECT_EQ(labels, (QStringList{"1", "2", "4", "平均", "100% 标准值"}));

    // Day 1 as above; day 2: 200 kcal all at dinner; day 4: 50 kcal at the afternoon snack.
    EXPECT_NEAR(t.number(0, "en"), 400, 1e-9);
    EXPECT_NEAR(t.number(1, "Z3"), 100, 1e-9);
    EXPECT_NEAR(t.number(2, "z2"), 100, 1e-9);
    EXPECT_NEAR(t.number(0, "kj"), 837 * 1.5 + 418, 1e-9);
    // The week: 650 kcal / 5; shares over the whole week.
    EXPECT_NEAR(t.number(3, "en"), 130, 1e-9);
    EXPECT_NEAR(t.number(3, "PR"), (30 + 10 + 20 + 5) / 5.0, 1e-9);
    EXPECT_NEAR(t.number(3, "Z1"), 46, 1e-9); // round(300 / 650, 2) = 0.46
    // The standard row.
    const struct
    {
        const char* column;
        double value;
    } standard[] = {{"Z1", 30}, {"z2", 40},  {"Z3", 30},    {"ok1", 8},  {"ok2", 12}, {"en", 1200}, {"kj", 5020.8},
                    {"PR", 40}, {"fat", 40}, {"carb", 150}, {"va", 300}, {"caro", 0}, {"th", 0.6},  {"ri", 0.6},
                    {"vc", 40}, {"ve", 6},   {"ca", 600},   {"fe", 9},   {"zn", 4},   {"se", 25}};
    for (const auto& s : standard)
        EXPECT_NEAR(t.number(4, s.column), s.value, 1e-9) << s.column;

    // Positions the evaluation relies on: bean protein 4, animal 5, energy 6, selenium 20.
    EXPECT_EQ(t.columns[4].toLower(), "ok1");
    EXPECT_EQ(t.columns[6].toLower(), "en");
    EXPECT_EQ(t.columns[20].toLower(), "se");
}

TEST_F(WeekAnalysis, StandardRowFollowsEngstandAndMissingDris)
{
    exec("update food_cookbook_main set engstand = 80 where sid = 901");
    ResultTable t = week_analysis(db, 901, QStringLiteral("测试标准"));
    ASSERT_EQ(t.rows.size(), 2) << "no dishes: the average row and the standard row";
    EXPECT_EQ(t.text(1, "mday"), QStringLiteral("80% 标准值"));
    EXPECT_NEAR(t.number(1, "en"), 960, 1e-9);
    EXPECT_NEAR(t.number(1, "PR"), 32, 1e-9);
    EXPECT_NEAR(t.number(1, "ok2"), round(32 * 30) / 100.0, 1e-9);
    EXPECT_EQ(t.text(0, "en"), QString()) << "an empty week's sums are empty";

    t = week_analysis(db, 901, QStringLiteral("没有这个标准"));
    EXPECT_EQ(t.rows.size(), 1);
}

/// Every figure of both grids, cell by cell, against the statements the database computes.
void expectFiguresOfTheStatements(const QSqlDatabase& db, qint64 sid, const QString& dris)
{
    const auto same = [](const ResultTable& fast, const ResultTable& reference) {
        ASSERT_EQ(fast.rows.size(), reference.rows.size());
        ASSERT_EQ(fast.columns.size(), reference.columns.size());
        for (int c = 0; c < fast.columns.size(); ++c)
            EXPECT_EQ(fast.columns[c].toLower(), reference.columns[c].toLower());
        for (int r = 0; r < fast.rows.size(); ++r)
            for (int c = 0; c < fast.columns.size(); ++c) {
                const QVariant& a = fast.rows[r][c];
                const QVariant& b = reference.rows[r][c];
                EXPECT_EQ(a.isNull(), b.isNull()) << "row " << r << " " << fast.columns[c].toStdString();
                EXPECT_EQ(fast.text(r, fast.columns[c]), reference.text(r, reference.columns[c]))
                    << "row " << r << " " << fast.columns[c].toStdString();
            }
    };
    for (int weekday = 0; weekday <= 6; ++weekday) {
        SCOPED_TRACE(weekday);
        EXPECT_TRUE(day_sums_row(db, sid, weekday)) << "the sums are taken in memory, not by the statement";
        same(day_comparison(db, sid, weekday, dris), day_comparison_reference(db, sid, weekday, dris));
    }
    EXPECT_TRUE(week_sums_rows(db, sid)) << "the sums are taken in memory, not by the statement";
    same(week_analysis(db, sid, dris), week_analysis_reference(db, sid, dris));
}

TEST_F(WeekAnalysis, FiguresOfTheStatementsOnTheHandCheckedMenu)
{
    expectFiguresOfTheStatements(db, 901, QStringLiteral("测试标准"));
    dish(901, 1, "早餐", 1, "990001", 150);
    dish(901, 2, "午餐", 1, "990002", 200);
    dish(901, 3, "晚餐", 2, "990001", 100);
    dish(901, 4, "午点", 4, "990002", 100);
    expectFiguresOfTheStatements(db, 901, QStringLiteral("测试标准"));
    expectFiguresOfTheStatements(db, 901, QStringLiteral("没有这个标准"));
    exec("update food_cookbook_main set engstand = 80 where sid = 901");
    expectFiguresOfTheStatements(db, 901, QStringLiteral("测试标准"));
}

TEST_F(WeekAnalysis, FiguresOfTheStatementsOnAFullWeek)
{
    // 60 foods with values of every scale and sign that rounding can meet: halves at the second
    // place (12.345), long fractions, no edible share (0 or NULL counts as 100), NULL values,
    // every food class; a code no food has.
    exec("insert into food_nutr (FOODID, FOODNAME, FOODISH, ENERGY, ENERGY_KJ, PROTEIN, FAT, CARBOHYDRA, VITA, "
         "CAROTENE, THIAMIN, RIBOFLAVIN, VITC, VITE, Ca, Fe, Zn, Se, xiancat) "
         "select concat('98', lpad(seq, 4, '0')), concat('全周', seq), "
         "if(seq % 7 = 0, 0, if(seq % 11 = 0, null, (seq * 7919) % 1000000 / 10000)), "
         "(seq * 104729) % 90000 / 100, (seq * 1299709) % 4000000 / 1000, 12.3450 + seq % 5 / 10000, "
         "if(seq % 13 = 0, null, (seq * 15485863) % 500000 / 10000), (seq * 32452843) % 999999 / 10000, "
         "0.0005 * seq, seq % 3 * 33.3333, 0.0001 * (seq % 17), 1.0005, (seq * 49979687) % 100000 / 9999, "
         "seq % 9 * 0.1111, 1000.125, 0.333, 2.675, 0.0049 * seq, if(seq % 4 = 3, null, seq % 4) "
         "from seq_1_to_60");
    exec("insert into food_cookbook_main (sid, name, DRIS, sdate, engstand, fr23, fr3, m1rate, m0rate, n1rate, "
         "n0rate, d1rate, d0rate, m1, m0, n1, n0, d1, d0) values "
         "(902, '全周', '测试标准', '2017-07-10', 95, 50, 30, 25, 5, 30, 10, 25, 5, 1, 1, 1, 1, 1, 1)");
    // 5 days x 6 slots x 4 dishes x 8 ingredients, weights with four places; one slot text with a
    // trailing blank (the database compares without it) and one ingredient of an unknown code.
    exec("insert into food_cookbook_a (sid, BH, CAT, CNAME, `WEEKDAY`) "
         "select 902, seq, elt(1 + seq % 6, '早餐', '早点', '午餐 ', '午点', '晚餐', '晚点'), concat('菜', seq), "
         "1 + (seq div 24) from seq_0_to_119");
    exec("insert into food_cookbook_b (sid, BH, FBH, FFN, W) "
         "select 902, seq div 8, if(seq = 77, '979797', concat('98', lpad(1 + (seq * 37) % 60, 4, '0'))), '', "
         "if(seq % 50 = 49, null, (seq * 2654435761) % 2000000 / 10000) from seq_0_to_959");
    expectFiguresOfTheStatements(db, 902, QStringLiteral("测试标准"));
    // Shares of exact halves: 1 of 8 kcal at breakfast is 12.5 %, shown 13.
    exec("insert into food_nutr (FOODID, FOODNAME, FOODISH, ENERGY, PROTEIN) values "
         "('990003', '半', 100, 1, 1), ('990004', '七', 100, 7, 7)");
    dish(901, 1, "早餐", 3, "990003", 100);
    dish(901, 2, "午餐", 3, "990004", 100);
    EXPECT_EQ(day_comparison(db, 901, 3, QStringLiteral("测试标准")).text(1, "z1"), QStringLiteral("13"));
    expectFiguresOfTheStatements(db, 901, QStringLiteral("测试标准"));
    // Sums and averages that end in an exact half at the third place: 12.345 shows 12.35, the
    // week's 0.025 / 5 = 0.005 shows 0.01 (half away from zero, never to even or by a double).
    exec("insert into food_nutr (FOODID, FOODNAME, FOODISH, ENERGY, PROTEIN, FAT, CARBOHYDRA, VITA, Se) values "
         "('990005', '半数', 100, 12.345, 0.005, 0.025, 2.675, 1.005, 0.125)");
    exec("insert into food_cookbook_main (sid, name, DRIS, engstand) values (903, '半数', '测试标准', 100)");
    dish(903, 1, "晚餐", 4, "990005", 100);
    const ResultTable day = day_comparison(db, 903, 4, QStringLiteral("测试标准"));
    EXPECT_EQ(day.text(1, "eng"), QStringLiteral("12.35"));
    EXPECT_EQ(day.text(1, "fat"), QStringLiteral("0.03"));
    EXPECT_EQ(day.text(1, "carb"), QStringLiteral("2.68"));
    EXPECT_EQ(week_analysis(db, 903, QStringLiteral("测试标准")).text(1, "fat"), QStringLiteral("0.01"));
    expectFiguresOfTheStatements(db, 903, QStringLiteral("测试标准"));
}

TEST_F(WeekAnalysis, FoodValuesHeldInMemoryFollowEveryWriterOfTheFoodTable)
{
    // The sums take the foods' values from memory while the food table stands still: every
    // kind of write must be seen by the next analysis, the downloads' too (their rows pass the
    // triggers by, and they move the counter once).
    dish(901, 1, "早餐", 1, "990001", 150);
    dish(901, 2, "午餐", 1, "990002", 200);
    dish(901, 3, "晚餐", 2, "990009", 100); // no such food yet
    const QString dris = QStringLiteral("测试标准");
    expectFiguresOfTheStatements(db, 901, dris);
    ASSERT_TRUE(food_table_version(db)) << "the test database keeps the food table's change counter";
    const struct
    {
        const char* what;
        std::vector<const char*> sql;
        bool settle;
    } writers[] = {
        {"a value edited", {"update food_nutr set ENERGY = 321.5, PROTEIN = 7 where FOODID = '990001'"}, false},
        {"the edible share edited", {"update food_nutr set FOODISH = 80 where FOODID = '990002'"}, false},
        {"a food a row named arrives",
         {"insert into food_nutr (FOODID, FOODNAME, FOODISH, ENERGY, PROTEIN, xiancat) values "
          "('990009', '新到', 100, 55, 3, 2)"},
         false},
        {"a food deleted", {"delete from food_nutr where FOODID = '990002'"}, false},
        {"a download's replace",
         {"set @food_download = 1",
          "replace into food_nutr (FOODID, FOODNAME, FOODISH, ENERGY, PROTEIN, xiancat) values "
          "('990001', '测试肉', 100, 99, 9, 1), ('990002', '测试豆', 50, 100, 10, 2)"},
         true},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.what);
        const double before =
            day_comparison(db, 901, 1, dris).number(1, "eng") + day_comparison(db, 901, 2, dris).number(1, "eng");
        for (const char* sql : w.sql)
            exec(sql);
        if (w.settle) {
            note_food_table_written(db);
            exec("set @food_download = null");
        }
        const double after =
            day_comparison(db, 901, 1, dris).number(1, "eng") + day_comparison(db, 901, 2, dris).number(1, "eng");
        EXPECT_NE(before, after) << "the figures moved with the food table";
        expectFiguresOfTheStatements(db, 901, dris);
    }
}

TEST_F(WeekAnalysis, NewMenuTakesSchoolConfigurationAndDefaultName)
{
    const NewMenuInfo info{{QDate(2031, 3, 3), QDate(2031, 3, 7)},
                           QStringLiteral("测试标准"),
                           {},
                           QStringLiteral("管理员"),
                           QDateTime(QDate(2017, 7, 1), QTime(9, 30))};
    EXPECT_FALSE(plan_date_taken(db, info.week.start));
    const qint64 sid = write_new_menu(db, info, 0);
    EXPECT_GT(sid, 0);
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("select m.name, m.isused, m.isok, m.maker, m.enddate, m.foodkind = c.foodkind, "
                                      "m.engstand = c.engstand and m.m1 = c.m1 and m.n0rate = c.n0rate "
                                      "from food_cookbook_main m, school_config c where m.sid = %1")
                           .arg(sid)));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("计划食谱"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("否"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("否"));
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("管理员"));
    EXPECT_EQ(q.value(4).toDate(), QDate(2031, 3, 7));
    EXPECT_EQ(q.value(5).toInt(), 1);
    EXPECT_EQ(q.value(6).toInt(), 1);
    EXPECT_TRUE(plan_date_taken(db, QDate(2031, 3, 3)));

    // Without a configuration row the settings are 0 and the menu type empty.
    exec("delete from school_config");
    const qint64 bare = write_new_menu(db, info, 0);
    EXPECT_EQ(scalar(QStringLiteral("select engstand + m1 + n1 + d1 + length(foodkind) from food_cookbook_main "
                                    "where sid = %1")
                         .arg(bare)),
              0);
}

TEST_F(WeekAnalysis, CopyOfTwentyDishesIsCompleteOrLeavesNoTrace)
{
    const char* slotNames[] = {"早餐", "早点", "午餐", "午点"};
    for (int bh = 1; bh <= 20; ++bh) {
        dish(901, bh, slotNames[bh % 4], bh % 5 + 1, bh % 2 ? "990001" : "990002", 10 * bh);
        // A second ingredient for every dish.
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("insert into food_cookbook_b (sid, BH, FBH, FFN, W) values (901, %1, "
                                          "'990002', '测试豆', 0.5)")
                               .arg(bh)));
    }
    const NewMenuInfo info{{QDate(2017, 7, 10), QDate(2017, 7, 14)},
                           QStringLiteral("测试标准"),
                           QStringLiteral("复制"),
                           QStringLiteral("管理员"),
                           QDateTime::currentDateTime()};
    const qint64 copy = write_new_menu(db, info, 901);
    EXPECT_NE(copy, 901);
    const QString same = QStringLiteral(
        "select count(*) from food_cookbook_a a join food_cookbook_a b on b.BH = a.BH and b.CAT = a.CAT and "
        "b.CNAME = a.CNAME and b.`WEEKDAY` = a.`WEEKDAY` where a.sid = 901 and b.sid = %1 and b.SDATE = '2017-07-10'");
    EXPECT_EQ(scalar(same.arg(copy)), 20);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from food_cookbook_b where sid = %1").arg(copy)), 40);
    EXPECT_EQ(scalar(QStringLiteral("select sum(W) from food_cookbook_b where sid = %1").arg(copy)),
              scalar(QStringLiteral("select sum(W) from food_cookbook_b where sid = 901")));
    EXPECT_EQ(scalar(QStringLiteral("select fr23 * 100 + m1rate from food_cookbook_main where sid = %1").arg(copy)),
              50 * 100 + 25)
        << "a copy takes the source's planning settings";

    // The ingredient copy fails: neither the new menu nor any of its dishes remains.
    exec("create trigger test_fail_copy before insert on food_cookbook_b for each row "
         "begin if new.sid <> 901 then signal sqlstate '45000' set message_text = 'copy refused'; end if; end");
    const double menus = scalar(QStringLiteral("select count(*) from food_cookbook_main"));
    const double dishes = scalar(QStringLiteral("select count(*) from food_cookbook_a"));
    EXPECT_THROW(write_new_menu(db, info, 901), SqlError);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from food_cookbook_main")), menus);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from food_cookbook_a")), dishes);

    // Deleting the copy removes its dishes and ingredients and nothing of the source.
    delete_menu(db, copy);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from food_cookbook_a where sid = %1").arg(copy)), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from food_cookbook_b where sid = %1").arg(copy)), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from food_cookbook_b where sid = 901")), 40);
}

TEST_F(WeekAnalysis, PrintedMenuHoldsDishesWeightsAndTotals)
{
    dish(901, 1, "早餐", 1, "990001", 150);
    dish(901, 2, "午餐", 3, "990002", 200);
    exec("update school_config set unitname = '阳光幼儿园'");
    // The Wednesday lunch misses a slot flag: only served slots are printed.
    exec("update food_cookbook_main set n0 = 0, d0 = 0 where sid = 901");

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("menu.pdf"));
    ASSERT_TRUE(write_menu_report_pdf(db, 901, pdf));
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    // The embedded face maps some ideographs to their radical code points; compatibility
    // normalisation reads them back as the ideographs.
    const QString out = QString::fromUtf8(text.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    for (const char* expected : {"阳光幼儿园", "2017-07-03 - 2017-07-07", "测试标准", "菜1", "测试肉 150g", "菜2",
                                 "测试豆 200g", "星期三", "早点", "标准值", "平均", "1200", "5020.8"})
        EXPECT_TRUE(out.contains(QString::fromUtf8(expected))) << expected << "\n" << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("午点"))) << "an unserved slot is not printed";
    // The week's energy (400 kcal over five days: 80) is printed in the average row.
    EXPECT_TRUE(out.contains(QStringLiteral("80"))) << out.toStdString();
}

TEST_F(WeekAnalysis, SlotSnapshotsPutTheDatabaseBackExactly)
{
    dish(901, 1, "午餐", 2, "990001", 150);
    dish(901, 2, "午餐", 3, "990002", 0.5); // another day, never touched
    const QString everything = QStringLiteral(
        "select group_concat(concat_ws('|', a.BH, a.CAT, a.CNAME, a.`WEEKDAY`, b.id, b.FBH, b.W) order by a.BH, b.id) "
        "from food_cookbook_a a left join food_cookbook_b b on b.sid = a.sid and b.BH = a.BH where a.sid = 901");
    auto state = [&] {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(everything) && q.next());
        return q.value(0).toString();
    };
    const SlotSnapshot before = read_slot(db, 901, QStringLiteral("午餐"), 2);
    const QString stateBefore = state();

    // A change: the dish renamed under the same id with a different ingredient list, and a
    // second dish added.
    exec("delete from food_cookbook_a where sid = 901 and BH = 1");
    dish(901, 1, "午餐", 2, "990002", 80);
    dish(901, 3, "午餐", 2, "990001", 20);
    const SlotSnapshot after = read_slot(db, 901, QStringLiteral("午餐"), 2);
    const QString stateAfter = state();
    ASSERT_NE(stateBefore, stateAfter);
    EXPECT_FALSE(before == after);

    restore_slot(db, before);
    EXPECT_EQ(state(), stateBefore);
    EXPECT_TRUE(read_slot(db, 901, QStringLiteral("午餐"), 2) == before);
    restore_slot(db, after);
    EXPECT_EQ(state(), stateAfter);

    // A restore that fails half-way changes nothing.
    exec("create trigger test_fail_restore before insert on food_cookbook_b for each row "
         "begin if new.FBH = '990001' then signal sqlstate '45000' set message_text = 'refused'; end if; end");
    EXPECT_THROW(restore_slot(db, before), SqlError);
    EXPECT_EQ(state(), stateAfter);
}

TEST(ReportModule, ParameterTextReachesTheRegisteredRenderer)
{
    QMap<QString, QString> seen;
    int mode = 0;
    register_report(QStringLiteral("测试.fr3"), [&](const QMap<QString, QString>& p, int m) {
        seen = p;
        mode = m;
    });
    EXPECT_TRUE(printreport(QStringLiteral("C:\\prog\\report\\测试.fr3"),
                            QStringLiteral("food_paper_id=12~~sdate=2017-7-3~~"), 1));
    EXPECT_EQ(seen.value(QStringLiteral("food_paper_id")), QStringLiteral("12"));
    EXPECT_EQ(seen.value(QStringLiteral("sdate")), QStringLiteral("2017-7-3"));
    EXPECT_EQ(mode, 1);
    EXPECT_TRUE(printreport(QStringLiteral("/opt/prog/report/测试.fr3"), QString(), 1));
    EXPECT_FALSE(printreport(QStringLiteral("/opt/prog/report/其他.fr3"), QString(), 1));
}

TEST_F(WeekAnalysis, ANameKeptUnderTwoStandardYearsGivesOneTargetRow)
{
    // The same name under a later standard year: the row with the highest sid is the target.
    exec("insert into dris (called, AGE, sex, ENGK, PR, FA_W, VA, CARB, Vb1, VB2, VC, CA, ZN, Fe, SE, VE, sid) "
         "values ('测试标准', 4, '男', 1300, 44, 40, 300, 150, 0.6, 0.6, 40, 600, 4, 9, 30, 6, 9990002)");
    for (int day = 1; day <= 5; ++day)
        dish(901, day, "早餐", day, "990001", 150);

    const ResultTable day = day_comparison(db, 901, 1, QStringLiteral("测试标准"));
    ASSERT_EQ(day.rows.size(), 2);
    EXPECT_DOUBLE_EQ(day.number(0, "eng"), 1300);
    EXPECT_DOUBLE_EQ(day.number(0, "se"), 30);
    EXPECT_TRUE(day_figures(day).complete);

    const ResultTable week = week_analysis(db, 901, QStringLiteral("测试标准"));
    ASSERT_EQ(week.rows.size(), 7);
    EXPECT_EQ(week.text(5, "mday"), QStringLiteral("平均"));
    EXPECT_DOUBLE_EQ(week.number(6, "en"), 1300);
    // The evaluation reads the average against that one standard row.
    const QStringList lines = evaluate_menu(week, ServedMeals{});
    EXPECT_TRUE(lines.contains(QStringLiteral("能量不达标（KCAL)  300.00 < 1300.00")))
        << lines.join('\n').toStdString();

    // The new-menu dialog's list names it once.
    EXPECT_EQ(dris_bases(db).count(QStringLiteral("测试标准")), 1);
}

TEST_F(WeekAnalysis, SeleniumIsLabelledInMicrograms)
{
    EXPECT_EQ(week_analysis_columns().last().caption, QStringLiteral("硒(μg)"));
    dish(901, 1, "早餐", 1, "990001", 150);
    const QStringList lines = evaluate_menu(week_analysis(db, 901, QStringLiteral("测试标准")), ServedMeals{});
    EXPECT_TRUE(lines.contains(QStringLiteral("硒含量不达标(μg)  3.00 < 25.00"))) << lines.join('\n').toStdString();
}

TEST_F(WeekAnalysis, PrintedHeadingsAreNeverLeftAloneAtAPageFoot)
{
    // One Monday dish grows by one ingredient line at a time and pushes the analysis down the
    // first page. Wherever its heading lands, the heading (and a table's header row) is never
    // the last thing on a page.
    exec("update food_cookbook_main set m0 = 0, n0 = 0, d0 = 0, d1 = 0 where sid = 901");
    exec("insert into food_cookbook_a (sid, BH, CAT, CNAME, `WEEKDAY`) values (901, 1, '午餐', '杂烩', 1)");
    QTemporaryDir dir;
    const auto printed = [&](int lines) {
        exec("delete from food_cookbook_b where sid = 901");
        for (int i = 1; i <= lines; ++i) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("insert into food_cookbook_b (sid, BH, FBH, FFN, W) values (901, 1, ?, ?, 10)"));
            q.addBindValue(i % 2 ? QStringLiteral("990001") : QStringLiteral("990002"));
            q.addBindValue(QStringLiteral("配料%1").arg(i));
            EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        const QString pdf = dir.filePath(QStringLiteral("menu%1.pdf").arg(lines));
        EXPECT_TRUE(write_menu_report_pdf(db, 901, pdf));
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        EXPECT_TRUE(text.waitForFinished(30000));
        QStringList pages = QString::fromUtf8(text.readAllStandardOutput())
                                .normalized(QString::NormalizationForm_KC)
                                .split(QLatin1Char('\f'));
        while (!pages.isEmpty() && pages.last().trimmed().isEmpty())
            pages.removeLast();
        return pages;
    };
    const auto headingPage = [&](const QStringList& pages) {
        for (int i = 0; i < pages.size(); ++i)
            if (pages[i].contains(QStringLiteral("营养分析")))
                return i;
        return -1;
    };
    // The fewest lines that put the heading on the second page.
    int low = 1, high = 80;
    ASSERT_EQ(headingPage(printed(low)), 0);
    ASSERT_GE(headingPage(printed(high)), 1);
    while (high - low > 1) {
        const int mid = (low + high) / 2;
        (headingPage(printed(mid)) >= 1 ? high : low) = mid;
    }
    static const QRegularExpression pageNumber(QStringLiteral("^\\s*(第\\s*\\d+\\s*页.*|\\d+)\\s*$"));
    for (int lines = std::max(1, high - 4); lines <= high + 1; ++lines) {
        const QStringList pages = printed(lines);
        if (lines == high) {
            EXPECT_EQ(pages.size(), 2) << "the menu, then the analysis: nothing pushed further";
        }
        for (int p = 0; p + 1 < pages.size(); ++p) {
            QStringList content;
            for (const QString& line : pages[p].split(QLatin1Char('\n')))
                if (!line.trimmed().isEmpty() && !pageNumber.match(line).hasMatch())
                    content << line.trimmed();
            ASSERT_FALSE(content.isEmpty());
            const QString last = content.last();
            // A heading, or a table's header row (its captions carry units or "餐次").
            const bool heading = last.contains(QStringLiteral("营养分析")) || last.contains(QStringLiteral("餐次")) ||
                                 last.contains(QLatin1Char('('));
            EXPECT_FALSE(heading) << lines << " lines: page " << p + 1 << " ends with " << last.toStdString();
        }
    }
}

TEST_F(WeekAnalysis, PrintedDaysWithoutDishesDoNotSqueezeTheOthers)
{
    // Dishes on Monday and Tuesday only, Monday's much longer.
    dish(901, 1, "午餐", 1, "990001", 150);
    dish(901, 2, "午餐", 2, "990002", 200);
    exec("update food_cookbook_a set CNAME = '番茄鸡蛋打卤面配时令青菜和小米粥' where sid = 901 and BH = 1");
    std::unique_ptr<QTextDocument> doc(menu_report_document(menu_report_html(db, 901)));
    doc->setPageSize(QSizeF(1000, 680));
    QTextTable* table = nullptr;
    for (QTextFrame* f : doc->rootFrame()->childFrames())
        if ((table = qobject_cast<QTextTable*>(f)))
            break;
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->columns(), 6);
    QList<double> width;
    for (int c = 0; c < 6; ++c)
        width << doc->documentLayout()->blockBoundingRect(table->cellAt(0, c).firstCursorPosition().block()).width();
    EXPECT_NEAR(width[1], width[2], 2) << "the planned days share the width evenly";
    for (int day = 3; day <= 5; ++day)
        EXPECT_LT(width[day], width[1] / 2) << "an empty day keeps a narrow column";
}

} // namespace
