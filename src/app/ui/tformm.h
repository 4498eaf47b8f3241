#pragma once

#include <QHash>
#include <QMainWindow>
#include <QSqlDatabase>
#include <functional>
#include <memory>

class QAction;
class QPrinter;
struct Tusegroup;

namespace Ui {
class TFormM;
}

/**
 * The main window: a picture filling the client area and the menu bar from which every
 * other window and action starts. It knows no subsystem: the program's composition root
 * registers an opener per menu item with setAction(); items without one stay disabled.
 * Its first showing runs the operator login on the session and connection it was given and
 * ends the program when nobody logs in; closing it ends the program.
 */
class TFormM : public QMainWindow
{
    Q_OBJECT
public:
    using Handler = std::function<void(TFormM*)>;

    /// Exit code of a run that ended because no operator logged in.
    static constexpr int kExitNotLoggedIn = 2;

    /// session: the program's shared settings (the logged-in operator), db: the local
    /// connection of the operators; both outlive the window.
    TFormM(Tusegroup& session, const QSqlDatabase& db, QWidget* parent = nullptr);
    ~TFormM() override;

    /// Makes the menu item with this control name run handler, replacing any earlier one,
    /// and enables it. False when there is no such item.
    bool setAction(const QString& controlName, Handler handler);
    /// The menu item with this control name (also the separator N17), or nullptr.
    QAction* menuItem(const QString& controlName) const;

    /// The printer the printer set-up dialog configures; later printing uses it.
    QPrinter* printer();

    /// How the program is ended (default: leave the application's event loop with the code).
    void setTerminator(std::function<void(int)> terminator);
    /// How the login runs at the first showing (default: the login dialog on the session).
    void setLoginRunner(std::function<int(TFormM*)> runner);

    /// Sets the window caption; a worker thread uses postStatusCaption.
    Q_INVOKABLE void setStatusCaption(const QString& text);
    /// Enables or disables a menu item; a worker thread uses postItemEnabled.
    Q_INVOKABLE void setItemEnabled(const QString& controlName, bool enabled);
    /// Shows the outcome of the last action (a download's final status) in the status bar,
    /// where it stays until the next menu action starts.
    void showOutcome(const QString& text);
    /// The outcome the status bar shows (empty when none).
    QString outcome() const;
    /// The same from any thread: queued to the user-interface thread when called elsewhere.
    void postStatusCaption(const QString& text);
    void postItemEnabled(const QString& controlName, bool enabled);

    void N5Click();  ///< printer set-up
    void N6Click();  ///< exit
    void N21Click(); ///< password change

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormShow();
    void bind(QAction* item, std::function<void()> slot);

    Tusegroup& m_session;
    QSqlDatabase m_db;
    std::unique_ptr<Ui::TFormM> ui;
    QAction* N17 = nullptr;
    std::unique_ptr<QPrinter> m_printer;
    QHash<QAction*, QMetaObject::Connection> m_bindings;
    std::function<void(int)> m_terminate;
    std::function<int(TFormM*)> m_login;
    bool m_shown = false;
};
