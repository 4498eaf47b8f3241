#include "food/food_choose_form.h"
#include "food/food_grid.h"
#include "platform/prompt.h"
#include "testenv.h"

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

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

/** The chooser driven as a caller opens it: the script runs inside the modal dialog. */
class FoodChooser : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { testenv::resetLocalDb(); }
    void SetUp() override
    {
        db = QSqlDatabase::database(testenv::openLocalConnection());
        prompt::script::enable();
    }
    void TearDown() override { prompt::script::disable(); }

    /// Runs the script inside the chooser that call() opens; the script must close it.
    template <typename Call>
    auto drive(const std::function<void(Tfood_choose_form*)>& script, Call call)
    {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<Tfood_choose_form*>(QApplication::activeModalWidget());
            if (!dlg) {
                ADD_FAILURE() << "no chooser open";
                if (QWidget* w = QApplication::activeModalWidget())
                    w->close();
                return;
            }
            ran = true;
            script(dlg);
            if (dlg->isVisible())
                dlg->reject();
        });
        auto result = call();
        EXPECT_TRUE(ran);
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
        [&] { return choose_food_with_weight(nullptr, db, {"012002", "粳米(标一)", 150}); });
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
        {"0", true, 0}, {"2", true, 2}, {"", false, 0}, {"abc", false, 0},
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

TEST_F(FoodChooser, KeyboardTakesDigitsOnly)
{
    drive(
        [&](Tfood_choose_form* d) {
            QLineEdit* e = W(d)->lineEdit();
            e->clear();
            for (const QString key : {"1", ".", "5", "-", "a", "0"}) {
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
                QApplication::sendEvent(e, &press);
            }
            EXPECT_EQ(e->text(), "150");
        },
        [&] { return choose_food_with_weight(nullptr, db); });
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

    const auto cancelled = drive([&](Tfood_choose_form* d) { S(d)->setText("jd"); },
                                 [&] { return choose_food_with_weight(nullptr, db); });
    EXPECT_FALSE(cancelled.has_value());
}

} // namespace
