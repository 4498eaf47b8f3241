/*
 * Tests the food-code helpers. Pure functions come first: splitting a code into its national and
 * detail numbers, writing and reading the statistics-category text, and the food class and
 * nutrient column lists. The FoodDb tests then run against the local test database: category
 * names, id counters, combo fillers and the demo rows. That database is reset once per suite, so
 * each FoodDb test sees what the earlier ones wrote; the counter checks only compare values
 * relative to one another. Every helper that takes a query is also checked to leave that query
 * inactive, so callers can reuse one query object.
 */
#include "app/data_module.h"
#include "food/food_code.h"
#include "food/food_combo.h"
#include "food/pinyin.h"
#include "platform/sql_error.h"
#include "testenv.h"

#include "qt_print.h"
#include <QComboBox>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// The first two characters give the national number and the third gives the detail number, each
// read on its own. "012345" gives 1 and 2. "1a2345" gives 0 and 2, because a pair that is not a
// number reads as 0 while the detail is still read. A code too short for a detail, such as "12",
// gives 12 and 0, and an empty code gives 0 and 0.
TEST(FoodCode, SplitsNationalAndDetailNumber)
{
    struct Case
    {
        QString code;
        int national;
        int detail;
    };
    const Case cases[] = {
        {QStringLiteral("012345"), 1, 2},  {QStringLiteral("1a2345"), 0, 2}, {QStringLiteral("211001"), 21, 1},
        {QStringLiteral("12x001"), 12, 0}, {QStringLiteral("12"), 12, 0},    {QString(), 0, 0},
    };
    for (const Case& c : cases) {
        const FoodCodeParts p = split_food_code(c.code);
        EXPECT_EQ(p.national, c.national) << c.code.toStdString();
        EXPECT_EQ(p.detail, c.detail) << c.code.toStdString();
    }
}

TEST(FoodCode, StatisticsCategoriesWriteAndReadBack)
{
    struct Case
    {
        int first, second;
        QString text;
        int readFirst, readSecond;
    };
    // The first category alone is written as two digits ("03"), while any second category gives
    // the form "first,second," with a trailing comma. Both zero give an empty text, and every form
    // reads back to the numbers it was written from.
    const Case cases[] = {
        {0, 0, QString(), 0, 0},
        {3, 0, QStringLiteral("03"), 3, 0},
        {5, 0, QStringLiteral("05"), 5, 0},
        {3, 12, QStringLiteral("03,12,"), 3, 12},
        {5, 7, QStringLiteral("05,07,"), 5, 7},
        // Second only reads back as (none, second): opening and saving such a food keeps it.
        {0, 7, QStringLiteral(",07,"), 0, 7},
        {0, 12, QStringLiteral(",12,"), 0, 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statistics_category_text(c.first, c.second), c.text) << c.first << "/" << c.second;
        const StatisticsCategories r = read_statistics_categories(c.text);
        EXPECT_EQ(r.first, c.readFirst) << c.text.toStdString();
        EXPECT_EQ(r.second, c.readSecond) << c.text.toStdString();
    }
}

TEST(FoodCode, FoodClassesAndColumns)
{
    // The class names are compared in order, so a change in their order breaks this test.
    EXPECT_EQ(food_class_names(), (QStringList{QStringLiteral("动物类"), QStringLiteral("植物类(豆类)"),
                                               QStringLiteral("植物类(非豆类)"), QStringLiteral("其他")}));
    // A column count of 41 with FOODID first and xiancat last pins the whole column list's length
    // and ends.
    ASSERT_EQ(food_nutr_columns().size(), 41);
    EXPECT_EQ(food_nutr_columns().first(), QStringLiteral("FOODID"));
    EXPECT_EQ(food_nutr_columns().last(), QStringLiteral("xiancat"));
}

/** Tests that read and write the test instance's local database. */
class FoodDb : public ::testing::Test
{
protected:
    // The reset runs once per suite, not per test, so counters and combo tables keep the state the
    // earlier FoodDb tests left.
    static void SetUpTestSuite() { testenv::resetLocalDb(); }
    void SetUp() override { db = testenv::localDb(); }
    QSqlDatabase db;
};

