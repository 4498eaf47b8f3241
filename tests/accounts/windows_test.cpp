// The administrative-unit, personal-account, recharge-log and city-code windows as real widgets
// against the test reference service and the test database.

#include "accounts/form19.h"
#include "accounts/form2.h"
#include "accounts/form25.h"
#include "accounts/form6.h"
#include "accounts/form7.h"
#include "accounts/frm_city.h"
#include "accounts/frm_gov.h"
#include "app/data_module.h"
#include "modal_steps.h"
#include "platform/prompt.h"
#include "platform/settings.h"
#include "remote/table/definitions.h"
#include "testenv.h"

#include "qt_print.h"
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

/// The texts of the message boxes shown so far (input boxes left out).
QStringList messages()
{
    // Collects the texts in the order prompt::script::shown() lists them, leaving out the input
    // prompts. The city-code tests answer those prompts through answerInput, and this keeps them
    // out of the expected message lists.
    QStringList out;
    for (const prompt::script::Shown& s : prompt::script::shown())
        if (s.kind != QLatin1String("input"))
            out << s.text;
    return out;
}

// Returns the second line of adminSql's output (value(1)), so the first line is skipped. Output
// with fewer lines gives an empty string rather than an error; each query used here selects a
// single value.
QString serviceValue(const QString& sql)
{
    return testenv::adminSql(QStringLiteral("food_service"), sql).split(QLatin1Char('\n')).value(1);
}

QString cell(QTableWidget* g, int row, int col)
{
    // A row or column with no item reads as an empty string, so comparisons against a short grid
    // fail as mismatches instead of dereferencing null.
    const QTableWidgetItem* it = g->item(row, col);
    return it ? it->text() : QString();
}

QStringList column(QTableWidget* g, int col)
{
    // Reads the column in row order. indexOf on the result finds an id's row without assuming the
    // grid's order, and gives -1 when the id is absent.
    QStringList out;
    for (int r = 0; r < g->rowCount(); ++r)
        out << cell(g, r, col);
    return out;
}

void clickTree(QTreeWidget* tree, QTreeWidgetItem* item)
{
    // The scroll comes first so that visualItemRect describes a visible rectangle; clicking the
    // centre of an item scrolled out of view would hit the wrong spot.
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

QTreeWidgetItem* cityNode(QTreeWidget* tree, const QString& name)
{
    // Searches only the direct children of the first top-level item. With no root, or no child
    // whose first column equals the name, it returns nullptr.
    QTreeWidgetItem* root = tree->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i)
        if (root->child(i)->text(0) == name)
            return root->child(i);
    return nullptr;
}

class Windows : public ::testing::Test
{
protected:
    // The local database is reset once for the whole suite, while SetUp resets the service
    // database before every test, so each test starts from the same service rows.
    static void SetUpTestSuite() { testenv::resetLocalDb(); }

    void SetUp() override
    {
        testenv::resetServiceDb();
        // Drops recharge_pending before the data module is created and connects, so nothing it
        // held during an earlier test is still there.
        testenv::adminSql("school_manager", "DROP TABLE IF EXISTS recharge_pending;");
        // The data module takes programDir as its program directory; the report tests later expect
        // the opened paths under this temporary directory.
        ASSERT_TRUE(programDir.isValid());
        dm = std::make_unique<TDataModule1>(AppSettings::instance(), programDir.path());
        QString err;
        ASSERT_TRUE(dm->connect(err)) << err.toStdString();
        // The operator name becomes the person column of recharge log lines. The failure test's
        // check constraint refuses log lines exactly for this name on account 62.
        dm->usegroup.operator_name = QStringLiteral("测试员");
        // From here on, prompts are recorded and answered from the script (answerConfirm,
        // answerInput). This is what lets tests read shown(), texts() and captions as plain lists.
        prompt::script::enable();
        opened.clear();
        // Every open request lands in opened, so the report buttons can be checked by the program,
        // arguments or url they would open.
        TBrowserForm::setOpenHook([this](const TBrowserForm::OpenRequest& r) {
            opened << r;
            return true;
        });
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse: the hook and the prompt script are cleared before the data
        // module is released.
        TBrowserForm::setOpenHook({});
        prompt::script::disable();
        dm.reset();
    }

