/*
 * Tests the food browser Tfoodbase, its FoodTableModel and grid, and the record editor
 * Tfood_base_form against a local database that is reset before every test. Prompts are scripted:
 * message boxes and questions are recorded instead of shown, and the tests read prompt::script to
 * check what the user was told and to choose answers. Editor tests either build the dialog and
 * press its save button directly, or register an onModal handler before the browser button that
 * opens it. The fixture's small SQL helpers read back single values so the tests can compare what
 * was actually stored.
 */
#include "food/food_base_form.h"
#include "food/food_code.h"
#include "food/food_grid.h"
#include "food/food_record.h"
#include "food/food_table.h"
#include "food/foodbase.h"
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
#include <QScrollBar>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QVariant>
#include <gtest/gtest.h>

namespace {

/** The food browser and the record editor against the test database. */
class FoodEditing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Unlike FoodDb, the database is reset before each test, since nearly every test writes
        // foods.
        testenv::resetLocalDb();
        db = testenv::localDb();
        // Without scripting, a prompt would block the test. TearDown turns scripting off again.
        prompt::script::enable();
    }
    void TearDown() override { prompt::script::disable(); }

    QString value(const QString& sql)
    {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        return q.next() ? q.value(0).toString() : QStringLiteral("<none>");
    }
    int count(const QString& sql) { return value(sql).toInt(); }
    void exec(const QString& sql)
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }
    /// Every column of a food but ver, as one text.
    QString rowWithoutVer(const QString& code)
    {
        // ver is left out because each save stamps it, so before-and-after comparisons would
        // otherwise always differ.
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral("select * from food_nutr where foodid='%1'").arg(code)) && q.next());
        QStringList parts;
        for (int i = 0; i < q.record().count(); ++i)
            if (q.record().fieldName(i).compare(QLatin1String("ver"), Qt::CaseInsensitive) != 0)
                parts << q.value(i).toString();
        return parts.join(u'|');
    }

    /// A model standing on one food, as the browser hands it to the editor.
    int loadFood(FoodTableModel& m, const QString& code)
    {
        // An empty node loads every food, as the browser's whole-table node would. findRow gives
        // -1 when the code is absent.
        m.load(db, food_node_statement({}));
        return m.findRow(QStringLiteral("FOODID"), code);
    }

    // findChild returns null for an unknown object name, and callers dereference the result at
    // once.
    static QLineEdit* box(QWidget* d, const char* name) { return d->findChild<QLineEdit*>(name); }
    /// The code, name and edible portion of a new food, as typed into the editor.
    static void fillNewFood(QWidget* d, const char* code, const char* name, const char* edible)
    {
        box(d, "BH")->setText(code);
        box(d, "Fname")->setText(name);
        box(d, "W")->setText(edible);
    }
    static QComboBox* combo(QWidget* d, const char* name) { return d->findChild<QComboBox*>(name); }
    static void type(QWidget* w, const QString& keys)
    {
        for (QChar ch : keys) {
            // Each character is sent as its own key press carrying text, so the box's
            // per-keystroke filtering applies. setText and insert bypass that path, and no key
            // release is sent.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(w, &press);
        }
    }

    QSqlDatabase db;
};

// ---- browser ----

TEST_F(FoodEditing, BrowserOpensOnTheFirstNationalCategory)
{
    // On opening, the current node is the first national category, so the model holds exactly the
    // foods with mincat 1.
    Tfoodbase w(nullptr, db);
    w.show();
    auto* tree = w.findChild<QTreeWidget*>("tree");
    EXPECT_EQ(w.windowTitle(), "食物材料国家标准库");
    EXPECT_EQ(w.minimumSize(), QSize(700, 400));
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "统计分类");
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "国标分类");
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(1)->child(0));
    EXPECT_EQ(w.model()->rowCount(), count("select count(*) from food_nutr where mincat=1"));
    // The grid shows 34 of the first 36 columns (RETINOL and A_VIT_E hidden) with their captions.
    auto* grid = w.findChild<FoodGridView*>("grid");
    int shown = 0;
    for (int c = 0; c < w.model()->columnCount(); ++c)
        shown += grid->isColumnHidden(c) ? 0 : 1;
    EXPECT_EQ(shown, 34);
    EXPECT_EQ(w.model()->headerData(0, Qt::Horizontal).toString(), "编号");
    EXPECT_EQ(w.model()->headerData(w.model()->columnOf("NIACIN"), Qt::Horizontal).toString(), "尼克酸[VB3](mg)");
    EXPECT_TRUE(grid->isColumnHidden(w.model()->columnOf("RETINOL")));
    EXPECT_TRUE(grid->isColumnHidden(w.model()->columnOf("cat")));
}

