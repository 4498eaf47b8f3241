#include "food/food_choose_form.h"
#include "food/food_grid.h"
#include "platform/prompt.h"
#include "testenv.h"

#include "modal_steps.h"
#include "qt_print.h"
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QTreeWidget>
#include <QVariant>
#include <functional>
#include <gtest/gtest.h>

namespace {

/** The chooser driven as a caller opens it: the script runs inside the modal dialog. */
class FoodChooser : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { testenv::resetLocalDb(); }
    void SetUp() override
    {
        db = testenv::localDb();
        prompt::script::enable();
    }
    void TearDown() override { prompt::script::disable(); }

    /// Runs the script inside the chooser that call() opens; the script must close it.
    template <typename Call> auto drive(const std::function<void(Tfood_choose_form*)>& script, Call call)
    {
        const auto step = onModal<Tfood_choose_form>(script, Leftover::Close);
        auto result = call();
        EXPECT_TRUE(step->ran) << "no chooser open";
        return result;
    }

    static QLineEdit* S(Tfood_choose_form* d) { return d->findChild<QLineEdit*>("S"); }
    static QComboBox* W(Tfood_choose_form* d) { return d->findChild<QComboBox*>("W"); }
    static QLabel* Label2(Tfood_choose_form* d) { return d->findChild<QLabel*>("Label2"); }
    static QTreeWidget* tree(Tfood_choose_form* d) { return d->findChild<QTreeWidget*>("tree"); }
    static FoodGridView* grid(Tfood_choose_form* d) { return d->findChild<FoodGridView*>("grid"); }
    static void ok(Tfood_choose_form* d) { d->findChild<QPushButton*>("Button4")->click(); }

    int count(const QString& sql)
    {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql) && q.next()) << sql.toStdString();
        return q.value(0).toInt();
    }

    QSqlDatabase db;
};

TEST_F(FoodChooser, NewIngredientByPinyinInitialsReturnsFoodAndWeight)
{
    QStringList messagesBeforeChoice;
    const auto result = drive(
        [&](Tfood_choose_form* d) {
            EXPECT_EQ(d->windowTitle(), "选择基本食材");
            // Opened for a new ingredient: the first statistics category, weight 1, no food.
            QTreeWidgetItem* first = tree(d)->topLevelItem(0);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->text(0), "统计分类");
            EXPECT_EQ(tree(d)->topLevelItem(1)->text(0), "国标分类");
            EXPECT_EQ(tree(d)->currentItem(), first->child(0));
            EXPECT_EQ(W(d)->currentText(), "1");
            EXPECT_EQ(Label2(d)->text(), "");
            ok(d);
            messagesBeforeChoice = prompt::script::texts();
            EXPECT_TRUE(d->isVisible());
            // "jd" lists the foods with those pinyin initials over the whole table and makes
            // the first (豇豆, code 042001) current without a click; a click takes 鸡蛋.
            S(d)->setText("jd");
            EXPECT_EQ(tree(d)->currentItem(), first);
            EXPECT_EQ(Label2(d)->text(), "豇豆(长)");
            EXPECT_EQ(grid(d)->currentRow(), 0);
            const int egg = d->model()->findRow("foodname", "鸡蛋");
            ASSERT_GT(egg, 0);
            for (int r = 0; r < d->model()->rowCount(); ++r)
                EXPECT_TRUE(d->model()->text(r, "spell").contains("JD")) << r;
            d->gridMouseDown(egg);
            EXPECT_EQ(Label2(d)->text(), "鸡蛋");
            W(d)->setEditText("150");
            ok(d);
        },
        [&] { return choose_food_with_weight(nullptr, db); });
    EXPECT_EQ(messagesBeforeChoice, QStringList{"请选择一种食材!"});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->foodid, "111001");
    EXPECT_EQ(result->name, "鸡蛋");
    EXPECT_DOUBLE_EQ(result->weight, 150);
}