    // The form is built with the same context an opener hands over and stays owned by the returned
    // pointer. It closes when that pointer leaves scope, as the scoped TForm19 blocks rely on.
    // EXPECT rather than ASSERT lets a form that was never exposed still be returned.
    template <class F> std::unique_ptr<F> show()
    {
        auto f = std::make_unique<F>(context());
        f->resize(1000, 600);
        f->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f.get()));
        return f;
    }

    /// What the opener of an account window hands over.
    ServiceAccess context() const { return dm->access(); }

    QString appLog() const
    {
        // The whole log file is read each time. If it can't be opened the result is empty, so a
        // contains() check then fails instead of throwing.
        QFile f(dm->logPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir programDir;
    std::unique_ptr<TDataModule1> dm;
    QList<TBrowserForm::OpenRequest> opened;
};

// ================================================================ administrative units

TEST_F(Windows, UnitsOpenWithTheCityTreeAndFilterByManagedDistricts)
{
    auto form = show<TForm6>();
    EXPECT_EQ(form->windowTitle(), "用户列表");
    EXPECT_EQ(form->Label2->text(), "1/1");
    // All 11 units fit on the first page, which matches the "1/1" page label.
    EXPECT_EQ(form->grid->rowCount(), 11);
    EXPECT_EQ(form->grid->columnCount(), 8);
    EXPECT_EQ(form->ComboBox1->currentText(), "名称");
    // No tree node has been clicked yet, so no district filter applies.
    EXPECT_EQ(form->tree_tag, TForm6::no_node);
    // Checks that the button is also reachable by its object name "Button3", not just through the
    // member.
    EXPECT_EQ(form->findChild<QPushButton*>("Button3"), form->Button3);
    EXPECT_EQ(form->Button3->text(), "下载打印");
    QTreeWidgetItem* root = form->tree1->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    // The root holds five cities; the units tree stops at cities, unlike the personal-account
    // tree.
    EXPECT_EQ(root->childCount(), 5);
    EXPECT_EQ(root->child(0)->childCount(), 0); // cities only

    QTreeWidgetItem* nanjing = cityNode(form->tree1, "南京市");
    // Clicking a city sends exactly one request. The filter then switches to "管理范围" and the text
    // becomes the city name plus "-", which is the prefix each scope entry such as "南京市-玄武区/"
    // starts with.
    int before = form->table().request_count;
    clickTree(form->tree1, nanjing);
    EXPECT_EQ(form->table().request_count, before + 1);
    EXPECT_EQ(form->ComboBox1->currentText(), "管理范围");
    EXPECT_EQ(form->Edit1->text(), "南京市-");
    EXPECT_EQ(column(form->grid, 1), (QStringList{"南京市妇幼保健所一", "南京市妇幼保健所二"}));
    // Clicking the already selected node again sends nothing: the count stays at one more than
    // before.
    clickTree(form->tree1, nanjing);
    EXPECT_EQ(form->table().request_count, before + 1);
    // Clicking the root lifts the filter and brings back all 11 rows.
    clickTree(form->tree1, root);
    EXPECT_EQ(form->grid->rowCount(), 11);
    EXPECT_TRUE(prompt::script::shown().isEmpty()) << prompt::script::lastText().toStdString();
}

TEST_F(Windows, UnitEditKeepsTheScopeTextOnARoundTrip)
{
    auto form = show<TForm6>();
    form->grid->selectRow(0); // id 1, three districts
    const QString scope = cell(form->grid, 0, 3);
    // Scope text is a run of "city-district" entries, each ending in "/".
    ASSERT_EQ(scope, "南京市-玄武区/南京市-建邺区/南京市-江宁区/");
    QStringList listed;
    // The handler is registered before btn2 is clicked to open the edit dialog; listed is only
    // checked after that click returns.
    onModal<Tfrm_gov>([&](Tfrm_gov* d) {
        EXPECT_EQ(d->windowTitle(), "修改");
        // The name is the unit's unique key, which the update never sends: it is shown, not edited.
        auto* name = child<QLineEdit>(d, "Edit1");
        EXPECT_TRUE(name->isReadOnly());
        EXPECT_TRUE(name->toolTip().contains(QStringLiteral("不能修改"))) << name->toolTip().toStdString();
        EXPECT_FALSE(child<QLineEdit>(d, "Edit2")->isReadOnly());
        // The list shows the scope split on "/" with the trailing empty piece dropped, giving
        // three entries for the three districts.
        auto* list = child<QListWidget>(d, "ListBox1");
        for (int i = 0; i < list->count(); ++i)
            listed << list->item(i)->text();
        EXPECT_EQ(child<QLineEdit>(d, "Edit4")->text(), "林涛婷");
        // Button6 saves. The test expects the scope written back unchanged, along with the contact
        // fields.
        QTest::mouseClick(child<QPushButton>(d, "Button6"), Qt::LeftButton);
    });
    QTest::mouseClick(form->btn2, Qt::LeftButton);
    EXPECT_EQ(listed, (QStringList{"南京市-玄武区", "南京市-建邺区", "南京市-江宁区"}));
    // The saved scope must equal the text read from the grid before the dialog opened, so the
    // split and the rejoin are exact inverses.
    EXPECT_EQ(serviceValue("SELECT CONCAT(scope,'|',linker,'|',linkertel) FROM school_manager WHERE id=1"),
              scope + "|林涛婷|010-25052501");
    EXPECT_TRUE(prompt::script::shown().isEmpty());
}

TEST_F(Windows, UnitDistrictsAreAddedOnceAndRemoved)
{
    auto form = show<TForm6>();
    const int row = column(form->grid, 0).indexOf("11"); // empty scope
    ASSERT_GE(row, 0);
    form->grid->selectRow(row);
    QStringList pickerMessages;
    QStringList districtsOfFirstCity;
    // The first Button1 click opens a picker that is only inspected and then closed with Button2,
    // so it adds nothing.
    onModal<Tfrm_gov>([&](Tfrm_gov* d) {
        auto* list = child<QListWidget>(d, "ListBox1");
        EXPECT_EQ(list->count(), 0);
        // Removing with nothing selected is refused.
        QTest::mouseClick(child<QPushButton>(d, "Button2"), Qt::LeftButton);
        // Add 南京市-鼓楼区, then try it again (refused, the picker stays), then 福州市-鼓楼区.
        auto pick = [](const QString& city, const QString& district, std::function<void(TForm25*)> then) {
            onModal<TForm25>([=](TForm25* p) {
                child<QComboBox>(p, "ComboBox1")->setCurrentText(city);
                child<QComboBox>(p, "ComboBox2")->setCurrentText(district);
                QTest::mouseClick(child<QPushButton>(p, "Button1"), Qt::LeftButton);
                if (then)
                    then(p);
            });
        };
        onModal<TForm25>([&](TForm25* p) {
            EXPECT_EQ(p->windowTitle(), "选择区县");
            auto* cities = child<QComboBox>(p, "ComboBox1");
            // With 北京市 first, the district combo holds 北京市's districts when the picker opens.
            EXPECT_EQ(cities->itemText(0), "北京市"); // ordered by city_id
            for (int i = 0; i < child<QComboBox>(p, "ComboBox2")->count(); ++i)
                districtsOfFirstCity << child<QComboBox>(p, "ComboBox2")->itemText(i);
            QTest::mouseClick(child<QPushButton>(p, "Button2"), Qt::LeftButton);
        });
        QTest::mouseClick(child<QPushButton>(d, "Button1"), Qt::LeftButton);
        pick("南京市", "鼓楼区", nullptr);
        QTest::mouseClick(child<QPushButton>(d, "Button1"), Qt::LeftButton);
        // The second 南京市-鼓楼区 is refused while the picker stays open. texts() has not been cleared
        // since the dialog opened, so it then holds the earlier refusal of Button2 with nothing
        // selected, followed by the duplicate message.
        pick("南京市", "鼓楼区", [&](TForm25* p) {
            pickerMessages = prompt::script::texts();
            EXPECT_TRUE(p->isVisible());
            QTest::mouseClick(child<QPushButton>(p, "Button2"), Qt::LeftButton);
        });
        QTest::mouseClick(child<QPushButton>(d, "Button1"), Qt::LeftButton);
        // The same district name under another city is accepted, because entries are compared as
        // whole "city-district" strings.
        pick("福州市", "鼓楼区", nullptr);
        QTest::mouseClick(child<QPushButton>(d, "Button1"), Qt::LeftButton);
        // A third entry is added here only so that it can be removed from row 2 and left out of
        // the saved scope.
        pick("杭州市", "西湖区", nullptr);
        QTest::mouseClick(child<QPushButton>(d, "Button1"), Qt::LeftButton);
        // Remove the last one again.
        list->setCurrentRow(2);
        QTest::mouseClick(child<QPushButton>(d, "Button2"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(d, "Button6"), Qt::LeftButton);
    });
    QTest::mouseClick(form->btn2, Qt::LeftButton);
    EXPECT_EQ(districtsOfFirstCity, (QStringList{"东城区", "西城区", "朝阳区", "海淀区"}));
    EXPECT_EQ(pickerMessages, (QStringList{"没有选择区域可被删除", "已经选择了，请选择其他的区域"}));
    // The saved scope keeps the order in which entries were added and leaves out the removed
    // 杭州市-西湖区.
    EXPECT_EQ(serviceValue("SELECT scope FROM school_manager WHERE id=11"), "南京市-鼓楼区/福州市-鼓楼区/");
    EXPECT_EQ(cell(form->grid, column(form->grid, 0).indexOf("11"), 3), "南京市-鼓楼区/福州市-鼓楼区/");

    // Emptying the list sends an empty scope.
    form->grid->selectRow(column(form->grid, 0).indexOf("11"));
    onModal<Tfrm_gov>([&](Tfrm_gov* d) {
        auto* list = child<QListWidget>(d, "ListBox1");
        // Always removes row 0 until the list is empty, so no index goes stale as rows shift.
        while (list->count() > 0) {
            list->setCurrentRow(0);
            QTest::mouseClick(child<QPushButton>(d, "Button2"), Qt::LeftButton);
        }
        QTest::mouseClick(child<QPushButton>(d, "Button6"), Qt::LeftButton);
    });
    QTest::mouseClick(form->btn2, Qt::LeftButton);
    // CONCAT yields NULL in MySQL when the scope is NULL, so "[]" shows the column holds an empty
    // string rather than NULL.
    EXPECT_EQ(serviceValue("SELECT CONCAT('[',scope,']') FROM school_manager WHERE id=11"), "[]");
}

TEST_F(Windows, UnitDialogValidatesAndUnitDeleteRules)
{
    auto form = show<TForm6>();
    form->grid->selectRow(0);
    QStringList shown;
    onModal<Tfrm_gov>([&](Tfrm_gov* d) {
        // An empty name is refused first with "名称必须输入". The name is then filled in and the address
        // cleared, which gives the second refusal.
        child<QLineEdit>(d, "Edit1")->clear();
        QTest::mouseClick(child<QPushButton>(d, "Button6"), Qt::LeftButton);
        child<QLineEdit>(d, "Edit1")->setText("名");
        child<QLineEdit>(d, "Edit2")->clear();
        QTest::mouseClick(child<QPushButton>(d, "Button6"), Qt::LeftButton);
        shown = prompt::script::texts();
        EXPECT_TRUE(d->isVisible());
        // Button3 closes the dialog without saving, so no request is sent at all.
        QTest::mouseClick(child<QPushButton>(d, "Button3"), Qt::LeftButton);
    });
    const int sent = form->table().request_count;
    QTest::mouseClick(form->btn2, Qt::LeftButton);
    EXPECT_EQ(shown, (QStringList{"名称必须输入", "地址必须输入"}));
    EXPECT_EQ(form->table().request_count, sent);

    // id is the row to delete, answer the reply to the confirm prompt, text the one message
    // expected, and gone whether the row should be deleted afterwards.
    struct Case
    {
        QString id;
        bool answer;
        QString text;
        bool gone;
    };
    // Unit 2 has state "正常" and is refused without a question. Unit 1 is asked about with its name
    // and state: answering no keeps it, answering yes deletes it.
    const QList<Case> cases = {
        {"2", true, "当前记录状态为 正常,不允许删除", false},
        {"1", false, "单位: 南京市妇幼保健所一状态: 停用", false},
        {"1", true, "单位: 南京市妇幼保健所一状态: 停用", true},
    };
    for (const Case& c : cases) {
        form->grid->selectRow(column(form->grid, 0).indexOf(c.id));
        // Cleared before each case, so texts() holds only that case's message.
        prompt::script::clear();
        prompt::script::answerConfirm(c.answer);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        EXPECT_EQ(prompt::script::texts(), QStringList{c.text});
        EXPECT_EQ(serviceValue("SELECT COUNT(*) FROM school_manager WHERE id=" + c.id), c.gone ? "0" : "1");
    }

    // The units report opens through pdfreader under the program directory, with the report's pdf
    // path as its first argument, and no school_manager.csv exists under report afterwards.
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].program, programDir.path() + "/public/pdfreader");
    EXPECT_TRUE(opened[0].arguments.value(0).endsWith("report/school_manager.pdf"));
    EXPECT_FALSE(QFile::exists(programDir.path() + "/report/school_manager.csv"));
}

