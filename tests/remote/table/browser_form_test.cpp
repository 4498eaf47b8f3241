// The shared list window and every table definition against the test reference service.

#include "app/data_module.h"
#include "platform/prompt.h"
#include "platform/settings.h"
#include "remote/table/browser_form.h"
#include "remote/table/definitions.h"
#include "testenv.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

class ServiceTables : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { testenv::resetServiceDb(); }

    void SetUp() override
    {
        dm = std::make_unique<TDataModule1>(AppSettings::instance(), dir.path());
        QString err;
        ASSERT_TRUE(dm->connect(err)) << err.toStdString();
        prompt::script::enable();
        opened.clear();
        TBrowserForm::setOpenHook([this](const TBrowserForm::OpenRequest& r) {
            opened << r;
            return true;
        });
    }
    void TearDown() override
    {
        TBrowserForm::setOpenHook({});
        prompt::script::disable();
        dm.reset();
    }

    static TBrowserForm::Options helpOptions()
    {
        TBrowserForm::Options o;
        o.caption = QStringLiteral("帮助");
        o.filterBar = false;
        o.modal = false;
        o.reportFile = QStringLiteral("help.pdf");
        o.opener = TBrowserForm::Opener::DefaultProgram;
        return o;
    }

    QTemporaryDir dir;
    std::unique_ptr<TDataModule1> dm;
    QList<TBrowserForm::OpenRequest> opened;
};

} // namespace

// Every definition's select runs on the service's table: the column names match its schema.
TEST_F(ServiceTables, EveryDefinitionLoadsItsFirstPage)
{
    struct Case
    {
        std::function<std::unique_ptr<tbl_query>()> make;
        QString name;
        QString fixed;
    };
    auto mk = [](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        return [] { return std::unique_ptr<tbl_query>(new T); };
    };
    const QList<Case> cases = {
        {mk((tbl_http*)nullptr), "school", " ent_type = '企业'"},
        {mk((edu_http*)nullptr), "school_manager", ""},
        {mk((per_http*)nullptr), "school", " ent_type = '个人'"},
        {mk((good_http*)nullptr), "goods", ""},
        {mk((city_http*)nullptr), "code_city", ""},
        {mk((area_http*)nullptr), "code_area", ""},
        {mk((help_http*)nullptr), "help_article", ""},
        {mk((notice_http*)nullptr), "system_notice", ""},
        {mk((food_msg_help*)nullptr), "foodinfo_article", ""},
        {mk((charge_http*)nullptr), "school_log", ""},
        {mk((doctor_http*)nullptr), "unit_doctor_apply", ""},
        {mk((prc_http*)nullptr), "supply_price", ""},
        {mk((prc_dris*)nullptr), "dris_v2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        auto t = c.make();
        t->define_columns(c.name);
        t->fixed_where = c.fixed;
        QStringList messages;
        t->show_message = [&](const QString& m) { messages << m; };
        PlainGrid grid;
        PlainText label;
        t->attach(&grid, dm->usegroup, &label);
        t->query_page();
        EXPECT_TRUE(messages.isEmpty()) << messages.join(' ').toStdString();
        EXPECT_GT(grid.rowCount(), 0);
        EXPECT_TRUE(label.text().startsWith("1/")) << label.text().toStdString();
        EXPECT_GE(t->total_record, grid.rowCount());
    }
}

TEST_F(ServiceTables, WindowWithoutFilterBarPagesDeletesAndReports)
{
    QPointer<TBrowserForm> form = new TBrowserForm(std::make_unique<help_http>(), "help_article", helpOptions());
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.data()));
    EXPECT_EQ(form->windowTitle(), "帮助");
    EXPECT_FALSE(form->filterBar->isVisible());
    EXPECT_TRUE(form->reportButton->isVisible());
    EXPECT_EQ(form->Label2->text(), "1/1");
    const int rows = form->grid->rowCount();
    ASSERT_GT(rows, 1);
    EXPECT_TRUE(form->grid->isColumnHidden(0)); // width 0: hidden, still filled
    EXPECT_FALSE(form->grid->item(0, 0)->text().isEmpty());

    // Without a filter bar a double-click copies nothing.
    form->grid->selectRow(1);
    form->gridDblClick();
    EXPECT_TRUE(form->Edit1->text().isEmpty());

    // Delete: the confirmation first; Cancel sends nothing, OK deletes and reloads.
    const QString id = form->grid->item(1, 0)->text();
    const int before = form->table().request_count;
    prompt::script::answerConfirm(false);
    EXPECT_FALSE(form->delete_with_confirmation("删除?"));
    EXPECT_EQ(form->table().request_count, before);
    ASSERT_EQ(prompt::script::shown().size(), 1);
    EXPECT_EQ(prompt::script::shown()[0].kind, "confirm");
    EXPECT_EQ(prompt::script::shown()[0].caption, "确认删除当前的记录");
    prompt::script::answerConfirm(true);
    EXPECT_TRUE(form->delete_with_confirmation("删除?"));
    EXPECT_EQ(form->table().request_count, before + 2);
    EXPECT_EQ(form->grid->rowCount(), rows - 1);
    EXPECT_EQ(testenv::adminSql("food_service", "SELECT COUNT(*) FROM help_article WHERE id=" + id).split('\n').value(1),
              "0");

    // Report with the default program; the report folder is made on the way.
    form->reportClick();
    const QString pdf = dir.path() + "/report/help.pdf";
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("%PDF"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].program.isEmpty());
    EXPECT_EQ(opened[0].url, QUrl::fromLocalFile(pdf));

    // Modeless windows free themselves when closed.
    form->btn7Click();
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}

