/*
 * Provides the embedded browser the editor and viewer windows share. One in-memory profile is
 * created on the application object. EditorPage cancels and reports navigations to the ready
 * address. EditorHost builds the view in a container and signs in through its own HttpClient,
 * copying the service cookies into the profile. It then loads the page with a ready watch and
 * starts Timer1 on the ready signal. Scripts run synchronously by waiting in a local event loop.
 * onLoadFinished styles every page that loads successfully.
 */
#include "content/editor_host.h"

#include "content/editor_rules.h"
#include "content/school_action.h"
#include "platform/app_error.h"
#include "platform/prompt.h"
#include "remote/service_helpers.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPointer>
#include <QSettings>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <memory>

namespace content_ui {

QWebEngineProfile* browser_profile()
{
    // QPointer drops to null if the profile is destroyed, so a later call creates a new profile
    // rather than handing out a dangling one.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        // Off the record: nothing of the service session is written to disk. Owned by the
        // application, so it outlives every page (pages must go before their profile).
        profile = new QWebEngineProfile(QCoreApplication::instance());
    }
    return profile;
}

bool set_browser_emulation(const QString& program_dir)
{
    // Only the executable's file name is used, as the value name of the entry.
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
#ifdef Q_OS_WIN
    QSettings key(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\"
                                 "FEATURE_BROWSER_EMULATION"),
                  QSettings::NativeFormat);
#else
    // program_dir must end with a separator, since the file name is appended directly, e.g.
    // "/opt/app/" gives "/opt/app/browser_emulation.ini".
    const QString dir = program_dir.isEmpty() ? QCoreApplication::applicationDirPath() + QLatin1Char('/') : program_dir;
    QSettings key(dir + QStringLiteral("browser_emulation.ini"), QSettings::IniFormat);
    key.beginGroup(QStringLiteral("FEATURE_BROWSER_EMULATION"));
#endif
    // A key the process cannot write still counts as success, so the editor opens anyway.
    if (!key.isWritable())
        return true;
    return editor_rules::set_browser_emulation(key, exe);
}

EditorPage::EditorPage(QObject* parent) : QWebEnginePage(browser_profile(), parent) {}

