// The shared list window and every table definition against the test reference service.

#include "app/data_module.h"
#include "platform/prompt.h"
#include "platform/settings.h"
#include "remote/table/browser_form.h"
#include "remote/table/definitions.h"
#include "remote/table/qt_views.h"
#include "testenv.h"

#include "qt_print.h"
#include "remote/http_client.h"
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <functional>
#include <gtest/gtest.h>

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
    QPointer<TBrowserForm> form =
        new TBrowserForm(std::make_unique<help_http>(), "help_article", helpOptions(), dm->usegroup);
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
    EXPECT_EQ(
        testenv::adminSql("food_service", "SELECT COUNT(*) FROM help_article WHERE id=" + id).split('\n').value(1),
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
    TBrowserForm form(std::make_unique<edu_http>(), "school_manager", o, dm->usegroup);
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
    TBrowserForm form(std::make_unique<edu_http>(), "school_manager", TBrowserForm::Options{}, dm->usegroup);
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

namespace {

TBrowserForm::Options kindergartenOptions()
{
    TBrowserForm::Options o;
    o.caption = QStringLiteral("用户列表");
    o.reportFile = QStringLiteral("school.pdf");
    return o;
}

/// Clicks a header section where a user would.
void clickHeader(QTableWidget* grid, int section)
{
    QHeaderView* h = grid->horizontalHeader();
    const QPoint at(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

TEST_F(ServiceTables, HeaderShowsTheSortColumnAndItsDirection)
{
    TBrowserForm form(std::make_unique<tbl_http>(), "school", kindergartenOptions(), dm->usegroup);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QHeaderView* header = form.grid->horizontalHeader();
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);

    // Another column: one reload, the indicator moves there.
    const int before = form.table().request_count;
    clickHeader(form.grid, 1);
    EXPECT_EQ(form.table().order_col, 1);
    EXPECT_EQ(form.table().request_count, before + 1);
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);

    // The current sort column again: nothing is sent and the arrow does not flip.
    clickHeader(form.grid, 1);
    EXPECT_EQ(form.table().request_count, before + 1);
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);

    // A window that sorts descending shows the arrow that way.
    form.table().order_dir = QStringLiteral(" DESC ");
    clickHeader(form.grid, 2);
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_TRUE(form.table().select_statement().endsWith(" order by unitaddr DESC "));
    EXPECT_TRUE(prompt::script::shown().isEmpty()) << prompt::script::lastText().toStdString();
}

TEST_F(ServiceTables, EnterInTheFilterBoxSendsOneQuery)
{
    TBrowserForm form(std::make_unique<tbl_http>(), "school", kindergartenOptions(), dm->usegroup);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.ComboBox1->setCurrentIndex(1); // 单位名称
    form.ComboBox2->setCurrentText(QStringLiteral("匹配"));
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        form.Edit1->setText(QStringLiteral("南京"));
        form.Edit1->setFocus();
        const int before = form.table().request_count;
        QTest::keyClick(form.Edit1, key);
        EXPECT_EQ(form.table().request_count, before + 1) << key;
        EXPECT_TRUE(form.table().where.contains(QStringLiteral("unitname like '%南京%'")))
            << form.table().where.toStdString();
        EXPECT_EQ(form.table().pageno, 1);
        ASSERT_GT(form.grid->rowCount(), 0);
        for (int r = 0; r < form.grid->rowCount(); ++r)
            EXPECT_TRUE(form.grid->item(r, 1)->text().contains(QStringLiteral("南京")));
        EXPECT_TRUE(form.isVisible()) << "Enter must not close the window";
    }
    EXPECT_TRUE(prompt::script::shown().isEmpty()) << prompt::script::lastText().toStdString();
}

TEST_F(ServiceTables, ElidedCellsShowTheirFullTextAsTooltip)
{
    TBrowserForm form(std::make_unique<tbl_http>(), "school", kindergartenOptions(), dm->usegroup);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_GT(form.grid->rowCount(), 0);
    QTableWidgetItem* name = form.grid->item(0, 1);
    ASSERT_NE(name, nullptr);
    const QString full = name->text();
    ASSERT_GE(full.size(), 4);

    form.grid->setColumnWidth(1, 30);
    EXPECT_EQ(name->data(Qt::ToolTipRole).toString(), full);
    EXPECT_EQ(remote_ui::elided_cell_tooltip(form.grid, 0, 1), full);

    // The tooltip the user sees when resting the pointer on the cell.
    const QRect cell = form.grid->visualItemRect(name);
    QHelpEvent help(QEvent::ToolTip, cell.center(), form.grid->viewport()->mapToGlobal(cell.center()));
    QCoreApplication::sendEvent(form.grid->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), full);
    QToolTip::hideText();

    // A column wide enough shows the text whole: no tooltip.
    form.grid->setColumnWidth(1, 600);
    EXPECT_FALSE(name->data(Qt::ToolTipRole).isValid());
    EXPECT_TRUE(remote_ui::elided_cell_tooltip(form.grid, 0, 1).isEmpty());
}