// ================================================================ personal accounts

TEST_F(Windows, PersonalAccountsRechargeExactlyAndLogIt)
{
    // Fixes account 61's balance at 100 so that the expected sums below are known.
    testenv::adminSql("food_service", "UPDATE school SET points=100 WHERE id=61;");
    auto form = show<TForm7>();
    EXPECT_EQ(form->windowTitle(), "个人用户");
    EXPECT_EQ(form->Label2->text(), "1/1");
    EXPECT_EQ(form->grid->rowCount(), 22);
    // Unlike the units tree, this tree goes down to districts.
    EXPECT_EQ(form->tree1->topLevelItem(0)->child(0)->childCount() > 0, true); // districts too
    const int row = column(form->grid, 0).indexOf("61");
    ASSERT_EQ(row, 0); // the first row of the page
    // The grid shows the service's two-decimal text, "100.00", before any recharge; after one it
    // shows the computed balance, e.g. "112.5".
    ASSERT_EQ(cell(form->grid, row, 9), "100.00");
    form->grid->selectRow(row);

    // With dialogMessages set, a refusal is expected: the messages are captured while the dialog
    // is still open, it must still be visible, and btn2 then closes it. With confirm false, btn2
    // is clicked directly. texts() is cleared before btn6, so it holds only this recharge's
    // messages.
    auto recharge = [&](const QString& amount, QStringList* dialogMessages = nullptr, bool confirm = true) {
        onModal<TForm2>([=](TForm2* d) {
            EXPECT_EQ(d->windowTitle(), "操作");
            EXPECT_EQ(child<QLineEdit>(d, "schid")->text(), "61");
            EXPECT_TRUE(child<QLineEdit>(d, "schvalue")->isReadOnly());
            child<QLineEdit>(d, "schcharge")->setText(amount);
            QTest::mouseClick(child<QPushButton>(d, confirm ? "btn1" : "btn2"), Qt::LeftButton);
            if (dialogMessages) {
                *dialogMessages = prompt::script::texts();
                EXPECT_TRUE(d->isVisible());
                QTest::mouseClick(child<QPushButton>(d, "btn2"), Qt::LeftButton);
            }
        });
        prompt::script::clear();
        QTest::mouseClick(form->btn6, Qt::LeftButton);
    };

    recharge("12.5");
    EXPECT_EQ(prompt::script::texts(), QStringList{"充值成功!\n当前余额: 112.5"});
    EXPECT_EQ(cell(form->grid, row, 9), "112.5");
    EXPECT_EQ(serviceValue("SELECT points FROM school WHERE id=61"), "112.50");
    // The log line records the amount, the operator and the balance before the recharge: 100 +
    // 12.5 gives 112.5, logged as "12.5|测试员|100".
    EXPECT_EQ(
        serviceValue("SELECT CONCAT(val,'|',person,'|',oldval) FROM school_log WHERE uid=61 ORDER BY id DESC LIMIT 1"),
        "12.5|测试员|100");

    // A zero recharge is accepted and still writes a log line with val "0".
    recharge("0");
    EXPECT_EQ(prompt::script::texts(), QStringList{"充值成功!\n当前余额: 112.5"});
    EXPECT_EQ(cell(form->grid, row, 9), "112.5");
    EXPECT_EQ(serviceValue("SELECT val FROM school_log WHERE uid=61 ORDER BY id DESC LIMIT 1"), "0");

    // Bad amounts keep the dialog open; cancelling sends nothing.
    for (const QString& bad : QStringList{"", "abc", "-1", "0.001", "1e3"}) {
        QStringList messages;
        const int sent = form->table().request_count;
        recharge(bad, &messages);
        EXPECT_EQ(messages, QStringList{"充值数值错误"}) << bad.toStdString();
        EXPECT_EQ(form->table().request_count, sent);
    }
    const int sent = form->table().request_count;
    recharge("5", nullptr, false);
    EXPECT_EQ(form->table().request_count, sent);

    // Another operator recharged meanwhile: the balance is computed from the service's.
    testenv::adminSql("food_service", "UPDATE school SET points=200 WHERE id=61;");
    recharge("1.5");
    EXPECT_EQ(prompt::script::texts(), QStringList{"充值成功!\n当前余额: 201.5"});
    EXPECT_EQ(serviceValue("SELECT points FROM school WHERE id=61"), "201.50");
    EXPECT_EQ(cell(form->grid, row, 9), "201.5");
    EXPECT_TRUE(appLog().contains("200 -> 201.5"));
}

