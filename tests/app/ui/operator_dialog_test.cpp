/*
 * Drives the TForm11 operator dialog in its login shape and its password-change shape through its
 * widgets by object name, against the local test database. Cases fill Edit1, Edit2 and Edit3,
 * click btn1 or Button1, and read the outcome from three places: prompts captured in script mode,
 * result_flag together with the dialog's visibility, and the fields of the shared Tusegroup
 * session. The later tests go through show_login_dialog, show_password_dialog and the main
 * window's N21 item, using uitest::ModalDriver to act on the dialog while it runs modally. The
 * session fields and any scripted confirm answer are set before the click, because the change path
 * reads both.
 */
#include "app/data_module.h"
#include "app/ui/operator_auth.h"
#include "app/ui/tform11.h"
#include "app/ui/tformm.h"
#include "platform/prompt.h"
#include "shell_test_util.h"
#include "testenv.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using uitest::putOperator;
using uitest::storedPassword;
using uitest::typeText;

// These three helpers look up a dialog child by object name and differ only in the widget type.
QLineEdit* edit(QWidget* form, const char* name)
{
    return form->findChild<QLineEdit*>(QLatin1String(name));
}
QPushButton* button(QWidget* form, const char* name)
{
    return form->findChild<QPushButton*>(QLatin1String(name));
}
QLabel* label(QWidget* form, const char* name)
{
    return form->findChild<QLabel*>(QLatin1String(name));
}

class OperatorDialog : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Resets the database once per suite, so accounts added by earlier tests remain in it.
        testenv::resetLocalDb();
        operator_auth::initialise();
    }
    void SetUp() override
    {
        db = testenv::localDb();
        // Script mode captures messages and lets tests script the answer to each confirm.
        prompt::script::enable();
    }
    void TearDown() override { prompt::script::disable(); }

    /// A login dialog as its set-up leaves it, shown so that visibility is real.
    std::unique_ptr<TForm11> loginForm()
    {
        // The dialog writes login results into the fixture's session, which the tests then
        // inspect.
        auto form = std::make_unique<TForm11>(session, db);
        form->setup_login();
        form->show();
        return form;
    }
    // Same as loginForm, but shaped for changing the password.
    std::unique_ptr<TForm11> passwordForm()
    {
        auto form = std::make_unique<TForm11>(session, db);
        form->setup_password();
        form->show();
        return form;
    }

    QSqlDatabase db;
    Tusegroup session;
};