TEST_F(FoodEditing, BrowserCategoryNodes)
{
    // The statistics pattern matches the "first,second," form by the second category. The detail
    // pattern joins the two-digit national number with the one-digit detail, so (12, 3) gives
    // "123%".
    EXPECT_EQ(statistics_pattern(3), "%,03,%");
    EXPECT_EQ(statistics_pattern(12), "%,12,%");
    EXPECT_EQ(detail_pattern(1, 2), "012%");
    EXPECT_EQ(detail_pattern(12, 3), "123%");
    // A food in categories 13 and 3 (second), one in 3 only as second, one in 23.
    exec("update food_nutr set cat='13,03,' where foodid='111001'");
    exec("update food_nutr set cat=',03,' where foodid='111002'");
    exec("update food_nutr set cat='13' where foodid='112001'");

    Tfoodbase w(nullptr, db);
    w.show();
    auto* tree = w.findChild<QTreeWidget*>("tree");
    QTreeWidgetItem* stats = tree->topLevelItem(0);
    struct Case
    {
        int id;
        QString where;
    };
    const Case cases[] = {
        {3, "cat like '03%' or cat like '%,03,%'"},
        {12, "cat like '12%' or cat like '%,12,%'"},
        {13, "cat like '13%' or cat like '%,13,%'"},
    };
    for (const Case& c : cases) {
        // Statistics children stand in id order from 1, so child id - 1 is the node for that id.
        tree->setCurrentItem(stats->child(c.id - 1));
        EXPECT_EQ(w.statisticsId(), c.id);
        // A statistics node lists foods whose cat starts with the id's two digits or holds them as
        // ",NN,". The bare "13" counts for 13, and ",03," counts for 3.
        EXPECT_EQ(w.model()->rowCount(), count("select count(*) from food_nutr where " + c.where)) << c.id;
        for (int r = 0; r < w.model()->rowCount(); ++r) {
            const StatisticsCategories sc = read_statistics_categories(w.model()->text(r, "cat"));
            EXPECT_TRUE(sc.first == c.id || sc.second == c.id) << w.model()->text(r, "cat").toStdString();
        }
    }
    EXPECT_EQ(w.model()->findRow("FOODID", "111002"), -1) << "category 13 never lists ,03,";

    // Detail category 1 of national category 1: codes 011..., mincat 1. The statistics id stays.
    QTreeWidgetItem* national1 = tree->topLevelItem(1)->child(0);
    tree->setCurrentItem(national1->child(0));
    // Moving from a statistics node to a detail node keeps the statistics id, but selecting the
    // national node itself resets it to 0.
    EXPECT_EQ(w.statisticsId(), 13);
    EXPECT_EQ(w.model()->rowCount(), count("select count(*) from food_nutr where foodid like '011%' and mincat=1"));
    EXPECT_GT(w.model()->rowCount(), 0);
    for (int r = 0; r < w.model()->rowCount(); ++r)
        EXPECT_TRUE(w.model()->text(r, "FOODID").startsWith("011"));
    tree->setCurrentItem(national1);
    EXPECT_EQ(w.statisticsId(), 0);
}

TEST_F(FoodEditing, BrowserSearchStaysAcrossNodes)
{
    // Two foods whose pinyin code was typed in full, one of them in national category 9.
    exec("update food_nutr set spell='JIXIONG' where foodid='091001'");
    exec("update food_nutr set spell='JIDAN' where foodid='111001'");
    Tfoodbase w(nullptr, db);
    w.show();
    auto* tree = w.findChild<QTreeWidget*>("tree");
    auto* S = w.findChild<QLineEdit*>("S");
    // The spaced lower-case text matches the upper-case spell codes, so the search trims spaces
    // and matches without regard to case.
    S->setText(" ji ");
    // Typing a search moves the current node to the statistics root, so the search covers every
    // food.
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
    const int all =
        count("select count(*) from food_nutr where foodid like '%JI%' or foodname like '%JI%' or spell like '%JI%'");
    EXPECT_EQ(all, 2);
    EXPECT_EQ(w.model()->rowCount(), all);
    // A national category then shows only its foods that contain JI.
    QTreeWidgetItem* meat = nullptr;
    for (int i = 0; i < tree->topLevelItem(1)->childCount(); ++i)
        if (food_node_of(tree->topLevelItem(1)->child(i)).number == 9)
            meat = tree->topLevelItem(1)->child(i);
    ASSERT_NE(meat, nullptr);
    tree->setCurrentItem(meat);
    ASSERT_EQ(w.model()->rowCount(), 1);
    EXPECT_EQ(w.model()->text(0, "FOODID"), "091001");
    // Wildcards, quotes and backslashes are literal; nothing fails.
    exec("update food_nutr set foodname='50%脱脂''奶\\\\_' where foodid='101001'");
    // A national node is selected here, yet each search still finds food 101001 from another
    // national category, because typing returns the view to the root.
    tree->setCurrentItem(tree->topLevelItem(1)->child(0));
    for (const QString& text : {QString("%"), QString("_"), QString("'"), QString("\\"), QString("50%脱脂'奶\\_")}) {
        S->setText(text);
        EXPECT_EQ(w.model()->rowCount(), 1) << text.toStdString();
        EXPECT_EQ(w.model()->text(0, "FOODID"), "101001") << text.toStdString();
    }
    S->clear();
    EXPECT_EQ(w.model()->rowCount(), count("select count(*) from food_nutr"));
    // No prompt at all means no search text caused a query error.
    EXPECT_TRUE(prompt::script::shown().isEmpty()) << prompt::script::lastText().toStdString();
}