bool EditorPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // Returning false cancels the navigation, so the editor page stays loaded while its readiness
    // is reported.
    if (editor_rules::is_ready_signal(url.toString())) {
        emit readySignal(url);
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

int& EditorHost::ready_timeout_ms()
{
    // Returned by reference so it can be assigned; 20000 ms by default.
    static int ms = 20000;
    return ms;
}

EditorHost::EditorHost(QWidget* container, Styling styling, QWidget* owner, const ServiceAccess& access)
    : QObject(owner), m_owner(owner), m_styling(styling), m_access(access)
{
    // The view belongs to the container and the page to the view, so the page is deleted with the
    // view, while the profile lives on the application.
    WebBrowser1 = new QWebEngineView(container);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    page = new EditorPage(WebBrowser1);
    WebBrowser1->setPage(page);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(WebBrowser1);

    Timer1.setInterval(500);
    // Both timers fire once; readyWatch gets its interval only when navigate starts it.
    Timer1.setSingleShot(true);
    readyWatch.setSingleShot(true);
    // The ready signal stops the watch before it can report the page as not ready, then starts the
    // 500 ms wait before loading.
    connect(page, &EditorPage::readySignal, this, [this] {
        ready = true;
        readyWatch.stop();
        Timer1.start();
    });
    connect(&Timer1, &QTimer::timeout, this, &EditorHost::timerFired);
    connect(&readyWatch, &QTimer::timeout, this, [this] {
        prompt::message(m_owner, QStringLiteral("编辑页面没有准备好，内容无法载入。请检查网络连接后重新打开。"));
    });
    connect(page, &QWebEnginePage::loadFinished, this, &EditorHost::onLoadFinished);
    connect(page, &QWebEnginePage::windowCloseRequested, this, &EditorHost::closeRequested);
}

EditorHost::~EditorHost()
{
    readyWatch.stop();
    Timer1.stop();
}

bool EditorHost::sign_in(const QString& cookie_url)
{
    Tusegroup& shared = m_access.settings;
    // The window's own client, on the shared cookie store, so the login cookies reach every
    // client of the service context.
    HttpClient client(ClientProfile::serviceContext());
    QString token;
    try {
        // Without a token nothing is posted and false is returned.
        token = get_token(client, shared);
    } catch (const std::exception& e) {
        prompt::message(m_owner, error_text(e));
        return false;
    }
    QString failure;
    try {
        // A failed login post is only remembered: the cookies already in the store are still
        // handed over, and the failure is shown afterwards.
        school_action::post_login(client, shared, token);
    } catch (const std::exception& e) {
        failure = error_text(e);
    }
    // cookie_list is rebuilt on every sign-in from the cookies the store holds for cookie_url.
    shared.cookie_list.clear();
    QNetworkCookieJar* jar = sharedCookieStore();
    const QUrl origin(cookie_url);
    // Each cookie is copied, so clearing its domain leaves the jar's cookie untouched. login_state
    // becomes 1 only when at least one cookie exists for the address; otherwise it keeps its
    // earlier value.
    for (QNetworkCookie cookie : jar->cookiesForUrl(origin)) {
        shared.cookie_list << editor_rules::cookie_text(cookie);
        // A host cookie of the service's address, as the service set it.
        cookie.setDomain(QString());
        browser_profile()->cookieStore()->setCookie(cookie, origin);
        shared.login_state = 1;
    }
    if (!failure.isEmpty())
        prompt::message(m_owner, failure);
    return true;
}

void EditorHost::open_editor_page(const QString& editor_url, const QString& page_query)
{
    // sign_in fails only when no token came, and then the page is not loaded.
    if (!sign_in(editor_url))
        return;
    navigate(editor_rules::editor_address(editor_url, page_query, m_access.settings.unit_id), true);
}

void EditorHost::navigate(const QString& address, bool watchReady)
{
    // ready is cleared before every load, so a ready signal of an earlier page cannot count for
    // this one.
    ready = false;
    if (watchReady)
        readyWatch.start(ready_timeout_ms());
    WebBrowser1->load(QUrl(address));
}

QVariant EditorHost::run_script(const QString& code, int timeout_ms)
{
    struct Wait
    {
        bool done = false;
        QVariant value;
        QEventLoop loop;
    };
    // The answer may come after this call gave up: it then lands in the shared state only.
    auto wait = std::make_shared<Wait>();
    // code is the body of a function and must return its value. The wrapper turns any script
    // exception into {ok:false, value:message}.
    const QString wrapped = QStringLiteral("(function(){try{return {ok:true,value:(function(){") + code +
                            QStringLiteral("})()};}catch(e){return {ok:false,value:String(e)};}})()");
    page->runJavaScript(wrapped, [wait](const QVariant& v) {
        wait->value = v;
        wait->done = true;
        wait->loop.quit();
    });
    // The timer is tied to the loop and only quits it; the loop also ends when the answer arrives.
    QTimer::singleShot(timeout_ms, &wait->loop, &QEventLoop::quit);
    if (!wait->done)
        wait->loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!wait->done)
        throw AppError(QStringLiteral("编辑页面没有回应"));
    const QVariantMap m = wait->value.toMap();
    // An empty map means no result object came back at all, which is reported as the page not
    // being loaded.
    if (!m.value(QStringLiteral("ok")).toBool())
        throw AppError(QStringLiteral("编辑页面脚本错误: ") +
                       (m.isEmpty() ? QStringLiteral("页面没有载入") : m.value(QStringLiteral("value")).toString()));
    return m.value(QStringLiteral("value"));
}

QString EditorHost::read_editor_content()
{
    return run_script(QStringLiteral("getContent(); return document.all.uevalue.value;")).toString();
}

void EditorHost::write_editor_content(const QString& html)
{
    // Encoding a one-element JSON array and cutting off its brackets leaves an escaped JavaScript
    // string literal, e.g. a"b becomes "a\"b".
    const QByteArray quoted = QJsonDocument(QJsonArray{html}).toJson(QJsonDocument::Compact);
    run_script(QStringLiteral("document.all.uevalue.value = ") + QString::fromUtf8(quoted.mid(1, quoted.size() - 2)) +
               QStringLiteral("; setContent(); return true;"));
}

void EditorHost::onLoadFinished(bool ok)
{
    if (!ok)
        return; // a cancelled navigation (the ready signal) also ends here
    // View pages scroll with a 10px margin; editor pages hide overflow and have no margin.
    const bool view = m_styling == Styling::View;
    page->runJavaScript(QStringLiteral("if (document.body) { document.body.style.overflow = '%1'; "
                                       "document.body.style.border = 'none'; document.body.style.margin = '%2'; }")
                            .arg(view ? QStringLiteral("auto") : QStringLiteral("hidden"),
                                 view ? QStringLiteral("10px") : QStringLiteral("0px")));
}

} // namespace content_ui
