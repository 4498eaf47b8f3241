/*
 * Exercises the local database schema directly through SQL, with no application code in between.
 * Each test starts from a freshly reset database, writes rows with raw statements and reads counts
 * or sums back as doubles through one helper. The first test follows deletes from owning rows into
 * their child tables. The second reads per-slot nutrient columns from food_cookbook_view. The
 * third checks the seeded configuration rows, a column size, and which keys make REPLACE overwrite
 * or INSERT fail.
 */
#include "testenv.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

namespace {

/** The local schema's own rules: cascades, the analysis view, keys the statements rely on. */
class LocalSchema : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Resetting first gives every test the same seeded rows, so the fixed sid values and the
        // counts taken before a change do not depend on earlier tests.
        testenv::resetLocalDb();
        // The handle is kept for statements whose failure the test must observe itself, as the
        // duplicate-name insert at the end does.
        db = testenv::localDb();
    }

    void exec(const QString& sql) { testenv::localExec(sql); }

    // Counts and sums are both read as doubles, so one helper serves EXPECT_EQ on counts and
    // EXPECT_NEAR on nutrient sums.
    double scalar(const QString& sql) { return testenv::localValue(sql).toDouble(); }

    QSqlDatabase db;
};

TEST_F(LocalSchema, DeletingOwnersRemovesWhatBelongsToThem)
{
    // Menu 7 with two dishes, menu 8 with one dish of the same BH as menu 7's first.
    exec(QStringLiteral("insert into food_cookbook_main (sid, name) values (7, 'a'), (8, 'b')"));
    exec(QStringLiteral("insert into food_cookbook_a (sid, BH, CAT, CNAME, `WEEKDAY`) values "
                        "(7, 1, '早餐', '米饭', 1), (7, 2, '午餐', '番茄炒蛋', 1), (8, 1, '早餐', '米饭', 2)"));
    exec(QStringLiteral("insert into food_cookbook_b (sid, BH, FBH, FFN, W) values "
                        "(7, 1, '012001', '大米', 60), (7, 2, '043001', '番茄', 80), (7, 2, '043001', '番茄', 20), "
                        "(8, 1, '012001', '大米', 50)"));

    struct Step
    {
        QString sql;
        double dishes7, ingredients7, dishes8, ingredients8;
    };
    // The four numbers are the dish and ingredient counts expected for menus 7 and 8 after each
    // delete. Removing dish 2 of menu 7 takes both of its ingredient rows (80 g and 20 g), leaving
    // 1 and 1, while menu 8's dish with the same BH stays. Removing a menu then empties both child
    // tables for that sid only.
    const Step steps[] = {
        {QStringLiteral("delete from food_cookbook_a where sid = 7 and BH = 2 and CAT = '午餐'"), 1, 1, 1, 1},
        {QStringLiteral("delete from food_cookbook_main where sid = 7"), 0, 0, 1, 1},
        {QStringLiteral("delete from food_cookbook_main where sid = 8"), 0, 0, 0, 0},
    };
    for (const Step& s : steps) {
        exec(s.sql);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from food_cookbook_a where sid = 7")), s.dishes7)
            << s.sql.toStdString();
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from food_cookbook_b where sid = 7")), s.ingredients7)
            << s.sql.toStdString();
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from food_cookbook_a where sid = 8")), s.dishes8)
            << s.sql.toStdString();
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from food_cookbook_b where sid = 8")), s.ingredients8)
            << s.sql.toStdString();
    }

    // ASSERT_GT stops the test if BH 4 owns no seeded food_m_b rows, since the delete would then
    // show nothing.
    const double before = scalar(QStringLiteral("select count(*) from food_m_b"));
    const double own = scalar(QStringLiteral("select count(*) from food_m_b where BH = 4"));
    ASSERT_GT(own, 0);
    exec(QStringLiteral("delete from food_m_a where BH = 4"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from food_m_b")), before - own);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from food_m_b where BH = 4")), 0);
}

