// Runs the real program in a private X server and acts on its windows the way a user's
// window manager would, so start-up is checked end to end in its own process.
#include "recording_peer.h"
#include "testenv.h"
#include "x_display.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using xdisplay::waitFor;
using xdisplay::XClient;
using xdisplay::XServer;

class ProgramProcess : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { testenv::resetLocalDb(); }

    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(dir.isValid());
        // The program directory holds config.ini, app.log and temp/: a copy of the program keeps
        // them out of the build folder.
        program = dir.filePath(QStringLiteral("nutrition_admin"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(NA_PROGRAM_FILE), program));
        QFile ini(dir.filePath(QStringLiteral("config.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[host]\nhost=%1\n").arg(peer.baseUrl()).toUtf8());
    }

    /// Settings file of the run: the test database, or a port where no database listens.
    QString settingsFile(int dbPort)
    {
        const QString path = dir.filePath(QStringLiteral("settings-%1.ini").arg(dbPort));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            QStringLiteral("[database]\nport=%1\n[service]\nbase_url=%2\n").arg(dbPort).arg(peer.baseUrl()).toUtf8());
        return path;
    }

    /// Starts the program, closes the window with the given title once it appears, and
    /// returns the exit code (-1 when something did not happen).
    int runAndClose(int dbPort, const QString& title)
    {
        XServer x;
        if (x.display.isEmpty()) {
            ADD_FAILURE() << "Xvfb did not start";
            return -1;
        }
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x.display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("NUTRI_SETTINGS"), settingsFile(dbPort));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(program, {});
        EXPECT_TRUE(app.waitForStarted());

        XClient client(x.display);
        EXPECT_TRUE(client.ok());
        xcb_window_t window = 0;
        const bool appeared = waitFor([&] {
            window = client.find(title);
            return window != 0 || app.state() == QProcess::NotRunning;
        });
        EXPECT_TRUE(appeared && window) << "no window titled " << title.toStdString();
        if (window)
            client.close(window);
        if (!waitFor([&] { return app.state() == QProcess::NotRunning; })) {
            ADD_FAILURE() << "the program did not end";
            app.kill();
            app.waitForFinished();
            return -1;
        }
        return app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -1;
    }

    QString log()
    {
        QFile f(dir.filePath(QStringLiteral("app.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir dir;
    QString program;
    RecordingPeer peer;
};

TEST_F(ProgramProcess, ClosingTheLoginDialogEndsTheProgramWithoutAnyRequest)
{
    const int code = runAndClose(testenv::dbPort(), QStringLiteral("用户登录"));
    EXPECT_EQ(code, 2) << "no operator logged in";
    EXPECT_EQ(peer.requestCount(), 0) << "nothing may reach the service before a login";
    EXPECT_TRUE(log().contains(QStringLiteral("连接数据库 ok"))) << log().toStdString();
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("temp"))).exists());
}

TEST_F(ProgramProcess, UnreachableDatabaseEndsAfterItsMessage)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const int freePort = probe.serverPort();
    probe.close();

    const int code = runAndClose(freePort, QStringLiteral("应用后台[儿童膳食管理软件]"));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(peer.requestCount(), 0);
    EXPECT_TRUE(log().contains(QStringLiteral("错误信息"))) << log().toStdString();
}

} // namespace