TEST_F(Windows, PersonalRechargeFailuresAreTold)
{
    auto form = show<TForm7>();
    const int row = column(form->grid, 0).indexOf("62");
    form->grid->selectRow(row);

    // A balance cell that is not a number: a message, no dialog, nothing sent.
    form->grid->item(row, 9)->setText("abc");
    const int sent = form->table().request_count;
    QTest::mouseClick(form->btn6, Qt::LeftButton);
    EXPECT_EQ(prompt::script::texts(), QStringList{"现有余额不是有效数值,不能充值!"});
    EXPECT_EQ(form->table().request_count, sent);
    form->grid->item(row, 9)->setText("248.25");

    // A service without the recharge action: the log line is refused after the balance
    // changed. The operator is told both; the line is kept here, listed as pending in the
    // recharge log, and written when the service takes it.
    const QString action = form->table().settings.url_recharge;
    form->table().settings.url_recharge =
        testenv::serviceBaseUrl() + "__test/no_recharge/food_service/admin/recharge.php";
    // The constraint refuses only school_log rows for account 62 written by this operator, so the
    // balance update goes through while its log line is refused.
    testenv::adminSql("food_service",
                      "ALTER TABLE school_log ADD CONSTRAINT ck_window_test CHECK (uid <> 62 OR person <> '测试员');");
    auto charge = [&](const QString& amount) {
        onModal<TForm2>([amount](TForm2* d) {
            child<QLineEdit>(d, "schcharge")->setText(amount);
            QTest::mouseClick(child<QPushButton>(d, "btn1"), Qt::LeftButton);
        });
        prompt::script::clear();
        QTest::mouseClick(form->btn6, Qt::LeftButton);
    };
    charge("1.75");
    QStringList texts = prompt::script::texts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], "充值成功!\n当前余额: 250");
    EXPECT_TRUE(texts[1].startsWith("充值记录暂未写入服务")) << texts[1].toStdString();
    EXPECT_EQ(cell(form->grid, row, 9), "250");
    EXPECT_TRUE(appLog().contains("充值记录暂存本机"));
    EXPECT_TRUE(appLog().contains("248.25 -> 250"));
    // The label counts the kept log line as waiting to be written.
    EXPECT_EQ(form->LabelPending->text(), "有 1 笔充值记录待写入服务。");
    {
        // Scoped so the log window closes before the constraint is dropped. Columns 1, 4, 5 and 6
        // of the pending grid hold the account, the old balance, the amount and the state.
        auto log = show<TForm19>();
        ASSERT_TRUE(log->PendingBox->isVisible());
        ASSERT_EQ(log->gridPending->rowCount(), 1);
        EXPECT_EQ(cell(log->gridPending, 0, 1), "62");
        EXPECT_EQ(cell(log->gridPending, 0, 4), "248.25");
        EXPECT_EQ(cell(log->gridPending, 0, 5), "1.75");
        EXPECT_EQ(cell(log->gridPending, 0, 6), "待写入");
    }
    // With the constraint gone, the kept line can now be written.
    testenv::adminSql("food_service", "ALTER TABLE school_log DROP CONSTRAINT ck_window_test;");
    {
        // Opening the log again writes the kept line; it is the newest, so it comes first.
        auto log = show<TForm19>();
        EXPECT_FALSE(log->PendingBox->isVisible());
        EXPECT_EQ(cell(log->grid, 0, 1), "62");
        EXPECT_EQ(cell(log->grid, 0, 5), "1.75");
    }
    // Exactly one 1.75 line: the kept line is written once, not again on later openings.
    EXPECT_EQ(serviceValue("SELECT COUNT(*) FROM school_log WHERE uid=62 AND val='1.75'"), "1");

    // No reply from the service: the outcome is unknown and said to be; the grid keeps the
    // balance it had; the account takes no other recharge until the outcome is known, and
    // when the service answers again the operator learns it (once) and the grid shows it.
    form->table().settings.url_recharge =
        testenv::serviceBaseUrl() + "__test/status=500/food_service/admin/recharge.php";
    charge("10");
    texts = prompt::script::texts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith("充值结果未知")) << texts[0].toStdString();
    EXPECT_EQ(cell(form->grid, row, 9), "250");
    EXPECT_EQ(form->LabelPending->text(), "有 1 笔充值结果待确认，服务恢复后自动确认。");
    EXPECT_EQ(serviceValue("SELECT points FROM school WHERE id=62"), "260.00"); // it did run
    prompt::script::clear();
    // While the outcome is still unknown, btn6 shows a single message instead of the recharge
    // dialog.
    QTest::mouseClick(form->btn6, Qt::LeftButton); // still no answer: no dialog
    texts = prompt::script::texts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith("该用户上一笔充值")) << texts[0].toStdString();
    // With the real url back, the next btn6 first settles the kept recharge. The dialog then opens
    // with 260, is cancelled, and the only message is the settled notice with 当前余额 260.
    form->table().settings.url_recharge = action;
    onModal<TForm2>([](TForm2* d) {
        EXPECT_EQ(child<QLineEdit>(d, "schvalue")->text(), "260");
        QTest::mouseClick(child<QPushButton>(d, "btn2"), Qt::LeftButton);
    });
    prompt::script::clear();
    QTest::mouseClick(form->btn6, Qt::LeftButton);
    texts = prompt::script::texts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith("上一笔充值已确认到账")) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("当前余额 260")) << texts[0].toStdString();
    EXPECT_EQ(cell(form->grid, row, 9), "260");
    EXPECT_EQ(form->LabelPending->text(), "");
    // Settling wrote no second 10 line.
    EXPECT_EQ(serviceValue("SELECT COUNT(*) FROM school_log WHERE uid=62 AND val='10'"), "1");

    // Deleting: "正常" refused; otherwise asked with the personal text.
    const int normal = column(form->grid, 0).indexOf("61");
    form->grid->selectRow(normal);
    prompt::script::clear();
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(prompt::script::texts(), QStringList{"当前记录状态为 正常,不允许删除"});
    form->grid->selectRow(column(form->grid, 0).indexOf("62"));
    prompt::script::clear();
    prompt::script::answerConfirm(true);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(prompt::script::texts(), QStringList{"个人: O'Neil 王(个人02)状态: 停用"});
    EXPECT_EQ(serviceValue("SELECT COUNT(*) FROM school WHERE id=62"), "0");

    // Unlike the units report, the personal report is opened by url with no program named.
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].program.isEmpty());
    EXPECT_TRUE(opened[0].url.toLocalFile().endsWith("report/personal.pdf"));
}

