#include "platform/prompt.h"

#include <QApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

/// Runs action on the modal dialog of type T as soon as it shows.
template <typename T> void whenShown(std::function<void(T*)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(w);
        }
    });
    timer->start();
}

void pressEnter(QWidget* w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

class PromptScript : public ::testing::Test
{
protected:
    void SetUp() override { prompt::script::enable(); }
    void TearDown() override { prompt::script::disable(); }
};

} // namespace

TEST_F(PromptScript, RecordsEveryKindInOrder)
{
    QApplication::setApplicationDisplayName(QStringLiteral("应用后台[儿童膳食管理软件]"));
    prompt::message(nullptr, QStringLiteral("保存成功"));
    prompt::confirm(nullptr, QStringLiteral("确定删除?"), QStringLiteral("删除"));
    prompt::askYesNo(nullptr, QStringLiteral("继续?"), QStringLiteral("问"));
    prompt::input(nullptr, QStringLiteral("输入"), QStringLiteral("名称:"));
    prompt::openFile(nullptr, QStringLiteral("打开"), QStringLiteral("*.xls"));
    prompt::saveFile(nullptr, QStringLiteral("保存"), QStringLiteral("*.csv"));

    const auto shown = prompt::script::shown();
    ASSERT_EQ(shown.size(), 6);
    const QStringList kinds{"message", "confirm", "yesno", "input", "open", "save"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(shown[i].kind, kinds[i]);
    EXPECT_EQ(shown[0].caption, QStringLiteral("应用后台[儿童膳食管理软件]")) << "empty caption uses the title";
    EXPECT_EQ(shown[1].caption, QStringLiteral("删除"));
    EXPECT_EQ(shown[3].text, QStringLiteral("名称:"));
    EXPECT_EQ(prompt::script::lastText(), QStringLiteral("*.csv"));
    EXPECT_EQ(prompt::script::texts().first(), QStringLiteral("保存成功"));
    QApplication::setApplicationDisplayName(QString());
}

TEST_F(PromptScript, AnswersFromQueuesThenDefaults)
{
    // Queued answers first, in order.
    prompt::script::answerConfirm(true);
    prompt::script::answerConfirm(false);
    EXPECT_TRUE(prompt::confirm(nullptr, "a", "c"));
    EXPECT_FALSE(prompt::askYesNo(nullptr, "b", "c"));

    // Empty queue: the default button.
    struct Case
    {
        bool cancelIsDefault;
        bool expected;
    };
    for (const Case c : {Case{true, false}, Case{false, true}})
        EXPECT_EQ(prompt::confirm(nullptr, "x", "c", prompt::Icon::Warning, c.cancelIsDefault), c.expected);
    EXPECT_TRUE(prompt::askYesNo(nullptr, "x", "c", false));
    EXPECT_FALSE(prompt::askYesNo(nullptr, "x", "c", true));

    prompt::script::answerInput(QStringLiteral("值"));
    prompt::script::answerInput(std::nullopt);
    EXPECT_EQ(prompt::input(nullptr, "c", "l").value_or("none"), QStringLiteral("值"));
    EXPECT_FALSE(prompt::input(nullptr, "c", "l").has_value());
    EXPECT_FALSE(prompt::input(nullptr, "c", "l").has_value()) << "empty queue cancels";

    prompt::script::answerFile("/tmp/a.xls");
    EXPECT_EQ(prompt::openFile(nullptr, "c", "*.xls"), "/tmp/a.xls");
    EXPECT_TRUE(prompt::saveFile(nullptr, "c", "*.csv").isEmpty());

    prompt::script::clear();
    EXPECT_TRUE(prompt::script::shown().isEmpty());
}

TEST(PromptReal, ConfirmDefaultButtonFollowsTheArgument)
{
    ASSERT_FALSE(prompt::script::enabled());
    struct Case
    {
        bool cancelIsDefault;
        bool expected;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        QString caption;
        QStringList buttons;
        whenShown<QMessageBox>([&](QMessageBox* box) {
            caption = box->windowTitle();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            pressEnter(box);
            if (box->isVisible())
                box->reject();
        });
        EXPECT_EQ(prompt::confirm(nullptr, "删除?", "确认", prompt::Icon::Question, c.cancelIsDefault), c.expected);
        EXPECT_EQ(caption, QStringLiteral("确认"));
        EXPECT_TRUE(buttons.contains(QStringLiteral("确定")));
        EXPECT_TRUE(buttons.contains(QStringLiteral("取消")));
    }
}

TEST(PromptReal, MessageAndInputBoxes)
{
    QString text;
    whenShown<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    prompt::message(nullptr, QStringLiteral("应用错误信息:\n\nx\n\n 无法启动."), QStringLiteral("t"));
    EXPECT_EQ(text, QStringLiteral("应用错误信息:\n\nx\n\n 无法启动."));

    whenShown<QInputDialog>([](QInputDialog* dlg) {
        dlg->setTextValue(QStringLiteral("新名称"));
        dlg->accept();
    });
    EXPECT_EQ(prompt::input(nullptr, "c", "l", "old").value_or("none"), QStringLiteral("新名称"));

    whenShown<QInputDialog>([](QInputDialog* dlg) { dlg->reject(); });
    EXPECT_FALSE(prompt::input(nullptr, "c", "l", "old").has_value());
}
