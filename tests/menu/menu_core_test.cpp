// Dish templates and dish storage against the test database: the name rules, the category
// number, the quick search, the ingredient rows, and a dish stored in one transaction.

#include "menu/dish_store.h"
#include "menu/dish_templates.h"
#include "platform/app_error.h"
#include "platform/sql_error.h"
#include "testenv.h"

#include "qt_print.h"
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

namespace {

namespace dt = dish_templates;
namespace ds = dish_store;

class MenuCore : public ::testing::Test
{
protected:
    // Each test resets the local database and clears the failure probe, so a probe set by an
    // earlier test can never fire.
    void SetUp() override
    {
        testenv::resetLocalDb();
        db = testenv::localDb();
        ASSERT_TRUE(db.isOpen());
        ds::set_failure_probe({});
    }
    void TearDown() override { ds::set_failure_probe({}); }

    QString value(const QString& sql)
    {
        QSqlQuery q(db);
        if (!q.exec(sql) || !q.next())
            return QStringLiteral("<none>");
        return q.value(0).toString();
    }
    /// The dish rows and ingredient rows of a menu as one text, to compare whole states.
    QString menuState(qint64 sid)
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("select a.BH, a.CAT, a.CNAME, a.WEEKDAY, a.SDATE, "
                              "(select group_concat(concat(b.FBH,':',b.FFN,':',b.W) order by b.id separator ',') "
                              "   from food_cookbook_b b where b.sid=a.sid and b.BH=a.BH) "
                              "from food_cookbook_a a where a.sid=%1 order by a.BH, a.CAT")
                   .arg(sid));
        QStringList rows;
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < 6; ++i)
                cells << q.value(i).toString();
            rows << cells.join('|');
        }
        rows << QStringLiteral("orphans=") +
                    value(QStringLiteral("select count(*) from food_cookbook_b b where not exists (select 1 from "
                                         "food_cookbook_a a where a.sid=b.sid and a.BH=b.BH)"));
        return rows.join('\n');
    }

    // Every dish uses the same slot: sid 7, meal 午餐, weekday 3 and a fixed date. A BH of 0 asks
    // for a new number, and replace names the dish number the save removes or overwrites.
    static ds::DishSave dish(const QString& name, QList<dt::Ingredient> items, qint64 bh = 0, qint64 replace = 0)
    {
        ds::DishSave d;
        d.slot = {7, QStringLiteral("午餐"), 3, QDate(2026, 12, 14)};
        d.name = name;
        d.items = std::move(items);
        d.BH = bh;
        d.replace_bh = replace;
        return d;
    }

    QSqlDatabase db;
};

