// The shared price window and its dialog as real widgets against the test reference service:
// the area list, the area switch keeping the filter, the category carried into a new entry,
// the price rules in the dialog, editing in another area, and the price template window.

#include "app/data_module.h"
#include "platform/prompt.h"
#include "platform/settings.h"
#include "prices/frm_price.h"
#include "prices/tform24.h"
#include "prices/tformprice.h"
#include "testenv.h"

#include "modal_steps.h"
#include "qt_print.h"
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Runs the SQL on the food_service database through the admin helper and splits the output into
// lines, skipping empty ones. The first line is dropped so only result rows remain, which the
// checks compare as tab-separated values. An empty output gives an empty list.
QStringList service(const QString& sql)
{
    QStringList lines =
        testenv::adminSql(QStringLiteral("food_service"), sql).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst();
    return lines;
}

// Fixture. The local database is reset once per suite, but the service database is reset before
// each test, so every test starts from the same seeded prices.
class PriceWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { testenv::resetLocalDb(); }

    // The data module has to connect before the form is built, because the form takes
    // dm->access(). Prompts are scripted so their texts can be read back later. The food picker is
    // replaced so foodidDblClick yields one fixed food without opening a chooser.
    void SetUp() override
    {
        testenv::resetServiceDb();
        dm = std::make_unique<TDataModule1>(AppSettings::instance(), programDir.path());
        QString err;
        ASSERT_TRUE(dm->connect(err)) << err.toStdString();
        prompt::script::enable();
        Tfrm_price::setFoodPicker([](QWidget*) {
            return std::optional<PickedFood>(PickedFood{"012002", "粳米(标一)"});
        });
        form = std::make_unique<TFormPrice>(dm->access());
        form->resize(1100, 600);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // Runs roughly in reverse of SetUp. The form goes first, while the picker, prompt scripting
    // and data module it uses still exist.
    void TearDown() override
    {
        form.reset();
        Tfrm_price::setFoodPicker({});
        prompt::script::disable();
        dm.reset();
    }
    // Returns the texts of grid column c, one per row. A row with no item gives an empty string,
    // so list positions stay equal to row numbers.
    QStringList column(int c) const
    {
        QStringList out;
        for (int r = 0; r < form->grid->rowCount(); ++r)
            out << (form->grid->item(r, c) ? form->grid->item(r, c)->text() : QString());
        return out;
    }
    // Looks only one level below the first top-level item. When no child matches it returns that
    // item itself, which is how node("食物分类") reaches the root.
    QTreeWidgetItem* node(const QString& text) const
    {
        QTreeWidgetItem* root = form->tree1->topLevelItem(0);
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->text(0) == text)
                return root->child(i);
        return root;
    }
    void click(QTreeWidgetItem* item)
    {
        // The handler is called directly after the current item is set, so the click does not
        // depend on signal wiring.
        form->tree1->setCurrentItem(item);
        form->tree1Click();
    }
    // Column 1 holds the food code. The result is -1 when no row has the code.
    int rowOf(const QString& foodid) const { return int(column(1).indexOf(foodid)); }

    // Temporary directory handed to the data module as its program directory. It is removed when
    // the fixture ends.
    QTemporaryDir programDir;
    std::unique_ptr<TDataModule1> dm;
    std::unique_ptr<TFormPrice> form;
};

} // namespace

// With the seeded data there are two areas, the first page holds 20 rows, and the tree lists 9
// categories under its root. Column 4 is the area and column 1 the food code. The codes are
// checked for sort order by comparing them with a sorted copy.
TEST_F(PriceWindow, OpensOnTheFirstAreaSortedByFoodCode)
{
    EXPECT_EQ(form->windowTitle(), "常用食物库");
    EXPECT_EQ(form->ComboBox3->count(), 2);
    EXPECT_EQ(form->current_area(), form->ComboBox3->itemText(0));
    EXPECT_EQ(form->grid->rowCount(), 20);
    QStringList areas = column(4);
    areas.removeDuplicates();
    EXPECT_EQ(areas, QStringList{form->current_area()});
    QStringList ids = column(1);
    QStringList sorted = ids;
    sorted.sort();
    EXPECT_EQ(ids, sorted);
    EXPECT_EQ(form->tree1->topLevelItem(0)->text(0), "食物分类");
    EXPECT_EQ(form->tree1->topLevelItem(0)->childCount(), 9);
}

