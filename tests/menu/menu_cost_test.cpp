// What a week's menu costs, what the kitchen must buy for it, which allergen groups it holds,
// and the Excel workbook of it read back by another reader (openpyxl of the system's Python).

#include "menu/menu_allergens.h"
#include "menu/menu_cost.h"
#include "menu/menu_workbook.h"
#include "menu/purchase_list.h"
#include "menu/purchase_report.h"
#include "platform/money.h"
#include "testenv.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Turns a decimal text such as "4.00" into money's fine unit through money::parse_fine. value() is
// taken without a check, so the text must parse.
qint64 yuan(const char* text)
{
    return money::parse_fine(QString::fromLatin1(text)).value();
}

// Each case prices a weight against a price quoted per base grams and shows the result to the fen.
// For example, 4.00 × 125 / 500 = 1.00, and 9.5 × 3 / 500 = 0.057, shown as 0.06. Also 3.2 × 0.8 /
// 500 = 0.00512, shown as 0.01, and 12.8 × 1234.5678 / 1000 = 15.8025, shown as 15.80.
TEST(ExactMoney, SharesOfPricesPerWeight)
{
    // One priced weight: the price text, the weight text, the grams the price is quoted for, and
    // the expected two-decimal text.
    struct Case
    {
        const char* price; // yuan per base
        const char* grams;
        // Grams the price refers to; 500 is one jin, and 3 gives thirds that never divide evenly.
        qint64 base;
        // The share as money::format_fen renders it, rounded to two decimals.
        const char* shown;
    };
    const Case cases[] = {
        {"4.00", "125", 500, "1.00"},
        {"5.2", "50", 500, "0.52"},
        {"3.2", "0.8", 500, "0.01"},
        {"9.5", "3", 500, "0.06"},
        {"1", "1", 3, "0.33"},
        {"2", "1", 3, "0.67"},
        {"12.8", "1234.5678", 1000, "15.80"},
        {"0.01", "250", 500, "0.01"}, // 0.005 rounds half away
    };
    for (const Case& c : cases) {
        // Weights carry four decimal places, so "0.8" becomes 8000 and "1234.5678" becomes
        // 12345678. money::max_fine is passed as the bound.
        const qint64 grams = money::parse_scaled(QString::fromLatin1(c.grams), 4, money::max_fine).value();
        // price_share works on the fine price and the four-decimal weight and returns an empty
        // optional when no share can be given.
        const std::optional<qint64> share = money::price_share(yuan(c.price), grams, c.base);
        // ASSERT leaves the loop at the first case without a share, so the cases after it are not
        // checked.
        ASSERT_TRUE(share) << c.price << " x " << c.grams;
        EXPECT_EQ(money::format_fen(*share), QString::fromLatin1(c.shown))
            << c.price << " x " << c.grams << "/" << c.base;
    }
    // A base weight of zero gives no share at all rather than dividing by it.
    EXPECT_FALSE(money::price_share(yuan("1"), 10000, 0));
    // fine_of_double rounds to the fine unit, so 0.1 + 0.2, which is not exactly 0.3 as a double,
    // still equals the parsed "0.3".
    EXPECT_EQ(money::fine_of_double(3.2), yuan("3.2"));
    EXPECT_EQ(money::fine_of_double(0.1 + 0.2), yuan("0.3"));
    // Half a fen below zero rounds away from zero to -0.01, mirroring the 0.005 case above.
    EXPECT_EQ(money::format_fen(-money::fine_per_hundredth / 2), QStringLiteral("-0.01"));
    // A text with more fractional digits than the fine unit keeps is refused instead of being
    // rounded.
    EXPECT_FALSE(money::parse_fine(QStringLiteral("1.00000000001")));
}