TEST_F(FoodEditing, BrowserReadsTheFoodsOncePerWindow)
{
    // Rows the server has sent this connection, which the browser shares.
    const auto rowsSent = [this] {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral("show session status like 'Rows_sent'")) && q.next());
        return q.value(1).toInt();
    };
    // A thousand extra foods in national category 98 make any second full read stand out clearly
    // against the few rows the probes themselves cost.
    exec("insert into food_nutr (FOODID, FOODNAME, mincat) select concat('98', lpad(seq, 4, '0')), "
         "concat('测试', seq), 98 from seq_1_to_1000");
    const int foods = count("select count(*) from food_nutr");
    Tfoodbase w(nullptr, db);
    w.show();
    auto* tree = w.findChild<QTreeWidget*>("tree");
    auto* S = w.findChild<QLineEdit*>("S");
    QTreeWidgetItem* national1 = tree->topLevelItem(1)->child(0);
    const int opened = rowsSent();
    // Categories, keystrokes after them and the roots: all from the foods read on opening.
    tree->setCurrentItem(tree->topLevelItem(0)->child(2));
    tree->setCurrentItem(national1->child(0));
    S->setText(QStringLiteral("j"));
    S->setText(QStringLiteral("ji"));
    tree->setCurrentItem(national1);
    S->setText(QStringLiteral("1"));
    S->clear();
    tree->setCurrentItem(tree->topLevelItem(1));
    // Node changes and search steps all filter the foods already in memory, so far fewer rows than
    // the table holds are sent.
    EXPECT_LT(rowsSent() - opened, foods / 2) << "no food read again";
    EXPECT_EQ(w.model()->rowCount(), foods);

    // A write anywhere: the next category reads the foods again and shows what the table holds.
    exec("update food_nutr set foodname = '改过的名字' where foodid = '011001'");
    const int written = rowsSent();
    tree->setCurrentItem(national1);
    // After a write on the connection, the next node change sends at least the whole table again,
    // and the changed name shows.
    EXPECT_GE(rowsSent() - written, foods);
    EXPECT_EQ(w.model()->text(w.model()->findRow("FOODID", "011001"), "foodname"), QStringLiteral("改过的名字"));
    EXPECT_EQ(w.model()->rowCount(), count("select count(*) from food_nutr where mincat = 1"));
}

class FoodGridFaces : public FoodEditing, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(FoodGridFaces, BrowserCellsLookAsTheStyleDrawsThem)
{
    // In the default face and in the CJK face the program sets: names wider than their column
    // (elided), a selected row, a search in force, the grid scrolled sideways.
    const QFont before = QApplication::font();
    QFont face = before;
    // An empty parameter keeps the application's default font; otherwise the named family is set.
    if (*GetParam())
        face.setFamilies({QString::fromUtf8(GetParam())});
    QApplication::setFont(face);
    exec("update food_nutr set foodname = '一个名字很长很长很长很长很长的食物材料' where foodid = '011001'");
    Tfoodbase w(nullptr, db);
    w.resize(1100, 640);
    w.show();
    auto* grid = w.findChild<FoodGridView*>("grid");
    auto* fixed = grid->findChild<QTableView*>("fixedColumns");
    ASSERT_NE(fixed, nullptr);
    // Each shot grabs the grid twice. The first grab uses the grid's own delegate with grid lines
    // off; the second uses a plain styled delegate with the view's grid lines on, on both the main
    // view and the fixed-column view. Both are restored afterwards, and equal images mean the
    // grid's own painting matches the style pixel for pixel.
    const auto shots = [&] {
        // The scroll bars follow the rows (a delayed layout, then the bars).
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        QImage fast = grid->grab().toImage();
        // The table view's own cells and grid lines (the grid's lines fall on them).
        QStyledItemDelegate plain;
        QAbstractItemDelegate* own = grid->itemDelegate();
        for (QTableView* v : {static_cast<QTableView*>(grid), fixed}) {
            v->setItemDelegate(&plain);
            v->setShowGrid(true);
        }
        QImage styled = grid->grab().toImage();
        for (QTableView* v : {static_cast<QTableView*>(grid), fixed}) {
            v->setItemDelegate(own);
            v->setShowGrid(false);
        }
        return std::make_pair(fast, styled);
    };
    grid->selectRow(1);
    auto [fast, styled] = shots();
    EXPECT_TRUE(fast == styled) << "cells differ from the style's";
    // The grid active, with the focus on its current cell.
    QApplication::setActiveWindow(&w);
    grid->setFocus(Qt::OtherFocusReason);
    std::tie(fast, styled) = shots();
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_TRUE(fast == styled) << "cells differ from the style's, focused";
    w.findChild<QLineEdit*>("S")->setText(QStringLiteral("1"));
    grid->selectRow(0);
    grid->horizontalScrollBar()->setValue(200);
    std::tie(fast, styled) = shots();
    EXPECT_TRUE(fast == styled) << "cells differ from the style's, scrolled";
    // Fewer rows than the grid is high: the lines end with the last row.
    w.findChild<QLineEdit*>("S")->setText(QStringLiteral("01100"));
    std::tie(fast, styled) = shots();
    EXPECT_TRUE(fast == styled) << "cells differ from the style's, few rows";
    QApplication::setFont(before);
}

