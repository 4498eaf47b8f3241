// The kindergarten account window as a real widget against the test reference service and the
// test database: paging, sorting, the city/district tree, editing, deleting and the listings.

#include "accounts/form5.h"
#include "accounts/frm_school.h"
#include "app/data_module.h"
#include "platform/prompt.h"
#include "platform/settings.h"
#include "remote/table/qt_views.h"
#include "testenv.h"

#include "modal_steps.h"
#include "qt_print.h"
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

/// 45 enterprise accounts (ids 1..45) and three personal ones the window must never list.
/// Cities and districts: 南京市/鼓楼区 for ids 1-10, 南京市/玄武区 11-30, 福州市/鼓楼区 31-45.
/// Odd ids are "正常", even ids "停用".
void load45()
{
    // Every row is deleted first, so each test starts from the same 48 rows whatever the previous
    // test edited or deleted; all the rows then go in one INSERT sent as a single admin statement.
    QString sql = QStringLiteral("DELETE FROM school; INSERT INTO school (id,unitname,unitaddr,city,area,street,state,"
                                 "manager,manager_mob,manager_tel,doctor,doctor_tel,ent_type) VALUES ");
    QStringList rows;
    // Names count down as ids rise: id i is named 幼儿园 with 46 − i in two digits, so id 1 is 幼儿园45
    // and id 26 is 幼儿园20. The phone fields carry the id after a fixed prefix, so id 26's doctor
    // phone is 13826.
    for (int i = 1; i <= 45; ++i) {
        const QString city = i <= 30 ? QStringLiteral("南京市") : QStringLiteral("福州市");
        const QString area = (i <= 10 || i > 30) ? QStringLiteral("鼓楼区") : QStringLiteral("玄武区");
        // arg(i) fills every %1; the calls after it fill %2 to %5 in turn.
        rows << QStringLiteral(
                    "(%1,'幼儿园%2','地址%1','%3','%4','街道%1','%5','园长%1','139%1','025%1','医生%1','138%1','企业')")
                    .arg(i)
                    .arg(46 - i, 2, 10, QLatin1Char('0'))
                    .arg(city, area, i % 2 ? QStringLiteral("正常") : QStringLiteral("停用"));
    }
    // Ids 46-48 are personal accounts. With 22 rows a page, the 45 enterprise rows make pages of
    // 22, 22 and 1, which is why the tests expect 1/3 and a last page of one row.
    for (int i = 46; i <= 48; ++i)
        rows << QStringLiteral("(%1,'个人%1','','南京市','鼓楼区','','停用','','','','','','个人')").arg(i);
    testenv::adminSql(QStringLiteral("food_service"), sql + rows.join(QLatin1Char(',')) + QStringLiteral(";"));
}

class Form5 : public ::testing::Test
{
protected:
    // Both databases are reset once for the whole suite; the school rows are reloaded for each
    // test in SetUp.
    static void SetUpTestSuite()
    {
        testenv::resetLocalDb();
        testenv::resetServiceDb();
    }