TEST(ExactMoney, ManySmallSharesAddUpExactly)
{
    // 3,000 pinches of 0.3333 g at 1 yuan per 500 g: each share is 0.0006666 yuan, far below a
    // fen; rounded one by one they would vanish, added exactly they make 2 yuan less 0.0002.
    const qint64 share = money::price_share(yuan("1"), 3333, 500).value();
    // The share stays in the fine unit, unrounded: 1 × 0.3333 / 500 = 0.0006666.
    EXPECT_EQ(share, yuan("0.0006666"));
    qint64 sum = 0;
    for (int i = 0; i < 3000; ++i)
        sum = money::add_fine(sum, share).value();
    // 3000 × 0.0006666 = 1.9998 exactly; only format_fen rounds, and only at display.
    EXPECT_EQ(sum, yuan("1.9998"));
    EXPECT_EQ(money::format_fen(sum), QStringLiteral("2.00"));
}

/**
 * Menu 950: Monday 午餐 番茄炒蛋 (tomato 200 g at 5 yuan/500 g, egg 50 g at 10, salt 2 g with no
 * price) and 米饭 (rice 125 g at 4); Tuesday 早点 牛奶 (milk 150 g, price 0 = unreadable) and
 * 午餐 米饭 (rice 100 g, tofu 50 g at 2, a category supply_cat does not list).
 */
class MenuFeatures : public ::testing::Test
{
protected:
    // Every test starts from a freshly reset database. Only the six prices below exist. Rice has
    // two rows, the 青禾苑 row dated 2030 at 4.0 and the 旧区 row dated 2020 at 1.0, and the cost must
    // take the first. Salt (207001) has no price row at all.
    void SetUp() override
    {
        testenv::resetLocalDb();
        db = testenv::localDb();
        // The existing prices are cleared so that only the six rows below can price menu 950.
        exec("delete from supply_price");
        exec("insert into supply_price (foodid, foodcat, foodname, area, ver, supply, price, baseweight) values "
             "('012001', '粮油', '大米', '青禾苑', '2030-01-01 08:00:00', '配送', 4.0, 500),"
             "('012001', '粮油', '大米', '旧区', '2020-01-01 08:00:00', '配送', 1.0, 500),"
             "('111001', '蛋奶', '鸡蛋', '青禾苑', '2030-01-01 08:00:00', '配送', 10.0, 500),"
             "('043001', '蔬菜', '番茄', '青禾苑', '2030-01-01 08:00:00', '配送', 5.0, 500),"
             "('101001', '蛋奶', '牛奶', '青禾苑', '2030-01-01 08:00:00', '配送', 0, 500),"
             "('031003', '散装', '豆腐', '青禾苑', '2030-01-01 08:00:00', '配送', 2.0, 500)");
        // The menu's DRIS is copied from the first dris row, so the menu refers to a standard that
        // exists. The flags m1 … d1 are 1 and d0 is 0.
        exec("insert into food_cookbook_main (sid, name, DRIS, sdate, engstand, m1, m0, n1, n0, d1, d0, m1rate, "
             "m0rate, n1rate, n0rate, d1rate, d0rate, fr23, fr3) select 950, '测试周', called, '2030-01-07', 100, "
             "1, 1, 1, 1, 1, 0, 20, 10, 30, 10, 30, 0, 50, 30 from dris order by sid limit 1");
        // BH numbers the four dishes. WEEKDAY 1 is Monday and 2 is Tuesday.
        exec("insert into food_cookbook_a (sid, BH, CAT, CNAME, `WEEKDAY`, SDATE) values "
             "(950, 1, '午餐', '番茄炒蛋', 1, '2030-01-07'), (950, 2, '午餐', '米饭', 1, '2030-01-07'), "
             "(950, 3, '早点', '牛奶', 2, '2030-01-07'), (950, 4, '午餐', '米饭', 2, '2030-01-07')");
        // Seven ingredient rows, with W in grams, hang off the dishes by BH. The menu's week
        // therefore has seven rows.
        exec("insert into food_cookbook_b (sid, BH, FBH, FFN, W) values "
             "(950, 1, '043001', '番茄', 200), (950, 1, '111001', '鸡蛋', 50), (950, 1, '207001', '精盐(加碘)', 2), "
             "(950, 2, '012001', '大米', 125), (950, 3, '101001', '牛奶', 150), "
             "(950, 4, '012001', '大米', 100), (950, 4, '031003', '豆腐', 50)");
    }