INSTANTIATE_TEST_SUITE_P(Faces, FoodGridFaces, ::testing::Values("", "Noto Sans CJK SC"),
                         [](const auto& info) { return info.index == 0 ? "Default" : "Cjk"; });

TEST_F(FoodEditing, EveryFoodReadsAsTheStatementGivesIt)
{
    // The window reads all foods in its own way; every cell is the text the statement gives.
    exec("update food_nutr set FOODISH = null, ENERGY = -12.5, spell = '1.50', Remark = '产地,某地' "
         "where foodid = '011001'");
    // This row covers an all-zero ver timestamp and nulls in cat and mincat. The next row covers
    // the largest and smallest four-place decimals.
    exec("update food_nutr set ver = '0000-00-00 00:00:00', cat = null, mincat = null where foodid = '011002'");
    exec("update food_nutr set Se = 99999999.9999, Fe = 0.0001 where foodid = '011003'");
    // The statement runs with bound values; the window's own reading does not.
    const auto executed = [this] {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral("show session status like 'Com_stmt_execute'")) && q.next());
        return q.value(1).toInt();
    };
    const auto same = [&](int statementsRun) {
        FoodTableModel byStatement, byNode;
        byStatement.load(db, food_node_statement({}));
        const int before = executed();
        // showNode with an empty node must give the same columns, rows and cell texts as loading
        // food_node_statement.
        byNode.showNode(db, {});
        EXPECT_EQ(executed() - before, statementsRun);
        ASSERT_EQ(byNode.columnNames(), byStatement.columnNames());
        ASSERT_EQ(byNode.rowCount(), byStatement.rowCount());
        ASSERT_GT(byNode.rowCount(), 0);
        for (int r = 0; r < byNode.rowCount(); ++r)
            for (const QString& c : byNode.columnNames())
                ASSERT_EQ(byNode.text(r, c), byStatement.text(r, c)) << c.toStdString() << " of row " << r;
    };
    same(0);
    // This confirms that the zero timestamp was really stored, so the comparison above covered it.
    EXPECT_EQ(value("select count(*) from food_nutr where ver = '0000-00-00 00:00:00'"), "1");
    // A unit separator inside a text: the statement reads them.
    exec("update food_nutr set Remark = concat('甲', char(31), '乙') where foodid = '011004'");
    // Once a text holds char(31), showNode runs the prepared statement exactly once and the texts
    // still match.
    same(1);
}

TEST_F(FoodEditing, BrowserAddAndChangeOpenTheEditor)
{
    Tfoodbase w(nullptr, db);
    w.show();
    auto* tree = w.findChild<QTreeWidget*>("tree");
    auto* grid = w.findChild<FoodGridView*>("grid");
    // 修改 without a current row.
    grid->setCurrentIndex({});
    w.Button2Click();
    // Pressing change without a current row only shows one prompt and opens no dialog.
    EXPECT_EQ(prompt::script::texts(), QStringList{"请先选择一个记录"});

    struct Case
    {
        QTreeWidgetItem* node;
        int preselected;
    };
    // Under statistics node 4 the dialog opens with nor1 at index 4, so the index equals the
    // statistics id. Under a national node nor1 starts at 0.
    const Case cases[] = {{tree->topLevelItem(0)->child(3), 4}, {tree->topLevelItem(1)->child(0), 0}};
    for (const Case& c : cases) {
        tree->setCurrentItem(c.node);
        int nor1 = -2;
        // The handler is registered before the click that opens the dialog modally, and rejecting
        // closes it without saving.
        onModal<Tfood_base_form>([&](Tfood_base_form* d) {
            nor1 = combo(d, "nor1")->currentIndex();
            d->reject();
        });
        w.Button1Click();
        EXPECT_EQ(nor1, c.preselected);
    }

    // A new food appears as the last row; a change shows in place.
    onModal<Tfood_base_form>([&](Tfood_base_form* d) {
        box(d, "BH")->setText("011099");
        box(d, "Fname")->setText("荞麦面");
        box(d, "W")->setText("100");
        d->Button1Click();
    });
    w.Button1Click();
    const int last = w.model()->rowCount() - 1;
    EXPECT_EQ(w.model()->text(last, "FOODID"), "011099");
    // The spell code is built from the name when the food is saved.
    EXPECT_EQ(w.model()->text(last, "spell"), "QMM");
    EXPECT_EQ(grid->currentRow(), last);
    onModal<Tfood_base_form>([&](Tfood_base_form* d) {
        EXPECT_EQ(box(d, "Fname")->text(), "荞麦面");
        box(d, "PR")->setText("11.3");
        box(d, "Eka")->setText("45.2"); // energy agreeing with the protein: nothing to ask
        box(d, "Ekj")->setText("189.1");
        d->Button1Click();
    });
    w.Button2Click();
    EXPECT_EQ(w.model()->text(last, "PROTEIN"), "11.3");
    // concat shows the stored column's four decimals, while the model keeps the text as typed.
    EXPECT_EQ(value("select concat(PROTEIN, '') from food_nutr where foodid='011099'"), "11.3000");
}