TEST_F(LocalSchema, ViewGivesEachIngredientsShareBySlot)
{
    // 大米 (edible 100 %) 60 g at breakfast, 鸡蛋 (edible 88 %) 50 g at lunch, 豆腐 100 g at the
    // afternoon snack, all on Monday; 牛奶 150 g on Tuesday at the morning snack.
    exec(QStringLiteral("insert into food_cookbook_main (sid, name) values (9, 'v')"));
    exec(QStringLiteral(
        "insert into food_cookbook_a (sid, BH, CAT, CNAME, `WEEKDAY`) values "
        "(9, 1, '早餐', 'x', 1), (9, 2, '午餐', 'y', 1), (9, 3, '午点', 'z', 1), (9, 4, '早点', 'm', 2)"));
    exec(QStringLiteral("insert into food_cookbook_b (sid, BH, FBH, FFN, W) values "
                        "(9, 1, '012001', '大米', 60), (9, 2, '111001', '鸡蛋', 50), (9, 3, '031003', '豆腐', 100), "
                        "(9, 4, '101001', '牛奶', 150)"));
    // Each expected figure scales a per-100 g value by weight/100, and the egg also by its 0.88
    // edible share: rice 346 × 0.6 = 207.6, egg 144 × 0.5 × 0.88 = 63.36, tofu 81 × 1.0.
    const double rice = 346 * 0.6, egg = 144 * 0.5 * 0.88, tofu = 81, milk = 54 * 1.5;
    struct Check
    {
        QString expr;
        int weekday;
        double expected;
    };
    // The checks take w1 as breakfast, w2 as the morning snack, w3 as lunch and w4 as the
    // afternoon snack. The Monday zero for w2, w5 and w6 shows amounts land only in their own
    // slot, and the Tuesday rows show the view keeps weekdays apart.
    const Check checks[] = {
        {QStringLiteral("sum(w1)"), 1, rice},
        {QStringLiteral("sum(w3)"), 1, egg},
        {QStringLiteral("sum(w4)"), 1, tofu},
        {QStringLiteral("sum(w2) + sum(w5) + sum(w6)"), 1, 0},
        {QStringLiteral("sum(en)"), 1, rice + egg + tofu},
        {QStringLiteral("sum(PR)"), 1, 7.4 * 0.6 + 13.3 * 0.5 * 0.88 + 8.1},
        {QStringLiteral("sum(ok1)"), 1, 8.1},               // bean protein: 豆腐, class 2
        {QStringLiteral("sum(ok2)"), 1, 13.3 * 0.5 * 0.88}, // animal protein: 鸡蛋, class 1
        {QStringLiteral("sum(ca)"), 1, 13 * 0.6 + 56 * 0.5 * 0.88 + 164},
        {QStringLiteral("sum(w2)"), 2, milk},
        {QStringLiteral("sum(en_kj)"), 2, 226 * 1.5},
        {QStringLiteral("sum(ok2)"), 2, 3.0 * 1.5},
    };
    for (const Check& c : checks)
        EXPECT_NEAR(scalar(QStringLiteral("select %1 from food_cookbook_view where sid = 9 and weekday = %2")
                               .arg(c.expr)
                               .arg(c.weekday)),
                    c.expected, 1e-6)
            << c.expr.toStdString() << " day " << c.weekday;
}

TEST_F(LocalSchema, ConfigurationRowsAndKeys)
{
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from information_schema.COLUMNS where table_schema = database() "
                                    "and table_name = 'sch_config' and COLUMN_NAME = 'lastdownload'")),
              0)
        << "start-up adds lastdownload itself";
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from sch_config")), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from school_config")), 1);
    // The seeded school_config row must have m1, n1 and d1 summing to 3 and its six rate columns
    // summing to 100.
    EXPECT_EQ(scalar(QStringLiteral("select m1 + n1 + d1 from school_config")), 3);
    EXPECT_EQ(scalar(QStringLiteral("select m0rate + m1rate + n0rate + n1rate + d0rate + d1rate from school_config")),
              100);
    EXPECT_GE(
        scalar(QStringLiteral("select CHARACTER_MAXIMUM_LENGTH from information_schema.COLUMNS where "
                              "table_schema = database() and table_name = 'sys_user' and COLUMN_NAME = 'userpass'")),
        255);

    // A district name occurs in two cities; replacing by (city, district) keeps both.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from code_area where area_name = '鼓楼区'")), 2);
    // REPLACE removes a row that shares a unique key before it inserts. The count staying at 2
    // therefore shows this row matched only its own district in city 350100 and not the same-named
    // district of the other city.
    exec(QStringLiteral(" REPLACE INTO  code_area (city_id,area_id,area_name,ver) values "
                        "('350100','350102','鼓楼区','2024-05-01 00:00:00')"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from code_area where area_name = '鼓楼区'")), 2);

    // Price rows are keyed by food and area.
    const double prices = scalar(QStringLiteral("select count(*) from supply_price"));
    exec(
        QStringLiteral("replace into supply_price(foodcat,foodid,foodname,price,supply,baseweight,url,area,ver) values "
                       "('粮油','012001','大米',3.5,'x',500,'','青禾苑',CURRENT_TIMESTAMP())"));
    exec(
        QStringLiteral("replace into supply_price(foodcat,foodid,foodname,price,supply,baseweight,url,area,ver) values "
                       "('粮油','012001','大米',3.6,'x',500,'','别处',CURRENT_TIMESTAMP())"));
    // The expected +1 assumes the seed already holds 012001 for 青禾苑, which the first statement
    // replaces. The second statement differs only in area, so it adds a row rather than replacing
    // one.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from supply_price")), prices + 1);

    // Food names are unique.
    QSqlQuery q(db);
    // A second food_nutr row named 大米 must be refused; a raw query is used so the failed exec is
    // seen as a false result.
    EXPECT_FALSE(q.exec(QStringLiteral("insert into food_nutr (FOODID, FOODNAME) values ('999999', '大米')")));
}

} // namespace