TEST_F(PriceWindow, SwitchingTheAreaKeepsTheFilter)
{
    // The combo indexes select the name field and the match mode, as the trailing comments say.
    // Every listed name must then contain the typed text.
    form->ComboBox1->setCurrentIndex(2); // 食物名称
    form->ComboBox2->setCurrentIndex(0); // 匹配
    form->Edit1->setText(QStringLiteral("米"));
    form->query();
    for (const QString& name : column(2))
        EXPECT_TRUE(name.contains("米")) << name.toStdString();
    // Changing the area alone has to reload page 1 of the new area under the same filter: 7 rows,
    // all from that area, with the page label at 1/1.
    form->ComboBox3->setCurrentText(QStringLiteral("苏州市"));
    EXPECT_EQ(form->table().pageno, 1);
    EXPECT_EQ(column(2).size(), 7);
    for (const QString& name : column(2))
        EXPECT_TRUE(name.contains("米")) << name.toStdString();
    QStringList areas = column(4);
    areas.removeDuplicates();
    EXPECT_EQ(areas, QStringList{"苏州市"});
    EXPECT_EQ(form->Edit1->text(), "米");
    EXPECT_EQ(form->Label2->text(), "1/1");
}

TEST_F(PriceWindow, ANewEntryCarriesTheClickedCategoryAndABarePrice)
{
    form->ComboBox3->setCurrentText(QStringLiteral("苏州市"));
    // Clicking a category filters the grid and sets current_category. A later click on the root
    // leaves it in place, so the new entry still gets this category.
    click(node(QStringLiteral("粮油")));
    EXPECT_EQ(form->current_category, "粮油");
    EXPECT_EQ(column(0).value(0), "粮油");
    click(node(QStringLiteral("食物分类"))); // the root does not clear the category
    EXPECT_EQ(form->current_category, "粮油");

    // The callback is registered before btn9Click because the dialog runs modally inside that
    // call. The callback inspects and fills the dialog there.
    onModal<QDialog>([](QDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "修改/新增");
        EXPECT_EQ(child<QComboBox>(dlg, "Combo_cat")->currentText(), "粮油");
        EXPECT_EQ(child<QLineEdit>(dlg, "area")->text(), "苏州市");
        static_cast<Tfrm_price*>(dlg)->foodidDblClick();
        EXPECT_EQ(child<QLineEdit>(dlg, "foodname")->text(), "粳米(标一)");
        // A price that is not a number is refused with a message, and the dialog stays open. The
        // second save, with 12.5, closes it. The service then stores 12.50 with a base weight of
        // 500, which the dialog never set.
        child<QLineEdit>(dlg, "price")->setText(QStringLiteral("abc"));
        child<QPushButton>(dlg, "Button6")->click();
        EXPECT_TRUE(dlg->isVisible()); // refused, still open
        EXPECT_EQ(prompt::script::lastText(), "价格输入错误");
        child<QLineEdit>(dlg, "price")->setText(QStringLiteral("12.5"));
        child<QPushButton>(dlg, "Button6")->click();
    });
    form->btn9Click();
    EXPECT_EQ(
        service(QStringLiteral(
            "select foodcat, foodname, price, baseweight from supply_price where foodid='012002' and area='苏州市'")),
        QStringList{"粮油\t粳米(标一)\t12.50\t500"});
    EXPECT_GE(rowOf(QStringLiteral("012002")), 0);

    // The same food again in the same area is refused with the duplicate message.
    onModal<QDialog>([](QDialog* dlg) {
        static_cast<Tfrm_price*>(dlg)->foodidDblClick();
        child<QLineEdit>(dlg, "price")->setText(QStringLiteral("3"));
        child<QPushButton>(dlg, "Button6")->click();
    });
    form->btn9Click();
    EXPECT_EQ(prompt::script::lastText(), "关键字段重复，请修改! :  请重新注意食物与已有 不能重复！！！");

    // Button3 closes the dialog without an entry, and adding then reports that there is nothing to
    // add.
    onModal<QDialog>([](QDialog* dlg) { child<QPushButton>(dlg, "Button3")->click(); });
    form->btn9Click();
    EXPECT_EQ(prompt::script::lastText(), "没有信息!!!!");
}