    void SetUp() override
    {
        load45();
        ASSERT_TRUE(programDir.isValid());
        // The data module is built on a fresh temporary program directory; the assert after
        // connect ties its requests to the test service.
        dm = std::make_unique<TDataModule1>(AppSettings::instance(), programDir.path());
        QString err;
        ASSERT_TRUE(dm->connect(err)) << err.toStdString();
        ASSERT_EQ(dm->usegroup.base_url, testenv::serviceBaseUrl());
        // Prompts are scripted: tests read what was shown through prompt::script and set the
        // answer to a confirmation beforehand, as DeleteRules does.
        prompt::script::enable();
        opened.clear();
        // Each request to open an outside program is recorded in opened, where the report test
        // checks the program path and its arguments.
        TBrowserForm::setOpenHook([this](const TBrowserForm::OpenRequest& r) {
            opened << r;
            return true;
        });
        form = std::make_unique<TForm5>(dm->access());
        form->resize(1000, 600);
        form->show();
        // Clicks are sent only once the window is exposed, so the item rectangles used by the
        // tests are valid.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    void TearDown() override
    {
        // The form goes before the data module whose access it was built from, and the hook and
        // prompt script are undone so the next test starts without them.
        form.reset();
        TBrowserForm::setOpenHook({});
        prompt::script::disable();
        dm.reset();
    }

    // Tests read this count before and after an action; the difference tells whether the action
    // reached the service and how many requests it took.
    int requests() const { return form->table().request_count; }
    QString cell(int row, int col) const
    {
        const QTableWidgetItem* it = form->grid->item(row, col);
        return it ? it->text() : QString();
    }
    QStringList column(int col) const
    {
        QStringList out;
        for (int r = 0; r < form->grid->rowCount(); ++r)
            out << cell(r, col);
        return out;
    }
    void clickTree(QTreeWidgetItem* item)
    {
        // Scrolling first keeps the item's rectangle inside the viewport, so the click at its
        // centre lands on the item as a user's would.
        form->tree1->scrollToItem(item);
        const QPoint p = form->tree1->visualItemRect(item).center();
        QTest::mouseClick(form->tree1->viewport(), Qt::LeftButton, {}, p);
    }
    QTreeWidgetItem* treeNode(const QString& city, const QString& area = {}) const
    {
        // Searches the cities under the root, then that city's districts; an empty area returns
        // the city itself, and a name that matches nothing gives nullptr.
        QTreeWidgetItem* root = form->tree1->topLevelItem(0);
        for (int i = 0; root && i < root->childCount(); ++i) {
            QTreeWidgetItem* c = root->child(i);
            if (c->text(0) != city)
                continue;
            if (area.isEmpty())
                return c;
            for (int j = 0; j < c->childCount(); ++j)
                if (c->child(j)->text(0) == area)
                    return c->child(j);
        }
        return nullptr;
    }
    QString serviceValue(const QString& sql) const
    {
        // The value is the second line of the admin output; the result is an empty string when
        // fewer lines come back.
        return testenv::adminSql(QStringLiteral("food_service"), sql).split(QLatin1Char('\n')).value(1);
    }

    QTemporaryDir programDir;
    std::unique_ptr<TDataModule1> dm;
    std::unique_ptr<TForm5> form;
    QList<TBrowserForm::OpenRequest> opened;
};

} // namespace

TEST_F(Form5, OpensWithTheFirstPageOfKindergartensOnly)
{
    EXPECT_EQ(form->windowTitle(), "用户列表");
    // Only the 45 enterprise rows count: at 22 a page that makes three pages, and the first row is
    // id 1, named 幼儿园45.
    EXPECT_EQ(form->Label2->text(), "1/3");
    EXPECT_EQ(form->grid->rowCount(), 22);
    EXPECT_EQ(form->grid->columnCount(), 13);
    EXPECT_EQ(form->grid->horizontalHeaderItem(1)->text(), "单位名称");
    EXPECT_EQ(form->ComboBox1->currentText(), "单位名称");
    EXPECT_EQ(form->ComboBox2->currentText(), "匹配");
    EXPECT_EQ(cell(0, 0), "1");
    EXPECT_EQ(cell(0, 1), "幼儿园45");
    EXPECT_EQ(form->tree_tag, TForm5::no_node);
    EXPECT_EQ(form->findChild<QPushButton*>("Button2"), form->Button2);
    EXPECT_EQ(form->Button2->text(), "下载打印");
    EXPECT_TRUE(prompt::script::shown().isEmpty());
    for (int c = 0; c < form->grid->columnCount(); ++c)
        EXPECT_EQ(form->grid->item(0, c)->textAlignment(), int(Qt::AlignCenter)) << c;
    EXPECT_EQ(form->grid->horizontalHeader()->height(), 22);
    EXPECT_EQ(form->grid->rowHeight(0), 21);
    EXPECT_EQ(form->grid->font().pixelSize(), 12);
}