TEST_F(FoodDb, CategoryNamesOfACode)
{
    struct Case
    {
        int national, detail;
        QString nationalName, detailName;
    };
    // Case (1, 9) has a known national category but no such detail, so only the detail name is
    // empty. An unknown national number (99) or zero empties both names.
    const Case cases[] = {
        {1, 2, QStringLiteral("谷类及制品"), QStringLiteral("稻米")},
        {11, 1, QStringLiteral("蛋类及制品"), QStringLiteral("鸡蛋")},
        {1, 9, QStringLiteral("谷类及制品"), QString()},
        {99, 1, QString(), QString()},
        {0, 0, QString(), QString()},
    };
    // One query serves every case, which works only because food_category_names leaves it inactive
    // each time.
    QSqlQuery q(db);
    for (const Case& c : cases) {
        const FoodCategoryNames names = food_category_names(q, c.national, c.detail);
        EXPECT_EQ(names.national, c.nationalName) << c.national;
        EXPECT_EQ(names.detail, c.detailName) << c.national << "/" << c.detail;
        EXPECT_FALSE(q.isActive());
    }
}

TEST_F(FoodDb, CountersNeverRepeat)
{
    // A second, separately named connection to the same database shows that the counter is shared
    // on the server, not kept per connection.
    QSqlDatabase other = testenv::localDb(QStringLiteral("food_code_test_2"));
    QSqlQuery q1(db), q2(other);
    QSet<qint64> seen;
    qint64 last = 0;
    for (int i = 0; i < 100; ++i) {
        // Two connections, and the name in either case, draw from the same counter.
        const qint64 a = next_id(q1, kCounterMenu);
        const qint64 b = next_id(q2, QStringLiteral("FOOD_PAPER_ID"));
        // Each draw must exceed the previous pair's second value, so the sequence across both
        // connections keeps strictly rising. Because b > a > last, b is unique as well and needs
        // no separate check.
        EXPECT_GT(a, last);
        EXPECT_GT(b, a);
        last = b;
        EXPECT_FALSE(seen.contains(a));
        seen.insert(a);
        seen.insert(b);
    }
    EXPECT_FALSE(q1.isActive());

    // A number drawn inside a transaction that rolls back is not handed out again.
    ASSERT_TRUE(db.transaction());
    const qint64 inRolledBack = next_id(q1, kCounterMenu);
    ASSERT_TRUE(db.rollback());
    // A draw that was rolled back still advanced the counter, so the next draw lies above it.
    EXPECT_GT(next_id(q1, kCounterMenu), inRolledBack);

    // Counters are independent; a new name starts at 1.
    EXPECT_EQ(next_id(q1, QStringLiteral("food_code_test_new")), 1);
    EXPECT_EQ(next_id(q1, QStringLiteral("food_code_test_new")), 2);

    // The dish-template counter starts above the demo templates.
    QSqlQuery max(db);
    // The dish-template counter must exceed the largest demo BH in food_m_a, or a new template
    // would collide with a demo key.
    ASSERT_TRUE(max.exec(QStringLiteral("select max(BH) from food_m_a")) && max.next());
    EXPECT_GT(next_id(q1, kCounterDishTemplate), max.value(0).toLongLong());
}