TEST_F(FoodChooser, ExistingIngredientStandsOnItsFood)
{
    const int all = count("select count(*) from food_nutr");
    const auto result = drive(
        [&](Tfood_choose_form* d) {
            EXPECT_EQ(tree(d)->currentItem(), tree(d)->topLevelItem(0));
            EXPECT_EQ(d->model()->rowCount(), all);
            const int row = grid(d)->currentRow();
            ASSERT_GE(row, 0);
            EXPECT_EQ(d->model()->text(row, "FOODID"), "012002");
            EXPECT_EQ(Label2(d)->text(), "粳米(标一)");
            EXPECT_EQ(W(d)->currentText(), "150");
            // A click on another row takes that food.
            const int other = d->model()->findRow("FOODID", "111001");
            d->gridMouseDown(other);
            EXPECT_EQ(Label2(d)->text(), "鸡蛋");
            W(d)->setCurrentIndex(W(d)->findText("0.5"));
            ok(d);
        },
        [&] {
            return choose_food_with_weight(nullptr, db, {"012002", "粳米(标一)", 150});
        });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->foodid, "111001");
    EXPECT_DOUBLE_EQ(result->weight, 0.5);
}

TEST_F(FoodChooser, WeightRules)
{
    struct Case
    {
        QString typed;
        bool accepted;
        double weight;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"2", true, 2},
        {"", false, 0},
        {"abc", false, 0},
    };
    for (const Case& c : cases) {
        prompt::script::clear();
        const auto result = drive(
            [&](Tfood_choose_form* d) {
                d->gridMouseDown(0);
                // The keyboard takes digits only; set the text the way a list item or paste would.
                W(d)->lineEdit()->setText(c.typed);
                ok(d);
            },
            [&] { return choose_food_with_weight(nullptr, db); });
        EXPECT_EQ(result.has_value(), c.accepted) << c.typed.toStdString();
        if (c.accepted)
            EXPECT_DOUBLE_EQ(result->weight, c.weight);
        else
            EXPECT_EQ(prompt::script::texts(), QStringList{"食材重量(g) 错误!"});
    }
}

TEST_F(FoodChooser, TypedAndPastedWeightsKeepTheirDecimalPoint)
{
    // What is typed (or pasted) stays as it was typed: a decimal point is kept, a second one
    // is refused at once, and a text that is no number is kept as it stands and refused by
    // "确定" instead of becoming another number.
    struct Case
    {
        QString keys;  ///< typed one by one; a leading "paste:" inserts the rest at once
        QString shown; ///< the box afterwards
        bool accepted;
        double weight;
    };
    const Case cases[] = {
        {"2.5", "2.5", true, 2.5},       {"0.75", "0.75", true, 0.75},
        {".5", ".5", true, 0.5},         {"2.5.", "2.5", true, 2.5},
        {"paste:2.5", "2.5", true, 2.5}, {"２．５", "2.5", true, 2.5}, // full-width digits and point
        {"1,5a", "1,5a", false, 0},      {"paste:1,5a", "1,5a", false, 0},
        {"1.5-a0", "1.5-a0", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.toStdString());
        prompt::script::clear();
        QString shown;
        const auto result = drive(
            [&](Tfood_choose_form* d) {
                d->gridMouseDown(0);
                QLineEdit* e = W(d)->lineEdit();
                e->clear();
                if (c.keys.startsWith("paste:")) {
                    e->insert(c.keys.mid(6));
                } else {
                    for (QChar key : c.keys) {
                        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(key));
                        QApplication::sendEvent(e, &press);
                    }
                }
                shown = e->text();
                ok(d);
            },
            [&] { return choose_food_with_weight(nullptr, db); });
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(result.has_value(), c.accepted);
        if (c.accepted && result) {
            EXPECT_DOUBLE_EQ(result->weight, c.weight);
        }
        if (!c.accepted) {
            EXPECT_EQ(prompt::script::texts(), QStringList{"食材重量(g) 错误!"});
        }
    }
}

