/*
 * Checks the main window TFormM from outside: the menu bar's layout and object names, which items
 * start enabled or visible, how openers attach to items, the central picture, the status-bar
 * outcome, the login gate on first showing and the Chinese font. Most tests build a TFormM from
 * the fixture's empty Tusegroup and a QSqlDatabase that is never opened. The login-gate test
 * builds one from a TDataModule1 context instead. SetUp and TearDown switch prompt into script
 * mode and put back the AppSettings loaded from an empty path, so a test that changes settings
 * does not affect the next one. Every test that shows the form first installs a terminator and a
 * login runner.
 */
#include "app/data_module.h"
#include "app/ui/chinese_font.h"
#include "app/ui/tformm.h"
#include "platform/prompt.h"
#include "platform/settings.h"
#include "remote/usegroup.h"
#include "shell_test_util.h"

#include <QAction>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace {

// One expected menu item: the title of its top-level menu, its caption and the objectName that
// menuItem finds it by; the empty caption belongs to the separator N17.
struct Entry
{
    const char* menu;
    const char* text;
    const char* name;
};

/// The menu bar as the operators know it, in order.
const Entry kMenu[] = {
    {"文件", "打印设置", "N5"},
    {"文件", "退出", "N6"},
    {"用户管理", "幼儿园用户", "N8"},
    {"用户管理", "妇保所用户", "N9"},
    {"用户管理", "个人用户", "N10"},
    {"用户管理", "", "N17"},
    {"用户管理", "保健医生审核", "N23"},
    {"食物库", "食物库", "foodbaseshowfoodbase1"},
    {"食物库", "食谱制作", "N15"},
    {"食物库", "餐品制作", "N16"},
    {"食物库", "常见食物【价格】库", "N27"},
    {"食物库", "DRIs", "DRIs1"},
    {"网上商店", "商品管理", "N19"},
    {"日志", "用户充值记录", "N20"},
    {"工具", "上传更新的食物库数据", "N22"},
    {"工具", "更新本地食材库", "N3"},
    {"工具", "营养知识", "N11"},
    {"工具", "帮助信息", "N13"},
    {"工具", "发布通知", "N12"},
    {"工具", "城市代码表", "N18"},
    {"工具", "更改密码", "N21"},
    {"工具", "导入EXCEL价格表", "EXCEL1"},
};

// Gives each test a fresh, nobody-logged-in session and an unopened database handle, so a TFormM
// must build without a live connection.
class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Script mode lets the tests read shown messages back through lastText and texts.
        prompt::script::enable();
        // Installs settings loaded from an empty path, the same baseline that TearDown restores,
        // so every test starts from it.
        AppSettings::setInstance(AppSettings::load(QString()));
    }
    void TearDown() override
    {
        prompt::script::disable();
        // Restoring the baseline undoes a change such as showHiddenMenuItems made in a test.
        AppSettings::setInstance(AppSettings::load(QString()));
    }

    /// The session and connection the program hands the main window (nobody logged in).
    Tusegroup session;
    QSqlDatabase db;
};

TEST_F(MainWindow, MenuBarHoldsEveryEntryInOrder)
{
    TFormM form(session, db);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("营养膳食管理后台管理端"));
    // The bar must be findable by the object name MainMenu1 and must also be the one installed as
    // the window's menuBar.
    auto* bar = form.findChild<QMenuBar*>(QStringLiteral("MainMenu1"));
    ASSERT_TRUE(bar);
    ASSERT_EQ(form.menuBar(), bar);

    QStringList seen, expected, titles;
    // Every top-level action must carry a submenu; each item is flattened to "menu|text|name" so
    // that order, captions and names are all compared in one list against kMenu.
    for (QAction* top : bar->actions()) {
        QMenu* menu = top->menu();
        ASSERT_TRUE(menu) << top->text().toStdString();
        titles << menu->title();
        for (QAction* item : menu->actions()) {
            seen << menu->title() + u'|' + item->text() + u'|' + item->objectName();
            // menuItem must return the very action found in the tree, and it does so for every
            // item, including the separator.
            EXPECT_EQ(form.menuItem(item->objectName()), item);
        }
    }
    for (const Entry& e : kMenu)
        expected << QString::fromUtf8(e.menu) + u'|' + QString::fromUtf8(e.text) + u'|' + QString::fromUtf8(e.name);
    EXPECT_EQ(titles, (QStringList{"文件", "用户管理", "食物库", "网上商店", "日志", "工具"}));
    EXPECT_EQ(seen, expected);
    // N17 is the separator in the user menu, which is why kMenu gives it an empty caption.
    EXPECT_TRUE(form.menuItem(QStringLiteral("N17"))->isSeparator());
    // N24 names the log submenu itself, not an action, so setAction refuses it in a later test.
    EXPECT_EQ(form.findChild<QMenu*>(QStringLiteral("N24"))->title(), QStringLiteral("日志"));
}