    // ASSERT_TRUE inside a void helper only returns from the helper; the calling test goes on
    // after a failed statement.
    void exec(const char* sql)
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QString::fromUtf8(sql))) << sql << ": " << q.lastError().text().toStdString();
    }

    // The connection from testenv::localDb that every helper and feature call uses.
    QSqlDatabase db;
};

/// The menu's rows as the database joins them: the dish's name for the food, else the food
/// table's, else the code; the food table's name; the allergen row.
QStringList joinedRows(const QSqlDatabase& db, qint64 sid)
{
    // The left joins keep a dish without ingredients, an ingredient unknown to food_nutr and a
    // food without an allergen row. The ordering is weekday, then the six slots in meal order,
    // then BH, then insertion id.
    QSqlQuery q(db);
    // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(q.exec(
        QStringLiteral(
            "select a.BH, b.FBH, coalesce(nullif(b.FFN, ''), n.FOODNAME, b.FBH), ifnull(n.FOODNAME, ''), fa.groups, "
            "fa.confirmed from food_cookbook_a a left join food_cookbook_b b on b.sid = a.sid and b.BH = a.BH "
            "left join food_nutr n on n.FOODID = b.FBH left join food_allergen fa on fa.FOODID = b.FBH "
            "where a.sid = %1 order by a.`WEEKDAY`, field(a.CAT, '早餐', '早点', '午餐', '午点', '晚餐', '晚点'), "
            "a.BH, "
            "b.id")
            .arg(sid)))
        << q.lastError().text().toStdString();
    QStringList out;
    // Each row becomes "BH foodid name tablename groups/confirmed". A food without an allergen row
    // shows "-/-".
    while (q.next())
        out << QStringLiteral("%1 %2 %3 %4 %5/%6")
                   .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                        q.value(4).isNull() ? QStringLiteral("-") : q.value(4).toString(),
                        q.value(4).isNull() ? QStringLiteral("-") : q.value(5).toString());
    return out;
}

// The same text format built from load_menu_rows, so the two lists compare line for line. An
// absent allergen entry also gives "-/-", and confirmed is printed as 0 or 1.
QStringList loadedRows(const QSqlDatabase& db, qint64 sid)
{
    QStringList out;
    for (const MenuRow& r : load_menu_rows(db, sid))
        out << QStringLiteral("%1 %2 %3 %4 %5/%6")
                   .arg(QString::number(r.BH), r.foodid, r.food, r.tableName,
                        r.allergens ? QString::number(r.allergens->groups) : QStringLiteral("-"),
                        r.allergens ? QString::number(int(r.allergens->confirmed)) : QStringLiteral("-"));
    return out;
}

TEST_F(MenuFeatures, RowsTakeFoodsHeldInMemoryAsTheDatabaseJoinsThem)
{
    // Names and allergen groups come from foods held in memory while the foods' change counter
    // stands still: after each kind of write they are those of the database's own join.
    exec("insert into food_cookbook_a (sid, BH, CAT, CNAME, `WEEKDAY`) values (950, 5, '晚餐', '拼写', 3)");
    exec("insert into food_cookbook_b (sid, BH, FBH, FFN, W) values (950, 5, '990aa1', '', 10), "
         "(950, 5, '990AA1', '   ', 20), (950, 5, '990aa1 ', null, 30), (950, 5, '990bb2', '', 5)");
    exec("insert into food_nutr (FOODID, FOODNAME, ENERGY) values ('990AA1', '大小写', 10)");
    // One of each kind of change: a renamed food, a changed and a deleted allergen row, a food
    // added, a name emptied, a food deleted, and a dish's own name emptied.
    const char* const writes[] = {
        "update food_nutr set FOODNAME = '改名番茄' where FOODID = '043001'",
        "update food_allergen set groups = 9, confirmed = 1 where FOODID = '111001'",
        "delete from food_allergen where FOODID = '012001'",
        "insert into food_nutr (FOODID, FOODNAME, ENERGY) values ('990bb2', '后来的', 1)",
        "update food_nutr set FOODNAME = '' where FOODID = '990bb2'",
        "delete from food_nutr where FOODID = '207001'",
        "update food_cookbook_b set FFN = '' where sid = 950 and FBH = '043001'",
    };
    // Compared once before any write, then after each write, so a copy that missed a change shows
    // up as a difference.
    EXPECT_EQ(loadedRows(db, 950), joinedRows(db, 950));
    for (const char* sql : writes) {
        // SCOPED_TRACE names the write in any failure reported inside the loop.
        SCOPED_TRACE(sql);
        exec(sql);
        EXPECT_EQ(loadedRows(db, 950), joinedRows(db, 950));
    }
}