TEST_F(ServiceTables, DesignScaleFollowsTheChineseGlyphWidth)
{
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    if (QFontInfo(f).family() != QStringLiteral("Noto Sans CJK SC"))
        GTEST_SKIP() << "Noto Sans CJK SC is not installed";
    for (const int px : {12, 16, 24}) {
        f.setPixelSize(px);
        EXPECT_NEAR(remote_ui::cjk_glyph_width(f), px, 0.5) << px;
        EXPECT_NEAR(remote_ui::design_scale(f), px / 12.0, 0.05) << px;
    }
}

TEST_F(ServiceTables, WithoutAViewerTheMessageSaysWhereTheListingIs)
{
    TBrowserForm::setOpenHook([this](const TBrowserForm::OpenRequest& r) {
        opened << r;
        return r.program.isEmpty(); // the viewer cannot start; the folder opens
    });
    TBrowserForm form(std::make_unique<tbl_http>(), "school", kindergartenOptions(), dm->usegroup);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QString pdf = QDir::toNativeSeparators(dir.path() + "/report/school.pdf");

    // OK only: the message names the file, nothing more is opened.
    form.reportClick();
    ASSERT_TRUE(QFile::exists(pdf));
    ASSERT_EQ(prompt::script::shown().size(), 1);
    EXPECT_EQ(prompt::script::shown()[0].kind, "message");
    EXPECT_TRUE(prompt::script::lastText().contains(pdf)) << prompt::script::lastText().toStdString();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].program.endsWith("public/pdfreader"));
    EXPECT_EQ(opened[0].arguments, QStringList{pdf});

    // "打开文件夹": the report folder is opened.
    prompt::script::answerConfirm(true);
    form.reportClick();
    ASSERT_EQ(prompt::script::shown().size(), 2);
    EXPECT_TRUE(prompt::script::lastText().contains(pdf));
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[2].url, QUrl::fromLocalFile(dir.path() + "/report"));
}

namespace {

/// Programs on a PATH of the test's own that stand in for the desktop's viewers: failv and
/// failw end with an error as a broken viewer does (xdg-open answers 3 or 4 then), recordv
/// writes the file it was given into opened.txt; xdg-mime knows no default for PDF files.
struct FakeViewers
{
    QTemporaryDir bin;
    QByteArray savedPath;