TEST_F(MainWindow, ItemsWithoutAWindowAreDisabledAndHiddenItemsInvisible)
{
    TFormM form(session, db);
    // Only these three items start enabled; every other listed item is expected to be disabled.
    const QSet<QString> working{"N5", "N6", "N21"};
    for (const Entry& e : kMenu) {
        const QString name = QString::fromUtf8(e.name);
        // The separator is skipped because its enabled and visible state is not part of the rule.
        if (name == QLatin1String("N17"))
            continue;
        QAction* item = form.menuItem(name);
        EXPECT_EQ(item->isEnabled(), working.contains(name)) << e.name;
        // N15 and N16 are the only items hidden under the default settings.
        EXPECT_EQ(item->isVisible(), name != QLatin1String("N15") && name != QLatin1String("N16")) << e.name;
    }

    // A second form is built after the flag is installed, and both of its hidden items must then
    // be visible.
    AppSettings shown = AppSettings::load(QString());
    shown.showHiddenMenuItems = true;
    AppSettings::setInstance(shown);
    TFormM revealed(session, db);
    EXPECT_TRUE(revealed.menuItem(QStringLiteral("N15"))->isVisible());
    EXPECT_TRUE(revealed.menuItem(QStringLiteral("N16"))->isVisible());
}

TEST_F(MainWindow, RegisteredOpenersEnableTheirItems)
{
    TFormM form(session, db);
    QStringList calls;
    // setAction returns true for a real item, enables it, and passes the owning form to the opener
    // each time the item fires.
    EXPECT_TRUE(form.setAction(QStringLiteral("N13"), [&](TFormM* f) {
        EXPECT_EQ(f, &form);
        calls << QStringLiteral("help");
    }));
    EXPECT_TRUE(form.menuItem(QStringLiteral("N13"))->isEnabled());
    form.menuItem(QStringLiteral("N13"))->trigger();
    // Firing twice runs the opener twice, so an opener does not stay attached for one run only.
    form.menuItem(QStringLiteral("N13"))->trigger();
    EXPECT_EQ(calls, (QStringList{"help", "help"}));

    // A later registration replaces the earlier one.
    EXPECT_TRUE(form.setAction(QStringLiteral("N13"), [&](TFormM*) { calls << QStringLiteral("other"); }));
    form.menuItem(QStringLiteral("N13"))->trigger();
    EXPECT_EQ(calls.last(), QStringLiteral("other"));
    // A size of 3, two earlier calls plus one, shows that the replaced opener did not also run.
    EXPECT_EQ(calls.size(), 3);

    // A failing action is reported, not propagated.
    EXPECT_TRUE(form.setAction(QStringLiteral("N8"), [](TFormM*) { throw std::runtime_error("boom"); }));
    // The exception is caught inside the item and shown as an error prompt, so trigger returns
    // normally.
    form.menuItem(QStringLiteral("N8"))->trigger();
    EXPECT_EQ(prompt::script::lastText(), QStringLiteral("错误:boom"));

    // A separator, a submenu and an unknown name are each refused with false.
    EXPECT_FALSE(form.setAction(QStringLiteral("N17"), [](TFormM*) {}));
    EXPECT_FALSE(form.setAction(QStringLiteral("N24"), [](TFormM*) {}));
    EXPECT_FALSE(form.setAction(QStringLiteral("nothing"), [](TFormM*) {}));

    // Enabling and the caption work from a worker thread through the user-interface thread.
    form.setItemEnabled(QStringLiteral("N3"), true);
    std::thread worker([&] {
        // The post calls from another thread only queue their change; it takes effect when the UI
        // thread processes events.
        form.postItemEnabled(QStringLiteral("N3"), false);
        form.postStatusCaption(QStringLiteral("正在下载 10/200"));
    });
    worker.join();
    EXPECT_TRUE(form.menuItem(QStringLiteral("N3"))->isEnabled()) << "nothing changes off the UI thread";
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.menuItem(QStringLiteral("N3"))->isEnabled());
    // The posted status caption is expected to become the window title.
    EXPECT_EQ(form.windowTitle(), QStringLiteral("正在下载 10/200"));
}