// Tomato 5 × 200 / 500 = 2.00 and egg 10 × 50 / 500 = 1.00. Rice 4 × 125 / 500 = 1.00; on Tuesday
// rice 4 × 100 / 500 = 0.80 and tofu 2 × 50 / 500 = 0.20. Monday is 4.00, Tuesday 1.00 with milk
// unpriced, and the week 5.00 with salt and milk unpriced.
TEST_F(MenuFeatures, HandCheckedCost)
{
    const MenuCost c = menu_cost(db, 950);
    ASSERT_EQ(c.dishes.size(), 4);
    EXPECT_EQ(money::format_fen(c.dishes[0].sum.cost), QStringLiteral("3.00")); // 2.00 + 1.00, salt unknown
    EXPECT_EQ(c.dishes[0].sum.unpriced, 1);
    EXPECT_EQ(money::format_fen(c.dishes[1].sum.cost), QStringLiteral("1.00"));
    EXPECT_EQ(c.dishes[2].sum.unpriced, 1) << "a price of 0 is no price";
    EXPECT_EQ(money::format_fen(c.dishes[3].sum.cost), QStringLiteral("1.00")); // 0.80 + 0.20
    EXPECT_EQ(money::format_fen(c.slot(1, QStringLiteral("午餐")).cost), QStringLiteral("4.00"));
    // cost_text adds the unpriced count in brackets. A day without dishes reads "--".
    EXPECT_EQ(cost_text(c.days[1]), QStringLiteral("4.00元 (1项无价格)"));
    EXPECT_EQ(cost_text(c.days[2]), QStringLiteral("1.00元 (1项无价格)"));
    EXPECT_EQ(cost_text(c.days[3]), QStringLiteral("--"));
    EXPECT_EQ(c.week.cost, yuan("5"));
    EXPECT_EQ(c.week.unpriced, 2);
    EXPECT_EQ(c.week.rows, 7);
    ASSERT_EQ(c.unpricedFoods.size(), 2);
    EXPECT_EQ(c.unpricedFoods[0].name, QStringLiteral("牛奶"));
    EXPECT_EQ(c.unpricedFoods[1].foodid, QStringLiteral("207001"));
    // The rice is priced from the most recent row of the template, and the source says so.
    const CostLine& rice = c.lines[3];
    ASSERT_TRUE(rice.price);
    EXPECT_EQ(price_source_text(*rice.price), QStringLiteral("大米 4.00元/500g"));
    EXPECT_EQ(rice.price->area, QStringLiteral("青禾苑"));
    // The day's cost alone, as the day comparison shows it.
    EXPECT_EQ(day_cost(db, 950, 1).cost, yuan("4"));
    EXPECT_EQ(day_cost(db, 950, 2).unpriced, 1);
}