    explicit FakeViewers(const QString& viewers, bool brokenXdgOpen = false)
    {
        write("failv", "exit 4\n");
        write("failw", "exit 3\n");
        write("recordv", QStringLiteral("printf '%s' \"$1\" > '%1/opened.txt'\n").arg(bin.path()).toUtf8());
        write("xdg-mime", "exit 0\n");
        if (brokenXdgOpen)
            write("xdg-open", "exit 4\n");
        savedPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8() + ':' + savedPath);
        qputenv("PDFREADER_VIEWERS", viewers.toUtf8());
    }
    ~FakeViewers()
    {
        qputenv("PATH", savedPath);
        qunsetenv("PDFREADER_VIEWERS");
    }
    void write(const char* name, const QByteArray& body)
    {
        QFile f(bin.path() + QLatin1Char('/') + QLatin1String(name));
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString opened() const
    {
        QFile f(bin.path() + QStringLiteral("/opened.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

} // namespace

// "下载打印" with the real launcher: a viewer that ends with an error is passed over for the
// next; when none shows the file the message says where it is. The default-program window
// falls back to the launcher's viewers when the desktop's default fails.
TEST_F(ServiceTables, AFailingViewerIsPassedOverAndNoListingGoesUntold)
{
    TBrowserForm::setOpenHook({});
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/public"));
    ASSERT_TRUE(QFile::copy(testenv::sourceDir() + "/public/pdfreader", dir.path() + "/public/pdfreader"));
    const QString pdf = QDir::toNativeSeparators(dir.path() + "/report/school.pdf");
    {
        FakeViewers viewers(QStringLiteral("failv recordv"));
        TBrowserForm form(std::make_unique<tbl_http>(), "school", kindergartenOptions(), dm->usegroup);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.reportClick();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !viewers.opened().isEmpty(); }, 20000));
        EXPECT_EQ(viewers.opened(), pdf);
        EXPECT_TRUE(prompt::script::shown().isEmpty()) << prompt::script::lastText().toStdString();
    }
    {
        FakeViewers viewers(QStringLiteral("failv failw"));
        TBrowserForm form(std::make_unique<tbl_http>(), "school", kindergartenOptions(), dm->usegroup);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        prompt::script::clear();
        form.reportClick();
        // The window is not held up while the viewers are tried; the message comes when none could.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !prompt::script::shown().isEmpty(); }, 20000));
        ASSERT_EQ(prompt::script::shown().size(), 1);
        EXPECT_TRUE(prompt::script::lastText().contains(pdf)) << prompt::script::lastText().toStdString();
        EXPECT_TRUE(QFile::exists(pdf));
    }
    {
        FakeViewers viewers(QStringLiteral("failv recordv"), true);
        TBrowserForm::Options o = kindergartenOptions();
        o.reportFile = QStringLiteral("personal.pdf");
        o.opener = TBrowserForm::Opener::DefaultProgram;
        TBrowserForm form(std::make_unique<tbl_http>(), "school", o, dm->usegroup);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        prompt::script::clear();
        form.reportClick();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !viewers.opened().isEmpty(); }, 20000));
        EXPECT_EQ(viewers.opened(), QDir::toNativeSeparators(dir.path() + "/report/personal.pdf"));
        EXPECT_TRUE(prompt::script::shown().isEmpty()) << prompt::script::lastText().toStdString();
    }
}

// The real launcher: its check tells whether a viewer exists, without opening anything.
TEST(PdfLauncher, CheckModeAnswersWithoutOpening)
{
    const QString launcher = testenv::sourceDir() + "/public/pdfreader";
    QProcess p;
    p.start("sh", {launcher, "--check"});
    ASSERT_TRUE(p.waitForFinished(10000));
    const bool viewer =
        !QStandardPaths::findExecutable("qpdfview").isEmpty() || !QStandardPaths::findExecutable("evince").isEmpty() ||
        !QStandardPaths::findExecutable("mupdf").isEmpty() || !QStandardPaths::findExecutable("okular").isEmpty() ||
        !QStandardPaths::findExecutable("atril").isEmpty() || !QStandardPaths::findExecutable("zathura").isEmpty();
    if (viewer) {
        EXPECT_EQ(p.exitCode(), 0);
    }

    // With no viewer on the path the check fails, so the window can say where the file is.
    QProcess none;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", "/nonexistent");
    none.setProcessEnvironment(env);
    none.start("/bin/sh", {launcher, "--check"});
    ASSERT_TRUE(none.waitForFinished(10000));
    EXPECT_EQ(none.exitCode(), 1);
}

// A window left open past its seed's lifetime on the service (the window is given a seed the
// test hook issued as idle for longer than the lifetime): the refused token is replaced once
// and the request repeated, so the next page loads without a message.
TEST_F(ServiceTables, WindowLeftIdlePastTheSeedLifetimeStillLoadsItsNextPage)
{
    TBrowserForm form(std::make_unique<edu_http>(), "school_manager", TBrowserForm::Options{}, dm->usegroup);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.Label2->text(), "1/1");
    EXPECT_EQ(form.table().token_fetches, 1);
    const int requests = form.table().request_count;

    // Idle past the lifetime: the seed the window holds is one the service has let expire.
    form.table().token =
        form.table()
            .client
            ->get(testenv::serviceBaseUrl() + "__test/token_age=100000/food_service/gettoken.php", ReplyText::Utf8)
            .text.trimmed();
    ASSERT_FALSE(form.table().token.isEmpty());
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
    TBrowserForm form(std::make_unique<edu_http>(), "school_manager", TBrowserForm::Options{}, dm->usegroup);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_EQ(prompt::script::texts().size(), 1);
    EXPECT_TRUE(prompt::script::lastText().startsWith("错误:")) << prompt::script::lastText().toStdString();
    EXPECT_TRUE(prompt::script::lastText().contains("403")) << prompt::script::lastText().toStdString();
    EXPECT_EQ(form.table().token_fetches, 2);
    EXPECT_EQ(form.table().request_count, 2);
}