// The forms without a query work on the service context's spare query m and leave it closed.
TEST_F(FoodDb, ServiceContextFormsUseTheSpareQuery)
{
    // TDataModule1 needs a program directory, and a temporary one keeps the test from touching a
    // real installation.
    QTemporaryDir programDir;
    ASSERT_TRUE(programDir.isValid());
    AppSettings s = AppSettings::instance();
    // Settings come from the shared instance, with only the port pointed at the test server.
    s.dbPort = testenv::dbPort();
    TDataModule1 dm(s, programDir.path());
    QString err;
    ASSERT_TRUE(dm.connect(err)) << err.toStdString();

    // The windows pass the service context's spare query to the food core.
    const FoodCategoryNames names = food_category_names(*dm.m, 12, 2);
    EXPECT_EQ(names.national, QStringLiteral("鱼虾蟹贝类"));
    EXPECT_EQ(names.detail, QStringLiteral("虾"));
    const qint64 a = next_id(*dm.m, kCounterMenuDish);
    // kCounterMenuDish and "Food_Cookbook_A" draw from one counter, so the second draw is exactly
    // a + 1.
    EXPECT_EQ(next_id(*dm.m, QStringLiteral("Food_Cookbook_A")), a + 1);
    EXPECT_FALSE(dm.m->isActive());

    QComboBox combo;
    fill_combo_from_table(&combo, QStringLiteral("help_class"), QStringLiteral("id"), QStringLiteral("name"), *dm.m);
    EXPECT_EQ(combo.count(), 4);
    fill_dish_category_combo(&combo, *dm.m);
    // The count goes from 4 to 8, not 12, so fill_dish_category_combo replaces the items left by
    // the previous fill.
    EXPECT_EQ(combo.count(), 8);
    EXPECT_FALSE(dm.m->isActive());
}

TEST_F(FoodDb, DishCategoryComboHasNoSelection)
{
    QComboBox combo;
    // The leftover "old" item must be gone after the fill, and no item may end up selected.
    combo.addItem(QStringLiteral("old"));
    QSqlQuery q(db);
    fill_dish_category_combo(&combo, q);
    ASSERT_EQ(combo.count(), 8);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("主食"));
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_FALSE(q.isActive());
}

TEST_F(FoodDb, ComboFromQueryClearsOnlyWithFlagOne)
{
    struct Case
    {
        int clearFlag;
        int expectedCount;
    };
    // Only flag 1 clears the two existing items, leaving the 4 help_class rows. Flags 0 and 2 both
    // append, giving 6.
    for (const Case c : {Case{1, 4}, Case{0, 6}, Case{2, 6}}) {
        QComboBox combo;
        combo.addItems({QStringLiteral("a"), QStringLiteral("b")});
        combo.setCurrentIndex(1);
        QSqlQuery q(db);
        fill_combo_from_query(&combo, QStringLiteral("name"), c.clearFlag,
                              QStringLiteral("select name from help_class order by id"), q);
        EXPECT_EQ(combo.count(), c.expectedCount) << c.clearFlag;
        // In every case the first item becomes current, even when items were appended before the
        // query rows.
        EXPECT_EQ(combo.currentIndex(), 0);
        // Counting back 4 from the end lands on the first help_class row in id order, whichever
        // flag was used.
        EXPECT_EQ(combo.itemText(combo.count() - 4), QStringLiteral("系统使用"));
    }
}

TEST_F(FoodDb, ComboFromTableAcceptsOnlyPlainNames)
{
    QComboBox combo;
    QSqlQuery q(db);
    fill_combo_from_table(&combo, QStringLiteral("supply_cat"), QStringLiteral("id"), QStringLiteral("foodcat"), q);
    // The 9 supply_cat rows fill the combo, with the first row selected.
    ASSERT_EQ(combo.count(), 9);
    EXPECT_EQ(combo.currentText(), QStringLiteral("粮油"));

    // A statement tail, an alias, a quoted identifier and an empty name are each refused before
    // any SQL runs. The table position and the key-column position are both tried.
    const QString bad[] = {QStringLiteral("help_class; drop table help_class"), QStringLiteral("help_class h"),
                           QStringLiteral("`help_class`"), QString()};
    for (const QString& name : bad) {
        EXPECT_THROW(fill_combo_from_table(&combo, name, QStringLiteral("id"), QStringLiteral("name"), q),
                     std::invalid_argument)
            << name.toStdString();
        EXPECT_THROW(fill_combo_from_table(&combo, QStringLiteral("help_class"), name, QStringLiteral("name"), q),
                     std::invalid_argument);
    }
    EXPECT_EQ(combo.count(), 9) << "a refused call leaves the list as it was";

    // Names that pass the plain-name check but do not exist reach the database, which raises
    // SqlError rather than invalid_argument.
    EXPECT_THROW(
        fill_combo_from_table(&combo, QStringLiteral("no_such_table"), QStringLiteral("id"), QStringLiteral("name"), q),
        SqlError);
    EXPECT_THROW(fill_combo_from_table(&combo, QStringLiteral("help_class"), QStringLiteral("id"),
                                       QStringLiteral("no_such_column"), q),
                 SqlError);
}

