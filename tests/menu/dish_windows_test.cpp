// The dish template window, its naming dialog and the dish composition editor as real
// widgets on the test database, with the real ingredient chooser driven inside them.

#include "food/food_choose_form.h"
#include "menu/dish_store.h"
#include "menu/food_m_forma.h"
#include "menu/food_one_mat.h"
#include "menu/form2x.h"
#include "platform/prompt.h"
#include "platform/sql_error.h"
#include "testenv.h"

#include "modal_steps.h"
#include "qt_print.h"
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QVariant>
#include <functional>
#include <gtest/gtest.h>

namespace {

/// Runs script inside the next modal dialog of type T; the dialog is closed when the script
/// leaves it open, so a test never hangs.
template <class T> std::shared_ptr<const ModalStep> onDialog(std::function<void(T*)> script)
{
    // Returns the step so a caller can check afterwards, through its ran flag, that the dialog
    // really appeared.
    return onModal<T>(std::move(script), Leftover::Close);
}

/// The chooser: search for a food code, give a weight, confirm.
void chooseFood(const QString& code, const QString& weight)
{
    // The script is armed before the caller clicks the button that opens the chooser, because that
    // click blocks in the modal dialog until the script ends it; "S" takes the food code, "W" the
    // weight and "Button4" confirms.
    onDialog<Tfood_choose_form>([code, weight](Tfood_choose_form* c) {
        c->findChild<QLineEdit*>("S")->setText(code);
        c->findChild<QComboBox*>("W")->setEditText(weight);
        c->findChild<QPushButton*>("Button4")->click();
    });
}

// Every test starts from a freshly reset local database, so row counts, template numbers and names
// such as 米饭 and 番茄炒蛋 are the seeded ones.
class DishWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testenv::resetLocalDb();
        db = testenv::localDb();
        prompt::script::enable();
        // The failure probe is cleared here and in TearDown, so a probe that throws in one test
        // never reaches the writes of the next.
        dish_store::set_failure_probe({});
    }
    void TearDown() override
    {
        dish_store::set_failure_probe({});
        prompt::script::disable();
    }

    QString value(const QString& sql)
    {
        QSqlQuery q(db);
        if (!q.exec(sql) || !q.next())
            return QStringLiteral("<none>");
        return q.value(0).toString();
    }
    // One string per menu sid: its dishes ordered by BH and joined by " / ", each as
    // BH|CNAME|CAT|WEEKDAY|SDATE followed by its ingredients as FBH:W in id order, comma
    // separated; a dish of 50 g of 111001 and 20 g of 043001 reads
    // "1|蛋|午餐|3|2026-12-14|111001:50.0000,043001:20.0000".
    QString dishState(qint64 sid = 7)
    {
        return value(
            QStringLiteral("select group_concat(concat(a.BH,'|',a.CNAME,'|',a.CAT,'|',a.WEEKDAY,'|',a.SDATE,'|',"
                           "(select group_concat(concat(b.FBH,':',cast(b.W as char)) order by b.id) from "
                           "food_cookbook_b b where b.sid=a.sid and b.BH=a.BH)) order by a.BH separator ' / ') "
                           "from food_cookbook_a a where a.sid=%1")
                .arg(sid));
    }
    // A missing cell reads as an empty string, so the list always has one entry per row.
    static QStringList column(QTableWidget* g, int c)
    {
        QStringList out;
        for (int r = 0; r < g->rowCount(); ++r)
            out << (g->item(r, c) ? g->item(r, c)->text() : QString());
        return out;
    }
    // Arms the editor script, then opens the editor through edit_dish for a new dish (0, where the
    // modifying calls pass 1) on sid 7, category 午餐, weekday 3 and date 2026-12-14; each food is
    // chosen and then added with Button2, and Button5 confirms. The result is edit_dish's, and bh
    // receives the dish's number.
    bool addDish(const QString& name, const QList<QPair<QString, QString>>& foods, qint64* bh = nullptr)
    {
        onDialog<TForm2X>([&](TForm2X* d) {
            d->Edit1->setText(name);
            for (const auto& f : foods) {
                chooseFood(f.first, f.second);
                d->Button2->click();
            }
            d->Button5->click();
        });
        return edit_dish(nullptr, db, 0, 7, QStringLiteral("午餐"), 3, QDate(2026, 12, 14), {}, bh);
    }

    QSqlDatabase db;
};

