// Runs the real program in a private X server and acts on its windows the way a user's
// window manager would, so start-up is checked end to end in its own process.
#include "recording_peer.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstring>
#include <functional>

namespace {

/// Waits (processing events) until ready() holds or the generous limit passes.
bool waitFor(const std::function<bool()>& ready, int limitMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

/** A private X server on a free display number. */
class XServer
{
public:
    XServer()
    {
        for (int n = 90 + int(QCoreApplication::applicationPid() % 50); n < 200; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            m_process.start(QStringLiteral("Xvfb"),
                            {QStringLiteral(":%1").arg(n), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                             QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24")});
            if (!m_process.waitForStarted())
                return;
            if (waitFor(
                    [&] {
                        return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                               m_process.state() == QProcess::NotRunning;
                    },
                    20000) &&
                m_process.state() == QProcess::Running) {
                display = QStringLiteral(":%1").arg(n);
                return;
            }
        }
    }
    ~XServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished();
        }
    }
    QString display;

private:
    QProcess m_process;
};

/** The X client side: finds top-level windows by title and asks them to close. */
class XClient
{
public:
    explicit XClient(const QString& display)
    {
        m_conn = xcb_connect(display.toLatin1().constData(), &m_screen);
        if (xcb_connection_has_error(m_conn))
            return;
        m_netWmName = atom("_NET_WM_NAME");
        m_utf8 = atom("UTF8_STRING");
        m_protocols = atom("WM_PROTOCOLS");
        m_delete = atom("WM_DELETE_WINDOW");
    }
    ~XClient() { xcb_disconnect(m_conn); }
    bool ok() const { return !xcb_connection_has_error(m_conn); }

    /// The mapped top-level window with this title, or 0.
    xcb_window_t find(const QString& title)
    {
        const xcb_setup_t* setup = xcb_get_setup(m_conn);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < m_screen; ++i)
            xcb_screen_next(&it);
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, it.data->root), nullptr);
        if (!tree)
            return 0;
        xcb_window_t found = 0;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            xcb_get_window_attributes_reply_t* attrs =
                xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, children[i]), nullptr);
            const bool mapped = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attrs);
            if (mapped && name(children[i]) == title)
                found = children[i];
        }
        free(tree);
        return found;
    }

    /// What a window manager's close box sends.
    void close(xcb_window_t window)
    {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = m_protocols;
        ev.data.data32[0] = m_delete;
        ev.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_conn, false, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        xcb_flush(m_conn);
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }
    QString name(xcb_window_t w)
    {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(m_conn, xcb_get_property(m_conn, 0, w, m_netWmName, m_utf8, 0, 1024), nullptr);
        QString text;
        if (r)
            text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)),
                                     xcb_get_property_value_length(r));
        free(r);
        return text;
    }

    xcb_connection_t* m_conn = nullptr;
    int m_screen = 0;
    xcb_atom_t m_netWmName = 0, m_utf8 = 0, m_protocols = 0, m_delete = 0;
};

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