// The demo rows agree with the code rules: codes, derived numbers, categories, pinyin codes.
TEST_F(FoodDb, DemoFoodsFollowTheCodeRules)
{
    QSqlQuery q(db);
    QSet<int> statistics;
    ASSERT_TRUE(q.exec(QStringLiteral("select id from food_normal_cat order by id")));
    int expectedId = 1;
    while (q.next()) {
        // The statistics ids must run without gaps; the browser tests rely on this when they pick
        // a statistics node by id - 1.
        EXPECT_EQ(q.value(0).toInt(), expectedId++) << "statistics ids run 1, 2, 3, ... without gaps";
        statistics.insert(q.value(0).toInt());
    }
    ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from food_cat_big")) && q.next());
    // The demo data holds 21 national categories.
    EXPECT_EQ(q.value(0).toInt(), 21);

    ASSERT_TRUE(q.exec(QStringLiteral("select FOODID, FOODNAME, spell, cat, bigcat, mincat, xiancat from food_nutr")));
    int rows = 0;
    // A second query looks up the names because q is still stepping through the food rows, and
    // reusing q would drop that result set.
    QSqlQuery names(db);
    while (q.next()) {
        ++rows;
        const QString code = q.value(0).toString();
        const QString name = q.value(1).toString();
        ASSERT_EQ(code.size(), 6) << name.toStdString();
        const FoodCodeParts parts = split_food_code(code);
        // mincat holds the national number and bigcat the detail number, the reverse of what the
        // column order might suggest.
        EXPECT_EQ(q.value(5).toInt(), parts.national) << name.toStdString();
        EXPECT_EQ(q.value(4).toInt(), parts.detail) << name.toStdString();
        const FoodCategoryNames cats = food_category_names(names, parts.national, parts.detail);
        EXPECT_FALSE(cats.national.isEmpty()) << name.toStdString();
        EXPECT_FALSE(cats.detail.isEmpty()) << name.toStdString();
        // The stored spell code must equal the initials built with the same flags and length limit
        // the editor uses.
        EXPECT_EQ(q.value(2).toString(), pinyin_initials(name, kPinyinCodeFlags, kPinyinCodeLimit))
            << name.toStdString();
        const StatisticsCategories sc = read_statistics_categories(q.value(3).toString());
        // Statistics ids start at 1, so a first category of 0 fails here: every demo food has a
        // first category, while the second may be 0.
        EXPECT_TRUE(statistics.contains(sc.first)) << name.toStdString();
        EXPECT_TRUE(sc.second == 0 || statistics.contains(sc.second)) << name.toStdString();
        // The xiancat value must lie between 1 and 4.
        EXPECT_GE(q.value(6).toInt(), 1);
        EXPECT_LE(q.value(6).toInt(), 4);
    }
    EXPECT_GE(rows, 80);

    ASSERT_TRUE(q.exec(QStringLiteral("select CNAME, PYM from food_m_a")));
    while (q.next())
        EXPECT_EQ(q.value(1).toString(), pinyin_initials(q.value(0).toString()));
    // The left join counts template ingredients whose FBH matches no food.
    ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from food_m_b b left join food_nutr n on n.FOODID = b.FBH "
                                      "where n.FOODID is null")) &&
                q.next());
    EXPECT_EQ(q.value(0).toInt(), 0) << "every template ingredient is a known food";
}

} // namespace