// ---------------------------------------------------------------- templates

TEST_F(DishWindows, TemplateWindowListsAndSearches)
{
    dish_templates::TemplateEdit e;
    // Two extra templates for the search below: "tang" matches only this one, while "汤" also
    // matches seeded soups.
    e.name = "tang圆";
    e.PYM = "TANGY";
    ASSERT_TRUE(dish_templates::save_template(db, e).saved);
    e.name = "汤圆";
    e.PYM = "TY";
    ASSERT_TRUE(dish_templates::save_template(db, e).saved);

    Tfood_one_mat w(nullptr, db, Tfood_one_mat::Mode::Manage);
    w.show();
    EXPECT_EQ(w.windowTitle(), "食物模板");
    // Twelve seeded templates plus the two just saved.
    EXPECT_EQ(w.grid->rowCount(), 14);
    EXPECT_EQ(w.grid->horizontalHeaderItem(0)->text(), "编号");
    EXPECT_EQ(w.grid11->horizontalHeaderItem(2)->text(), "重量(g)");
    // Manage mode hides the pick buttons and shows Button1; PickMode checks the reverse.
    EXPECT_FALSE(w.Button8->isVisible());
    EXPECT_FALSE(w.Button9->isVisible());
    EXPECT_TRUE(w.Button1->isVisible());
    // The first row is current on opening, and grid11 lists its ingredients.
    EXPECT_EQ(w.FD->text(), "米饭");
    EXPECT_EQ(column(w.grid11, 0), QStringList{"012001"});

    // Moving the current cell reloads FD and the ingredient grid for that template.
    w.grid->setCurrentCell(3, 1);
    EXPECT_EQ(w.FD->text(), "番茄炒蛋");
    EXPECT_EQ(column(w.grid11, 2), (QStringList{"80", "50", "5", "0.8"}));

    w.S->setText("tang");
    EXPECT_EQ(column(w.grid, 1), QStringList{"tang圆"});
    EXPECT_EQ(w.FD->text(), "tang圆");
    w.S->setText("汤");
    EXPECT_EQ(column(w.grid, 1), (QStringList{"青菜豆腐汤", "紫菜虾皮汤", "汤圆"}));
    // Quote-laden text is matched as plain text: nothing matches, FD falls back to "--" and the
    // ingredient grid empties.
    w.S->setText("' or 1=1 --");
    EXPECT_EQ(w.grid->rowCount(), 0);
    EXPECT_EQ(w.FD->text(), "--");
    EXPECT_EQ(w.grid11->rowCount(), 0);
    w.S->clear();

    // A title click sorts by that column, ascending.
    w.gridTitleClick(3);
    // The column must equal its own std::sort, that is, plain ascending string order, which puts
    // FQCD first.
    const QStringList pym = column(w.grid, 3);
    QStringList sorted = pym;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(pym, sorted);
    EXPECT_EQ(pym.first(), "FQCD");
}