TEST_F(MenuFeatures, PurchaseListForThirtyChildren)
{
    const PurchaseList p = purchase_list(db, 950, 30);
    EXPECT_EQ(p.foods, 6);
    EXPECT_EQ(p.unpriced, 2);
    EXPECT_EQ(money::format_fen(p.total), QStringLiteral("150.00")); // 30 x 5.00 per child
    QStringList order;
    // Categories that supply_cat lists come first in its order; 散装, which it does not list, comes
    // after them; foods without a price come last under kNoPriceCategory.
    for (const PurchaseGroup& g : p.groups)
        order << g.category;
    EXPECT_EQ(order, (QStringList{QStringLiteral("粮油"), QStringLiteral("蔬菜"), QStringLiteral("蛋奶"),
                                  QStringLiteral("散装"), kNoPriceCategory}));
    const PurchaseItem& rice = p.groups[0].items[0];
    EXPECT_EQ(kg_text(rice.grams_e4[1]), QStringLiteral("3.75"));
    EXPECT_EQ(kg_text(rice.grams_e4[2]), QStringLiteral("3.00"));
    EXPECT_EQ(kg_text(rice.week_e4), QStringLiteral("6.75"));
    EXPECT_EQ(jin_text(rice.week_e4), QStringLiteral("13.50"));
    EXPECT_EQ(money::format_fen(price_per_jin(*rice.price).value()), QStringLiteral("4.00"));
    EXPECT_EQ(money::format_fen(rice.amount), QStringLiteral("54.00"));
    EXPECT_EQ(money::format_fen(p.groups[1].subtotal), QStringLiteral("60.00"));
    // The unpriced group holds milk (150 g × 30 = 4.5 kg) and salt, each with its weight but no
    // price.
    const PurchaseGroup& none = p.groups.last();
    ASSERT_EQ(none.items.size(), 2);
    EXPECT_EQ(none.items[0].name, QStringLiteral("牛奶"));
    EXPECT_EQ(kg_text(none.items[0].week_e4), QStringLiteral("4.50"));
    EXPECT_EQ(kg_text(none.items[1].week_e4), QStringLiteral("0.06")); // 2 g x 30
    EXPECT_FALSE(none.items[1].price);

    const QString html = purchase_list_html(db, 950, 30);
    EXPECT_TRUE(html.contains(QStringLiteral("幼儿人数: <b>30</b>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<b>150.00</b>")));
    // The report receives its parameters as name=value pairs, each ended by "~~".
    EXPECT_EQ(purchase_print_parameters(950, 30), QStringLiteral("food_paper_id=950~~children=30~~"));
}

TEST(PurchaseListOrder, CategoriesTheTableDoesNotListComeInPinyinOrder)
{
    // Listed categories keep the table's order; the others follow by their Chinese reading,
    // never by character code (水 sorts before 禽 by code, after it by pinyin).
    const struct
    {
        // The categories the table lists, in its order.
        QStringList listed;
        // Categories in use, one food each.
        QStringList used;
        // The group order build_purchase_list must produce.
        QStringList expected;
    } cases[] = {
        {{}, {QStringLiteral("水产"), QStringLiteral("禽类")}, {QStringLiteral("禽类"), QStringLiteral("水产")}},
        {{QStringLiteral("粮油")},
         {QStringLiteral("水产"), QStringLiteral("粮油"), QStringLiteral("干货"), QStringLiteral("禽类")},
         {QStringLiteral("粮油"), QStringLiteral("干货"), QStringLiteral("禽类"), QStringLiteral("水产")}},
    };
    for (const auto& c : cases) {
        QList<MenuRow> rows;
        QHash<QString, FoodPrice> prices;
        for (int i = 0; i < c.used.size(); ++i) {
            // Ids run 900000, 900001, …, zero-padded to four digits after "90".
            const QString id = QStringLiteral("90%1").arg(i, 4, 10, QLatin1Char('0'));
            MenuRow r;
            r.weekday = 1;
            r.slot = QStringLiteral("午餐");
            r.BH = i + 1;
            r.foodid = id;
            r.food = c.used[i];
            // 10'000 in four-decimal grams is 1 g of each food.
            r.grams_e4 = 10'000;
            rows << r;
            // Every food is priced at 2 yuan per 500 g and uses its own category text, so each
            // food forms its own group.
            prices.insert(id,
                          FoodPrice{id, c.used[i], c.used[i], *money::parse_fine(QStringLiteral("2")), 500, {}, {}});
        }
        QStringList order;
        // One child, and only c.listed as the table's categories.
        for (const PurchaseGroup& g : build_purchase_list(rows, prices, 1, c.listed).groups)
            order << g.category;
        EXPECT_EQ(order, c.expected) << c.used.join(QLatin1Char(' ')).toStdString();
    }
}