TEST_F(FoodChooser, CurrentFoodFollowsTheGridAndTheSearchStaysVisible)
{
    const auto result = drive(
        [&](Tfood_choose_form* d) {
            auto* note = d->findChild<QLabel*>("searchNote");
            ASSERT_NE(note, nullptr) << "a search in force is shown beside the box";
            S(d)->setText("jd");
            EXPECT_EQ(Label2(d)->text(), "豇豆(长)");
            EXPECT_FALSE(note->text().isEmpty());
            // 谷类及制品 holds nothing that matches: the grid is empty, nothing is current,
            // the box keeps its text and the note says the search found nothing here.
            QTreeWidgetItem* grains = tree(d)->topLevelItem(1)->child(0);
            ASSERT_EQ(grains->text(0), "谷类及制品");
            tree(d)->setCurrentItem(grains);
            EXPECT_EQ(d->model()->rowCount(), 0);
            EXPECT_EQ(S(d)->text(), "jd");
            EXPECT_EQ(Label2(d)->text(), "");
            EXPECT_TRUE(note->isVisible());
            EXPECT_TRUE(note->text().contains("jd")) << note->text().toStdString();
            EXPECT_TRUE(note->text().contains("没有")) << note->text().toStdString();
            prompt::script::clear();
            ok(d);
            EXPECT_EQ(prompt::script::texts(), QStringList{"请选择一种食材!"});
            EXPECT_TRUE(d->isVisible());
            // 蔬菜类及制品 holds two; moving through the grid moves the current food.
            QTreeWidgetItem* vegetables = tree(d)->topLevelItem(1)->child(3);
            ASSERT_EQ(vegetables->text(0), "蔬菜类及制品");
            tree(d)->setCurrentItem(vegetables);
            ASSERT_EQ(d->model()->rowCount(), 2);
            grid(d)->selectRow(1);
            EXPECT_EQ(Label2(d)->text(), d->model()->text(1, "foodname"));
            grid(d)->selectRow(0);
            EXPECT_EQ(Label2(d)->text(), d->model()->text(0, "foodname"));
            // Clearing the search hides the note.
            S(d)->clear();
            EXPECT_TRUE(note->text().isEmpty());
            grid(d)->selectRow(d->model()->findRow("FOODID", "111001"));
            EXPECT_EQ(Label2(d)->text(), "鸡蛋");
            ok(d);
        },
        [&] { return choose_food_with_weight(nullptr, db); });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->foodid, "111001");
}

TEST_F(FoodChooser, CategoryAndSearchListings)
{
    drive(
        [&](Tfood_choose_form* d) {
            QTreeWidgetItem* stats = tree(d)->topLevelItem(0);
            // Statistics category 3: the foods of 3 only, never those of 13 (or 23).
            tree(d)->setCurrentItem(stats->child(2));
            EXPECT_EQ(d->model()->rowCount(), count("select count(*) from food_nutr where cat like '03%'"));
            EXPECT_EQ(count("select count(*) from food_nutr where cat like '13%'") > 0, true);
            // Typing 鸡 takes the first matching food at once.
            S(d)->setText("鸡");
            EXPECT_EQ(Label2(d)->text(), "鸡胸脯肉");
            // Quotes, backslashes and wildcards are ordinary characters: nothing matches them.
            for (const QString text : {"'", "\\", "%", "_", "\"; drop table food_nutr; --"}) {
                S(d)->setText(text);
                EXPECT_EQ(d->model()->rowCount(), 0) << text.toStdString();
            }
            EXPECT_TRUE(prompt::script::shown().isEmpty());
        },
        [&] { return choose_food_with_weight(nullptr, db); });
    EXPECT_GT(count("select count(*) from food_nutr"), 80);
}

TEST_F(FoodChooser, WithoutWeightAndCancel)
{
    const auto picked = drive(
        [&](Tfood_choose_form* d) {
            EXPECT_FALSE(W(d)->isVisible());
            S(d)->setText("NN");
            ok(d);
        },
        [&] { return choose_food(nullptr, db); });
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->name, "牛奶");
    EXPECT_DOUBLE_EQ(picked->weight, 1);

    const auto cancelled =
        drive([&](Tfood_choose_form* d) { S(d)->setText("jd"); }, [&] { return choose_food_with_weight(nullptr, db); });
    EXPECT_FALSE(cancelled.has_value());
}

TEST(FoodChooserColumns, MicrogramValuesAreCaptionedInMicrograms)
{
    QHash<QString, QString> captions;
    for (const FoodColumn& c : food_chooser_columns())
        captions.insert(c.name, c.caption);
    EXPECT_EQ(captions.value("Se"), "硒(μg)");
    EXPECT_EQ(captions.value("VITA"), "维生素A(μg)");
}

} // namespace
