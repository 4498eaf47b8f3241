#pragma once

#include <QProcess>
#include <QString>
#include <functional>
#include <xcb/xcb.h>

/** A private X server and an X client that finds and closes top-level windows, for running the
 *  real program in its own process (tests and benchmarks). */
namespace xdisplay {

/// Waits (processing events) until ready() holds or the generous limit passes.
bool waitFor(const std::function<bool()>& ready, int limitMs = 60000);

/** A private X server on a free display number; display is empty when none started. */
class XServer
{
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    QString display;

private:
    QProcess m_process;
};

/** The X client side: finds top-level windows by title and asks them to close. */
class XClient
{
public:
    explicit XClient(const QString& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    bool ok() const;

    /// The mapped top-level window with this title, or 0.
    xcb_window_t find(const QString& title);
    /// What a window manager's close box sends.
    void close(xcb_window_t window);

private:
    xcb_atom_t atom(const char* name);
    QString name(xcb_window_t w);

    xcb_connection_t* m_conn = nullptr;
    int m_screen = 0;
    xcb_atom_t m_netWmName = 0, m_utf8 = 0, m_protocols = 0, m_delete = 0;
};

} // namespace xdisplay