// Narrowing a search filters only the rows shown; every step agrees with a fresh filter.
TEST_F(FoodEditing, SearchStepsAgreeWithAFreshFilter)
{
    FoodTableModel typed, fresh;
    typed.load(db, food_node_statement({}));
    fresh.load(db, food_node_statement({}));
    // The steps narrow ("J", "JD", "JDH") but also change or widen ("D", "", "0"), and they end
    // with a newline. The typed model must then fall back to a full filter whenever the new text
    // does not extend the old one.
    for (const QString step : {"J", "JD", "JDH", "D", "", "01", "011", "0", "鸡", "鸡蛋", "蛋", "X\nY"}) {
        typed.setSearch(step);
        FoodTableModel once;
        once.load(db, food_node_statement({}));
        once.setSearch(step);
        ASSERT_EQ(typed.rowCount(), once.rowCount()) << step.toStdString();
        for (int r = 0; r < typed.rowCount(); ++r)
            EXPECT_EQ(typed.text(r, "FOODID"), once.text(r, "FOODID"));
    }
    fresh.setSearch("DH"); // 鸡蛋黄: the initials JDH, no code or name holds DH otherwise
    EXPECT_EQ(fresh.rowCount(), count("select count(*) from food_nutr where spell like '%DH%'"));
}

// ---- editor ----

TEST_F(FoodEditing, ValidationInOrderForBothModes)
{
    FoodTableModel m;
    const int rice = loadFood(m, "012001");
    ASSERT_GE(rice, 0);
    struct Case
    {
        QString mode; // "0" = new, else the food's code
        QString bh, name, w;
        QString message; // empty: accepted
    };
    // The messages come in a fixed order. "01299" with the existing name 大米 reports the short
    // code, not the duplicate name, so the length check comes before the name check. The quoted,
    // backslashed name with % and _ is accepted, so none of these characters breaks the duplicate
    // queries.
    const Case cases[] = {
        {"0", "", "新食物", "100", "编号必须输入"},
        {"0", "012999", "", "100", "名称必须输入"},
        {"0", "012999", "新食物", "", "食部必须输入"},
        {"0", "01299", "大米", "100", "编号有误！ 产品编号有6位，请输入完整"},
        {"0", "012001", "新食物", "100", "新增商品编号重复 ，请修改！"},
        {"0", "012999", "大米", "100", "新增商品名称重复，请修改！"},
        {"0", "012999", "新'食\\物%_", "100", ""},
        {"012001", "012001", "糯米", "100", "修改商品名称和其他编号的商品名称重复 ，请修改！"},
        {"012001", "012002", "大米", "100", "修改商品编号重复 ，请修改！"},
        {"012001", "012001", "大米", "100", ""},
        // A changed code skips the name test; the database then refuses the duplicate name.
        {"012001", "012998", "糯米", "100", ""},
    };
    for (const Case& c : cases) {
        FoodForm f;
        f.texts = {{"BH", c.bh}, {"Fname", c.name}, {"W", c.w}};
        // An empty optional means the record is accepted, and value_or maps that to the empty
        // expected message.
        const std::optional<QString> got = validate_food_record(db, c.mode, f);
        EXPECT_EQ(got.value_or(QString()), c.message) << c.bh.toStdString() << " " << c.name.toStdString();
    }

    prompt::script::clear();
    Tfood_base_form d(nullptr, db, "012001", &m, rice, 0);
    box(&d, "BH")->setText("012998");
    box(&d, "Fname")->setText("糯米");
    // The save fails in the database. The editor shows that as a single prompt, keeps the dialog
    // open with its input, and leaves the stored row unchanged.
    d.Button1Click();
    const QStringList texts = prompt::script::texts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.first().startsWith("请避免编号重复或者名称重复")) << texts.first().toStdString();
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(box(&d, "BH")->text(), "012998") << "the input stays";
    EXPECT_EQ(value("select foodname from food_nutr where foodid='012001'"), "大米");
}

