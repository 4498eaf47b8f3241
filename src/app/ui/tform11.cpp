/*
 * Implements the operator dialog, whose two set-up routines relabel and re-mask the same three
 * edits and swap the visible action button, so one form serves both login and password change. The
 * login path reads account and password, asks operator_auth::login, and only on success writes
 * operator id, password and login state into the shared session. The change path checks the
 * current password against that session copy, then calls operator_auth::changePassword. m_done
 * records success, and the two show_ functions turn it into 0 or -1. A set-up routine must run
 * before exec, because FormShow chooses the focused edit from the mode it set.
 */
#include "app/ui/tform11.h"

#include "app/ui/operator_auth.h"
#include "app/ui/pictures.h"
#include "platform/app_error.h"
#include "platform/prompt.h"
#include "ui_tform11.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

// Masking switches the echo mode and also sets the mask character through a style sheet; unmasking
// clears the sheet so the edit returns to its default look.
void maskWithStars(QLineEdit* edit, bool masked)
{
    edit->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    edit->setStyleSheet(masked ? QStringLiteral("lineedit-password-character: 42;") : QString());
}

// The value exec returns is ignored; the result comes from m_done, which is 1 only after btn1Click
// or Button1Click succeeded, so closing the window counts as -1.
int runDialog(TForm11& form)
{
    form.exec();
    return form.result_flag() == 1 ? 0 : -1;
}

} // namespace

// The comma operator registers the application pictures before the form object is built; the
// QSqlDatabase handle is copied into m_db.
TForm11::TForm11(Tusegroup& session, const QSqlDatabase& db, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui((app_ui_init_resources(), std::make_unique<Ui::TForm11>())), m_session(session), m_db(db)
{
    ui->setupUi(this);
    connect(ui->btn1, &QPushButton::clicked, this, &TForm11::btn1Click);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm11::Button1Click);
    connect(ui->btn2, &QPushButton::clicked, this, &TForm11::btn2Click);
    // As designed: the current-password row only appears in the change dialog.
    ui->Label3->hide();
    ui->Edit3->hide();
    ui->Button1->hide();
}

TForm11::~TForm11() = default;

// In login mode Edit2 holds the account and is shown in clear, Edit1 holds the masked password,
// and btn1 becomes the default button so Enter logs in.
void TForm11::setup_login()
{
    m_passwordMode = false;
    setWindowTitle(QStringLiteral("用户登录"));
    ui->Label1->setText(QStringLiteral("帐号"));
    ui->Label2->setText(QStringLiteral("密码"));
    ui->Edit1->clear();
    ui->Edit2->clear();
    ui->Edit3->clear();
    maskWithStars(ui->Edit1, true);
    maskWithStars(ui->Edit2, false);
    maskWithStars(ui->Edit3, true);
    ui->btn1->show();
    ui->Button1->hide();
    ui->btn1->setDefault(true);
    ui->Button1->setDefault(false);
    ui->Label3->hide();
    ui->Edit3->hide();
}

// In change mode Edit1 is the new password, Edit2 its repetition and Edit3 the current one; all
// three are masked and Button1 takes Enter.
void TForm11::setup_password()
{
    m_passwordMode = true;
    setWindowTitle(QStringLiteral("更改密码"));
    ui->Label1->setText(QStringLiteral("新密码"));
    ui->Label2->setText(QStringLiteral("重复密码"));
    ui->Label3->setText(QStringLiteral("当前密码"));
    ui->Label3->show();
    ui->Edit3->show();
    ui->Edit1->clear();
    ui->Edit2->clear();
    ui->Edit3->clear();
    maskWithStars(ui->Edit1, true);
    maskWithStars(ui->Edit2, true);
    maskWithStars(ui->Edit3, true);
    ui->btn1->hide();
    ui->Button1->show();
    ui->btn1->setDefault(false);
    ui->Button1->setDefault(true);
}

void TForm11::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Centres the frame on the primary screen's available area each time the dialog is shown, then
// focuses the current-password edit or the account edit.
void TForm11::FormShow()
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    if (m_passwordMode)
        ui->Edit3->setFocus();
    else
        ui->Edit2->setFocus();
}

// A DatabaseError shows the driver's message; any other exception shows error_text of it.
void TForm11::showFailure(const std::exception& e)
{
    if (auto* db = dynamic_cast<const operator_auth::DatabaseError*>(&e))
        prompt::message(this, QStringLiteral("数据库错误: ") + db->text());
    else
        prompt::message(this, QStringLiteral("错误:") + error_text(e));
}

// Both fields are checked for emptiness before the database is touched; a wrong account or
// password and a thrown error both return with the session unchanged.
void TForm11::btn1Click()
{
    const QString account = ui->Edit2->text();
    const QString password = ui->Edit1->text();
    if (password.isEmpty() || account.isEmpty()) {
        prompt::message(this, QStringLiteral("请输入帐号密码."));
        return;
    }
    try {
        if (!operator_auth::login(m_db, account, password)) {
            prompt::message(this, QStringLiteral("帐号密码错误."));
            return;
        }
    } catch (const std::exception& e) {
        showFailure(e);
        return;
    }
    // The typed password is kept in the session because Button1Click checks the current password
    // against this copy.
    m_session.operator_id = account;
    m_session.operator_password = password;
    m_session.login_state = 1;
    m_done = 1;
    accept();
}

void TForm11::Button1Click()
{
    // The current password is compared exactly with the session copy, not with the database, so it
    // matches only what was typed at login or set by a later change.
    if (ui->Edit3->text() != m_session.operator_password) {
        prompt::message(this, QStringLiteral("当前密码输入错误."));
        return;
    }
    const QString newPassword = ui->Edit1->text();
    if (newPassword.isEmpty() || ui->Edit2->text().isEmpty()) {
        prompt::message(this, QStringLiteral("请输入新密码与重复密码."));
        return;
    }
    if (newPassword != ui->Edit2->text()) {
        prompt::message(this, QStringLiteral("请输入两次密码不同."));
        return;
    }
    // Owned by the application, not by this dialog.
    if (!prompt::confirm(nullptr, QStringLiteral("确认修改密码吗 ?"), QStringLiteral("提示"), prompt::Icon::Information,
                         true))
        return;
    // changePassword throws when the account row is missing or a statement fails; the session copy
    // is updated only after it returns, so a later change must repeat the new password.
    try {
        operator_auth::changePassword(m_db, m_session.operator_id, newPassword);
    } catch (const std::exception& e) {
        showFailure(e);
        return;
    }
    m_session.operator_password = newPassword;
    m_done = 1;
    accept();
}

// Cancel leaves m_done at 0, so the show_ functions return -1.
void TForm11::btn2Click()
{
    m_done = 0;
    reject();
}

// The form lives on the stack for the modal run; its outcome has already been written into the
// session when it returns.
int show_login_dialog(Tusegroup& session, const QSqlDatabase& db, QWidget* parent)
{
    TForm11 form(session, db, parent);
    form.setup_login();
    return runDialog(form);
}

int show_password_dialog(Tusegroup& session, const QSqlDatabase& db, QWidget* parent)
{
    TForm11 form(session, db, parent);
    form.setup_password();
    return runDialog(form);
}
