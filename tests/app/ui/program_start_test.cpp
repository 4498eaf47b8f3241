/*
 * Runs the start-up in this process through program_start::run, with prompts recorded by
 * prompt::script and the login dialog answered by a ModalDriver, then checks the exit code, the
 * prompts shown, whether the main window was made and how many requests reached the recording
 * peer. SetUp and TearDown both put back default AppSettings and switch prompt scripting on and
 * off, so a test that changes the database port leaves nothing behind. Checks on the running main
 * window go through the afterLogin callback of run.
 */
#include "app/data_module.h"
#include "app/ui/tformm.h"
#include "main/program_start.h"
#include "platform/prompt.h"
#include "platform/settings.h"
#include "recording_peer.h"
#include "shell_test_util.h"
#include "testenv.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

/// A port on which nothing listens.
int unusedPort()
{
    // The operating system picks a free port for the probe; the probe closes when it is destroyed
    // on return, so the returned port has no listener.
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
    return probe.serverPort();
}

class ProgramStart : public ::testing::Test
{
protected:
    // Runs once for the whole suite, so its tests share one database and see what earlier tests
    // left in it.
    static void SetUpTestSuite() { testenv::resetLocalDb(); }
    void SetUp() override
    {
        prompt::script::enable();
        // An empty path loads default settings, which include the test database port.
        AppSettings::setInstance(AppSettings::load(QString()));
        ASSERT_TRUE(dir.isValid());
        // config.ini in the program directory points the host at the recording peer, so any
        // request made at start-up is counted there.
        QFile ini(dir.filePath(QStringLiteral("config.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[host]\nhost=%1\n").arg(peer.baseUrl()).toUtf8());
    }
    void TearDown() override
    {
        prompt::script::disable();
        AppSettings::setInstance(AppSettings::load(QString()));
    }

    /// Runs the start-up with login steps; the main window is remembered in `window`.
    int run(QList<uitest::ModalDriver::Step> steps, std::function<void(TFormM&, TDataModule1&)> afterLogin = {})
    {
        // The driver answers the modal windows in order while run blocks in their modal loops, so
        // it must live until run returns.
        uitest::ModalDriver driver(std::move(steps));
        program_start::Options options;
        options.programDir = dir.path();
        options.wireMenu = [&](TFormM& form, TDataModule1& dm) {
            windowCreated = true;
            if (afterLogin) {
                // Once the login is over, the test acts on the running main window.
                auto* poll = new QTimer(&form);
                QObject::connect(poll, &QTimer::timeout, &form, [&form, &dm, poll, afterLogin] {
                    if (dm.usegroup.login_state == 1 && !QApplication::activeModalWidget()) {
                        poll->stop();
                        afterLogin(form, dm);
                    }
                });
                poll->start(10);
            }
        };
        // The exit code of the whole start-up is the test's result.
        return program_start::run(*qApp, options);
    }

    QString passwordColumnWidth()
    {
        // adminSql returns text lines; the last non-empty line holds the value, so an output of a
        // header and then 120 gives "120".
        return testenv::adminSql(QStringLiteral("school_manager"),
                                 QStringLiteral("select CHARACTER_MAXIMUM_LENGTH from information_schema.COLUMNS "
                                                "where TABLE_SCHEMA='school_manager' and TABLE_NAME='sys_user' "
                                                "and COLUMN_NAME='userpass';"))
            .split(u'\n', Qt::SkipEmptyParts)
            .last()
            .trimmed();
    }

    QTemporaryDir dir;
    RecordingPeer peer;
    bool windowCreated = false;
};

TEST_F(ProgramStart, UnreachableDatabaseShowsOneMessageAndOpensNoWindow)
{
    // Defaults with only the port changed to one with no listener.
    AppSettings bad = AppSettings::load(QString());
    bad.dbPort = unusedPort();
    AppSettings::setInstance(bad);

    EXPECT_EQ(run({}), program_start::kExitNoDatabase);
    EXPECT_FALSE(windowCreated);
    ASSERT_EQ(prompt::script::shown().size(), 1);
    const prompt::script::Shown shown = prompt::script::shown().first();
    EXPECT_EQ(shown.kind, QStringLiteral("message"));
    EXPECT_EQ(shown.caption, QStringLiteral("应用后台[儿童膳食管理软件]"));
    EXPECT_TRUE(shown.text.startsWith(QStringLiteral("应用错误信息:\n\n"))) << shown.text.toStdString();
    EXPECT_TRUE(shown.text.endsWith(QStringLiteral("\n\n 无法启动."))) << shown.text.toStdString();
    // Longer than the frame alone, so some error text stands between the prefix and the suffix.
    EXPECT_GT(shown.text.size(), QStringLiteral("应用错误信息:\n\n\n\n 无法启动.").size()) << "the error text is shown";
    EXPECT_FALSE(shown.text.contains(bad.dbPassword));
    // temp/ exists even though the database was never reached.
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("temp"))).exists());
    EXPECT_EQ(peer.requestCount(), 0);
}