TEST_F(PriceWindow, EditingInAnotherAreaLeavesTheOpenedEntry)
{
    form->ComboBox3->setCurrentText(QStringLiteral("苏州市"));
    // The seeded 苏州市 entry for 012001 has price 33.03. Selecting its row before Button2Click opens
    // that entry in the dialog.
    const int row = rowOf(QStringLiteral("012001"));
    ASSERT_GE(row, 0);
    form->grid->selectRow(row);
    onModal<QDialog>([](QDialog* dlg) {
        EXPECT_EQ(child<QLineEdit>(dlg, "price")->text(), "33.03");
        static_cast<Tfrm_price*>(dlg)->foodidDblClick(); // the food of an entry cannot change
        EXPECT_EQ(child<QLineEdit>(dlg, "foodid")->text(), "012001");
        // Saving with the area changed writes the price under 南京市. The opened 苏州市 row keeps 33.03,
        // and the query orders by area so the two rows come back in a fixed order.
        child<QLineEdit>(dlg, "area")->setText(QStringLiteral("南京市"));
        child<QLineEdit>(dlg, "price")->setText(QStringLiteral("8.8"));
        child<QPushButton>(dlg, "Button6")->click();
    });
    form->Button2Click();
    EXPECT_EQ(service(QStringLiteral("select area, price from supply_price where foodid='012001' and area in "
                                     "('南京市','苏州市') order by area")),
              (QStringList{"南京市\t8.80", "苏州市\t33.03"}));
}

TEST_F(PriceWindow, LastPageGoesBackToTheFoodCodeOrder)
{
    // Sorting by column 5 sets order_col, and jumping to the last page with btn10 puts it back to
    // column 1. The page number must then equal the page count.
    form->gridHeaderClick(5);
    EXPECT_EQ(form->table().order_col, 5);
    form->btn10->click();
    EXPECT_EQ(form->table().order_col, 1);
    EXPECT_EQ(form->table().pageno, form->table().pagecount);
}

TEST_F(PriceWindow, TheTemplateWindowImportsAndShowsACategory)
{
    // The template window opens on the 粮油 category. The prompt texts are not cleared between
    // imports, so each check reads only the newest one or two.
    TForm24 t(dm->access());
    EXPECT_EQ(t.windowTitle(), "食材价格模板管理");
    EXPECT_EQ(t.ComboBox1->currentText(), "粮油");
    t.import_file(testenv::sourceDir() + QStringLiteral("/tests/prices/fixtures/bad_header.xls"));
    EXPECT_EQ(prompt::script::texts().mid(prompt::script::texts().size() - 1),
              QStringList{"文件格式不正确\nA1 应为“食物种类”，实际为“食物类别”"});
    t.import_file(testenv::sourceDir() + QStringLiteral("/tests/prices/fixtures/truncated.xls"));
    // A truncated file yields two messages, the error and then the format complaint, so the last
    // two texts are taken together.
    const QStringList last2 = prompt::script::texts().mid(prompt::script::texts().size() - 2);
    EXPECT_TRUE(last2.value(0).startsWith("错误:"));
    EXPECT_EQ(last2.value(1), "文件格式不正确");
    // A workbook LibreOffice saved imports like Excel's.
    t.import_file(testenv::sourceDir() + QStringLiteral("/tests/prices/fixtures/lo_excel97.xls"));
    EXPECT_TRUE(prompt::script::lastText().startsWith("导入文件完成")) << prompt::script::lastText().toStdString();
    t.import_file(testenv::sourceDir() + QStringLiteral("/tests/prices/fixtures/xlwt_biff8.xls"));
    EXPECT_TRUE(prompt::script::lastText().startsWith("导入文件完成"));
    // After the good imports, the model must hold a row with code 011002 in column 0. Button2Click
    // must then report success.
    bool found = false;
    for (int r = 0; r < t.model()->rowCount(); ++r)
        found = found || t.model()->index(r, 0).data().toString() == QLatin1String("011002");
    EXPECT_TRUE(found);
    t.Button2Click();
    EXPECT_EQ(prompt::script::lastText(), "成功");
}

