/*
 * Starts a private Xvfb server on a free display number and talks to displays over xcb to find
 * top-level windows by title and ask them to close. waitFor polls a predicate while processing Qt
 * events, both for server startup and for callers. XServer leaves display empty when no server
 * could be started. XClient interns its atoms once in its constructor, and find and close rely on
 * them.
 */
#include "x_display.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cstdlib>
#include <cstring>

namespace xdisplay {

// Each round processes events for up to 20 ms and then sleeps 20 ms, so ready() is checked about
// every 40 ms and the limit can be passed by about that much.
bool waitFor(const std::function<bool()>& ready, int limitMs)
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

XServer::XServer()
{
    // The start number spreads processes apart: pid 1234 starts at 90 + 34 = 124. Numbers whose
    // socket or lock file exists are skipped, up to 199.
    for (int n = 90 + int(QCoreApplication::applicationPid() % 50); n < 200; ++n) {
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
            QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        m_process.start(QStringLiteral("Xvfb"),
                        {QStringLiteral(":%1").arg(n), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                         QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24")});
        // If Xvfb cannot be launched at all, no further number is tried.
        if (!m_process.waitForStarted())
            return;
        // Waits up to 20 s for the display's socket or for the process to exit; only a process
        // still running counts as success, otherwise the next number is tried.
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

XServer::~XServer()
{
    // The server is asked to terminate first and killed after 10 s; the final wait reaps it.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }
}

XClient::XClient(const QString& display)
{
    // m_screen receives the screen number that find() later uses. After a connection error the
    // atoms are not interned.
    m_conn = xcb_connect(display.toLatin1().constData(), &m_screen);
    if (xcb_connection_has_error(m_conn))
        return;
    m_netWmName = atom("_NET_WM_NAME");
    m_utf8 = atom("UTF8_STRING");
    m_protocols = atom("WM_PROTOCOLS");
    m_delete = atom("WM_DELETE_WINDOW");
}

XClient::~XClient()
{
    xcb_disconnect(m_conn);
}

bool XClient::ok() const
{
    return !xcb_connection_has_error(m_conn);
}

xcb_window_t XClient::find(const QString& title)
{
    const xcb_setup_t* setup = xcb_get_setup(m_conn);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // Steps the roots iterator forward to the screen chosen by xcb_connect.
    for (int i = 0; i < m_screen; ++i)
        xcb_screen_next(&it);
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, it.data->root), nullptr);
    if (!tree)
        return 0;
    xcb_window_t found = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    // Only direct children of the root are checked, viewable ones only; the first whose
    // _NET_WM_NAME equals title wins, and 0 means none matched.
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

void XClient::close(xcb_window_t window)
{
    // A WM_PROTOCOLS message carrying WM_DELETE_WINDOW asks the window to close itself instead of
    // destroying it; the flush sends it at once.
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

xcb_atom_t XClient::atom(const char* name)
{
    // only_if_exists is 0, so an atom missing on the server is created; without a reply the result
    // is XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

QString XClient::name(xcb_window_t w)
{
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(m_conn, xcb_get_property(m_conn, 0, w, m_netWmName, m_utf8, 0, 1024), nullptr);
    QString text;
    if (r)
        text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    free(r);
    return text;
}

} // namespace xdisplay