// ================================================================ recharge log

TEST_F(Windows, RechargeLogSearchTakesEffectOnlyWithFind)
{
    auto form = show<TForm19>();
    EXPECT_EQ(form->windowTitle(), "用户充值记录");
    EXPECT_EQ(form->Label2->text(), "1/2"); // 32 entries, 20 a page
    EXPECT_EQ(form->Label3->text(), "名称");
    EXPECT_EQ(form->Button1->text(), "查找");
    // This window searches by name only, so the field combo is hidden.
    EXPECT_FALSE(form->ComboBox1->isVisible());
    EXPECT_TRUE(form->Edit1->isVisible());

    // Newest first: the dates of the page run backwards.
    QStringList dates = column(form->grid, 0);
    QStringList sorted = dates;
    std::sort(sorted.begin(), sorted.end(), std::greater<QString>());
    EXPECT_EQ(dates, sorted);
    EXPECT_EQ(dates.value(0), "2024/06/02 10:20:00");
    EXPECT_FALSE(form->PendingBox->isVisible());

    // Typed, then paged with ">" before "查找": the whole log is paged.
    int sent = form->table().request_count;
    form->Edit1->setText("O'Neil");
    EXPECT_EQ(form->table().request_count, sent);
    QTest::mouseClick(form->btn5, Qt::LeftButton);
    EXPECT_EQ(form->Label2->text(), "2/2");
    EXPECT_EQ(form->grid->rowCount(), 12);
    // "查找" from page 2 lists page 1 of the matches.
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(form->Label2->text(), "1/1");
    EXPECT_EQ(column(form->grid, 2), (QStringList{"O'Neil 王(个人02)", "O'Neil 王(个人02)"}));

    struct Case
    {
        QString typed;
        int rows;
    };
    // Each typed text is matched literally: "%", "_", "%_", "0%" and a backslash each match only
    // the one row whose name contains them. "个人0" matches 15 names anywhere inside them, the
    // quoted text matches none, and empty matches all 32.
    const QList<Case> cases = {
        {"%_", 1},                                              // matches itself, not any text
        {"0%", 1},           {"_", 1}, {"%", 1}, {"路\\李", 1}, // a backslash
        {"个人0", 15},                                          // anywhere inside the name
        {"x' or '1'='1", 0}, {"", 32},
    };
    for (const Case& c : cases) {
        form->Edit1->setText(c.typed);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        // total_record counts all matches, not just the rows on the page.
        EXPECT_EQ(int(form->table().total_record), c.rows) << c.typed.toStdString();
    }
    EXPECT_TRUE(prompt::script::shown().isEmpty()) << prompt::script::lastText().toStdString();

    // A double-click copies the row's unit name; the list waits for "查找".
    const QPoint at = form->grid->visualItemRect(form->grid->item(3, 0)).center();
    QTest::mouseClick(form->grid->viewport(), Qt::LeftButton, {}, at);
    sent = form->table().request_count;
    QTest::mouseDClick(form->grid->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(form->Edit1->text(), cell(form->grid, 3, 2));
    EXPECT_EQ(form->table().request_count, sent);
}

// ================================================================ city and district codes

TEST_F(Windows, CityCodesAddAndDeleteWithTheirDistricts)
{
    auto form = std::make_unique<Tfrm_city>(context());
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(form->windowTitle(), "城市/区县/街道");
    EXPECT_EQ(form->grid->rowCount(), 5);
    EXPECT_EQ(form->Label3->text(), "1/1");
    EXPECT_EQ(cell(form->grid, 0, 1), "北京市"); // sorted by city_id
    // The first city's districts are listed as soon as the window opens.
    EXPECT_EQ(column(form->grid1, 1), (QStringList{"东城区", "西城区", "朝阳区", "海淀区"}));

    // A click shows the districts of that city; the same row again sends nothing.
    auto clickCity = [&](int row) {
        QTest::mouseClick(form->grid->viewport(), Qt::LeftButton, {},
                          form->grid->visualItemRect(form->grid->item(row, 1)).center());
    };
    const int nanjing = column(form->grid, 1).indexOf("南京市");
    clickCity(nanjing);
    EXPECT_EQ(form->grid1->rowCount(), 5);
    int sent = form->areas().request_count;
    clickCity(nanjing);
    EXPECT_EQ(form->areas().request_count, sent);

    // Duplicates on the page and empty names are refused without a request.
    struct Case
    {
        std::optional<QString> typed;
        QString message;
    };
    for (const Case& c : QList<Case>{{"南京市", "城市名称重复,请重新输入!"},
                                     {"", "城市名称重复,请重新输入!"},
                                     {std::nullopt, "城市名称重复,请重新输入!"}}) {
        prompt::script::clear();
        prompt::script::answerInput(c.typed);
        sent = form->cities().request_count;
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        EXPECT_EQ(messages(), QStringList{c.message});
        EXPECT_EQ(form->cities().request_count, sent);
    }
    prompt::script::clear();
    // A name with a quote is accepted. The first prompt recorded is the input box with its
    // caption.
    prompt::script::answerInput(QStringLiteral("无锡'市"));
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(prompt::script::shown().first().caption, "请输入城市名称");
    const int wuxi = column(form->grid, 1).indexOf("无锡'市");
    ASSERT_GE(wuxi, 0);
    // The new city's id is read from the grid so the district link can be checked on the service.
    const QString wuxiId = cell(form->grid, wuxi, 0);

    // Districts of the new city: linked through its id; the same name again is refused,
    // under another city accepted.
    clickCity(wuxi);
    EXPECT_EQ(form->grid1->rowCount(), 0);
    prompt::script::answerInput(QStringLiteral("梁溪区"));
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    EXPECT_EQ(column(form->grid1, 1), QStringList{"梁溪区"});
    EXPECT_EQ(serviceValue("SELECT city_id FROM code_area WHERE area_name='梁溪区'"), wuxiId);
    prompt::script::clear();
    prompt::script::answerInput(QStringLiteral("梁溪区"));
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    EXPECT_EQ(messages(), QStringList{"区县名称重复,请重新输入!"});
    prompt::script::answerInput(QStringLiteral("滨湖区"));
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    EXPECT_EQ(form->grid1->rowCount(), 2);
    // The same district name under 南京市 is accepted, leaving two rows of that name on the service.
    clickCity(nanjing);
    prompt::script::answerInput(QStringLiteral("梁溪区"));
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    EXPECT_EQ(serviceValue("SELECT COUNT(*) FROM code_area WHERE area_name='梁溪区'"), "2");

    // Deleting a district.
    const int liangxi = column(form->grid1, 1).indexOf("梁溪区");
    form->grid1->selectRow(liangxi);
    prompt::script::clear();
    prompt::script::answerConfirm(true);
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    EXPECT_TRUE(messages().value(0).startsWith("确认删除\r编号:"));
    EXPECT_EQ(form->grid1->rowCount(), 5);

    // Deleting the new city deletes its districts on the service; the district list follows.
    clickCity(column(form->grid, 1).indexOf("无锡'市"));
    form->grid->selectRow(column(form->grid, 1).indexOf("无锡'市"));
    prompt::script::clear();
    prompt::script::answerConfirm(true);
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    EXPECT_EQ(messages(), QStringList{"确认删除\r编号:" + wuxiId + " 名称: 无锡'市 ?"});
    EXPECT_EQ(prompt::script::shown().first().caption, "删除");
    EXPECT_EQ(serviceValue("SELECT COUNT(*) FROM code_city WHERE city_id=" + wuxiId), "0");
    EXPECT_EQ(serviceValue("SELECT COUNT(*) FROM code_area WHERE city_id=" + wuxiId), "0");
    EXPECT_EQ(form->grid->rowCount(), 5);
    EXPECT_FALSE(column(form->grid1, 1).contains("滨湖区"));
}

// The district list follows the city grid's current row however it moves: with the keyboard
// too, so "增加" links a district to the highlighted city and checks duplicates in its list.
TEST_F(Windows, TheDistrictListFollowsTheCurrentCityRowHoweverItMoves)
{
    auto form = std::make_unique<Tfrm_city>(context());
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_EQ(column(form->grid, 1), (QStringList{"北京市", "南京市", "苏州市", "杭州市", "福州市"}));
    QTest::mouseClick(form->grid->viewport(), Qt::LeftButton, {},
                      form->grid->visualItemRect(form->grid->item(0, 1)).center());
    EXPECT_EQ(column(form->grid1, 1), (QStringList{"东城区", "西城区", "朝阳区", "海淀区"}));

    struct Move
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString city;
        QStringList districts;
    };
    // Down, Down, Ctrl+End, Up, Ctrl+Home and then PageDown, which from the first of the five rows
    // lands on the last. The district list must follow each move.
    const QList<Move> moves = {
        {Qt::Key_Down, {}, "南京市", {"玄武区", "秦淮区", "建邺区", "鼓楼区", "江宁区"}},
        {Qt::Key_Down, {}, "苏州市", {"虎丘区", "吴中区", "姑苏区"}},
        {Qt::Key_End, Qt::ControlModifier, "福州市", {"鼓楼区", "台江区", "仓山区"}},
        {Qt::Key_Up, {}, "杭州市", {"上城区", "拱墅区", "西湖区", "滨江区"}},
        {Qt::Key_Home, Qt::ControlModifier, "北京市", {"东城区", "西城区", "朝阳区", "海淀区"}},
        {Qt::Key_PageDown, {}, "福州市", {"鼓楼区", "台江区", "仓山区"}},
    };
    // Focus lets the grid handle the key clicks as moves of its current row.
    form->grid->setFocus();
    for (const Move& m : moves) {
        QTest::keyClick(form->grid, m.key, m.modifiers);
        EXPECT_EQ(cell(form->grid, form->grid->currentRow(), 1), m.city);
        EXPECT_EQ(column(form->grid1, 1), m.districts) << m.city.toStdString();
    }

    // On 福州市: its own 鼓楼区 is a duplicate; 玄武区 (南京市's) is not, and goes to 福州市.
    prompt::script::clear();
    prompt::script::answerInput(QStringLiteral("鼓楼区"));
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    EXPECT_EQ(messages(), QStringList{"区县名称重复,请重新输入!"});
    prompt::script::answerInput(QStringLiteral("玄武区"));
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    // The existing 玄武区 and the new one under the current city are both there, ordered by city id.
    EXPECT_EQ(serviceValue("SELECT GROUP_CONCAT(city_id ORDER BY city_id) FROM code_area WHERE area_name='玄武区'"),
              "320100,350100");
    EXPECT_EQ(column(form->grid1, 1), (QStringList{"鼓楼区", "台江区", "仓山区", "玄武区"}));
}

