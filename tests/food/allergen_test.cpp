// The allergen groups of foods: the derivation table on foods of the national categories and
// on names filed elsewhere, and the local table that keeps them (derived until confirmed,
// kept across a change of food code, created on an older database).

#include "food/allergens.h"
#include "testenv.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace allergen;

namespace {

struct Derivation
{
    const char* code;
    const char* name;
    Groups expected;
};

// Codes and names as the national table files them; the traps are names that contain a
// group's word without holding it (腐乳, 奶白菜, 鱿鱼, 玉米面) and foods that hold two groups.
const Derivation kDerivations[] = {
    {"011002", "小麦粉(富强粉)", Gluten},
    {"011003", "馒头", Gluten},
    {"016001", "燕麦片", Gluten},
    {"013001", "玉米面(黄)", 0},
    {"012001", "大米", 0},
    {"031003", "豆腐", Soy},
    {"031005", "豆浆", Soy},
    {"042003", "毛豆", Soy},
    {"042004", "黄豆芽", Soy},
    {"032001", "绿豆", 0},
    {"071001", "核桃(干)", TreeNut},
    {"071002", "花生仁(生)", Peanut},
    {"072001", "芝麻(黑)", 0},
    {"101001", "牛奶", Milk},
    {"103001", "酸奶", Milk},
    {"104001", "奶酪", Milk},
    {"111001", "鸡蛋", Egg},
    {"114001", "鹌鹑蛋", Egg},
    {"121003", "鲈鱼", Fish},
    {"125001", "鱿鱼(干)", 0},
    {"122003", "虾皮", Crustacean},
    {"123001", "河蟹", Crustacean},
    {"142001", "蛋糕", Gluten | Egg},
    {"142002", "饼干", Gluten},
    {"191001", "黄油", Milk},
    {"192002", "花生油", Peanut},
    {"192001", "大豆油", Soy},
    {"201001", "酱油", Soy | Gluten},
    {"204001", "腐乳(红)", Soy},
    {"045011", "奶白菜", 0},
    {"051006", "蟹味菇", 0},
    {"164001", "乳酸菌饮料", Milk},
    {"131001", "婴儿配方奶粉", Milk},
};

TEST(AllergenDerivation, TableOfFoods)
{
    for (const Derivation& d : kDerivations)
        EXPECT_EQ(int(derive(QString::fromLatin1(d.code), QString::fromUtf8(d.name))), int(d.expected))
            << d.code << " " << d.name << ": got " << names_of(derive(d.code, QString::fromUtf8(d.name))).toStdString();
}

TEST(AllergenDerivation, EveryRuleNamesItsReasonAndAGroup)
{
    for (const Rule& r : derivation_rules()) {
        EXPECT_FALSE(r.why.isEmpty());
        EXPECT_NE(r.groups, 0) << r.why.toStdString();
        EXPECT_TRUE(r.national != 0 || !r.names.isEmpty()) << r.why.toStdString() << ": would match every food";
    }
    EXPECT_EQ(names_of(Egg | Gluten), QStringLiteral("含麸质的谷物、蛋类"));
    EXPECT_EQ(names_of(Milk | TreeNut, QStringLiteral(","), true), QStringLiteral("乳,坚果"));
    EXPECT_EQ(group_names().size(), kGroupCount);
}

class AllergenStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testenv::resetLocalDb();
        db = testenv::localDb();
    }
    void exec(const QString& sql) { testenv::localExec(sql); }
    int count(const QString& sql) { return testenv::localValue(sql).toInt(); }
    QSqlDatabase db;
};

TEST_F(AllergenStore, DerivedOnceThenConfirmedRowsStay)
{
    const int foods = count(QStringLiteral("select count(*) from food_nutr"));
    EXPECT_EQ(derive_missing(db), foods);
    EXPECT_EQ(count(QStringLiteral("select count(*) from food_allergen where confirmed = 0")), foods);
    EXPECT_EQ(load_all(db).value(QStringLiteral("111001")).groups, Egg);
    EXPECT_EQ(derive_missing(db), 0) << "a second start derives nothing";

    // The dietitian knows this kitchen's tomato sauce holds soy; the derived rule did not.
    save_confirmed(db, QStringLiteral("203001"), Soy);
    exec(QStringLiteral("delete from food_allergen where FOODID = '111001'"));
    EXPECT_EQ(derive_missing(db), 1);
    const QHash<QString, FoodAllergens> all = load_all(db);
    EXPECT_EQ(all.value(QStringLiteral("203001")).groups, Soy);
    EXPECT_TRUE(all.value(QStringLiteral("203001")).confirmed);
    EXPECT_EQ(all.value(QStringLiteral("111001")).groups, Egg);
    EXPECT_FALSE(all.value(QStringLiteral("111001")).confirmed);

    // A food without a row reads as its derived defaults, unconfirmed.
    exec(QStringLiteral("delete from food_allergen where FOODID = '101001'"));
    const FoodAllergens milk = load_food(db, QStringLiteral("101001"), QStringLiteral("牛奶"));
    EXPECT_EQ(milk.groups, Milk);
    EXPECT_FALSE(milk.confirmed);
}

TEST_F(AllergenStore, ANewFoodCodeKeepsItsGroups)
{
    save_confirmed(db, QStringLiteral("111001"), Egg | Milk);
    exec(QStringLiteral("update food_nutr set FOODID = '111009' where FOODID = '111001'"));
    const FoodAllergens a = load_food(db, QStringLiteral("111009"), QStringLiteral("鸡蛋"));
    EXPECT_EQ(a.groups, Egg | Milk);
    EXPECT_TRUE(a.confirmed);
}

TEST_F(AllergenStore, StartUpCreatesTheTableOnAnOlderDatabase)
{
    exec(QStringLiteral("drop trigger food_nutr_code_allergen"));
    exec(QStringLiteral("drop table food_allergen"));
    ensure_table(db);
    ensure_table(db); // harmless when present
    EXPECT_EQ(derive_missing(db), count(QStringLiteral("select count(*) from food_nutr")));
    save_confirmed(db, QStringLiteral("101001"), Milk);
    exec(QStringLiteral("update food_nutr set FOODID = '101009' where FOODID = '101001'"));
    EXPECT_TRUE(load_food(db, QStringLiteral("101009"), {}).confirmed);
}

} // namespace