TEST_F(DishWindows, TemplateDialogNameRulesAndCategory)
{
    Tfood_one_mat w(nullptr, db, Tfood_one_mat::Mode::Manage);
    w.show();

    // New: a trimmed duplicate is refused and the dialog stays; then saved as the third category.
    const auto step = onDialog<Tfood_m_forma>([&](Tfood_m_forma* d) {
        EXPECT_EQ(d->windowTitle(), "食品模板");
        auto* name = d->findChild<QLineEdit*>("CNAME");
        auto* cat = d->findChild<QComboBox*>("CATNAME");
        auto* pym = d->findChild<QLineEdit*>("PYM");
        EXPECT_EQ(cat->currentIndex(), 0);
        // Surrounding spaces are trimmed before the duplicate check, so this equals the seeded 米饭;
        // the refusal leaves the dialog visible.
        name->setText(" 米饭 ");
        d->findChild<QPushButton*>("Button1")->click();
        EXPECT_EQ(prompt::script::texts(), QStringList{"新增食物名称不能和原来的重复!"});
        EXPECT_TRUE(d->isVisible());
        name->clear();
        d->findChild<QPushButton*>("Button1")->click();
        EXPECT_EQ(prompt::script::lastText(), "编号不能为空白");
        // 101 characters, one over the limit of 100 that name_too_long is given.
        name->setText(QString(101, QChar(0x6c64)));
        d->findChild<QPushButton*>("Button1")->click();
        EXPECT_EQ(prompt::script::lastText(), dish_templates::name_too_long(100));
        // Quote and backslash are stored as typed, and PYM follows the name as it is edited.
        name->setText("虾仁'蛋汤\\");
        EXPECT_EQ(pym->text(), "XRDT");
        // Index 2 is stored as 半荤菜 with catid 5003; index 4, in the edit below, is stored as catid
        // 5005.
        cat->setCurrentIndex(2);
        d->findChild<QPushButton*>("Button1")->click();
    });
    w.Button1->click();
    EXPECT_TRUE(step->ran);
    // The new template takes BH 13 after the twelve seeded ones.
    EXPECT_EQ(value("select concat(BH,'|',CNAME,'|',CATNAME,'|',catid,'|',PYM) from food_m_a where BH=13"),
              "13|虾仁'蛋汤\\|半荤菜|5003|XRDT");
    EXPECT_EQ(w.FD->text(), "虾仁'蛋汤\\"); // the window stands on the new template
    EXPECT_EQ(w.grid->rowCount(), 13);

    // Edit: its own name is fine, another template's name is refused.
    prompt::script::clear();
    // Editing reopens the dialog filled from the current template, which is the one just added.
    onDialog<Tfood_m_forma>([&](Tfood_m_forma* d) {
        auto* name = d->findChild<QLineEdit*>("CNAME");
        EXPECT_EQ(name->text(), "虾仁'蛋汤\\");
        EXPECT_EQ(d->findChild<QComboBox*>("CATNAME")->currentText(), "半荤菜");
        EXPECT_EQ(d->findChild<QLineEdit*>("PYM")->text(), "XRDT");
        name->setText("馒头");
        d->findChild<QPushButton*>("Button1")->click();
        EXPECT_EQ(prompt::script::texts(), QStringList{"修改后食物名称不能和原来的重复!"});
        name->setText("虾仁'蛋汤\\");
        d->findChild<QComboBox*>("CATNAME")->setCurrentIndex(4);
        d->findChild<QPushButton*>("Button1")->click();
    });
    w.Button2->click();
    EXPECT_EQ(value("select concat(CNAME,'|',catid) from food_m_a where BH=13"), "虾仁'蛋汤\\|5005");
    // Still 13 templates: the edit added none.
    EXPECT_EQ(value("select count(*) from food_m_a"), "13");
}