TEST_F(Windows, DeletingACityOnTheServiceTakesItsDistrictsInOneStatement)
{
    // The cascade lives in the service's schema: one delete of the city is enough.
    city_http cities;
    cities.define_columns("code_city");
    PlainGrid g;
    PlainText label;
    // A copy of the connection settings, so the data module's own settings are untouched.
    Tusegroup s = dm->usegroup;
    cities.attach(&g, s, &label);
    // One delete of the city, and nothing else is sent; its districts going too can only come from
    // the service's schema, while another city's five stay.
    ASSERT_TRUE(cities.update_sql(" delete from code_city where 1=1 and city_id = 320500"));
    EXPECT_EQ(serviceValue("SELECT COUNT(*) FROM code_area WHERE city_id=320500"), "0");
    EXPECT_EQ(serviceValue("SELECT COUNT(*) FROM code_area WHERE city_id=320100"), "5");
}

TEST_F(Windows, ADistrictWhoseLinkFailsIsTakenBack)
{
    auto form = std::make_unique<Tfrm_city>(context());
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // The first city vanishes behind the window's back: its link is refused by the service.
    form->grid->selectRow(0);
    ASSERT_EQ(cell(form->grid, 0, 0), "110100");
    // The city is removed on the service while the window still lists it.
    testenv::adminSql("food_service", "DELETE FROM code_city WHERE city_id=110100;");
    prompt::script::clear();
    prompt::script::answerInput(QStringLiteral("孤儿区"));
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    // The district is taken back, so no row without a city remains.
    EXPECT_EQ(messages(), QStringList{"区县未能关联到城市,未增加,请重试!"});
    EXPECT_EQ(serviceValue("SELECT COUNT(*) FROM code_area WHERE area_name='孤儿区'"), "0");
}