// Accepted counts are whole numbers from 1 to 9999, with surrounding spaces allowed. value_or(0)
// folds every refusal into 0, which is itself refused.
TEST_F(MenuFeatures, ChildrenAskedAndRemembered)
{
    struct Typed
    {
        const char* text;
        int expected; // 0: refused
    };
    for (const Typed& t : {Typed{"30", 30}, Typed{" 120 ", 120}, Typed{"9999", 9999}, Typed{"0", 0}, Typed{"-3", 0},
                           Typed{"2.5", 0}, Typed{"10000", 0}, Typed{"", 0}, Typed{"三十", 0}})
        EXPECT_EQ(parse_children(QString::fromUtf8(t.text)).value_or(0), t.expected) << t.text;

    // The test database's kindergarten is unit "1".
    const QString unit = kindergarten_unit(db);
    EXPECT_EQ(unit, QStringLiteral("1"));
    EXPECT_FALSE(last_children(db, unit));
    remember_children(db, unit, 30);
    // Counts are kept per unit: another unit's 80 leaves unit 1 at 30.
    remember_children(db, QStringLiteral("other"), 80);
    EXPECT_EQ(last_children(db, unit).value_or(0), 30);
    // After the table is dropped, ensure_children_table makes it again empty, so nothing is
    // remembered any more.
    exec("drop table purchase_children");
    ensure_children_table(db);
    EXPECT_FALSE(last_children(db, unit));
}

TEST_F(MenuFeatures, WeekMatrixOfAllergenGroups)
{
    using namespace allergen;
    WeekAllergens w = week_allergens(db, 950);
    ASSERT_EQ(w.dishes.size(), 4);
    // The dishes in menu order: the tomato and egg dish, Monday rice, milk, and Tuesday rice with
    // tofu.
    const Groups expected[] = {Egg, 0, Milk, Soy};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(int(w.dishes[i].groups), int(expected[i])) << w.dishes[i].dish.toStdString();
    // foods lists, per group position, the foods that brought the group in; position 3 holds the
    // egg.
    EXPECT_EQ(w.dishes[0].foods[3], QStringList{QStringLiteral("鸡蛋")});
    // derivedOnly keeps the groups that no confirmed row backs.
    EXPECT_EQ(w.dishes[0].derivedOnly, Egg) << "nobody confirmed the egg yet";
    EXPECT_EQ(w.slot(1, QStringLiteral("午餐")), Egg);
    EXPECT_EQ(w.slot(2, QStringLiteral("早点")), Milk);
    // A day, slot or week holds the union of its dishes' groups: Tuesday is milk from the snack
    // and soy from the tofu.
    EXPECT_EQ(w.days[2], Milk | Soy);
    EXPECT_EQ(w.week, Egg | Milk | Soy);
    EXPECT_EQ(w.dishes_with(3), 1);
    // dish_mark lists groups in a fixed order, gluten before egg, joined by 、 inside brackets.
    EXPECT_EQ(dish_mark(Egg | Gluten), QStringLiteral("[麸质、蛋]"));

    // Confirmed rows win over the derived defaults: this kitchen's tofu was confirmed free of
    // nothing but soy, and its egg dish carries milk as well.
    save_confirmed(db, QStringLiteral("031003"), Soy);
    save_confirmed(db, QStringLiteral("111001"), Egg | Milk);
    // The matrix is read again so the saved rows count.
    w = week_allergens(db, 950);
    EXPECT_EQ(w.dishes[0].groups, Egg | Milk);
    EXPECT_EQ(w.dishes[0].derivedOnly, 0);
    EXPECT_EQ(w.dishes[3].derivedOnly, 0);

    // "不含…" in the template window: 番茄炒蛋 (4) and 紫菜虾皮汤 (10) hold egg; 米饭 (1) nothing.
    const QHash<qint64, Groups> t = template_allergens(db);
    EXPECT_FALSE(free_of(t.value(4), Egg));
    EXPECT_FALSE(free_of(t.value(10), Egg));
    // free_of(x, g) holds exactly when x shares no bit with g.
    EXPECT_TRUE(free_of(t.value(10), Milk) == !(t.value(10) & Milk));
    EXPECT_TRUE(free_of(t.value(1), Egg | Milk | Gluten | Soy));
    EXPECT_FALSE(free_of(t.value(11), Milk));
}

