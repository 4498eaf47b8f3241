// The DRIs rules, and the DRIs window with its dialog as real widgets against the test
// reference service (table dris_v2 with the children's rows of the 2013 standard).

#include "app/data_module.h"
#include "menu/dris_rules.h"
#include "menu/form_dris.h"
#include "menu/frm_dris.h"
#include "platform/prompt.h"
#include "platform/settings.h"
#include "testenv.h"

#include "modal_steps.h"
#include "qt_print.h"
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

/// A complete row as the dialog would give it.
dris::Row sample(const QString& called, const QString& age, const QString& sex, const QString& year)
{
    // Every column starts at "1" so each numeric field passes validation; a case that changes one
    // cell then sees only that cell's outcome, and the sid slot is left empty.
    dris::Row r;
    for (int c = 0; c < dris::ColumnCount; ++c)
        r[size_t(c)] = QStringLiteral("1");
    r[dris::Called] = called;
    r[dris::Age] = age;
    r[dris::Sex] = sex;
    r[dris::Year] = year;
    r[dris::Sid].clear();
    return r;
}

// Each case gives year, age and sex and expects either an identifier or an error. The identifier
// is the trimmed year, the age padded to two digits, and then 1 for 女 or 0 for anything else. For
// example " 2013 ", "4", "女" gives "2013" + "04" + "1" = "2013041", and "12" with 男 gives
// "2013120".
TEST(DrisRules, SidFromYearAgeAndSex)
{
    struct Case
    {
        QString year, age, sex, sid, error;
    };
    // Ages must be whole numbers from 0 to 99, so "4.0" counts as 4 while "4.5", "-1", "100" and
    // "" are refused. A two-digit year such as "13" is refused like a fractional or empty one.
    const QList<Case> cases = {
        {" 2013 ", "4", "女", "2013041", {}},
        {"2013", "4", "男", "2013040", {}},
        {"2013", " 12 ", "男", "2013120", {}},
        {"2013", "12", "女", "2013121", {}},
        {"2013", "0", "女", "2013001", {}},
        {"2013", "4.0", "女", "2013041", {}},
        {"2013", "4", "未知", "2013040", {}}, // anything but 女 counts as male
        {"2013", "4.5", "女", {}, dris::kAgeNotWhole},
        {"2013", "-1", "男", {}, dris::kAgeNotWhole},
        {"2013", "100", "男", {}, dris::kAgeNotWhole},
        {"2013", "", "男", {}, dris::kAgeNotWhole},
        {"13", "4", "男", {}, dris::kYearNotWhole},
        {"2013.5", "4", "男", {}, dris::kYearNotWhole},
        {"", "4", "男", {}, dris::kYearNotWhole},
    };
    for (const Case& c : cases) {
        // Failures are labelled with the inputs joined by "|", so a failing case can be told apart
        // in the loop.
        SCOPED_TRACE((c.year + "|" + c.age + "|" + c.sex).toStdString());
        const dris::SidResult r = dris::make_sid(c.year, c.age, c.sex);
        EXPECT_EQ(r.sid, c.sid);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(DrisRules, ValidationStopsAtTheFirstFailingField)
{
    struct Case
    {
        int column;
        QString text;
        int failing;
        QString message;
    };
    // Each case puts one text into one column of an otherwise valid row; a failing column of -1
    // with an empty message means the row passes. Numbers may carry spaces around them but no
    // exponent or second point, the name may be 50 characters and column 4 twenty.
    const QList<Case> cases = {
        {dris::Called, "   ", dris::Called, dris::kNameRequired},
        {dris::Age, "", dris::Age, dris::kNumberRequired},
        {3, "abc", 3, dris::kNumberRequired},
        {5, "1e5", 5, dris::kNumberRequired},
        {17, "1.2.3", 17, dris::kNumberRequired},
        {26, " ", 26, dris::kNumberRequired},
        {19, " 0.5 ", -1, {}},
        {dris::Called, QString(51, QChar(0x5c81)), dris::Called, dris::too_long(50)},
        {dris::Called, QString(50, QChar(0x5c81)), -1, {}},
        {4, QString(21, '9'), 4, dris::too_long(20)},
        {4, QString(20, '9'), -1, {}},
        // The service keeps the fat share with two decimals below a million and would clamp more.
        {dris::FaR, "1000000", dris::FaR, dris::kOutOfRange},
        {dris::FaR, "999999.99", -1, {}},
        // What reads as a decimal is a number, also without a digit on one side of the point.
        {19, ".5", -1, {}},
        {20, "1.", -1, {}},
        {dris::FaR, " .5 ", -1, {}},
        {21, ".", 21, dris::kNumberRequired},
        // Each column holds its own width: AGE and st_year ten characters, the others twenty.
        {dris::Age, QString(11, '1'), dris::Age, dris::too_long(10)},
        {dris::Age, QString(10, '1'), -1, {}},
        {dris::Year, QString(11, '2'), dris::Year, dris::too_long(10)},
        {dris::Year, QString(10, '2'), -1, {}},
        {dris::Sid, "not checked", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // A fresh sample row for every case, so one case's text never reaches the next.
        dris::Row r = sample("4岁女", "4", "女", "2013");
        r[size_t(c.column)] = c.text;
        const dris::Problem p = dris::validate(r);
        EXPECT_EQ(p.column, c.failing);
        EXPECT_EQ(p.message, c.message);
    }
    // Two failures: the earlier field is named.
    dris::Row r = sample("x", "", "男", "");
    EXPECT_EQ(dris::validate(r).column, dris::Age);
}

TEST(DrisRules, KeyFilter)
{
    // accepts_key judges a typed character against the text already in the field. Digits pass, a
    // point passes only while the text has none, 'e' and '-' are refused so no exponent or sign
    // can be typed, and backspace (0x08) passes even after a point.
    EXPECT_TRUE(dris::accepts_key("", '1'));
    EXPECT_TRUE(dris::accepts_key("1", '.'));
    EXPECT_FALSE(dris::accepts_key("1.2", '.'));
    EXPECT_FALSE(dris::accepts_key("", 'e'));
    EXPECT_FALSE(dris::accepts_key("", '-'));
    EXPECT_TRUE(dris::accepts_key("1.2", QChar(0x08)));
    // Of the columns checked here, 0 to 2 and 18 take any key, while 3, 17 and 26 are filtered.
    EXPECT_FALSE(dris::has_key_filter(0));
    EXPECT_FALSE(dris::has_key_filter(1));
    EXPECT_FALSE(dris::has_key_filter(2));
    EXPECT_TRUE(dris::has_key_filter(3));
    EXPECT_TRUE(dris::has_key_filter(17));
    EXPECT_FALSE(dris::has_key_filter(18));
    EXPECT_TRUE(dris::has_key_filter(26));
}

TEST(DrisDialog, TypedPointsAndSavedTexts)
{
    // Scripted prompts record each message, so texts() can be compared; they are disabled again at
    // the end of the test.
    prompt::script::enable();
    Tfrm_dris dlg;
    dlg.show();
    QLineEdit* a3 = dlg.field(3);
    a3->setFocus();
    for (const char* key : {"1", ".", "2", ".", "3", "x", "-"})
        QTest::keyClicks(a3, key);
    EXPECT_EQ(a3->text(), "1.23");
    // The name and the age take anything.
    QTest::keyClicks(dlg.field(dris::Age), "4.x");
    EXPECT_EQ(dlg.field(dris::Age)->text(), "4.x");

    // An unknown sex selects 男; the sid slot is never touched.
    dris::Row r = sample("4岁女", "4", "其他", "2013");
    r[dris::Sid] = "2013041";
    // setRow fills every field from the row. The sex box falls back to 男 for "其他", and the sid
    // already in the row has no field of its own to show it.
    dlg.setRow(r);
    EXPECT_EQ(dlg.sexBox()->currentText(), "男");
    EXPECT_EQ(dlg.windowTitle(), "修改/新增");

    // Saving with an empty number field names it and keeps the dialog open.
    dlg.field(8)->clear();
    // Button6 is the save button. With field 8 emptied, validation stops on that field, gives the
    // number-required message and puts the focus there.
    QTest::mouseClick(dlg.findChild<QPushButton*>("Button6"), Qt::LeftButton);
    EXPECT_EQ(prompt::script::texts(), QStringList{"须输入一个数值"});
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.focusWidget(), dlg.field(8));
    prompt::script::disable();
}

class DrisWindow : public ::testing::Test
{
protected:
    // The local database is reset once for the whole suite, while SetUp resets the service
    // database before every test, so each test starts from the twelve reference rows.
    static void SetUpTestSuite() { testenv::resetLocalDb(); }

    void SetUp() override
    {
        testenv::resetServiceDb();
        ASSERT_TRUE(programDir.isValid());
        // The data module is built from the application settings and a temporary program
        // directory. It must connect before the form is made from its usegroup.
        dm = std::make_unique<TDataModule1>(AppSettings::instance(), programDir.path());
        QString err;
        ASSERT_TRUE(dm->connect(err)) << err.toStdString();
        prompt::script::enable();
        // The form is made after scripting is enabled, so any prompt raised while it loads is
        // recorded too.
        form = std::make_unique<TFormDris>(dm->usegroup);
        form->show();
        // Clicks and visibility checks need the window actually shown, so the test waits until it
        // is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: first the form, then the scripted prompts,
        // and last the data module the form was built from.
        form.reset();
        prompt::script::disable();
        dm.reset();
    }

    // This counts the requests the form's table has sent to the service. Tests compare it before
    // and after an action to prove that nothing, or exactly one request, went out.
    int requests() const { return form->table().request_count; }
    QString cell(int row, int col) const
    {
        // A missing item reads as an empty string, so empty cells and rows out of range look
        // alike.
        const QTableWidgetItem* it = form->grid->item(row, col);
        return it ? it->text() : QString();
    }
    // Rows are found by the hidden identifier rather than by position, since a reload can reorder
    // the grid; the result is -1 when no row has that identifier.
    int rowOfSid(const QString& sid) const
    {
        for (int r = 0; r < form->grid->rowCount(); ++r)
            if (cell(r, dris::Sid) == sid)
                return r;
        return -1;
    }
    QString serviceValue(const QString& sql) const
    {
        // This takes the second line of the admin output, which is the first result row after the
        // header line. value() gives an empty string when no row came back.
        return testenv::adminSql(QStringLiteral("food_service"), sql).split(QLatin1Char('\n')).value(1);
    }

    /// Clicks the button; when the dialog comes up, fill() edits it and then it is saved.
    void withDialog(QPushButton* button, const std::function<void(Tfrm_dris*)>& fill, bool save = true)
    {
        bool seen = false;
        // The handler is set up before the click at the end, because the dialog only comes up from
        // that click.
        onModal<Tfrm_dris>([&](Tfrm_dris* dlg) {
            seen = true;
            fill(dlg);
            QTest::mouseClick(dlg->findChild<QPushButton*>(save ? "Button6" : "Button3"), Qt::LeftButton);
            // When validation or the service refuses the save, the dialog stays open. Button3 then
            // closes it without saving, so the click that opened it can return.
            if (dlg->isVisible()) // refused: leave without saving
                QTest::mouseClick(dlg->findChild<QPushButton*>("Button3"), Qt::LeftButton);
        });
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(seen);
    }
    static void fillBlanks(Tfrm_dris* dlg)
    {
        // Stored rows leave some numeric shares blank, but the dialog wants a number in every
        // numeric field. Each blank one gets "0" so that a save gets past validation.
        for (int c : dris::numeric_columns())
            if (dlg->field(c)->text().isEmpty())
                dlg->field(c)->setText("0");
    }
    static void fillRow(Tfrm_dris* dlg, const dris::Row& r) { dlg->setRow(r); }

    QTemporaryDir programDir;
    std::unique_ptr<TDataModule1> dm;
    std::unique_ptr<TFormDris> form;
};

TEST_F(DrisWindow, OpensSortedByTheHiddenIdentifier)
{
    // The form opens on page 1 of 1 with all twelve rows, ordered by the hidden sid, from 2013010
    // to 2013061. The sid column has zero width, and a resize below 880 by 400 is held at that
    // minimum.
    EXPECT_EQ(form->windowTitle(), "常用食物库");
    EXPECT_EQ(form->Label2->text(), "1/1");
    ASSERT_EQ(form->grid->rowCount(), 12);
    EXPECT_EQ(form->grid->columnCount(), 27);
    EXPECT_EQ(form->grid->columnWidth(dris::Sid), 0);
    EXPECT_EQ(form->grid->horizontalHeaderItem(0)->text(), "儿童年龄");
    EXPECT_EQ(cell(0, dris::Sid), "2013010");
    EXPECT_EQ(cell(11, dris::Sid), "2013061");
    EXPECT_EQ(cell(7, dris::Called), "4岁女");
    EXPECT_EQ(form->table().pagenum, 80);
    EXPECT_FALSE(form->filterBar->isVisible());
    EXPECT_FALSE(form->reportButton->isVisible());
    form->resize(500, 300);
    EXPECT_GE(form->width(), 880);
    EXPECT_GE(form->height(), 400);
}

TEST_F(DrisWindow, AddMakesTheIdentifierAndTheServiceRefusesADuplicate)
{
    // The row is deleted straight in the service, and btn3 reloads the page, leaving eleven rows.
    testenv::adminSql("food_service", "DELETE FROM dris_v2 WHERE sid=2013041");
    form->btn3->click();
    ASSERT_EQ(form->grid->rowCount(), 11);

    // The year carries spaces, and the service is expected to store "2013" without them.
    const dris::Row added = sample("4岁女", "4", "女", " 2013 ");
    withDialog(form->btn9, [&](Tfrm_dris* dlg) {
        EXPECT_EQ(dlg->sexBox()->currentText(), "男"); // a new row starts as 男
        EXPECT_TRUE(dlg->field(dris::Called)->text().isEmpty());
        fillRow(dlg, added);
    });
    EXPECT_TRUE(prompt::script::texts().isEmpty()) << prompt::script::lastText().toStdString();
    EXPECT_EQ(serviceValue("SELECT CONCAT(called,'|',AGE,'|',sex,'|',st_year) FROM dris_v2 WHERE sid=2013041"),
              "4岁女|4|女|2013");
    // After the reload the new row lands at position 7 in sid order, between the rows it was taken
    // from.
    ASSERT_EQ(form->grid->rowCount(), 12); // the page was reloaded
    EXPECT_EQ(cell(7, dris::Sid), "2013041");

    // The same year, age and sex again: the service's key refuses it; nothing is reloaded.
    const int before = requests();
    withDialog(form->btn9, [&](Tfrm_dris* dlg) { fillRow(dlg, sample("另一个名称", "4", "女", "2013")); });
    EXPECT_EQ(prompt::script::texts(), QStringList{"关键字段重复，请修改! :  请重新注意与已有不能重复！！！"});
    EXPECT_EQ(requests(), before + 1);
    EXPECT_EQ(serviceValue("SELECT COUNT(*) FROM dris_v2 WHERE sid=2013041"), "1");
    EXPECT_EQ(serviceValue("SELECT called FROM dris_v2 WHERE sid=2013041"), "4岁女");
}

TEST_F(DrisWindow, FractionalAgeIsRefusedAndNothingIsSent)
{
    const int before = requests();
    bool stayed = false;
    // The handler clicks save itself and checks that the dialog stayed open. Passing false then
    // makes withDialog leave through Button3.
    withDialog(
        form->btn9,
        [&](Tfrm_dris* dlg) {
            fillRow(dlg, sample("4岁半", "4.5", "女", "2013"));
            QTest::mouseClick(dlg->findChild<QPushButton*>("Button6"), Qt::LeftButton);
            // Refused inside the dialog, so nothing typed is lost.
            stayed = dlg->isVisible();
            EXPECT_EQ(dlg->focusWidget(), dlg->field(dris::Age));
            EXPECT_EQ(dlg->field(dris::Called)->text(), "4岁半");
        },
        false);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(prompt::script::texts(), QStringList{dris::kAgeNotWhole});
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(serviceValue("SELECT COUNT(*) FROM dris_v2"), "12");
    // The core refuses it too, without a request.
    const dris::AddResult r = dris::add_row(form->table(), sample("4岁半", "4.5", "女", "2013"));
    EXPECT_FALSE(r.sent);
    EXPECT_EQ(r.message, dris::kAgeNotWhole);
    EXPECT_EQ(requests(), before);
}

TEST_F(DrisWindow, CancelledDialogsSendNothing)
{
    // Leaving through Button3, from both the add dialog and the edit dialog, sends no request and
    // shows no message.
    const int before = requests();
    withDialog(
        form->btn9, [&](Tfrm_dris* dlg) { fillRow(dlg, sample("x", "7", "男", "2013")); }, false);
    form->grid->selectRow(0);
    withDialog(
        form->Button2, [&](Tfrm_dris* dlg) { dlg->field(dris::Age)->setText("9"); }, false);
    EXPECT_EQ(requests(), before);
    EXPECT_TRUE(prompt::script::texts().isEmpty());
}

TEST_F(DrisWindow, EditingTheAgeKeepsTheIdentifier)
{
    // The row is found by its sid, because the test must edit the reference row 2013041.
    const int row = rowOfSid("2013041");
    ASSERT_GE(row, 0);
    form->grid->selectRow(row);
    withDialog(form->Button2, [&](Tfrm_dris* dlg) {
        EXPECT_EQ(dlg->field(dris::Called)->text(), "4岁女");
        EXPECT_EQ(dlg->sexBox()->currentText(), "女");
        EXPECT_EQ(dlg->field(dris::Year)->text(), "2013");
        // The stored row leaves some shares blank; the dialog wants a number in every field.
        EXPECT_TRUE(dlg->field(19)->text().isEmpty());
        fillBlanks(dlg);
        // Age 5 with 女 would make 2013051, which already exists. The edit keeps 2013041, so both
        // rows stay single and the count stays twelve.
        dlg->field(dris::Age)->setText("5");
        // A quote and a backslash in the name test that the text reaches the service and comes
        // back into the grid as typed.
        dlg->field(dris::Called)->setText("改'名\\");
        dlg->field(3)->setText("1260");
    });
    EXPECT_TRUE(prompt::script::texts().isEmpty());
    EXPECT_EQ(serviceValue("SELECT CONCAT(AGE,'|',ENGK,'|',called) FROM dris_v2 WHERE sid=2013041"),
              "5|1260|改'名\\\\");
    EXPECT_EQ(serviceValue("SELECT COUNT(*) FROM dris_v2"), "12");
    EXPECT_EQ(serviceValue("SELECT COUNT(*) FROM dris_v2 WHERE sid=2013051"), "1"); // untouched
    const int after = rowOfSid("2013041");
    ASSERT_GE(after, 0);
    EXPECT_EQ(cell(after, dris::Age), "5");
    EXPECT_EQ(cell(after, dris::Called), "改'名\\");
}

TEST_F(DrisWindow, DeleteAsksWithTheRowName)
{
    const int row = rowOfSid("2013030");
    ASSERT_GE(row, 0);
    form->grid->selectRow(row);
    // The scripted answer refuses the first confirm, so no request goes out. The question names
    // the row by its called text, "3岁男".
    prompt::script::answerConfirm(false);
    const int before = requests();
    form->Button1->click();
    ASSERT_EQ(prompt::script::shown().size(), 1);
    EXPECT_EQ(prompt::script::shown().first().kind, "confirm");
    EXPECT_EQ(prompt::script::shown().first().caption, "确认删除当前的记录");
    EXPECT_EQ(prompt::script::shown().first().text, "DRIS : 3岁男 的基础标准 ? ");
    EXPECT_EQ(requests(), before);

    prompt::script::clear();
    prompt::script::answerConfirm(true);
    form->Button1->click();
    EXPECT_EQ(serviceValue("SELECT COUNT(*) FROM dris_v2 WHERE sid=2013030"), "0");
    EXPECT_EQ(form->grid->rowCount(), 11);
    EXPECT_EQ(rowOfSid("2013030"), -1);
}

TEST_F(DrisWindow, NoRowMeansNoDialogAndNoRequest)
{
    // Blanking the name of row 2013010 and reloading gives a selected row that has no name.
    testenv::adminSql("food_service", "UPDATE dris_v2 SET called='' WHERE sid=2013010");
    form->btn3->click();
    const int before = requests();
    form->grid->clearSelection();
    form->grid->setCurrentItem(nullptr);
    // With no current row, neither the edit nor the delete button shows anything, so there is no
    // modal handler to set up.
    form->Button2->click(); // no dialog comes up: nothing to wait for
    form->Button1->click();
    EXPECT_TRUE(prompt::script::shown().isEmpty());

    form->grid->selectRow(0); // the row without a name
    form->Button2->click();
    form->Button1->click();
    // The two clicks on the unnamed row give one message between them and send no request.
    EXPECT_EQ(prompt::script::texts(), QStringList{"没有信息!!!!"});
    EXPECT_EQ(requests(), before);
}

TEST_F(DrisWindow, LastPageSortsByAge)
{
    QStringList values;
    // This inserts 100 rows with ages cycling 0 to 9 and sids 2020000, 2020010 and so on. With the
    // twelve reference rows that makes 112, which at 80 rows per page gives two pages and 32 rows
    // on the last.
    for (int i = 0; i < 100; ++i)
        values << QStringLiteral("('第%1行','%2','男','1','1',1,'1','1','1','1','1','1','1','1','1','1','1','1',%3,"
                                 "'','','','','','','','2020')")
                      .arg(i)
                      .arg(i % 10)
                      .arg(2020000 + i * 10);
    testenv::adminSql("food_service", "INSERT INTO dris_v2 (called,AGE,sex,ENGK,PR,FA_R,FA_W,VA,CARB,Vb1,VB2,VB3,"
                                      "VC,CA,ZN,Fe,SE,VE,sid,st_pr_low,st_pr_h,st_carb_l,st_carb_h,st_fat_l,"
                                      "st_fat_h,st_hieg_pr_l,st_year) VALUES " +
                                          values.join(',') + ";");
    form->btn3->click();
    EXPECT_EQ(form->Label2->text(), "1/2");
    // A header click sorts by that column (3, energy), but going to the last page with btn10 sets
    // the order back to Age.
    form->gridHeaderClick(3); // by energy
    EXPECT_EQ(form->table().order_col, 3);
    form->btn10->click();
    EXPECT_EQ(form->table().order_col, dris::Age);
    EXPECT_EQ(form->Label2->text(), "2/2");
    ASSERT_EQ(form->grid->rowCount(), 32);
    // Sorted by age (text): the last page holds the highest ages.
    EXPECT_EQ(cell(31, dris::Age), "9");
    for (int r = 1; r < 32; ++r)
        EXPECT_LE(cell(r - 1, dris::Age), cell(r, dris::Age)) << r;
}

TEST_F(DrisWindow, ServiceDownKeepsTheGridAndSendsOnce)
{
    // Nothing listens on port 1, so every request fails. Each save sends exactly one request,
    // shows one message starting with "错误:", and leaves the grid and the service rows as they
    // were.
    form->table().settings.url_tbljson = QStringLiteral("http://127.0.0.1:1/food_service/tbljson.php");
    const QString first = cell(0, dris::Called);
    const int before = requests();
    withDialog(form->btn9, [&](Tfrm_dris* dlg) { fillRow(dlg, sample("7岁男", "7", "男", "2013")); });
    ASSERT_EQ(prompt::script::texts().size(), 1);
    EXPECT_TRUE(prompt::script::lastText().startsWith("错误:"));
    EXPECT_EQ(requests(), before + 1);

    prompt::script::clear();
    form->grid->selectRow(0);
    withDialog(form->Button2, [&](Tfrm_dris* dlg) {
        fillBlanks(dlg);
        dlg->field(dris::Age)->setText("2");
    });
    ASSERT_EQ(prompt::script::texts().size(), 1);
    EXPECT_TRUE(prompt::script::lastText().startsWith("错误:"));
    EXPECT_EQ(requests(), before + 2);
    EXPECT_EQ(cell(0, dris::Called), first);
    EXPECT_EQ(form->grid->rowCount(), 12);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(serviceValue("SELECT COUNT(*) FROM dris_v2"), "12");
    EXPECT_EQ(serviceValue("SELECT AGE FROM dris_v2 WHERE sid=2013010"), "1");
}

TEST_F(DrisWindow, DecimalFormsAreStoredAsPlainNumbers)
{
    // The reference row is removed first so that the add does not collide with the existing sid.
    testenv::adminSql("food_service", "DELETE FROM dris_v2 WHERE sid=2013041");
    form->btn3->click();
    dris::Row added = sample("4岁女", "4", "女", "2013");
    added[19] = ".5";
    added[20] = "12.";
    added[dris::FaR] = ".25";
    withDialog(form->btn9, [&](Tfrm_dris* dlg) { fillRow(dlg, added); });
    EXPECT_TRUE(prompt::script::texts().isEmpty()) << prompt::script::lastText().toStdString();
    // The decimal forms are stored as plain numbers: ".5" as 0.5, "12." as 12 and ".25" as 0.25.
    EXPECT_EQ(serviceValue("SELECT CONCAT(st_pr_low,'|',st_pr_h,'|',FA_R) FROM dris_v2 WHERE sid=2013041"),
              "0.5|12|0.25");
}

TEST_F(DrisWindow, ARefusedUpdateKeepsTheDialogOpenAndSaysSo)
{
    // The service refuses every change of the table from now on.
    testenv::adminSql("food_service", "CREATE TRIGGER refuse_dris BEFORE UPDATE ON dris_v2 FOR EACH ROW "
                                      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'");
    const int row = rowOfSid("2013041");
    ASSERT_GE(row, 0);
    form->grid->selectRow(row);
    bool stayed = false;
    QString typed;
    // The handler is set up by hand here because it has to read the dialog's state right after the
    // save click and before leaving.
    onModal<Tfrm_dris>([&](Tfrm_dris* dlg) {
        fillBlanks(dlg);
        dlg->field(3)->setText("1261");
        QTest::mouseClick(dlg->findChild<QPushButton*>("Button6"), Qt::LeftButton);
        stayed = dlg->isVisible();
        typed = dlg->field(3)->text();
        if (dlg->isVisible())
            QTest::mouseClick(dlg->findChild<QPushButton*>("Button3"), Qt::LeftButton);
    });
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    EXPECT_TRUE(stayed) << "the typed values are still there to try again";
    EXPECT_EQ(typed, "1261");
    ASSERT_EQ(prompt::script::texts().size(), 1);
    EXPECT_TRUE(prompt::script::lastText().contains("未保存")) << prompt::script::lastText().toStdString();
    // The refused update leaves energy at its reference value of 1250; the trigger is dropped
    // afterwards so the table takes updates again.
    EXPECT_EQ(serviceValue("SELECT ENGK FROM dris_v2 WHERE sid=2013041"), "1250");
    testenv::adminSql("food_service", "DROP TRIGGER refuse_dris");
}

} // namespace