TEST_F(OperatorDialog, SetUpRoutinesShapeTheTwoDialogs)
{
    auto login = loginForm();
    EXPECT_EQ(login->windowTitle(), QStringLiteral("用户登录"));
    EXPECT_EQ(label(login.get(), "Label1")->text(), QStringLiteral("帐号"));
    EXPECT_EQ(label(login.get(), "Label2")->text(), QStringLiteral("密码"));
    // The login shape hides the current-password row and Button1 and shows btn1; the change shape
    // shows and hides the reverse.
    EXPECT_FALSE(label(login.get(), "Label3")->isVisible());
    EXPECT_FALSE(edit(login.get(), "Edit3")->isVisible());
    EXPECT_TRUE(button(login.get(), "btn1")->isVisible());
    EXPECT_FALSE(button(login.get(), "Button1")->isVisible());
    EXPECT_EQ(button(login.get(), "btn2")->text(), QStringLiteral("取消"));
    // In the login shape Edit1 holds the masked password and Edit2 the account, which is why focus
    // starts on Edit2.
    EXPECT_EQ(edit(login.get(), "Edit1")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit(login.get(), "Edit2")->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(login->isSizeGripEnabled());
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    EXPECT_EQ(login->minimumSize(), login->maximumSize()) << "fixed dialog";
    EXPECT_EQ(login->focusWidget(), edit(login.get(), "Edit2"));

    auto change = passwordForm();
    EXPECT_EQ(change->windowTitle(), QStringLiteral("更改密码"));
    EXPECT_EQ(label(change.get(), "Label1")->text(), QStringLiteral("新密码"));
    EXPECT_EQ(label(change.get(), "Label2")->text(), QStringLiteral("重复密码"));
    EXPECT_EQ(label(change.get(), "Label3")->text(), QStringLiteral("当前密码"));
    EXPECT_TRUE(label(change.get(), "Label3")->isVisible());
    EXPECT_TRUE(edit(change.get(), "Edit3")->isVisible());
    EXPECT_FALSE(button(change.get(), "btn1")->isVisible());
    EXPECT_TRUE(button(change.get(), "Button1")->isVisible());
    // In the change shape all three boxes are masked and start empty.
    for (const char* name : {"Edit1", "Edit2", "Edit3"}) {
        EXPECT_EQ(edit(change.get(), name)->echoMode(), QLineEdit::Password) << name;
        EXPECT_TRUE(edit(change.get(), name)->text().isEmpty()) << name;
    }
    // Focus starts on the current-password box.
    EXPECT_EQ(change->focusWidget(), edit(change.get(), "Edit3"));
}

TEST_F(OperatorDialog, LoginAcceptsOnlyTheExactAccountAndPassword)
{
    putOperator(db, QStringLiteral("kitchen"), operator_auth::hashPassword(QStringLiteral("Carrot 7")));
    // This operator is a plain-text row with a Chinese account, so its successful login must also
    // rewrite it as a hash.
    putOperator(db, QStringLiteral("园长"), QStringLiteral("苹果香蕉"));
    struct Case
    {
        QString account;
        QString password;
        QString message; ///< empty: logged in
    };
    // An empty account or password gives the input prompt; otherwise any difference in case or a
    // trailing space gives the wrong-credentials message.
    const Case cases[] = {
        {QString(), QString(), QStringLiteral("请输入帐号密码.")},
        {QStringLiteral("kitchen"), QString(), QStringLiteral("请输入帐号密码.")},
        {QString(), QStringLiteral("Carrot 7"), QStringLiteral("请输入帐号密码.")},
        {QStringLiteral("kitchen"), QStringLiteral("Carrot 7 "), QStringLiteral("帐号密码错误.")},
        {QStringLiteral("kitchen "), QStringLiteral("Carrot 7"), QStringLiteral("帐号密码错误.")},
        {QStringLiteral("kitchen"), QStringLiteral("carrot 7"), QStringLiteral("帐号密码错误.")},
        {QStringLiteral("nobody"), QStringLiteral("Carrot 7"), QStringLiteral("帐号密码错误.")},
        {QStringLiteral("kitchen"), QStringLiteral("Carrot 7"), QString()},
        {QStringLiteral("园长"), QStringLiteral("苹果香蕉"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.account.toStdString() + "' / '" + c.password.toStdString() + "'");
        // The session is reset each round so that a success in one case cannot carry over to the
        // next.
        session = Tusegroup();
        prompt::script::clear();
        auto form = loginForm();
        typeText(edit(form.get(), "Edit2"), c.account);
        typeText(edit(form.get(), "Edit1"), c.password);
        // Confirms that typeText reached the box with its spaces intact.
        ASSERT_EQ(edit(form.get(), "Edit2")->text(), c.account);
        button(form.get(), "btn1")->click();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(prompt::script::texts().isEmpty());
            // On success the dialog hides with result_flag 1 and the session records state 1, the
            // account and the password exactly as typed.
            EXPECT_EQ(form->result_flag(), 1);
            EXPECT_FALSE(form->isVisible());
            EXPECT_EQ(session.login_state, 1);
            EXPECT_EQ(session.operator_id, c.account);
            EXPECT_EQ(session.operator_password, c.password);
        } else {
            EXPECT_EQ(prompt::script::texts(), QStringList{c.message});
            EXPECT_EQ(form->result_flag(), 0);
            EXPECT_TRUE(form->isVisible()) << "the dialog stays open for another try";
            // On failure the session stays at state -1 with no account.
            EXPECT_EQ(session.login_state, -1);
            EXPECT_TRUE(session.operator_id.isEmpty());
        }
    }
    EXPECT_TRUE(operator_auth::isHashed(storedPassword(db, QStringLiteral("园长")).toString()))
        << "the plain row is stored hashed after its login";
}

TEST_F(OperatorDialog, PasswordChangeChecksItsBoxesInOrder)
{
    const QString before = operator_auth::hashPassword(QStringLiteral("cur"));
    putOperator(db, QStringLiteral("checker"), before);
    struct Case
    {
        QString current, newPassword, repeat, message;
    };
    // The checks run in order: the current password first, even when it is empty, then both new
    // boxes filled, then the two being equal; each case fails one step, so only that step's
    // message appears.
    const Case cases[] = {
        {QStringLiteral("cur "), QStringLiteral("n"), QStringLiteral("n"), QStringLiteral("当前密码输入错误.")},
        {QString(), QString(), QString(), QStringLiteral("当前密码输入错误.")},
        {QStringLiteral("cur"), QString(), QStringLiteral("n"), QStringLiteral("请输入新密码与重复密码.")},
        {QStringLiteral("cur"), QStringLiteral("n"), QString(), QStringLiteral("请输入新密码与重复密码.")},
        {QStringLiteral("cur"), QStringLiteral("new"), QStringLiteral("new "), QStringLiteral("请输入两次密码不同.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // The session is set before each form is built, as a logged-in operator whose password is
        // cur.
        session.operator_id = QStringLiteral("checker");
        session.operator_password = QStringLiteral("cur");
        prompt::script::clear();
        auto form = passwordForm();
        typeText(edit(form.get(), "Edit3"), c.current);
        typeText(edit(form.get(), "Edit1"), c.newPassword);
        typeText(edit(form.get(), "Edit2"), c.repeat);
        button(form.get(), "Button1")->click();
        EXPECT_EQ(prompt::script::texts(), QStringList{c.message}) << "no confirmation before the checks pass";
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->result_flag(), 0);
        // No case gets as far as storing, so the session password stays the same.
        EXPECT_EQ(session.operator_password, QStringLiteral("cur"));
    }
    // The stored hash is also unchanged after every failed case.
    EXPECT_EQ(storedPassword(db, QStringLiteral("checker")).toString(), before);
}

TEST_F(OperatorDialog, CancelledConfirmationChangesNothingAndASecondChangeNeedsTheNewPassword)
{
    putOperator(db, QStringLiteral("twice"), operator_auth::hashPassword(QStringLiteral("one")));
    const QString before = storedPassword(db, QStringLiteral("twice")).toString();
    session.operator_id = QStringLiteral("twice");
    session.operator_password = QStringLiteral("one");

    // Puts the same new value in both new boxes, so only the current password and the confirm
    // answer decide the outcome.
    auto fill = [](TForm11* form, const QString& current, const QString& next) {
        edit(form, "Edit3")->setText(current);
        edit(form, "Edit1")->setText(next);
        edit(form, "Edit2")->setText(next);
    };

    // Cancelled confirmation: nothing changes, the dialog stays open.
    auto form = passwordForm();
    fill(form.get(), QStringLiteral("one"), QStringLiteral("二二"));
    // The next confirm is scripted to answer no.
    prompt::script::answerConfirm(false);
    // Calls the click handler directly instead of clicking the button.
    form->Button1Click();
    // Exactly one prompt, the confirm with this caption and text, is shown, and nothing is stored
    // when it is declined.
    ASSERT_EQ(prompt::script::shown().size(), 1);
    const prompt::script::Shown asked = prompt::script::shown().first();
    EXPECT_EQ(asked.kind, QStringLiteral("confirm"));
    EXPECT_EQ(asked.caption, QStringLiteral("提示"));
    EXPECT_EQ(asked.text, QStringLiteral("确认修改密码吗 ?"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->result_flag(), 0);
    EXPECT_EQ(session.operator_password, QStringLiteral("one"));
    EXPECT_EQ(storedPassword(db, QStringLiteral("twice")).toString(), before);

    // Confirmed: stored hashed, kept in the session.
    prompt::script::clear();
    prompt::script::answerConfirm(true);
    form->Button1Click();
    // Here a success shows only the confirm; the menu path adds a success message after it.
    EXPECT_EQ(prompt::script::texts(), QStringList{QStringLiteral("确认修改密码吗 ?")});
    EXPECT_EQ(form->result_flag(), 1);
    EXPECT_FALSE(form->isVisible());
    // The session now holds the new password, which the next change compares against.
    EXPECT_EQ(session.operator_password, QStringLiteral("二二"));
    EXPECT_TRUE(operator_auth::matches(storedPassword(db, QStringLiteral("twice")).toString(), QStringLiteral("二二")));

    // A second change in the same run must give the new password as the current one.
    prompt::script::clear();
    auto second = passwordForm();
    fill(second.get(), QStringLiteral("one"), QStringLiteral("three"));
    second->Button1Click();
    // The old password is now wrong as the current one, so the second dialog refuses it.
    EXPECT_EQ(prompt::script::texts(), QStringList{QStringLiteral("当前密码输入错误.")});
    prompt::script::clear();
    prompt::script::answerConfirm(true);
    fill(second.get(), QStringLiteral("二二"), QStringLiteral("three"));
    second->Button1Click();
    EXPECT_EQ(second->result_flag(), 1);
    EXPECT_TRUE(operator_auth::login(db, QStringLiteral("twice"), QStringLiteral("three")));
}

TEST_F(OperatorDialog, DatabaseErrorIsShownAndTheDialogStaysOpen)
{
    // The connection is never opened, so the login and the change both hit a database failure.
    QSqlDatabase closed = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("dialog_closed"));
    TForm11 login(session, closed);
    login.setup_login();
    login.show();
    edit(&login, "Edit2")->setText(QStringLiteral("admin"));
    edit(&login, "Edit1")->setText(QStringLiteral("meal2026"));
    login.btn1Click();
    ASSERT_EQ(prompt::script::texts().size(), 1);
    // The failure appears as one message with a fixed prefix, and the dialog stays open.
    EXPECT_TRUE(prompt::script::lastText().startsWith(QStringLiteral("数据库错误: ")));
    EXPECT_TRUE(login.isVisible());
    EXPECT_EQ(session.login_state, -1);

    prompt::script::clear();
    session.operator_id = QStringLiteral("admin");
    session.operator_password = QStringLiteral("meal2026");
    TForm11 change(session, closed);
    change.setup_password();
    change.show();
    edit(&change, "Edit3")->setText(QStringLiteral("meal2026"));
    edit(&change, "Edit1")->setText(QStringLiteral("x"));
    edit(&change, "Edit2")->setText(QStringLiteral("x"));
    prompt::script::answerConfirm(true);
    change.Button1Click();
    EXPECT_TRUE(prompt::script::lastText().startsWith(QStringLiteral("数据库错误: ")));
    EXPECT_TRUE(change.isVisible());
    // The session keeps the old password when the store fails.
    EXPECT_EQ(session.operator_password, QStringLiteral("meal2026"));
}

TEST_F(OperatorDialog, ModalRoutinesReportTheirOutcome)
{
    putOperator(db, QStringLiteral("modal"), operator_auth::hashPassword(QStringLiteral("pw")));
    {
        // ModalDriver acts on the TForm11 while the modal routine waits; btn2 cancels, which
        // returns -1.
        uitest::ModalDriver driver({{"TForm11", [](QWidget* w) { button(w, "btn2")->click(); }}});
        EXPECT_EQ(show_login_dialog(session, db), -1);
        // finished confirms that the callback actually ran.
        EXPECT_TRUE(driver.finished());
    }
    {
        // Closing by the title bar is a cancel too.
        uitest::ModalDriver driver({{"TForm11", [](QWidget* w) { w->close(); }}});
        EXPECT_EQ(show_login_dialog(session, db), -1);
    }
    {
        uitest::ModalDriver driver({{"TForm11", [](QWidget* w) {
                                         typeText(edit(w, "Edit2"), QStringLiteral("modal"));
                                         typeText(edit(w, "Edit1"), QStringLiteral("pw"));
                                         button(w, "btn1")->click();
                                     }}});
        // A successful login returns 0 and marks the session as logged in.
        EXPECT_EQ(show_login_dialog(session, db), 0);
        EXPECT_EQ(session.login_state, 1);
    }
    {
        // The answer is set before the dialog opens, because the confirm appears inside the modal
        // run.
        prompt::script::answerConfirm(true);
        uitest::ModalDriver driver({{"TForm11", [](QWidget* w) {
                                         edit(w, "Edit3")->setText(QStringLiteral("pw"));
                                         edit(w, "Edit1")->setText(QStringLiteral("pw2"));
                                         edit(w, "Edit2")->setText(QStringLiteral("pw2"));
                                         button(w, "Button1")->click();
                                     }}});
        EXPECT_EQ(show_password_dialog(session, db), 0);
        EXPECT_EQ(session.operator_password, QStringLiteral("pw2"));
    }
}

TEST_F(OperatorDialog, MenuPasswordChangeReportsSuccess)
{
    QTemporaryDir programDir;
    // A connected data context provides the session and connection the main window receives.
    TDataModule1 context(AppSettings::load(QString()), programDir.path());
    QString error;
    ASSERT_TRUE(context.connect(error)) << error.toStdString();
    // The operator is written through the fixture's db, which must reach the same database as the
    // context.
    putOperator(db, QStringLiteral("menuop"), operator_auth::hashPassword(QStringLiteral("a")));
    context.usegroup.operator_id = QStringLiteral("menuop");
    context.usegroup.operator_password = QStringLiteral("a");
    context.usegroup.login_state = 1;

    TFormM main(context.usegroup, context.conn);
    prompt::script::answerConfirm(true);
    {
        uitest::ModalDriver driver({{"TForm11", [](QWidget* w) {
                                         edit(w, "Edit3")->setText(QStringLiteral("a"));
                                         edit(w, "Edit1")->setText(QStringLiteral("b"));
                                         edit(w, "Edit2")->setText(QStringLiteral("b"));
                                         button(w, "Button1")->click();
                                     }}});
        // N21 opens the password dialog modally, and the driver fills it in and confirms.
        main.menuItem(QStringLiteral("N21"))->trigger();
    }
    // Through the menu the confirm is followed by a success message, and the context's session
    // takes the new password.
    EXPECT_EQ(prompt::script::texts(),
              (QStringList{QStringLiteral("确认修改密码吗 ?"), QStringLiteral("密码更改成功!")}));
    EXPECT_EQ(context.usegroup.operator_password, QStringLiteral("b"));

    prompt::script::clear();
    {
        // btn2 cancels the dialog, and the menu reports nothing in that case.
        uitest::ModalDriver driver({{"TForm11", [](QWidget* w) { button(w, "btn2")->click(); }}});
        main.menuItem(QStringLiteral("N21"))->trigger();
    }
    EXPECT_TRUE(prompt::script::texts().isEmpty()) << "a cancelled change reports nothing";
}

} // namespace
