#pragma once

#include "remote/usegroup.h"

#include <QDialog>
#include <QSqlDatabase>
#include <memory>

namespace Ui {
class TForm11;
}

/**
 * The operator dialog: one form that its two set-up routines turn into the login dialog or
 * the password change dialog. It works on the session record it is given (operator id and
 * password, login state) and on the local connection that holds sys_user.
 */
class TForm11 : public QDialog
{
    Q_OBJECT
public:
    TForm11(Tusegroup& session, const QSqlDatabase& db, QWidget* parent = nullptr);
    ~TForm11() override;

    /// Turns the form into the login dialog.
    void setup_login();
    /// Turns the form into the password change dialog.
    void setup_password();

    /// 1 when the login or the change was done, 0 otherwise.
    int result_flag() const { return m_done; }

    void btn1Click();    ///< login
    void Button1Click(); ///< password change
    void btn2Click();    ///< cancel

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void showFailure(const std::exception& e);

    std::unique_ptr<Ui::TForm11> ui;
    Tusegroup& m_session;
    QSqlDatabase m_db;
    int m_done = 0;
    bool m_passwordMode = false;
};

/// Shows the login dialog modally; 0 when an operator logged in, -1 otherwise.
int show_login_dialog(Tusegroup& session, const QSqlDatabase& db, QWidget* parent = nullptr);
/// Shows the password change dialog modally; 0 when the password was changed, -1 otherwise.
int show_password_dialog(Tusegroup& session, const QSqlDatabase& db, QWidget* parent = nullptr);