/// Every cell of every sheet as openpyxl reads it: value, type, number format, font colour,
/// and the column widths.
QJsonObject read_back(const QString& path)
{
    // For every sheet, each non-empty cell's value, openpyxl data type, number format and font
    // colour (an empty string when none) is recorded, together with the column widths.
    // ensure_ascii=False keeps the Chinese text as it is.
    const char* script = R"PY(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames}
for ws in wb.worksheets:
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is None:
                continue
            color = c.font.color.rgb if c.font and c.font.color is not None and isinstance(c.font.color.rgb, str) else ""
            cells[c.coordinate] = {"v": c.value, "t": c.data_type, "f": c.number_format, "c": color}
    widths = {k: v.width for k, v in ws.column_dimensions.items()}
    out[ws.title] = {"cells": cells, "widths": widths}
print(json.dumps(out, ensure_ascii=False))
)PY";
    QProcess p;
    // The script runs inline under /usr/bin/python3 with the workbook path as its only argument.
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path});
    // After a 60-second timeout or a non-zero exit, for example when openpyxl cannot be imported,
    // the failure carries the script's stderr. The empty object returned then stops the caller at
    // its isEmpty check.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "openpyxl: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

/// The topmost cell of a sheet whose text value equals text; empty when none.
QString find(const QJsonObject& sheet, const QString& text)
{
    const QJsonObject cells = sheet.value(QStringLiteral("cells")).toObject();
    QString best;
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        if (it.value().toObject().value(QStringLiteral("v")).toString() != text)
            continue;
        // Orders coordinates by row number, then by column letter, so A3 comes before A10 even
        // though "A10" sorts first as text. Only single-letter columns are read correctly.
        const auto key = [](const QString& c) { return std::make_pair(c.mid(1).toInt(), c.left(1)); };
        if (best.isEmpty() || key(it.key()) < key(best))
            best = it.key();
    }
    return best;
}

/// The coordinate n columns right of a cell (single-letter columns).
QString right(const QString& cell, int n)
{
    // The column letter is shifted by n, so right("C5", 9) is "L5"; the result is only valid while
    // it stays within A–Z.
    return QChar(cell[0].unicode() + n) + cell.mid(1);
}