TEST_F(Form5, PagingWalk)
{
    struct Step
    {
        QPushButton* TForm5::*button;
        QString label;
        int rows;
        int sent;
    };
    // Moving past the last page or before the first sends nothing and keeps the label. The last
    // step jumps from 1/3 straight to 3/3, whose single row is id 45.
    const QList<Step> steps = {
        {&TForm5::btn5, "2/3", 22, 1}, {&TForm5::btn5, "3/3", 1, 1},  {&TForm5::btn5, "3/3", 1, 0},
        {&TForm5::btn4, "2/3", 22, 1}, {&TForm5::btn3, "1/3", 22, 1}, {&TForm5::btn4, "1/3", 22, 0},
        {&TForm5::btn10, "3/3", 1, 1},
    };
    for (const Step& s : steps) {
        const int before = requests();
        QTest::mouseClick(form.get()->*s.button, Qt::LeftButton);
        EXPECT_EQ(form->Label2->text(), s.label);
        EXPECT_EQ(form->grid->rowCount(), s.rows);
        EXPECT_EQ(requests() - before, s.sent) << s.label.toStdString();
    }
    EXPECT_EQ(cell(0, 0), "45");
}

TEST_F(Form5, HeaderClickSortsOnlyOnAnotherColumn)
{
    QTest::mouseClick(form->btn5, Qt::LeftButton);
    ASSERT_EQ(form->Label2->text(), "2/3");
    QHeaderView* header = form->grid->horizontalHeader();
    auto clickHeader = [&](int col) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(col) + header->sectionSize(col) / 2, 10));
    };
    // The grid is already ordered by id, so clicking column 0 sends no request. Page 2 starts at
    // id 23, so row 1 is id 24, named 幼儿园22.
    int before = requests();
    clickHeader(0);
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(cell(1, 1), "幼儿园22");

    clickHeader(1);
    EXPECT_EQ(requests(), before + 1);
    EXPECT_EQ(form->table().order_col, 1);
    EXPECT_EQ(form->Label2->text(), "2/3");
    // Names run 幼儿园45 down to 幼儿园01 as the ids rise: sorted by name, page 2 reads
    // 幼儿园23, 幼儿园24 ... where sorted by id it read 幼儿园23, 幼儿园22 ...
    EXPECT_EQ(cell(0, 1), "幼儿园23");
    EXPECT_EQ(cell(1, 1), "幼儿园24");
    EXPECT_EQ(cell(1, 0), "22");
    before = requests();
    // A second click on the column already sorted sends no request.
    clickHeader(1);
    EXPECT_EQ(requests(), before);
}

TEST_F(Form5, TreeNarrowsByCityAndDistrict)
{
    QTreeWidgetItem* root = form->tree1->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), "城市");
    EXPECT_EQ(root->childCount(), 5);
    EXPECT_EQ(form->tree1->currentItem(), root);
    QTreeWidgetItem* nanjing = treeNode("南京市");
    QTreeWidgetItem* fuzhou = treeNode("福州市");
    QTreeWidgetItem* gulouNanjing = treeNode("南京市", "鼓楼区");
    ASSERT_TRUE(nanjing && fuzhou && gulouNanjing);
    EXPECT_EQ(nanjing->data(0, Qt::UserRole).toString(), "320100");

    struct Step
    {
        QTreeWidgetItem* node;
        int sent;
        QString field;
        QString value;
        QString label;
    };
    // Nanjing has 30 rows (two pages of 22) and Fuzhou 15 (one page). Clicking the node already
    // shown sends no request.
    const QList<Step> steps = {
        {nanjing, 1, "市(县)", "南京市", "1/2"},
        {nanjing, 0, "市(县)", "南京市", "1/2"},
        {fuzhou, 1, "市(县)", "福州市", "1/1"},
        {nanjing, 1, "市(县)", "南京市", "1/2"},
        // A district compares its name only: 鼓楼区 of both cities, 10 + 15 rows.
        {gulouNanjing, 1, "区", "鼓楼区", "1/2"},
        // The root clears the value, whatever field was left selected.
        {root, 1, "区", "", "1/3"},
        {root, 0, "区", "", "1/3"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.node->text(0).toStdString());
        const int before = requests();
        clickTree(s.node);
        EXPECT_EQ(requests() - before, s.sent);
        EXPECT_EQ(form->ComboBox1->currentText(), s.field);
        EXPECT_EQ(form->ComboBox2->currentText(), "=");
        EXPECT_EQ(form->Edit1->text(), s.value);
        EXPECT_EQ(form->Label2->text(), s.label);
    }
    // Starting from the root, Nanjing's 鼓楼区 lists the 鼓楼区 rows of both cities: 25 in all, and the
    // city column shows both names.
    clickTree(gulouNanjing);
    EXPECT_EQ(form->table().total_record, 25);
    const QStringList cities = column(3);
    EXPECT_TRUE(cities.contains("南京市"));
    EXPECT_TRUE(cities.contains("福州市"));
}