TEST_F(Windows, CityCodesWithTheServiceDown)
{
    // Opening without the service: one message, empty lists, the window stays usable.
    dm->usegroup.url_gettoken = QStringLiteral("http://127.0.0.1:1/food_service/gettoken.php");
    // Port 1 stands for an unreachable service. The window is only constructed, not shown: one
    // error message, empty grids.
    dm->usegroup.url_tbljson = QStringLiteral("http://127.0.0.1:1/food_service/tbljson.php");
    {
        Tfrm_city form(context());
        ASSERT_EQ(messages().size(), 1);
        EXPECT_TRUE(messages().first().startsWith("错误:"));
        EXPECT_EQ(form.grid->rowCount(), 0);
        EXPECT_EQ(form.grid1->rowCount(), 0);
    }
    dm->usegroup.url_gettoken = testenv::serviceBaseUrl() + "food_service/gettoken.php";
    dm->usegroup.url_tbljson = testenv::serviceBaseUrl() + "food_service/tbljson.php";

    // The city delete fails: its districts are not touched.
    prompt::script::clear();
    Tfrm_city form(context());
    form.grid->selectRow(0);
    // Only the cities table is pointed at the unreachable url, after loading. The single request
    // is the delete, so no district delete follows the failure, and both the city and its four
    // districts remain.
    form.cities().settings.url_tbljson = QStringLiteral("http://127.0.0.1:1/food_service/tbljson.php");
    prompt::script::answerConfirm(true);
    const int sent = form.cities().request_count;
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    EXPECT_EQ(form.cities().request_count, sent + 1); // the delete only
    EXPECT_TRUE(messages().last().startsWith("错误:"));
    EXPECT_EQ(serviceValue("SELECT COUNT(*) FROM code_area WHERE city_id=110100"), "4");
    EXPECT_EQ(serviceValue("SELECT COUNT(*) FROM code_city WHERE city_id=110100"), "1");
}

} // namespace