TEST_F(ServiceTables, LastPageOfAnEmptyViewIsPageZero)
{
    TBrowserForm::Options o;
    o.caption = QStringLiteral("用户");
    TBrowserForm form(std::make_unique<edu_http>(), "school_manager", o);
    form.table().fixed_where = " unitname = '没有这个单位'";
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.Label2->text(), "1/0");
    EXPECT_EQ(form.grid->rowCount(), 0);
    EXPECT_FALSE(form.reportButton->isVisible());
    form.btn10Click();
    EXPECT_EQ(form.table().pageno, 0);
    EXPECT_EQ(form.Label2->text(), "0/0");
    form.btn5Click();
    EXPECT_EQ(form.Label2->text(), "0/0");
    EXPECT_TRUE(prompt::script::shown().isEmpty()) << prompt::script::lastText().toStdString();

    // "查询" with an empty value clears the filter and shows page 1 of the whole view.
    form.table().fixed_where.clear();
    form.Edit1->setText("没有");
    form.btn1Click();
    EXPECT_EQ(form.Label2->text(), "1/0");
    form.Edit1->clear();
    form.btn1Click();
    EXPECT_EQ(form.table().where, "");
    EXPECT_EQ(form.Label2->text(), "1/1");
    EXPECT_GT(form.grid->rowCount(), 0);
}

TEST_F(ServiceTables, UnreachableTokenOnShowIsReportedOnceAndRetried)
{
    const QString good = dm->usegroup.url_gettoken;
    dm->usegroup.url_gettoken = QStringLiteral("http://127.0.0.1:1/food_service/gettoken.php");
    TBrowserForm form(std::make_unique<edu_http>(), "school_manager", TBrowserForm::Options{});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_EQ(prompt::script::texts().size(), 1);
    EXPECT_TRUE(prompt::script::lastText().startsWith("错误:"));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Label2->text(), "0/0");
    EXPECT_EQ(form.grid->columnCount(), 8);
    EXPECT_EQ(form.ComboBox1->count(), 8);

    // The next request fetches the token again.
    form.table().settings.url_gettoken = good;
    form.btn3Click();
    EXPECT_EQ(form.Label2->text(), "1/1");
    EXPECT_EQ(form.table().token_fetches, 2);
    EXPECT_EQ(prompt::script::texts().size(), 1);
}

// A window left open past its seed's lifetime on the service (the test hook gives this
// window's seeds a lifetime of one second): the refused token is replaced once and the
// request repeated, so the next page loads without a message.
TEST_F(ServiceTables, WindowLeftIdlePastTheSeedLifetimeStillLoadsItsNextPage)
{
    dm->usegroup.url_gettoken = testenv::serviceBaseUrl() + "__test/token_life=1/food_service/gettoken.php";
    TBrowserForm form(std::make_unique<edu_http>(), "school_manager", TBrowserForm::Options{});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.Label2->text(), "1/1");
    EXPECT_EQ(form.table().token_fetches, 1);
    const int requests = form.table().request_count;

    QTest::qWait(2200); // idle past the lifetime
    form.grid->clearContents();
    form.btn3Click();
    EXPECT_EQ(form.Label2->text(), "1/1");
    EXPECT_FALSE(form.grid->item(0, 1) == nullptr || form.grid->item(0, 1)->text().isEmpty());
    EXPECT_EQ(form.table().token_fetches, 2);
    EXPECT_EQ(form.table().request_count, requests + 2); // the refused request and its repeat
    EXPECT_TRUE(prompt::script::texts().isEmpty()) << prompt::script::lastText().toStdString();
}

// When the new seed is refused too, the failure is shown as any other: one message, one repeat.
TEST_F(ServiceTables, SecondTokenRefusalIsShown)
{
    dm->usegroup.url_gettoken = testenv::serviceBaseUrl() + "__test/token_age=100000/food_service/gettoken.php";
    TBrowserForm form(std::make_unique<edu_http>(), "school_manager", TBrowserForm::Options{});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_EQ(prompt::script::texts().size(), 1);
    EXPECT_TRUE(prompt::script::lastText().startsWith("错误:")) << prompt::script::lastText().toStdString();
    EXPECT_TRUE(prompt::script::lastText().contains("403")) << prompt::script::lastText().toStdString();
    EXPECT_EQ(form.table().token_fetches, 2);
    EXPECT_EQ(form.table().request_count, 2);
}
