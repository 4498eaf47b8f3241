#pragma once

#include "remote/service_access.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>

class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace content_ui {

/// The program's one browser profile, kept in memory only: the service cookies handed to it
/// live as long as the run, and every embedded browser window shares them.
QWebEngineProfile* browser_profile();

/// Writes the browser-emulation entry of the program (the registry key on Windows, an entry
/// in browser_emulation.ini in the program folder elsewhere: program_dir, with a trailing
/// separator, or the application's folder when empty); never changes an existing one.
bool set_browser_emulation(const QString& program_dir);

/** The page of an embedded browser: cancels the editor's ready navigation and reports it. */
class EditorPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit EditorPage(QObject* parent);

signals:
    /// The page navigated to an address containing "action_load_ok" (the navigation was cancelled).
    void readySignal(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
};

/**
 * One embedded browser with what the editor windows share: the sign-in that hands the service
 * cookies to the browser, the page address with the unit id, the ready signal and its 500 ms
 * timer, the script bridge that reads and writes the editor's HTML, the styling of each loaded
 * page and the page's request to close its window. Lives inside the window that hosts the view.
 */
class EditorHost : public QObject
{
    Q_OBJECT
public:
    enum class Styling { Editor, View };

    /// Puts a browser view named WebBrowser1 into the container. access: the service and the
    /// shared settings the sign-in uses (its cookies are written there).
    EditorHost(QWidget* container, Styling styling, QWidget* owner, const ServiceAccess& access);
    ~EditorHost() override;

    QWebEngineView* WebBrowser1 = nullptr;
    EditorPage* page = nullptr;
    /// 500 ms, started by the ready signal; fires once.
    QTimer Timer1;
    /// How long the page may take to signal ready before the user is told (editor windows).
    QTimer readyWatch;
    bool ready = false;

    /// Sign-in and navigation of the editor windows: token, login post, cookie hand-over for
    /// editor_url, then the page editor_url with the query and the unit id. Errors are shown.
    void open_editor_page(const QString& editor_url, const QString& page_query);
    /// The sign-in alone; false when no token could be had (nothing was posted).
    bool sign_in(const QString& cookie_url);
    /// Loads an address (the ready watch runs when watchReady).
    void navigate(const QString& address, bool watchReady);

    /// The editor's HTML: getContent(), then the value of uevalue. Throws AppError when the
    /// page cannot answer (not loaded, no editor, script error, time-out).
    QString read_editor_content();
    /// Puts the HTML into uevalue and calls setContent(). Throws AppError like read_editor_content.
    void write_editor_content(const QString& html);

    /// Runs a script and waits for its value; throws AppError on a script error or after the time-out.
    QVariant run_script(const QString& code, int timeout_ms = 10000);

    /// Milliseconds the ready watch gives the page (tests shorten it).
    static int& ready_timeout_ms();

signals:
    /// The 500 ms after the ready signal are over: an existing record can be loaded now.
    void timerFired();
    /// The page asked to close its window.
    void closeRequested();

private:
    void onLoadFinished(bool ok);

    QWidget* m_owner;
    Styling m_styling;
    ServiceAccess m_access;
};

} // namespace content_ui