// In-place edits the database refuses are reported and taken back: the grid shows what is
// stored, never the typed value as if it were.
TEST_F(PriceWindow, RefusedTemplateEditsAreReportedAndShowTheStoredValue)
{
    // Row 0 gives the stored name and code, and row 1 gives a code that already exists in the same
    // area, which is why at least two rows are needed.
    TForm24 t(dm->access());
    QSqlTableModel* m = t.model();
    ASSERT_GT(m->rowCount(), 1);
    const int name = m->fieldIndex(QStringLiteral("foodname"));
    const int code = m->fieldIndex(QStringLiteral("foodid"));
    const QString storedName = m->index(0, name).data().toString();
    const QString storedCode = m->index(0, code).data().toString();
    const QString otherCode = m->index(1, code).data().toString();

    struct Case
    {
        int column;
        QString typed;
        QString stored;
        QString message;
    };
    // The first case types 21 characters, one over the 20-character limit. The second case types
    // row 1's code into row 0, which duplicates the code in that area.
    const QList<Case> cases = {
        {name, QString(21, QChar(u'名')), storedName, "无法保存修改: 名称 最多 20 个字\n表格中显示的是已保存的值。"},
        {code, otherCode, storedCode,
         "无法保存修改: 这个编号在该区域已有记录 (同一区域的编号不能重复)\n表格中显示的是已保存的值。"},
    };
    // For each refused edit, setData must return false and raise exactly one message. The cell
    // must show the stored value again, and the model must be left clean.
    for (const Case& c : cases) {
        prompt::script::clear();
        EXPECT_FALSE(m->setData(m->index(0, c.column), c.typed, Qt::EditRole));
        EXPECT_EQ(prompt::script::texts(), QStringList{c.message});
        EXPECT_EQ(m->index(0, c.column).data().toString(), c.stored);
        EXPECT_FALSE(m->isDirty());
    }
    // An edit the database takes is stored.
    prompt::script::clear();
    // An accepted edit raises no prompt. It is read back straight from the local connection under
    // area 青禾苑, the area whose rows the template window edits.
    EXPECT_TRUE(m->setData(m->index(0, name), QStringLiteral("新名称"), Qt::EditRole));
    EXPECT_TRUE(prompt::script::shown().isEmpty());
    QSqlQuery q(dm->conn);
    ASSERT_TRUE(q.exec(
        QStringLiteral("select foodname from supply_price where foodid='%1' and area='青禾苑'").arg(storedCode)));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "新名称");
}

// Rows whose category is none of the price categories are listed under "未分类", where they
// can be corrected or deleted like the others.
TEST_F(PriceWindow, RowsOfAnotherCategoryAreListedUnderUnclassified)
{
    QSqlQuery q(dm->conn);
    // Both rows fall outside the price categories: one has another category and one an empty
    // category. Both must appear under the last combo entry, 未分类.
    ASSERT_TRUE(
        q.exec(QStringLiteral("insert into supply_price (foodid, foodcat, foodname, area, price) values "
                              "('990801', '干货', '木耳', '青禾苑', 30), ('990802', '', '香菇', '青禾苑', 28)")))
        << q.lastError().text().toStdString();
    TForm24 t(dm->access());
    const int last = t.ComboBox1->count() - 1;
    ASSERT_EQ(t.ComboBox1->itemText(last), "未分类");
    EXPECT_EQ(t.ComboBox1->itemText(0), "粮油");
    t.ComboBox1->setCurrentIndex(last);
    QSqlTableModel* m = t.model();
    ASSERT_EQ(m->rowCount(), 2);
    const int code = m->fieldIndex(QStringLiteral("foodid"));
    EXPECT_EQ(m->index(0, code).data().toString(), "990801");
    // Corrected into a price category, the row leaves the list; the last one deleted, the entry goes.
    EXPECT_TRUE(
        m->setData(m->index(0, m->fieldIndex(QStringLiteral("foodcat"))), QStringLiteral("其他"), Qt::EditRole));
    t.reload();
    ASSERT_EQ(m->rowCount(), 1);
    t.DBGrid1->setCurrentIndex(m->index(0, code));
    prompt::script::answerConfirm(true);
    t.Button3Click();
    EXPECT_EQ(t.ComboBox1->findText(QStringLiteral("未分类")), -1);
    EXPECT_EQ(t.ComboBox1->currentIndex(), 0);
    // The local database is reset only once per suite, so the moved row is deleted here to keep it
    // out of later tests.
    ASSERT_TRUE(q.exec(QStringLiteral("delete from supply_price where foodid = '990801'")));
}

// "增加" when the service cannot be reached: one message, the failure's, not also the hint
// about duplicate foods.
TEST_F(PriceWindow, AddingWithTheServiceDownShowsOneMessage)
{
    // The JSON endpoint is pointed at a loopback port where no service is expected. Prompts are
    // cleared just before btn9Click, so only the messages from adding are counted.
    form->table().settings.url_tbljson = QStringLiteral("http://127.0.0.1:9/food_service/tbljson.php");
    onModal<QDialog>([](QDialog* dlg) {
        static_cast<Tfrm_price*>(dlg)->foodidDblClick();
        child<QLineEdit>(dlg, "price")->setText(QStringLiteral("3"));
        child<QPushButton>(dlg, "Button6")->click();
    });
    prompt::script::clear();
    form->btn9Click();
    ASSERT_EQ(prompt::script::texts().size(), 1) << prompt::script::texts().join('|').toStdString();
    EXPECT_TRUE(prompt::script::lastText().startsWith("错误:")) << prompt::script::lastText().toStdString();
}