TEST_F(MenuFeatures, WorkbookReadBackByAnotherReader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("食谱950.xlsx"));
    // The workbook for menu 950 with 30 children, loaded before it is written.
    const MenuWorkbook book = load_menu_workbook(db, 950, 30);
    // write_menu_workbook returns an empty string on success and an error text otherwise.
    ASSERT_EQ(write_menu_workbook(book, path), QString());
    const QJsonObject wb = read_back(path);
    ASSERT_FALSE(wb.isEmpty());
    EXPECT_EQ(wb.value(QStringLiteral("sheets")).toArray().toVariantList(),
              (QVariantList{kMenuSheet, kAnalysisSheet, kCostSheet, kPurchaseSheet}));
    // A missing sheet or cell yields an empty object, whose values read as empty or zero instead
    // of failing.
    auto cell = [&](const QString& sheet, const QString& at) {
        return wb.value(sheet).toObject().value(QStringLiteral("cells")).toObject().value(at).toObject();
    };

    // The week menu: weekdays across, the egg dish marked, weights as numbers.
    const QJsonObject menu = wb.value(kMenuSheet).toObject();
    EXPECT_EQ(cell(kMenuSheet, QStringLiteral("B2")).value(QStringLiteral("v")).toString(), QStringLiteral("星期一"));
    EXPECT_FALSE(find(menu, QStringLiteral("番茄炒蛋 [蛋]")).isEmpty());
    // Ingredient names are written with two leading spaces under their dish; the grams follow one
    // column to the right.
    const QString tomato = find(menu, QStringLiteral("  番茄"));
    ASSERT_FALSE(tomato.isEmpty());
    const QJsonObject tomatoWeight = cell(kMenuSheet, right(tomato, 1));
    // "n" is openpyxl's numeric type, so the weight is a number rather than text.
    EXPECT_EQ(tomatoWeight.value(QStringLiteral("t")).toString(), QStringLiteral("n"));
    EXPECT_EQ(tomatoWeight.value(QStringLiteral("v")).toDouble(), 200.0);

    // The analysis: the standard row last, a Monday value far under target in red.
    const QJsonObject analysis = wb.value(kAnalysisSheet).toObject();
    const QString standard = find(analysis, QStringLiteral("100% 标准值"));
    ASSERT_FALSE(standard.isEmpty());
    const QString monday = find(analysis, QStringLiteral("星期一"));
    // The Monday row of the analysis is fixed at A3, which makes E3 its energy cell.
    ASSERT_EQ(monday, QStringLiteral("A3"));
    const QJsonObject energy = cell(kAnalysisSheet, QStringLiteral("E3")); // 能量(Kcal)
    EXPECT_EQ(energy.value(QStringLiteral("t")).toString(), QStringLiteral("n"));
    // openpyxl reports colours with an alpha prefix, so only the ending is compared.
    EXPECT_TRUE(energy.value(QStringLiteral("c")).toString().endsWith(QStringLiteral("C00000")));
    EXPECT_EQ(energy.value(QStringLiteral("f")).toString(), QStringLiteral("0.00"));

    // The cost: Monday 4.00 per child, the week 5.00.
    const QJsonObject cost = wb.value(kCostSheet).toObject();
    const QString costMonday = find(cost, QStringLiteral("星期一"));
    // The column after the day holds the per-child cost: Monday 4.00, the week 5.00, and two
    // columns on, the week's 2 unpriced foods.
    EXPECT_DOUBLE_EQ(cell(kCostSheet, right(costMonday, 1)).value(QStringLiteral("v")).toDouble(), 4.0);
    const QString week = find(cost, QStringLiteral("一周合计"));
    EXPECT_DOUBLE_EQ(cell(kCostSheet, right(week, 1)).value(QStringLiteral("v")).toDouble(), 5.0);
    EXPECT_EQ(cell(kCostSheet, right(week, 2)).value(QStringLiteral("v")).toInt(), 2);

    // The purchase list: rice 6.75 kg, 13.5 斤, 4.00 yuan per 斤, 54 yuan; the total 150.
    const QJsonObject purchase = wb.value(kPurchaseSheet).toObject();
    const QString rice = find(purchase, QStringLiteral("大米"));
    // Food names sit in column C; the day, week, jin, per-jin price and amount columns are counted
    // from there.
    ASSERT_EQ(rice.left(1), QStringLiteral("C"));
    EXPECT_DOUBLE_EQ(cell(kPurchaseSheet, right(rice, 1)).value(QStringLiteral("v")).toDouble(), 3.75);
    EXPECT_DOUBLE_EQ(cell(kPurchaseSheet, right(rice, 6)).value(QStringLiteral("v")).toDouble(), 6.75);
    EXPECT_DOUBLE_EQ(cell(kPurchaseSheet, right(rice, 7)).value(QStringLiteral("v")).toDouble(), 13.5);
    EXPECT_DOUBLE_EQ(cell(kPurchaseSheet, right(rice, 8)).value(QStringLiteral("v")).toDouble(), 4.0);
    EXPECT_DOUBLE_EQ(cell(kPurchaseSheet, right(rice, 9)).value(QStringLiteral("v")).toDouble(), 54.0);
    const QString total = find(purchase, QStringLiteral("总计"));
    // The total row shares the amount column, nine to the right of C: 30 × 5.00 = 150.
    EXPECT_DOUBLE_EQ(cell(kPurchaseSheet, right(total, 9)).value(QStringLiteral("v")).toDouble(), 150.0);
    const QString milk = find(purchase, QStringLiteral("牛奶"));
    // An unpriced food's amount cell holds text rather than a number.
    EXPECT_EQ(cell(kPurchaseSheet, right(milk, 9)).value(QStringLiteral("v")).toString(), QStringLiteral("无价格"));

    // Columns as wide as their texts: the food column holds its longest name.
    const QJsonObject widths = purchase.value(QStringLiteral("widths")).toObject();
    // text_width gives the width a text needs. C holds the names and L, nine columns to the right
    // of C, holds the amounts.
    EXPECT_GE(widths.value(QStringLiteral("C")).toDouble(), text_width(QStringLiteral("精盐(加碘)")));
    EXPECT_GE(widths.value(QStringLiteral("L")).toDouble(), text_width(QStringLiteral("金额(元)")));
}

} // namespace
