/*
 * Main window of the application shell: it sizes and centres itself, runs the login dialog once it
 * is first shown, and connects menu actions to handlers. Every handler runs through bind, which
 * clears the previous status-bar outcome and turns any std::exception into a message box, so a
 * failing action leaves the window running. m_login and m_terminate default to the real login
 * dialog and QCoreApplication::exit and can be replaced with setLoginRunner and setTerminator.
 * setAction attaches handlers to menu items by object name, and the post methods route caption and
 * enabled changes through the window's thread.
 */
#include "app/ui/tformm.h"

#include "app/ui/pictures.h"
#include "app/ui/tform11.h"
#include "platform/app_error.h"
#include "platform/prompt.h"
#include "platform/settings.h"
#include "remote/usegroup.h"
#include "ui_tformm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QStatusBar>

// Pictures are registered before setupUi, a separator N17 is placed in menuUsers before N23, and
// N15 and N16 show only when the settings ask for hidden items. The resize adds the menu and
// status bar heights to the 556-pixel client area: with hints of 25 and 22 the window becomes 853
// x 603.
TFormM::TFormM(Tusegroup& session, const QSqlDatabase& db, QWidget* parent)
    : QMainWindow(parent), m_session(session), m_db(db), ui((app_ui_init_resources(), std::make_unique<Ui::TFormM>()))
{
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/app_ui/icon.png")));

    N17 = new QAction(this);
    N17->setObjectName(QStringLiteral("N17"));
    N17->setSeparator(true);
    ui->menuUsers->insertAction(ui->N23, N17);

    const bool showHidden = AppSettings::instance().showHiddenMenuItems;
    ui->N15->setVisible(showHidden);
    ui->N16->setVisible(showHidden);

    bind(ui->N5, [this] { N5Click(); });
    bind(ui->N6, [this] { N6Click(); });
    bind(ui->N21, [this] { N21Click(); });

    m_terminate = [](int code) { QCoreApplication::exit(code); };
    m_login = [this](TFormM* self) { return show_login_dialog(m_session, m_db, self); };

    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    setStatusBar(bar);

    // The client area between the menu bar and the status bar is 853 x 556.
    resize(853, 556 + ui->MainMenu1->sizeHint().height() + bar->sizeHint().height());
}

TFormM::~TFormM() = default;

// Binding an item again disconnects its previous handler first, so each item has at most one;
// binding also enables the item.
void TFormM::bind(QAction* item, std::function<void()> slot)
{
    if (auto old = m_bindings.take(item))
        disconnect(old);
    m_bindings.insert(item, connect(item, &QAction::triggered, this, [this, slot = std::move(slot)] {
                          // The outcome of the previous action stays until this one starts.
                          statusBar()->clearMessage();
                          // A failure inside an opened window or action must not take the program down.
                          try {
                              slot();
                          } catch (const std::exception& e) {
                              prompt::message(this, QStringLiteral("错误:") + error_text(e));
                          }
                      }));
    item->setEnabled(true);
}

// Unknown names, separators, items that open a submenu and empty handlers are refused with false
// and leave the item unchanged.
bool TFormM::setAction(const QString& controlName, Handler handler)
{
    QAction* item = menuItem(controlName);
    if (!item || item->isSeparator() || item->menu() || !handler)
        return false;
    bind(item, [this, handler = std::move(handler)] { handler(this); });
    return true;
}

QAction* TFormM::menuItem(const QString& controlName) const
{
    // An empty name would match any QAction child in findChild, so it is answered with null
    // instead.
    if (controlName.isEmpty())
        return nullptr;
    return findChild<QAction*>(controlName);
}

// The printer is created on first use and kept, so settings chosen in one print dialog carry over
// to the next.
QPrinter* TFormM::printer()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return m_printer.get();
}

void TFormM::setTerminator(std::function<void(int)> terminator)
{
    m_terminate = std::move(terminator);
}

void TFormM::setLoginRunner(std::function<int(TFormM*)> runner)
{
    m_login = std::move(runner);
}

void TFormM::setStatusCaption(const QString& text)
{
    setWindowTitle(text);
}

void TFormM::showOutcome(const QString& text)
{
    statusBar()->showMessage(text);
}

QString TFormM::outcome() const
{
    return statusBar()->currentMessage();
}

void TFormM::setItemEnabled(const QString& controlName, bool enabled)
{
    if (QAction* item = menuItem(controlName))
        item->setEnabled(enabled);
}

void TFormM::postStatusCaption(const QString& text)
{
    // AutoConnection runs the change at once on the window's thread and queues it from any other
    // thread; the text is captured by value so it outlives the caller.
    QMetaObject::invokeMethod(
        this, [this, text] { setStatusCaption(text); }, Qt::AutoConnection);
}

void TFormM::postItemEnabled(const QString& controlName, bool enabled)
{
    QMetaObject::invokeMethod(
        this, [this, controlName, enabled] { setItemEnabled(controlName, enabled); }, Qt::AutoConnection);
}

void TFormM::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // m_shown limits centring and the login run to the first show; later shows after minimising or
    // hiding do nothing more.
    if (m_shown)
        return;
    m_shown = true;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // The login dialog opens once the window is on screen, from the event loop.
    QMetaObject::invokeMethod(this, &TFormM::FormShow, Qt::QueuedConnection);
}

void TFormM::FormShow()
{
    // A non-zero result from the login runner ends the program with kExitNotLoggedIn; a runner
    // that returns 0 while login_state is still -1 ends it the same way, after a message.
    if (m_login(this) != 0) {
        m_terminate(kExitNotLoggedIn);
        return;
    }
    if (m_session.login_state == -1) {
        prompt::message(this, QStringLiteral("没有登陆"));
        m_terminate(kExitNotLoggedIn);
    }
}

// Every close, including the one from N6Click, ends the application through m_terminate with code
// 0.
void TFormM::closeEvent(QCloseEvent* event)
{
    event->accept();
    m_terminate(0);
}

void TFormM::N5Click()
{
    QPrintDialog dialog(printer(), this);
    dialog.setWindowTitle(QStringLiteral("打印设置"));
    dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize);
    dialog.exec();
}

void TFormM::N6Click()
{
    close();
}

// Only a successful change gets a message here; a cancelled dialog returns -1 and shows nothing.
void TFormM::N21Click()
{
    if (show_password_dialog(m_session, m_db, this) == 0)
        prompt::message(this, QStringLiteral("密码更改成功!"));
}