TEST_F(DishWindows, TemplateIngredientsThroughTheChooser)
{
    Tfood_one_mat w(nullptr, db, Tfood_one_mat::Mode::Manage);
    w.show();
    ASSERT_EQ(w.FD->text(), "米饭");

    // The chooser is armed, then Button4 adds its food to the current template 米饭 (BH 1); a weight
    // of 0.5 is kept and stored with four decimals.
    chooseFood("015001", "0.5");
    w.Button4->click();
    EXPECT_EQ(column(w.grid11, 0), (QStringList{"012001", "015001"}));
    EXPECT_EQ(column(w.grid11, 2), (QStringList{"60", "0.5"}));
    EXPECT_EQ(value("select cast(W as char) from food_m_b where BH=1 and FBH='015001'"), "0.5000");

    // The same food again: the key refuses it, the message is the database's, nothing changes.
    chooseFood("015001", "2");
    // Only the database's own message is shown, once.
    w.Button4->click();
    ASSERT_EQ(prompt::script::texts().size(), 1);
    EXPECT_TRUE(prompt::script::lastText().contains("Duplicate")) << prompt::script::lastText().toStdString();
    EXPECT_EQ(w.grid11->rowCount(), 2);

    // Change: the chooser opens on the ingredient with its weight.
    w.grid11->setCurrentCell(1, 0);
    onDialog<Tfood_choose_form>([](Tfood_choose_form* c) {
        EXPECT_EQ(c->findChild<QLabel*>("Label2")->text(), "小米");
        EXPECT_EQ(c->findChild<QComboBox*>("W")->currentText(), "0.5");
        c->findChild<QComboBox*>("W")->setEditText("20");
        c->findChild<QPushButton*>("Button4")->click();
    });
    // Button5 opens the chooser on the selected ingredient; the new weight replaces the old one in
    // place.
    w.Button5->click();
    EXPECT_EQ(value("select cast(W as char) from food_m_b where BH=1 and FBH='015001'"), "20.0000");

    // Delete asks with the ingredient's name.
    prompt::script::clear();
    w.grid11->setCurrentCell(1, 0);
    // Button6 asks first; the answer is yes, leaving only the original ingredient.
    prompt::script::answerConfirm(true);
    w.Button6->click();
    ASSERT_EQ(prompt::script::shown().size(), 1);
    EXPECT_EQ(prompt::script::shown().first().text, "确认删除 [小米]");
    EXPECT_EQ(prompt::script::shown().first().caption, "确认删除当前的记录");
    EXPECT_EQ(value("select count(*) from food_m_b where BH=1"), "1");
}

TEST_F(DishWindows, DeletingATemplateLeavesNoIngredientRows)
{
    Tfood_one_mat w(nullptr, db, Tfood_one_mat::Mode::Manage);
    w.show();
    // Row 3 is 番茄炒蛋, BH 4. The first answer is no, so the template stays; the second is yes, and
    // its ingredient rows go with it.
    w.grid->setCurrentCell(3, 0);
    prompt::script::answerConfirm(false);
    w.Button3->click();
    EXPECT_EQ(prompt::script::shown().first().text, "确认删除 [番茄炒蛋]");
    EXPECT_EQ(value("select count(*) from food_m_a where BH=4"), "1");

    prompt::script::answerConfirm(true);
    w.Button3->click();
    EXPECT_EQ(value("select count(*) from food_m_a where BH=4"), "0");
    EXPECT_EQ(value("select count(*) from food_m_b where BH=4"), "0");
    // Twelve seeded templates less the deleted one.
    EXPECT_EQ(w.grid->rowCount(), 11);
}

TEST_F(DishWindows, EmptyTemplateListRefusesEditingAndIngredients)
{
    // With no templates FD shows "--"; five buttons are clicked but only two messages appear, in
    // this order, and no row is written.
    QSqlQuery(db).exec("delete from food_m_a");
    Tfood_one_mat w(nullptr, db, Tfood_one_mat::Mode::Manage);
    w.show();
    ASSERT_EQ(w.grid->rowCount(), 0);
    EXPECT_EQ(w.FD->text(), "--");
    w.Button2->click();
    w.Button4->click();
    w.Button5->click();
    w.Button6->click();
    w.Button3->click();
    EXPECT_EQ(prompt::script::texts(), (QStringList{"请选择一条记录", "请先选择一个食物模板"}));
    EXPECT_EQ(value("select count(*) from food_m_a"), "0");
    EXPECT_EQ(value("select count(*) from food_m_b"), "0");
}