TEST_F(Form5, FilterDoubleClickAndHostileValues)
{
    // Row 2 is id 3, named 幼儿园43. Double-clicking column 5 still fills the filter box with that
    // name, because the selected field is 单位名称.
    const QPoint at = form->grid->visualItemRect(form->grid->item(2, 5)).center();
    QTest::mouseClick(form->grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(form->grid->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(form->Edit1->text(), "幼儿园43");

    struct Case
    {
        int field;
        QString op;
        QString value;
        QString label;
        int rows;
    };
    // Worked counts: 幼儿园4 matches 幼儿园40-45, and id >= 40 gives ids 40-45, six rows each. The quote
    // and backslash values find nothing (1/0, no pages), while a lone % and an empty match list
    // every row.
    const QList<Case> cases = {
        {1, "匹配", "幼儿园4", "1/1", 6}, {1, "=", "幼儿园43", "1/1", 1},
        {0, ">=", "40", "1/1", 6},        {1, "=", "x' or '1'='1", "1/0", 0},
        {1, "匹配", "\\", "1/0", 0},      {1, "=", "园\\'", "1/0", 0},
        {1, "匹配", "%", "1/3", 22},      {1, "=", QString(3000, QChar(0x5E7C)), "1/0", 0},
        {1, "匹配", "", "1/3", 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.left(20).toStdString());
        prompt::script::clear();
        form->ComboBox1->setCurrentIndex(c.field);
        form->ComboBox2->setCurrentText(c.op);
        form->Edit1->setText(c.value);
        QTest::mouseClick(form->btn1, Qt::LeftButton);
        EXPECT_EQ(form->Label2->text(), c.label);
        EXPECT_EQ(form->grid->rowCount(), c.rows);
        // No case may raise a prompt, so quoting, backslash and 3000-character values must all
        // reach the service as plain values without an error.
        EXPECT_TRUE(prompt::script::shown().isEmpty()) << prompt::script::lastText().toStdString();
    }
}

TEST_F(Form5, EditSavesOnlyTheSelectedRow)
{
    // Page 2 starts at id 23, so row 3 is id 26, named 幼儿园20.
    QTest::mouseClick(form->btn5, Qt::LeftButton);
    form->grid->selectRow(3); // id 26
    ASSERT_EQ(cell(3, 0), "26");
    const QStringList before2 = {cell(2, 1), cell(2, 2), cell(4, 1)};

    // First try: the name is emptied, the dialog refuses, then 取消 leaves everything.
    QStringList dialogMessages;
    // The handler is set up before the click that opens the modal dialog. Button6 saves and
    // Button3 cancels, as the two tries show.
    onModal<Tfrm_school>([&](Tfrm_school* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "修改");
        EXPECT_EQ(dlg->findChild<QLineEdit*>("u_school")->text(), "幼儿园20");
        EXPECT_EQ(dlg->findChild<QLineEdit*>("u_doctor_mob")->text(), "13826");
        dlg->findChild<QLineEdit*>("u_school")->clear();
        QTest::mouseClick(dlg->findChild<QPushButton*>("Button6"), Qt::LeftButton);
        dialogMessages = prompt::script::texts();
        EXPECT_TRUE(dlg->isVisible());
        QTest::mouseClick(dlg->findChild<QPushButton*>("Button3"), Qt::LeftButton);
    });
    int sent = requests();
    QTest::mouseClick(form->btn2, Qt::LeftButton);
    EXPECT_EQ(dialogMessages, QStringList{"名称必须输入"});
    EXPECT_EQ(requests(), sent);
    EXPECT_EQ(cell(3, 1), "幼儿园20");

    // Second try: new texts, with a quote and a backslash, saved in place.
    prompt::script::clear();
    onModal<Tfrm_school>([&](Tfrm_school* dlg) {
        dlg->findChild<QLineEdit*>("u_school")->setText("新'名称\\");
        dlg->findChild<QLineEdit*>("u_area")->setText("秦淮区");
        dlg->findChild<QLineEdit*>("uman_tel")->setText("025-1234");
        QTest::mouseClick(dlg->findChild<QPushButton*>("Button6"), Qt::LeftButton);
    });
    sent = requests();
    QTest::mouseClick(form->btn2, Qt::LeftButton);
    // The save is done in place: the grid cells change without a reload, the page stays 2/3 and
    // the neighbouring rows keep their texts.
    EXPECT_EQ(requests(), sent + 1); // the update only, no reload
    EXPECT_EQ(prompt::script::texts(), QStringList{"修改 成功"});
    EXPECT_EQ(cell(3, 1), "新'名称\\");
    EXPECT_EQ(cell(3, 4), "秦淮区");
    EXPECT_EQ(cell(3, 10), "025-1234");
    EXPECT_EQ((QStringList{cell(2, 1), cell(2, 2), cell(4, 1)}), before2);
    EXPECT_EQ(form->Label2->text(), "2/3");
    // The comparison is in hex, so the quote and backslash are checked byte for byte as stored; id
    // 25 shows that no other row was written.
    EXPECT_EQ(serviceValue("SELECT HEX(CONCAT(unitname,'|',area,'|',manager_tel)) FROM school WHERE id=26"),
              QString::fromLatin1(QStringLiteral("新'名称\\|秦淮区|025-1234").toUtf8().toHex().toUpper()));
    EXPECT_EQ(serviceValue("SELECT unitname FROM school WHERE id=25"), "幼儿园21");
}

TEST_F(Form5, DeleteRules)
{
    struct Case
    {
        int id;
        bool answer;
        QStringList shown;
        int sent;
        bool gone;
    };
    // Id 3 is odd, so 正常, and is refused before any confirmation. Id 4 (幼儿园42, 停用) asks first, and
    // only a yes sends requests, two of them, after which the row is gone from both the grid and
    // the service.
    const QList<Case> cases = {
        {3, true, {"当前记录状态为 正常,不允许删除"}, 0, false},
        {4, false, {"单位: 幼儿园42状态: 停用"}, 0, false},
        {4, true, {"单位: 幼儿园42状态: 停用"}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The row is looked up by id each time, because a deletion shifts the rows below it.
        int row = column(0).indexOf(QString::number(c.id));
        ASSERT_GE(row, 0);
        form->grid->selectRow(row);
        prompt::script::clear();
        prompt::script::answerConfirm(c.answer);
        const int before = requests();
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        EXPECT_EQ(prompt::script::texts(), c.shown);
        if (c.shown.first().startsWith("单位")) {
            const auto shown = prompt::script::shown().first();
            EXPECT_EQ(shown.kind, "confirm");
            EXPECT_EQ(shown.caption, "确认删除当前的记录");
        }
        EXPECT_EQ(requests() - before, c.sent);
        EXPECT_EQ(column(0).contains(QString::number(c.id)), !c.gone);
        EXPECT_EQ(serviceValue(QStringLiteral("SELECT COUNT(*) FROM school WHERE id=%1").arg(c.id)),
                  c.gone ? "0" : "1");
    }
}

TEST_F(Form5, ReportWritesCsvAndReplacesThePdf)
{
    const QString dir = programDir.path() + "/report/";
    EXPECT_FALSE(QDir(dir).exists()); // made by the first report
    // Two rounds show that the PDF is written again over the first one and that the viewer is
    // opened each time with its absolute path.
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(form->Button2, Qt::LeftButton);
        QFile pdf(dir + "school.pdf");
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << round;
        EXPECT_TRUE(pdf.readAll().startsWith("%PDF"));
        ASSERT_EQ(opened.size(), round + 1);
        EXPECT_EQ(opened.last().program, programDir.path() + "/public/pdfreader");
        EXPECT_EQ(opened.last().arguments, QStringList{QFileInfo(dir + "school.pdf").absoluteFilePath()});
    }
    QFile csv(dir + "school.csv");
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    // The CSV holds the page on screen, not all 45 rows.
    EXPECT_EQ(bytes.count("\r\n"), 23);                                // header + 22 rows
    EXPECT_TRUE(bytes.startsWith(QByteArray("\xb1\xe0\xba\xc5,", 5))); // "编号," in GBK

    // A failing request leaves no PDF: the old one is gone and the viewer gets the absent path.
    form->table().settings.url_report = testenv::serviceBaseUrl() + "__test/status=500/food_service/admin/report.php";
    prompt::script::clear();
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(dir + "school.pdf"));
    EXPECT_EQ(opened.size(), 3);
    EXPECT_TRUE(prompt::script::lastText().startsWith("错误:"));
}