TEST_F(ProgramStart, CancelledLoginEndsTheProgramBeforeAnyRequest)
{
    // A password column of an older database is widened at start-up.
    testenv::adminSql(QStringLiteral("school_manager"),
                      QStringLiteral("alter table sys_user modify userpass varchar(120) not null default '';"));
    ASSERT_EQ(passwordColumnWidth(), QStringLiteral("120"));

    // Compared after the run to show that run removes every connection it added.
    const QStringList connectionsBefore = QSqlDatabase::connectionNames();
    int logins = 0;
    // The only step answers TForm11 by clicking btn2, which cancels the login.
    const int code = run({{"TForm11", [&](QWidget* w) {
                               ++logins;
                               EXPECT_EQ(w->windowTitle(), QStringLiteral("用户登录"));
                               w->findChild<QPushButton*>(QStringLiteral("btn2"))->click();
                           }}});
    EXPECT_EQ(code, TFormM::kExitNotLoggedIn);
    EXPECT_EQ(logins, 1);
    EXPECT_TRUE(windowCreated);
    EXPECT_TRUE(prompt::script::texts().isEmpty()) << "a cancelled login ends without a message";
    EXPECT_EQ(peer.requestCount(), 0);
    // The column set to 120 above is 255 after the start-up.
    EXPECT_EQ(passwordColumnWidth(), QStringLiteral("255"));
    EXPECT_EQ(QSqlDatabase::connectionNames(), connectionsBefore) << "the service context ends with the run";
}

TEST_F(ProgramStart, DemoOperatorLogsInAndExitEndsTheProgram)
{
    QString caption;
    const int code =
        run({{"TForm11",
              [](QWidget* w) {
                  // The account goes into Edit2 and the password into Edit1, as key events, before
                  // btn1 is clicked.
                  uitest::typeText(w->findChild<QLineEdit*>(QStringLiteral("Edit2")), QStringLiteral("admin"));
                  uitest::typeText(w->findChild<QLineEdit*>(QStringLiteral("Edit1")), QStringLiteral("meal2026"));
                  w->findChild<QPushButton*>(QStringLiteral("btn1"))->click();
              }}},
            [&](TFormM& form, TDataModule1& dm) {
                caption = form.windowTitle();
                EXPECT_TRUE(form.isVisible());
                EXPECT_EQ(dm.usegroup.operator_id, QStringLiteral("admin"));
                // Triggering menu item N6 from the running window makes run return 0.
                form.menuItem(QStringLiteral("N6"))->trigger();
            });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(caption, QStringLiteral("营养膳食管理后台管理端"));
    EXPECT_TRUE(prompt::script::texts().isEmpty());
    EXPECT_EQ(peer.requestCount(), 0);
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("应用后台[儿童膳食管理软件]"));
}

} // namespace