TEST_F(MenuCore, TemplateNameRules)
{
    struct Case
    {
        bool is_new;
        qint64 bh;
        QString name;
        QString message;
    };
    const QString long101(101, QChar(0x6c64)); // 汤 x 101
    // Names are trimmed before the check, so " 米饭 " is taken. An edited template may keep its own
    // name. 100 characters pass and 101 fail, and quotes and backslashes are allowed.
    const QList<Case> cases = {
        {true, 0, "", dt::kNameEmpty},
        {true, 0, "   ", dt::kNameEmpty},
        {true, 0, "米饭", dt::kNewNameTaken},
        {true, 0, " 米饭 ", dt::kNewNameTaken},
        {true, 0, long101, dt::name_too_long(100)},
        {true, 0, QString(100, QChar(0x6c64)), {}},
        {true, 0, "它's \"汤\" \\", {}},
        {false, 1, "米饭", {}}, // its own name
        {false, 1, " 米饭", {}},
        {false, 1, "馒头", dt::kEditedNameTaken},
        {false, 1, "  馒头  ", dt::kEditedNameTaken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        dt::TemplateEdit e;
        e.is_new = c.is_new;
        e.BH = c.bh;
        e.name = c.name;
        EXPECT_EQ(dt::check_name(db, e), c.message);
    }
}

TEST_F(MenuCore, SaveTemplateDrawsANumberAndStoresTheCategoryPosition)
{
    // The category number is 5001 plus the category's position, so position 2 gives 5003, position
    // 4 gives 5005, and -1 gives 5000.
    const QStringList cats = dt::dish_categories(db);
    ASSERT_EQ(cats.size(), 8);
    EXPECT_EQ(cats[2], "半荤菜");
    EXPECT_EQ(dt::catid_of_position(-1), 5000);

    dt::TemplateEdit e;
    e.name = "它's \"汤\" \\";
    e.category = cats[2];
    e.category_position = 2;
    e.PYM = "T";
    e.maker = "管理员";
    const dt::SaveResult r = dt::save_template(db, e);
    ASSERT_TRUE(r.saved) << r.message.toStdString();
    // Twelve templates exist already, so the new one draws the number 13.
    EXPECT_EQ(r.BH, 13);
    EXPECT_EQ(value("select concat(CNAME,'|',CATNAME,'|',catid,'|',PYM,'|',maker) from food_m_a where BH=13"),
              "它's \"汤\" \\|半荤菜|5003|T|管理员");

    // Editing keeps the number; the name is stored as typed.
    e.is_new = false;
    e.BH = 13;
    // The check trims the name, but the stored name keeps its trailing space.
    e.name = "蛋汤 ";
    e.category = cats[4];
    e.category_position = 4;
    const dt::SaveResult r2 = dt::save_template(db, e);
    ASSERT_TRUE(r2.saved);
    EXPECT_EQ(r2.BH, 13);
    EXPECT_EQ(value("select concat('[',CNAME,']',catid) from food_m_a where BH=13"), "[蛋汤 ]5005");
    EXPECT_EQ(value("select count(*) from food_m_a"), "13");

    // A row the table refuses (the unique name) is reported with the prefix.
    e.is_new = true;
    e.name = "馒头";
    const dt::SaveResult r3 = dt::save_template(db, e);
    EXPECT_FALSE(r3.saved);
    EXPECT_TRUE(r3.message.startsWith(dt::kSaveFailedPrefix));
    EXPECT_GT(r3.message.size(), dt::kSaveFailedPrefix.size());
}

TEST_F(MenuCore, QuickSearchMatchesNumberNameAndPinyin)
{
    const QList<dt::Template> all = dt::load_templates(db);
    ASSERT_EQ(all.size(), 12);
    // The search ignores case on the name and the pinyin code and matches the number as text: 21
    // contains "2". An empty search matches everything, and "'%" acts as no wildcard.
    dt::Template tang{20, "tang圆", "点心", 5006, "TANGY", ""};
    dt::Template soup{21, "汤圆", "点心", 5006, "TY", ""};
    EXPECT_TRUE(dt::matches_search(tang, "tang"));
    EXPECT_TRUE(dt::matches_search(tang, "TANG"));
    EXPECT_FALSE(dt::matches_search(soup, "tang"));
    EXPECT_TRUE(dt::matches_search(soup, "汤"));
    EXPECT_TRUE(dt::matches_search(soup, "ty"));
    EXPECT_TRUE(dt::matches_search(soup, "2")); // the number 21
    EXPECT_TRUE(dt::matches_search(soup, ""));
    EXPECT_FALSE(dt::matches_search(soup, "'%"));
    QStringList kept;
    for (const dt::Template& t : all)
        if (dt::matches_search(t, "t"))
            kept << t.CNAME;
    EXPECT_EQ(kept, (QStringList{"馒头", "红烧鸡腿", "青菜豆腐汤", "紫菜虾皮汤"}));
}

TEST_F(MenuCore, TemplateIngredientRows)
{
    // No template: refused before anything is written (never a row with BH 0).
    EXPECT_THROW(dt::add_ingredient(db, 0, {"012001", "大米", 1}), AppError);
    // A negative, infinite or NaN weight is refused with the same message, and no row is written
    // for it.
    for (double w : {-1.0, -0.5, std::numeric_limits<double>::infinity(), std::nan("")}) {
        try {
            dt::add_ingredient(db, 1, {"015001", "小米", w});
            ADD_FAILURE() << w;
        } catch (const AppError& e) {
            EXPECT_EQ(e.text(), dt::kWeightInvalid);
        }
    }
    // Template 1 starts with one ingredient row, and nothing was written with BH 0.
    EXPECT_EQ(value("select count(*) from food_m_b where BH in (0,1)"), "1");

    dt::add_ingredient(db, 1, {"015001", "小米", 0.5});
    dt::add_ingredient(db, 1, {"043001", "番茄", 0});
    dt::add_ingredient(db, 1, {"045004", "菠菜", 1e5});
    // Weights are kept with four decimals; zero is accepted and 1e5 is stored whole.
    EXPECT_EQ(value("select cast(W as char) from food_m_b where BH=1 and FBH='015001'"), "0.5000");
    EXPECT_EQ(value("select cast(W as char) from food_m_b where BH=1 and FBH='045004'"), "100000.0000");
    // The same food twice in one template is refused by the key.
    EXPECT_THROW(dt::add_ingredient(db, 1, {"015001", "小米", 2}), SqlError);

    // The row is found by its old food code 043001 and gets the new code, name and weight.
    dt::update_ingredient(db, 1, "043001", {"041001", "胡萝卜", 2.25});
    EXPECT_EQ(value("select concat(FFN,'|',W) from food_m_b where BH=1 and FBH='041001'"), "胡萝卜|2.2500");
    EXPECT_EQ(value("select count(*) from food_m_b where BH=1 and FBH='043001'"), "0");
    dt::delete_ingredient(db, 1, "041001");
    const QList<dt::Ingredient> items = dt::load_ingredients(db, 1);
    // One row at the start plus three added makes four; the update keeps four and the delete
    // leaves three.
    ASSERT_EQ(items.size(), 3);

    // Deleting a template leaves no ingredient row behind.
    dt::delete_template(db, 1);
    EXPECT_EQ(value("select count(*) from food_m_a where BH=1"), "0");
    EXPECT_EQ(value("select count(*) from food_m_b where BH=1"), "0");
    EXPECT_EQ(value("select count(*) from food_m_b where BH not in (select BH from food_m_a)"), "0");
}

TEST_F(MenuCore, DishChecks)
{
    // The name is checked before the ingredient count, so an empty name wins even with items
    // present. The length limit is an optional third argument, and name_limit reads 100 for the
    // dish table.
    EXPECT_EQ(ds::check_dish("", 2), ds::kNameRequired);
    EXPECT_EQ(ds::check_dish("", 0), ds::kNameRequired);
    EXPECT_EQ(ds::check_dish("  ", 1), ds::kNameRequired);
    EXPECT_EQ(ds::check_dish("汤", 0), ds::kItemsRequired);
    EXPECT_EQ(ds::check_dish(QString(101, 'x'), 1, 100), dt::name_too_long(100));
    EXPECT_EQ(ds::check_dish("汤", 1, 100), "");
    EXPECT_EQ(dt::name_limit(db, "food_cookbook_a"), 100);
}

TEST_F(MenuCore, AddRenameAndReplaceADish)
{
    // Added: a new number, the rows in list order, 0.5 kept.
    ds::SaveResult r =
        ds::save_dish(db, dish("番茄炒蛋", {{"043001", "番茄", 80}, {"111001", "鸡蛋", 0.5}, {"043001", "番茄", 5}}));
    ASSERT_TRUE(r.written) << r.error.toStdString();
    EXPECT_EQ(r.BH, 1);
    EXPECT_EQ(menuState(7), "1|午餐|番茄炒蛋|3|2026-12-14|043001:番茄:80.0000,111001:鸡蛋:0.5000,043001:番茄:5.0000\n"
                            "orphans=0");
    const QList<dt::Ingredient> loaded = ds::load_dish_ingredients(db, 7, 1);
    ASSERT_EQ(loaded.size(), 3);
    // weight_text drops the trailing zeros of the stored four decimals.
    EXPECT_EQ(weight_text(loaded[1].W), "0.5");

    // Renamed under the same number with the listed ingredients.
    r = ds::save_dish(db, dish("西红柿炒蛋", {{"043001", "番茄", 80}, {"111001", "鸡蛋", 50}}, 1, 1));
    ASSERT_TRUE(r.written) << r.error.toStdString();
    EXPECT_EQ(r.BH, 1);
    EXPECT_EQ(menuState(7), "1|午餐|西红柿炒蛋|3|2026-12-14|043001:番茄:80.0000,111001:鸡蛋:50.0000\norphans=0");

    // A template taken: the old dish goes, the new one gets a new number.
    const QList<dt::Ingredient> soup = ds::load_template_ingredients(db, 9);
    ASSERT_EQ(soup.size(), 3);
    // BH 0 with replace 1 removes dish 1 and all its rows, then draws the next number, 2, for the
    // new dish.
    r = ds::save_dish(db, dish("青菜豆腐汤", soup, 0, 1));
    ASSERT_TRUE(r.written);
    EXPECT_EQ(r.BH, 2);
    EXPECT_EQ(value("select count(*) from food_cookbook_a where sid=7 and BH=1"), "0");
    EXPECT_EQ(value("select count(*) from food_cookbook_b where sid=7 and BH=1"), "0");
    EXPECT_EQ(value("select count(*) from food_cookbook_b where sid=7 and BH=2"), "3");
    EXPECT_EQ(value("select count(*) from food_cookbook_b b where not exists (select 1 from food_cookbook_a a "
                    "where a.sid=b.sid and a.BH=b.BH)"),
              "0");
}

TEST_F(MenuCore, AFailedSaveLeavesTheOldDishAsItWas)
{
    ds::SaveResult r = ds::save_dish(db, dish("番茄炒蛋", {{"043001", "番茄", 80}, {"111001", "鸡蛋", 50}}));
    ASSERT_TRUE(r.written);
    const QString before = menuState(7);

    struct Case
    {
        const char* point;
        QString prefix;
    };
    // Each probe point makes the save fail at a different step. Failures up to the dish row carry
    // the dish prefix, and a failure while writing the ingredient rows carries the items prefix.
    // The unchanged state shows that the earlier steps were undone too.
    for (const Case& c : {Case{"after_remove", ds::kDishNotSaved}, Case{"after_dish", ds::kDishNotSaved},
                          Case{"after_item", ds::kItemsNotSaved}}) {
        SCOPED_TRACE(c.point);
        const char* at = c.point;
        // The probe is called with the name of each step and throws only at the one chosen for
        // this case.
        ds::set_failure_probe([at](const char* point) {
            if (qstrcmp(point, at) == 0)
                throw SqlError(QStringLiteral("injected failure"));
        });
        r = ds::save_dish(db, dish("改名", {{"012001", "大米", 60}, {"015001", "小米", 10}}, 1, 1));
        EXPECT_FALSE(r.written);
        EXPECT_EQ(r.error, c.prefix + "injected failure");
        EXPECT_EQ(menuState(7), before);
    }
    ds::set_failure_probe({});

    // A real refusal by the database on the second ingredient row (a code longer than the column).
    r = ds::save_dish(db, dish("改名", {{"012001", "大米", 60}, {"9999999", "不存在", 1}}, 1, 1));
    EXPECT_FALSE(r.written);
    EXPECT_TRUE(r.error.startsWith(ds::kItemsNotSaved)) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains("FBH")) << r.error.toStdString();
    EXPECT_EQ(menuState(7), before);

    // A dish row the table refuses (its key taken by another dish of the slot), nothing changed.
    r = ds::save_dish(db, dish("第二道", {{"012001", "大米", 60}}));
    ASSERT_TRUE(r.written);
    const QString two = menuState(7);
    // The second dish's number is reused while replacing dish 1, so the table's key refuses the
    // dish row with a duplicate error.
    r = ds::save_dish(db, dish("冲突", {{"015001", "小米", 10}}, r.BH, 1));
    EXPECT_FALSE(r.written);
    EXPECT_TRUE(r.error.startsWith(ds::kDishNotSaved + "Duplicate")) << r.error.toStdString();
    EXPECT_EQ(menuState(7), two);

    // An invalid weight refuses the whole dish before anything is touched.
    r = ds::save_dish(db, dish("改名", {{"012001", "大米", -1}}, 1, 1));
    // The weight is checked before anything is written, and the message carries no prefix.
    EXPECT_EQ(r.error, dt::kWeightInvalid);
    EXPECT_EQ(menuState(7), two);
}

} // namespace