TEST_F(FoodEditing, KeyboardRulesAndPinyin)
{
    Tfood_base_form d(nullptr, db, kNewFood, nullptr, -1, 0);
    QLineEdit* pr = box(&d, "PR");
    // Typed keystrokes drop only the second dot, giving "1.52", while inserting the same text as a
    // whole is refused outright.
    type(pr, "1.5.2");
    EXPECT_EQ(pr->text(), "1.52");
    pr->clear();
    pr->insert("1.5.2"); // pasted text obeys the same rule: refused as a whole
    EXPECT_EQ(pr->text(), "");
    pr->insert("3.25");
    EXPECT_EQ(pr->text(), "3.25");
    QLineEdit* bh = box(&d, "BH");
    // Typed into 编号, letters and dots are dropped, leaving the digits "011005".
    type(bh, "01a1.005");
    EXPECT_EQ(bh->text(), "011005");
    // Leaving 编号 shows the category names of 011005.
    d.BHExit();
    EXPECT_EQ(d.findChild<QLabel*>("cat1")->text(), "谷类及制品");
    EXPECT_EQ(d.findChild<QLabel*>("cat2")->text(), "小麦");
    // 拼音 follows the name and stays editable.
    box(&d, "Fname")->setText("鸡蛋");
    EXPECT_EQ(box(&d, "spell")->text(), "JD");
    // A hand-typed spell code is kept until the name changes again.
    box(&d, "spell")->setText("JIDAN");
    EXPECT_EQ(box(&d, "spell")->text(), "JIDAN");
}

TEST_F(FoodEditing, UnchangedSaveKeepsTheRowAndSetsVer)
{
    // The cat forms are deliberately irregular: second only, one bare digit, no trailing comma,
    // and empty. A save without edits must leave each of them as stored rather than rewrite it.
    exec("update food_nutr set cat=',07,', ver='2020-01-01 00:00:00' where foodid='043001'");
    exec("update food_nutr set cat='3' where foodid='012001'");
    exec("update food_nutr set cat='03,12' where foodid='012002'");
    exec("update food_nutr set cat='', NIACIN=1.2345, CHOLESTEROL=7.5 where foodid='012003'");
    FoodTableModel m;
    for (const QString code : {"043001", "012001", "012002", "012003"}) {
        const QString before = rowWithoutVer(code);
        const int row = loadFood(m, code);
        Tfood_base_form d(nullptr, db, code, &m, row, 0);
        if (code == "012003") {
            EXPECT_EQ(box(&d, "NKS")->text(), "1.2345");
            EXPECT_EQ(box(&d, "CHO")->text(), "7.5");
        }
        if (code == "043001") {
            EXPECT_EQ(combo(&d, "nor1")->currentIndex(), 0);
            // ",07," opens as no first category and second category 7.
            EXPECT_EQ(combo(&d, "nor2")->currentIndex(), 7);
        }
        d.Button1Click();
        EXPECT_EQ(d.result(), QDialog::Accepted) << prompt::script::lastText().toStdString();
        EXPECT_EQ(rowWithoutVer(code), before) << code.toStdString();
    }
    EXPECT_EQ(value("select cat from food_nutr where foodid='043001'"), ",07,");
    // Apart from the unchanged columns, the save stamps ver with the current time.
    EXPECT_GE(value("select ver from food_nutr where foodid='043001'"),
              QDateTime::currentDateTime().addSecs(-60).toString(Qt::ISODate));

    // Niacin and cholesterol are saved from their own boxes.
    const int row = loadFood(m, "012003");
    Tfood_base_form d(nullptr, db, "012003", &m, row, 0);
    // The NKS and CHO boxes write the NIACIN and CHOLESTEROL columns.
    box(&d, "NKS")->setText("2.5");
    box(&d, "CHO")->setText("0.25");
    d.Button1Click();
    EXPECT_EQ(value("select concat(NIACIN,'/',CHOLESTEROL) from food_nutr where foodid='012003'"), "2.5000/0.2500");
}