TEST_F(Form5, SizeLimitsColumnFittingAndNetworkFailure)
{
    form->resize(500, 300);
    // A resize below the minimum is held at 880 by 400 or more.
    EXPECT_GE(form->width(), 880);
    EXPECT_GE(form->height(), 400);
    form->resize(1200, 700);
    // Pending events run so the grid has its new width before the columns are measured.
    QApplication::processEvents();
    const int outer = form->grid->width();
    // Each column's width is its configured width over 1380 of the grid's width, within half a
    // pixel of rounding; a configured width of 138 on a 1000-pixel grid, for example, gives 100.
    for (int c : {1, 2, 5})
        EXPECT_NEAR(form->grid->columnWidth(c), outer * form->table().col[c].width / 1380.0, 0.51) << c;

    // Port 1 on the local host is unreachable, so the next page fails: one error prompt, the
    // window stays open and the grid keeps its rows.
    form->table().settings.url_tbljson = QStringLiteral("http://127.0.0.1:1/food_service/tbljson.php");
    prompt::script::clear();
    const QString cellBefore = cell(0, 1);
    QTest::mouseClick(form->btn5, Qt::LeftButton);
    ASSERT_EQ(prompt::script::texts().size(), 1);
    EXPECT_TRUE(prompt::script::lastText().startsWith("错误:"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(cell(0, 1), cellBefore);
}

TEST_F(Form5, EditAndDeleteWithoutRows)
{
    // Field 1 with the second operator on a name that no row has leaves the grid empty.
    form->ComboBox1->setCurrentIndex(1);
    form->ComboBox2->setCurrentIndex(1);
    form->Edit1->setText("没有这个幼儿园");
    QTest::mouseClick(form->btn1, Qt::LeftButton);
    ASSERT_EQ(form->grid->rowCount(), 0);
    const int before = requests();
    // With no rows, editing shows its message and deleting shows nothing; neither one sends a
    // request.
    QTest::mouseClick(form->btn2, Qt::LeftButton);
    EXPECT_EQ(prompt::script::texts(), QStringList{"没有学校信息!!!!"});
    prompt::script::clear();
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_TRUE(prompt::script::shown().isEmpty());
    EXPECT_EQ(requests(), before);
}

TEST(Frm_school, ValidationOrder)
{
    struct Case
    {
        SchoolValues v;
        QString message;
    };
    SchoolValues full;
    full.unitname = "甲";
    full.unitaddr = "乙";
    full.manager = "丙";
    SchoolValues noName = full, noAddr = full, noMan = full, nothing, blanks = full;
    noName.unitname.clear();
    noAddr.unitaddr.clear();
    noMan.manager.clear();
    blanks.unitname = " ";
    // The checks run in the order name, address, manager: an all-empty record reports the name,
    // and a name of one space passes because it is not trimmed.
    const QList<Case> cases = {
        {full, ""},
        {noName, "名称必须输入"},
        {noAddr, "地址必须输入"},
        {noMan, "负责人必须输入"},
        {nothing, "名称必须输入"},
        {blanks, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tfrm_school::validate(c.v), c.message);
}