TEST_F(DishWindows, PickMode)
{
    {
        // Built in its own scope so this window is gone before the modal picks below.
        Tfood_one_mat w(nullptr, db, Tfood_one_mat::Mode::Pick);
        w.show();
        EXPECT_TRUE(w.Button8->isVisible());
        EXPECT_FALSE(w.Button1->isVisible());
        EXPECT_FALSE(w.Button4->isVisible());
    }
    // A double click returns the template at once.
    onDialog<Tfood_one_mat>([](Tfood_one_mat* w) {
        // The grid needs its geometry before visualItemRect gives a point to click.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        // A PYM search that leaves only 青菜豆腐汤, which is template 9.
        w->S->setText("QCDFT");
        ASSERT_EQ(w->grid->rowCount(), 1);
        const QRect r = w->grid->visualItemRect(w->grid->item(0, 1));
        // An item view takes a double click on the item its press landed on.
        QTest::mousePress(w->grid->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseRelease(w->grid->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(w->grid->viewport(), Qt::LeftButton, {}, r.center());
    });
    // Opens the pick window modally and returns the chosen template's BH and CNAME, or nothing
    // when it is cancelled.
    std::optional<PickedTemplate> t = choose_dish_template(nullptr, db);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->BH, 9);
    EXPECT_EQ(t->CNAME, "青菜豆腐汤");

    // "取消" picks nothing; "确认" without templates says so.
    onDialog<Tfood_one_mat>([](Tfood_one_mat* w) { w->Button9->click(); });
    EXPECT_FALSE(choose_dish_template(nullptr, db).has_value());
    // With no templates, Button8 only shows a message and keeps the window open; onDialog then
    // closes it, and nothing is returned.
    QSqlQuery(db).exec("delete from food_m_a");
    onDialog<Tfood_one_mat>([](Tfood_one_mat* w) {
        w->Button8->click();
        EXPECT_EQ(prompt::script::texts(), QStringList{"请选择一条记录"});
        EXPECT_TRUE(w->isVisible());
    });
    EXPECT_FALSE(choose_dish_template(nullptr, db).has_value());
}

// ---------------------------------------------------------------- dish editor

TEST_F(DishWindows, AddADishByHand)
{
    // The checks of "确定" first, then a dish of two foods, one of them 0.5 g.
    onDialog<TForm2X>([&](TForm2X* d) {
        EXPECT_EQ(d->windowTitle(), "食物及原材料构成");
        EXPECT_EQ(d->ListView1->headerItem()->text(2), "重量 (g)");
        // The name is checked before the ingredients: an empty dialog reports the missing name
        // first.
        d->Button5->click();
        EXPECT_EQ(prompt::script::lastText(), "请输入或者选择一个食物库的食物名称!");
        d->Edit1->setText("番茄'炒蛋\\");
        d->Button5->click();
        EXPECT_EQ(prompt::script::lastText(), "请增加一个或者多个食材成分!");
        EXPECT_TRUE(d->isVisible());
        chooseFood("043001", "80");
        d->Button2->click();
        chooseFood("111001", "0.5");
        d->Button2->click();
        chooseFood("043001", "5"); // the same food twice is allowed in a dish
        d->Button2->click();
        // Row 1 holds the 0.5 g food, shown as typed.
        EXPECT_EQ(d->ListView1->topLevelItem(1)->text(2), "0.5");
        d->Button5->click();
    });
    qint64 bh = 0;
    // The first dish of menu 7 is numbered 1; the ingredients keep their order, the repeated
    // 043001 included.
    EXPECT_TRUE(edit_dish(nullptr, db, 0, 7, "午餐", 3, QDate(2026, 12, 14), {}, &bh));
    EXPECT_EQ(bh, 1);
    EXPECT_EQ(dishState(), "1|番茄'炒蛋\\|午餐|3|2026-12-14|043001:80.0000,111001:0.5000,043001:5.0000");

    // Closing the dialog by its frame writes nothing.
    onDialog<TForm2X>([&](TForm2X* d) {
        d->Edit1->setText("别的");
        // Closing by the frame instead of Button5 makes edit_dish return false.
        d->close();
    });
    EXPECT_FALSE(edit_dish(nullptr, db, 0, 7, "午餐", 3, QDate(2026, 12, 14)));
    EXPECT_EQ(value("select count(*) from food_cookbook_a"), "1");
}

TEST_F(DishWindows, ModifyWithoutChangeWritesNothingAndRenameKeepsTheNumber)
{
    qint64 bh = 0;
    ASSERT_TRUE(addDish("米饭", {{"012001", "60"}, {"015001", "10"}}, &bh));
    const QString before = dishState();

    onDialog<TForm2X>([&](TForm2X* d) {
        EXPECT_EQ(d->Edit1->text(), "米饭");
        EXPECT_EQ(d->ListView1->topLevelItemCount(), 2);
        // A dialog opened on a stored dish starts unchanged.
        EXPECT_FALSE(d->changed());
        d->Edit1->setText("米饭"); // the same name is no change
        d->Button5->click();
    });
    // Setting the same name leaves changed() false, so the confirm writes nothing and edit_dish
    // returns false.
    EXPECT_FALSE(edit_dish(nullptr, db, 1, 7, "午餐", 3, QDate(2026, 12, 14), {bh, "米饭"}));
    EXPECT_EQ(dishState(), before);

    onDialog<TForm2X>([&](TForm2X* d) {
        d->Edit1->setText("二米饭");
        d->Button5->click();
    });
    qint64 saved = 0;
    // A rename keeps the dish's number and its ingredients.
    EXPECT_TRUE(edit_dish(nullptr, db, 1, 7, "午餐", 3, QDate(2026, 12, 14), {bh, "米饭"}, &saved));
    EXPECT_EQ(saved, bh);
    EXPECT_EQ(dishState(), "1|二米饭|午餐|3|2026-12-14|012001:60.0000,015001:10.0000");

    // "修改" without a current dish is refused before any dialog.
    EXPECT_FALSE(edit_dish(nullptr, db, 1, 7, "午餐", 3, QDate(2026, 12, 14), {}));
    EXPECT_EQ(prompt::script::lastText(), "请选择一条记录");
}

TEST_F(DishWindows, TakingATemplateGivesANewNumber)
{
    qint64 bh = 0;
    ASSERT_TRUE(addDish("汤", {{"045002", "30"}}, &bh));
    onDialog<TForm2X>([&](TForm2X* d) {
        // The template picker is armed inside the editor's script, before Button1 opens it from
        // within the editor.
        onDialog<Tfood_one_mat>([](Tfood_one_mat* w) {
            w->S->setText("紫菜");
            w->Button8->click();
        });
        d->Button1->click();
        EXPECT_EQ(d->Edit1->text(), "紫菜虾皮汤");
        // Taking a template clears the dish number to 0 and marks the dialog changed, so saving
        // gives a new number.
        EXPECT_EQ(d->BH(), 0);
        EXPECT_TRUE(d->changed());
        EXPECT_EQ(d->ListView1->topLevelItemCount(), 4);
        d->Button5->click();
    });
    qint64 saved = 0;
    EXPECT_TRUE(edit_dish(nullptr, db, 1, 7, "午餐", 3, QDate(2026, 12, 14), {bh, "汤"}, &saved));
    // The old dish 1 is replaced by dish 2 with the template's four ingredients, and no ingredient
    // rows remain under BH 1.
    EXPECT_EQ(saved, 2);
    EXPECT_EQ(dishState(), "2|紫菜虾皮汤|午餐|3|2026-12-14|052002:2.0000,111001:10.0000,122003:2.0000,207001:0.3000");
    EXPECT_EQ(value("select count(*) from food_cookbook_b where BH=1"), "0");
}

TEST_F(DishWindows, RemovingEveryIngredientIsRefusedAndWeightsChange)
{
    qint64 bh = 0;
    ASSERT_TRUE(addDish("蛋", {{"111001", "50"}, {"043001", "20"}}, &bh));
    onDialog<TForm2X>([&](TForm2X* d) {
        // "变更重量" changes the selected ingredient's weight.
        d->ListView1->setCurrentItem(d->ListView1->topLevelItem(1));
        onDialog<Tfood_choose_form>([](Tfood_choose_form* c) {
            EXPECT_EQ(c->findChild<QComboBox*>("W")->currentText(), "20");
            c->findChild<QComboBox*>("W")->setEditText("0.5");
            c->findChild<QPushButton*>("Button4")->click();
        });
        d->Button3->click();
        EXPECT_EQ(d->ListView1->topLevelItem(1)->text(2), "0.5");
        EXPECT_EQ(d->ListView1->topLevelItemCount(), 2);

        // Removing asks first; Cancel keeps the list.
        d->ListView1->selectAll();
        prompt::script::answerConfirm(false);
        d->Button4->click();
        EXPECT_EQ(prompt::script::shown().last().caption, "确认删除当前的记录");
        EXPECT_EQ(d->ListView1->topLevelItemCount(), 2);
        prompt::script::answerConfirm(true);
        d->Button4->click();
        EXPECT_EQ(d->ListView1->topLevelItemCount(), 0);
        // An empty list is refused and the dialog stays; closing it leaves the stored dish as it
        // was.
        d->Button5->click();
        EXPECT_EQ(prompt::script::lastText(), "请增加一个或者多个食材成分!");
        EXPECT_TRUE(d->isVisible());
        d->close();
    });
    EXPECT_FALSE(edit_dish(nullptr, db, 1, 7, "午餐", 3, QDate(2026, 12, 14), {bh, "蛋"}));
    EXPECT_EQ(dishState(), "1|蛋|午餐|3|2026-12-14|111001:50.0000,043001:20.0000");
}

TEST_F(DishWindows, AFailureAfterTheOldDishIsRemovedLeavesItIntact)
{
    qint64 bh = 0;
    ASSERT_TRUE(addDish("蛋", {{"111001", "50"}, {"043001", "20"}}, &bh));
    const QString before = dishState();
    // The probe throws at the named point of the save, here after the old dish was removed; a
    // stored state equal to the one before shows that the removal was undone.
    dish_store::set_failure_probe([](const char* point) {
        if (qstrcmp(point, "after_remove") == 0)
            throw SqlError(QStringLiteral("disk full"));
    });
    onDialog<TForm2X>([&](TForm2X* d) {
        d->Edit1->setText("新蛋");
        chooseFood("012001", "10");
        d->Button2->click();
        d->Button5->click();
    });
    EXPECT_FALSE(edit_dish(nullptr, db, 1, 7, "午餐", 3, QDate(2026, 12, 14), {bh, "蛋"}));
    // The message is kDishNotSaved followed by the exception's text.
    EXPECT_EQ(prompt::script::lastText(), dish_store::kDishNotSaved + "disk full");
    EXPECT_EQ(dishState(), before);

    // An ingredient row failing, and again the old dish as it was.
    dish_store::set_failure_probe([](const char* point) {
        if (qstrcmp(point, "after_item") == 0)
            throw SqlError(QStringLiteral("row refused"));
    });
    onDialog<TForm2X>([&](TForm2X* d) {
        d->Edit1->setText("新蛋");
        d->Button5->click();
    });
    EXPECT_FALSE(edit_dish(nullptr, db, 1, 7, "午餐", 3, QDate(2026, 12, 14), {bh, "蛋"}));
    EXPECT_EQ(prompt::script::lastText(), dish_store::kItemsNotSaved + "row refused");
    EXPECT_EQ(dishState(), before);
}

TEST_F(DishWindows, AFailedWriteKeepsTheDialogOpenWithWhatWasTyped)
{
    // The save fails at "after_dish" on the first confirm.
    dish_store::set_failure_probe([](const char* point) {
        if (qstrcmp(point, "after_dish") == 0)
            throw SqlError(QStringLiteral("disk full"));
    });
    bool stayed = false;
    QString name;
    int items = 0;
    onDialog<TForm2X>([&](TForm2X* d) {
        d->Edit1->setText("盐水蛋");
        chooseFood("111001", "50");
        d->Button2->click();
        chooseFood("207001", "2.5");
        d->Button2->click();
        d->Button5->click();
        stayed = d->isVisible();
        name = d->Edit1->text();
        items = d->ListView1->topLevelItemCount();
        // The cause is mended; a second "确定" stores what was typed.
        dish_store::set_failure_probe({});
        // Guarded so that a dialog which closed after all is not clicked again.
        if (d->isVisible())
            d->Button5->click();
    });
    qint64 bh = 0;
    // Only the second confirm stored anything: there is one message, and the dish has both
    // ingredients under the number edit_dish gave.
    EXPECT_TRUE(edit_dish(nullptr, db, 0, 7, "午餐", 3, QDate(2026, 12, 14), {}, &bh));
    EXPECT_TRUE(stayed) << "the dialog stays open after a failed write";
    EXPECT_EQ(name, "盐水蛋");
    EXPECT_EQ(items, 2);
    EXPECT_EQ(prompt::script::texts(), QStringList{dish_store::kDishNotSaved + "disk full"});
    EXPECT_EQ(dishState(), QStringLiteral("%1|盐水蛋|午餐|3|2026-12-14|111001:50.0000,207001:2.5000").arg(bh));
}

TEST_F(DishWindows, ChangesAreNotDiscardedWithoutAsking)
{
    // The dish editor: Esc after a change asks; "否" keeps the dialog, "是" leaves it.
    QStringList asked;
    bool stayed = false;
    onDialog<TForm2X>([&](TForm2X* d) {
        d->Edit1->setText("新菜");
        // "No" keeps the dialog open; the "yes" below lets the second Esc close it without saving.
        prompt::script::answerConfirm(false);
        QTest::keyClick(d, Qt::Key_Escape);
        stayed = d->isVisible();
        asked = prompt::script::texts();
        prompt::script::answerConfirm(true);
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_FALSE(edit_dish(nullptr, db, 0, 7, "午餐", 3, QDate(2026, 12, 14)));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(asked, QStringList{"放弃所做的修改?"});
    EXPECT_EQ(value("select count(*) from food_cookbook_a"), "0");

    // Unchanged, it closes without a question.
    prompt::script::clear();
    // Unchanged, the dialog closes on Esc without a prompt.
    onDialog<TForm2X>([&](TForm2X* d) { QTest::keyClick(d, Qt::Key_Escape); });
    EXPECT_FALSE(edit_dish(nullptr, db, 0, 7, "午餐", 3, QDate(2026, 12, 14)));
    EXPECT_TRUE(prompt::script::texts().isEmpty());

    // The template dialog: "取消" after a change asks the same.
    Tfood_one_mat w(nullptr, db, Tfood_one_mat::Mode::Manage);
    w.show();
    prompt::script::clear();
    stayed = false;
    // Button2 of the template dialog cancels, and after a change it asks the same question.
    onDialog<Tfood_m_forma>([&](Tfood_m_forma* d) {
        d->findChild<QLineEdit*>("CNAME")->setText("米饭饭");
        prompt::script::answerConfirm(false);
        d->findChild<QPushButton*>("Button2")->click();
        stayed = d->isVisible();
        prompt::script::answerConfirm(true);
        d->findChild<QPushButton*>("Button2")->click();
    });
    // Opens the edit dialog on the current template, 米饭 (BH 1), whose name is unchanged after the
    // cancel.
    w.Button2->click();
    EXPECT_TRUE(stayed);
    EXPECT_EQ(prompt::script::texts(), (QStringList{"放弃所做的修改?", "放弃所做的修改?"}));
    EXPECT_EQ(value("select CNAME from food_m_a where BH=1"), "米饭");
}

TEST_F(DishWindows, TemplateNamesSortByPinyin)
{
    Tfood_one_mat w(nullptr, db, Tfood_one_mat::Mode::Manage);
    w.show();
    // Column 1 sorts by pinyin reading, so 番茄炒蛋 (fan) comes first and 紫菜虾皮汤 (zi) comes last.
    w.gridTitleClick(1);
    const QStringList names = column(w.grid, 1);
    ASSERT_EQ(names.size(), 12);
    EXPECT_EQ(names.first(), "番茄炒蛋");
    EXPECT_EQ(names.last(), "紫菜虾皮汤");
    // By reading, not by character code: man before mi, ping before zi.
    EXPECT_LT(names.indexOf("馒头"), names.indexOf("米饭"));
    EXPECT_LT(names.indexOf("苹果"), names.indexOf("紫菜虾皮汤"));
    EXPECT_LT(names.indexOf("红烧鸡腿"), names.indexOf("胡萝卜炒肉丝"));
}

} // namespace