TEST_F(FoodEditing, NewFoodWithSecondCategoryOnlyAndExactTexts)
{
    FoodTableModel m;
    loadFood(m, "012001");
    Tfood_base_form d(nullptr, db, kNewFood, &m, -1, 0);
    box(&d, "BH")->setText("019001");
    box(&d, "Fname")->setText(" 新'食\\物%_ ");
    box(&d, "prod")->setText("产地'\"\\");
    box(&d, "W")->setText("100");
    box(&d, "PR")->setText("");
    // With no first category and the second at index 4, the save writes ",04,".
    combo(&d, "nor1")->setCurrentIndex(0);
    combo(&d, "nor2")->setCurrentIndex(4);
    combo(&d, "xiancat")->setCurrentIndex(2);
    d.Button1Click();
    EXPECT_EQ(d.result(), QDialog::Accepted) << prompt::script::lastText().toStdString();
    EXPECT_EQ(value("select cat from food_nutr where foodid='019001'"), ",04,");
    // The hex comparison proves the name is stored byte for byte, with its spaces kept and its
    // quote, backslash, % and _ unchanged.
    EXPECT_EQ(value("select hex(foodname) from food_nutr where foodid='019001'"),
              QString::fromLatin1(QString(" 新'食\\物%_ ").toUtf8().toHex().toUpper()));
    EXPECT_EQ(value("select Remark from food_nutr where foodid='019001'"), "产地'\"\\");
    // Code 019001 gives national 1 into mincat and detail 9 into bigcat. xiancat index 2 is saved
    // as 3, and the empty protein box is saved as 0.
    EXPECT_EQ(value("select concat(mincat,'/',bigcat,'/',xiancat,'/',PROTEIN) from food_nutr where foodid='019001'"),
              "1/9/3/0.0000");
    // writtenRow is the model row that received the new food.
    EXPECT_EQ(m.text(d.writtenRow(), "FOODID"), "019001");
}

TEST_F(FoodEditing, RenamedCodeFollowsIntoTemplatesAndMenus)
{
    // A menu line in food_cookbook_b refers to the code, so the rename must reach menus as well as
    // templates.
    exec("insert into food_cookbook_b (sid, BH, FBH, FFN, W) values (1, 1, '012001', '大米', 50)");
    const int templateRows = count("select count(*) from food_m_b where FBH='012001'");
    ASSERT_GT(templateRows, 0);
    FoodTableModel m;
    int row = loadFood(m, "012001");
    {
        Tfood_base_form d(nullptr, db, "012001", &m, row, 0);
        box(&d, "BH")->setText("012901");
        d.Button1Click();
        EXPECT_EQ(d.result(), QDialog::Accepted) << prompt::script::lastText().toStdString();
    }
    EXPECT_EQ(count("select count(*) from food_m_b where FBH='012001'"), 0);
    EXPECT_EQ(count("select count(*) from food_m_b where FBH='012901'"), templateRows);
    EXPECT_EQ(count("select count(*) from food_cookbook_b where FBH='012901'"), 1);
    // The rename updates the model row in place instead of adding a row.
    EXPECT_EQ(m.text(row, "FOODID"), "012901");
    EXPECT_EQ(count("select count(*) from food_m_b b left join food_nutr n on n.FOODID=b.FBH where n.FOODID is null"),
              0);

    // A template that already lists the new code under its key: the rename is refused.
    exec("insert into food_m_b (BH, FBH, FFN, W) values (1, '012777', '旧编号', 1)");
    prompt::script::clear();
    row = loadFood(m, "012901");
    Tfood_base_form d(nullptr, db, "012901", &m, row, 0);
    box(&d, "BH")->setText("012777");
    d.Button1Click();
    EXPECT_NE(d.result(), QDialog::Accepted);
    ASSERT_EQ(prompt::script::texts().size(), 1);
    EXPECT_TRUE(prompt::script::lastText().contains("012777")) << prompt::script::lastText().toStdString();
    EXPECT_EQ(count("select count(*) from food_nutr where foodid='012901'"), 1);
}