TEST_F(MainWindow, ClientAreaAndPicture)
{
    TFormM form(session, db);
    // The terminator ignores every code and the runner reports 0, so the form stays up on first
    // showing even though nobody logged in.
    form.setTerminator([](int) {});
    form.setLoginRunner([](TFormM*) { return 0; });
    form.show();
    QCoreApplication::processEvents();
    // 853x556 is the size of the client area on the first showing.
    EXPECT_EQ(form.centralWidget()->size(), QSize(853, 556));
    auto* picture = form.findChild<QLabel*>(QStringLiteral("Image1"));
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->pixmap().isNull());
    EXPECT_TRUE(picture->hasScaledContents());
    // The picture must cover the client area exactly, starting at its origin.
    EXPECT_EQ(picture->geometry(), form.centralWidget()->rect());
    form.resize(1000, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(picture->size(), form.centralWidget()->size()) << "the picture follows the window";
}

TEST_F(MainWindow, OutcomeStaysInTheStatusBarUntilTheNextAction)
{
    TFormM form(session, db);
    form.setTerminator([](int) {});
    form.setLoginRunner([](TFormM*) { return 0; });
    int runs = 0;
    // The opener counts runs so the test can see that triggering clears the outcome only after the
    // action actually ran.
    form.setAction(QStringLiteral("N13"), [&](TFormM*) { ++runs; });
    form.show();
    QCoreApplication::processEvents();
    auto* bar = form.findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    // The outcome starts empty before anything is reported.
    EXPECT_TRUE(form.outcome().isEmpty());

    form.showOutcome(QStringLiteral("本次同步完成."));
    // A caption change made right after the outcome must not replace the status-bar message.
    form.setStatusCaption(QStringLiteral("营养膳食管理后台管理端"));
    EXPECT_EQ(bar->currentMessage(), QStringLiteral("本次同步完成."));
    QCoreApplication::processEvents();
    EXPECT_EQ(form.outcome(), QStringLiteral("本次同步完成.")) << "a caption change keeps it";

    // Triggering an item runs its opener once and clears the outcome.
    form.menuItem(QStringLiteral("N13"))->trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(form.outcome().isEmpty());
}

TEST_F(MainWindow, FirstShowingEndsTheProgramUnlessSomebodyLoggedIn)
{
    QTemporaryDir dir;
    // A real data context supplies the session and connection the program passes, so login_state
    // can be changed between cases.
    TDataModule1 context(AppSettings::load(QString()), dir.path());
    struct Case
    {
        int loginResult;
        int loginState;
        QList<int> exits;
        QStringList messages;
    };
    // Result -1 means the login was cancelled and ends the program silently; result 0 with state
    // still -1 shows a message and then ends it; result 0 with state 1 lets the program go on.
    const Case cases[] = {
        {-1, -1, {TFormM::kExitNotLoggedIn}, {}},
        {0, -1, {TFormM::kExitNotLoggedIn}, {QStringLiteral("没有登陆")}},
        {0, 1, {}, {}},
    };
    for (const Case& c : cases) {
        // Trace key from both numbers: for example -1*10 + -1 = -11 for the first case and 0*10 +
        // 1 = 1 for the third.
        SCOPED_TRACE(c.loginResult * 10 + c.loginState);
        prompt::script::clear();
        TFormM form(context.usegroup, context.conn);
        QList<int> exits;
        int logins = 0;
        form.setTerminator([&](int code) { exits << code; });
        form.setLoginRunner([&](TFormM*) {
            ++logins;
            // The runner sets login_state the way a login dialog would, since cases two and three
            // differ only in that state.
            context.usegroup.login_state = c.loginState;
            return c.loginResult;
        });
        form.show();
        QCoreApplication::processEvents();
        form.hide();
        form.show(); // only the first showing logs in
        QCoreApplication::processEvents();
        // Showing the form twice still runs the login once.
        EXPECT_EQ(logins, 1);
        EXPECT_EQ(exits, c.exits);
        EXPECT_EQ(prompt::script::texts(), c.messages);
        form.close();
        // Closing the form adds exit code 0 after any earlier not-logged-in code, so it is always
        // the last one.
        EXPECT_EQ(exits.last(), 0) << "closing the main window ends the program";
    }
}

TEST_F(MainWindow, ChineseTextUsesASimplifiedChineseFace)
{
    // install returns the family it chose; an empty name means no suitable face was found.
    const QString family = chinese_font::install();
    ASSERT_FALSE(family.isEmpty());
    // Accepts family names that mark a simplified Chinese face or a Hei face.
    EXPECT_TRUE(family.contains(QLatin1String("SC")) || family.contains(QLatin1String("CN")) ||
                family.contains(QLatin1String("Hei")))
        << family.toStdString();
    // A request for the named grid font must be resolved to the installed face.
    QFont grid(QStringLiteral("宋体"));
    grid.setPixelSize(12);
    EXPECT_EQ(QFontInfo(grid).family(), family);
    // The installed face must also be the application font, which the menu bar then uses.
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), family);
    TFormM form(session, db);
    EXPECT_EQ(QFontInfo(form.menuBar()->font()).family(), family);
}

} // namespace