TEST_F(FoodEditing, PlausibilityMarks)
{
    // An empty second argument still loads ranges from the database, and the marks need them.
    const QHash<QString, FoodValueRange> ranges = load_food_value_ranges(db, QString());
    ASSERT_FALSE(ranges.isEmpty());
    struct Case
    {
        QHash<QString, QString> texts;
        QStringList marked;
    };
    // Rice: 4×7.4 + 9×0.8 + 4×77.9 + 2×0.7 = 349.8 kcal, close to 346. Case two: 4×10 + 9×10 +
    // 4×50 = 330, and 260 is about 21 % lower. Its kJ, 1088 ≈ 260×4.184, agrees with its own kcal,
    // so only Eka is marked. Case three: 330 kcal is about 1381 kJ, and 1450 is 5 % above, so only
    // Ekj is marked. Case four: 2000 kcal is exactly 4×500 and 8368 = 2000×4.184, so energy passes
    // while Ca, PR and W are marked.
    const Case cases[] = {
        // Rice as stored: consistent.
        {{{"W", "100"}, {"PR", "7.4"}, {"FA", "0.8"}, {"car", "77.9"}, {"Fib", "0.7"}, {"Eka", "346"}, {"Ekj", "1448"}},
         {}},
        // Energy 20 % below 4P + 9F + 4C + 2Fib.
        {{{"PR", "10"}, {"FA", "10"}, {"car", "50"}, {"Eka", "260"}, {"Ekj", "1088"}}, {"Eka"}},
        // kJ off by 5 %.
        {{{"PR", "10"}, {"FA", "10"}, {"car", "50"}, {"Eka", "330"}, {"Ekj", "1450"}}, {"Ekj"}},
        // A negative value, a value ten times the table's maximum, an edible portion above 100.
        {{{"W", "120"}, {"Ca", "-1"}, {"PR", "500"}, {"Eka", "2000"}, {"Ekj", "8368"}}, {"Ca", "PR", "W"}},
    };
    for (const Case& c : cases) {
        FoodForm f;
        f.texts = c.texts;
        QStringList got = food_plausibility(f, ranges).keys();
        got.sort();
        QStringList want = c.marked;
        want.sort();
        EXPECT_EQ(got, want) << c.texts.value("Eka").toStdString();
    }

    // In the dialog the marks show as tooltips; "保存" asks once and saves only on yes.
    FoodTableModel m;
    loadFood(m, "012001");
    Tfood_base_form d(nullptr, db, kNewFood, &m, -1, 0);
    fillNewFood(&d, "019002", "测试", "120");
    // The marks update as the boxes change and show as tooltips before any save.
    EXPECT_TRUE(d.marks().contains("W"));
    EXPECT_FALSE(box(&d, "W")->toolTip().isEmpty());
    prompt::script::clear();
    prompt::script::answerConfirm(false);
    d.Button1Click();
    ASSERT_EQ(prompt::script::texts().size(), 1) << "asked once";
    const QString question = prompt::script::lastText();
    EXPECT_TRUE(question.startsWith("这些数值可能不合理")) << question.toStdString();
    EXPECT_TRUE(question.endsWith("仍然保存吗?")) << question.toStdString();
    EXPECT_TRUE(question.contains("食部")) << "names the marked field: " << question.toStdString();
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(count("select count(*) from food_nutr where foodid='019002'"), 0);
    EXPECT_EQ(box(&d, "W")->text(), "120") << "the input stays";
    prompt::script::answerConfirm(true);
    d.Button1Click();
    // Scripted texts accumulate until cleared, so the second question makes two.
    EXPECT_EQ(prompt::script::texts().size(), 2);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The 食部 box (W) is saved into the FOODISH column.
    EXPECT_EQ(value("select concat(FOODISH, '') from food_nutr where foodid='019002'"), "120.0000");

    // Values without a mark are saved without a question.
    prompt::script::clear();
    Tfood_base_form plain(nullptr, db, kNewFood, &m, -1, 0);
    fillNewFood(&plain, "019003", "测试二", "100");
    ASSERT_TRUE(plain.marks().isEmpty());
    plain.Button1Click();
    EXPECT_TRUE(prompt::script::texts().isEmpty()) << prompt::script::lastText().toStdString();
    EXPECT_EQ(plain.result(), QDialog::Accepted);
}

TEST_F(FoodEditing, TextThatIsNoNumberIsRefusedNeverReshaped)
{
    FoodTableModel m;
    loadFood(m, "012001");
    Tfood_base_form d(nullptr, db, kNewFood, &m, -1, 0);
    fillNewFood(&d, "019004", "测试", "100");
    // Typed and pasted alike, "1,5a" stays what it is; it never becomes 15.
    QLineEdit* pr = box(&d, "PR");
    type(pr, "1,5a");
    // This box keeps the comma and the letter as typed and leaves the check to the save. The text
    // is never cleaned into a number.
    EXPECT_EQ(pr->text(), "1,5a");
    pr->clear();
    pr->insert("1,5a");
    EXPECT_NE(pr->text(), "15");
    pr->setText("1,5a");
    prompt::script::clear();
    d.Button1Click();
    ASSERT_EQ(prompt::script::texts().size(), 1);
    // The refusal names the field by its caption and keeps the dialog open with the text
    // unchanged.
    EXPECT_TRUE(prompt::script::lastText().contains("蛋白质(g)")) << prompt::script::lastText().toStdString();
    EXPECT_TRUE(prompt::script::lastText().contains("须输入一个数值")) << prompt::script::lastText().toStdString();
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(count("select count(*) from food_nutr where foodid='019004'"), 0);
    EXPECT_EQ(pr->text(), "1,5a") << "the input stays";
    // 2.5 typed stays 2.5 and is saved as 2.5.
    pr->clear();
    type(pr, "2.5");
    EXPECT_EQ(pr->text(), "2.5");
    box(&d, "Eka")->setText("10");
    // 10 kcal is 4×2.5 and 41.84 kJ is 10×4.184, so energy gives no mark.
    box(&d, "Ekj")->setText("41.84");
    prompt::script::answerConfirm(true); // should a value look odd against the table
    d.Button1Click();
    EXPECT_EQ(d.result(), QDialog::Accepted) << prompt::script::lastText().toStdString();
    EXPECT_EQ(value("select concat(PROTEIN, '') from food_nutr where foodid='019004'"), "2.5000");
}

} // namespace
