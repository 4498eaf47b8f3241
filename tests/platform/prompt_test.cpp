/*
 * Tests for the prompt layer: in script mode each box is recorded with its kind, caption and text
 * and answered from queued answers or the default, without showing anything. The PromptReal tests
 * leave script mode off and use onModal to act on the real dialog once it opens, checking
 * captions, button texts, icons and start folders. Other tests cover the failure_text rules that
 * stop an error word from being shown twice, the installation of Qt's Chinese catalogues, and
 * guarded, which turns a thrown SqlError into a message box. Script mode is global state, so each
 * test that enables it disables it again before the next test.
 */
#include "platform/failure_text.h"
#include "platform/guarded.h"
#include "platform/prompt.h"
#include "platform/qt_translations.h"
#include "platform/sql_error.h"

#include "modal_steps.h"
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// sendEvent delivers the key at once; Return activates the box's default button, which is what the
// confirm test measures.
void pressEnter(QWidget* w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// Enables script mode before each test and disables it afterwards, so the PromptReal tests, which
// assert it is off, get real dialogs.
class PromptScript : public ::testing::Test
{
protected:
    void SetUp() override { prompt::script::enable(); }
    void TearDown() override { prompt::script::disable(); }
};

} // namespace

TEST_F(PromptScript, RecordsEveryKindInOrder)
{
    // The first message has no caption, so it takes the application display name; the name is
    // cleared at the end so later tests do not inherit it.
    QApplication::setApplicationDisplayName(QStringLiteral("应用后台[儿童膳食管理软件]"));
    prompt::message(nullptr, QStringLiteral("保存成功"));
    prompt::confirm(nullptr, QStringLiteral("确定删除?"), QStringLiteral("删除"));
    prompt::askYesNo(nullptr, QStringLiteral("继续?"), QStringLiteral("问"));
    prompt::input(nullptr, QStringLiteral("输入"), QStringLiteral("名称:"));
    prompt::openFile(nullptr, QStringLiteral("打开"), QStringLiteral("*.xls"));
    prompt::saveFile(nullptr, QStringLiteral("保存"), QStringLiteral("*.csv"));

    const auto shown = prompt::script::shown();
    ASSERT_EQ(shown.size(), 6);
    // The recorded kinds are these strings, one per prompt function, in call order.
    const QStringList kinds{"message", "confirm", "yesno", "input", "open", "save"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(shown[i].kind, kinds[i]);
    EXPECT_EQ(shown[0].caption, QStringLiteral("应用后台[儿童膳食管理软件]")) << "empty caption uses the title";
    EXPECT_EQ(shown[1].caption, QStringLiteral("删除"));
    EXPECT_EQ(shown[3].text, QStringLiteral("名称:"));
    // For a file dialog the recorded text is the filter, here the one given to saveFile.
    EXPECT_EQ(prompt::script::lastText(), QStringLiteral("*.csv"));
    EXPECT_EQ(prompt::script::texts().first(), QStringLiteral("保存成功"));
    QApplication::setApplicationDisplayName(QString());
}

// An error passes several hands that each put their word in front; a box says each word once
// wherever it was doubled, and leaves texts that merely begin alike as they are.
TEST_F(PromptScript, AFailureWordIsNeverShownTwiceInARow)
{
    // Doubled words collapse to one, directly or across a separator and leading blanks; two
    // different words, or a word followed by text that merely begins like it, are kept as they
    // are.
    const struct
    {
        const char* given;
        const char* shown;
    } cases[] = {
        {"网络错误网络错误: 连接中断 (http://x/)", "网络错误: 连接中断 (http://x/)"},
        {"网络错误: 网络错误: 连接中断", "网络错误: 连接中断"},
        {"错误:错误:错误: 数据库不可用", "错误: 数据库不可用"},
        {"  同步失败同步失败：超时", "  同步失败：超时"},
        {"错误:网络错误: 连接被拒绝", "错误:网络错误: 连接被拒绝"},
        {"同步失败网络错误: 连接被拒绝", "同步失败网络错误: 连接被拒绝"},
        {"错误:错误的密码", "错误:错误的密码"},
        {"无法无法", "无法"},
        {"上传成功", "上传成功"},
    };
    // Each case goes through without_repeated_prefix directly and through message and confirm, so
    // both box kinds apply the same rule.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(failure_text::without_repeated_prefix(QString::fromUtf8(c.given)), QString::fromUtf8(c.shown));
        // Enabling again inside the loop starts an empty record, which is why each case expects
        // exactly two entries.
        prompt::script::enable();
        prompt::message(nullptr, QString::fromUtf8(c.given));
        prompt::confirm(nullptr, QString::fromUtf8(c.given), QStringLiteral("t"));
        const auto shown = prompt::script::shown();
        ASSERT_EQ(shown.size(), 2);
        EXPECT_EQ(shown[0].text, QString::fromUtf8(c.shown));
        EXPECT_EQ(shown[1].text, QString::fromUtf8(c.shown));
    }
    // A detail quoted inside another message goes without its word.
    EXPECT_EQ(failure_text::without_prefix(QStringLiteral("网络错误: 连接中断 (http://x/)")),
              QStringLiteral("连接中断 (http://x/)"));
    // Text without a known leading word comes back unchanged.
    EXPECT_EQ(failure_text::without_prefix(QStringLiteral("读取超时 (20000 ms)")),
              QStringLiteral("读取超时 (20000 ms)"));
    // A caller's own word before an error's text that already has it.
    EXPECT_EQ(failure_text::prefixed(QStringLiteral("网络错误: "), QStringLiteral("网络错误: 连接中断")),
              QStringLiteral("网络错误: 连接中断"));
    // prefixed adds the caller's word only when the text does not already start with it; a
    // different word is simply put in front.
    EXPECT_EQ(failure_text::prefixed(QStringLiteral("错误:"), QStringLiteral("网络错误: 连接中断")),
              QStringLiteral("错误:网络错误: 连接中断"));
}

// One confirm queue serves both confirm and askYesNo: the first queued answer goes to confirm, the
// second to askYesNo.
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
    // With the queue empty the answer is the default button: cancel as default gives false, OK as
    // default gives true.
    for (const Case c : {Case{true, false}, Case{false, true}})
        EXPECT_EQ(prompt::confirm(nullptr, "x", "c", prompt::Icon::Warning, c.cancelIsDefault), c.expected);
    // The last argument of askYesNo works the same way: false gives yes, true gives no.
    EXPECT_TRUE(prompt::askYesNo(nullptr, "x", "c", false));
    EXPECT_FALSE(prompt::askYesNo(nullptr, "x", "c", true));

    prompt::script::answerInput(QStringLiteral("值"));
    // A queued nullopt stands for a cancelled input; once the queue is empty, input also cancels.
    prompt::script::answerInput(std::nullopt);
    EXPECT_EQ(prompt::input(nullptr, "c", "l").value_or("none"), QStringLiteral("值"));
    EXPECT_FALSE(prompt::input(nullptr, "c", "l").has_value());
    EXPECT_FALSE(prompt::input(nullptr, "c", "l").has_value()) << "empty queue cancels";

    prompt::script::answerFile("/tmp/a.xls");
    EXPECT_EQ(prompt::openFile(nullptr, "c", "*.xls"), "/tmp/a.xls");
    // The one queued file went to openFile, so saveFile finds the queue empty and returns an empty
    // path.
    EXPECT_TRUE(prompt::saveFile(nullptr, "c", "*.csv").isEmpty());

    prompt::script::clear();
    EXPECT_TRUE(prompt::script::shown().isEmpty());
}

// Script mode must be off here, or confirm would return a default without any box for onModal to
// act on.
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
        onModal<QMessageBox>([&](QMessageBox* box) {
            caption = box->windowTitle();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            // Return presses the default button; if the box is still open afterwards it is
            // rejected so the loop cannot hang.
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
    onModal<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    // The message text, line breaks included, must reach the box unchanged.
    prompt::message(nullptr, QStringLiteral("应用错误信息:\n\nx\n\n 无法启动."), QStringLiteral("t"));
    EXPECT_EQ(text, QStringLiteral("应用错误信息:\n\nx\n\n 无法启动."));

    // Accept returns the edited value instead of the initial "old"; reject, in the next call,
    // gives no value.
    onModal<QInputDialog>([](QInputDialog* dlg) {
        dlg->setTextValue(QStringLiteral("新名称"));
        dlg->accept();
    });
    EXPECT_EQ(prompt::input(nullptr, "c", "l", "old").value_or("none"), QStringLiteral("新名称"));

    onModal<QInputDialog>([](QInputDialog* dlg) { dlg->reject(); });
    EXPECT_FALSE(prompt::input(nullptr, "c", "l", "old").has_value());
}

// Every box has the one look: the standard icon of its kind and plain buttons.
TEST(PromptReal, MessagesShowTheIconOfTheirKindAndPlainButtons)
{
    // With Icon::Auto the icon comes from the text: failures get Critical, refusals and warnings
    // get Warning, successes get Information; an explicit Icon is used as given.
    struct Case
    {
        QString text;
        prompt::Icon icon;
        QMessageBox::Icon expected;
    };
    const Case cases[] = {
        {QStringLiteral("错误:网络错误: 连接被拒绝"), prompt::Icon::Auto, QMessageBox::Critical},
        {QStringLiteral("同步失败网络错误: 连接被拒绝"), prompt::Icon::Auto, QMessageBox::Critical},
        {QStringLiteral("应用错误信息:\n\nx\n\n 无法启动."), prompt::Icon::Auto, QMessageBox::Critical},
        {QStringLiteral("密码更改成功!"), prompt::Icon::Auto, QMessageBox::Information},
        // Refusals and warnings: the warning icon, never the information icon.
        {QStringLiteral("名称必须输入"), prompt::Icon::Auto, QMessageBox::Warning},
        {QStringLiteral("价格输入错误"), prompt::Icon::Auto, QMessageBox::Warning},
        {QStringLiteral("文件格式不正确\nA1 应为“食物种类”，实际为“食物种类 ”"), prompt::Icon::Auto,
         QMessageBox::Warning},
        {QStringLiteral("文件不存在"), prompt::Icon::Auto, QMessageBox::Warning},
        {QStringLiteral("没有信息!!!!"), prompt::Icon::Auto, QMessageBox::Warning},
        {QStringLiteral("城市名称重复,请重新输入!"), prompt::Icon::Auto, QMessageBox::Warning},
        {QStringLiteral("已经发布过了"), prompt::Icon::Auto, QMessageBox::Warning},
        {QStringLiteral("当前记录状态为 正常,不允许删除"), prompt::Icon::Auto, QMessageBox::Warning},
        {QStringLiteral("食谱文件无法读取: 密码错误"), prompt::Icon::Auto, QMessageBox::Warning},
        {QStringLiteral("失败:服务端拒绝"), prompt::Icon::Auto, QMessageBox::Critical},
        {QStringLiteral("无法保存文章: 标题不能为空"), prompt::Icon::Auto, QMessageBox::Critical},
        {QStringLiteral("导入文件完成\n导入 6 行，跳过 0 行 (缺少编码或名称)"), prompt::Icon::Auto,
         QMessageBox::Information},
        {QStringLiteral("审核通过"), prompt::Icon::Auto, QMessageBox::Information},
        {QStringLiteral("成功"), prompt::Icon::Auto, QMessageBox::Information},
        {QStringLiteral("注意"), prompt::Icon::Warning, QMessageBox::Warning},
        {QStringLiteral("无图标"), prompt::Icon::None, QMessageBox::NoIcon},
    };
    for (const Case& c : cases) {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Seeded with -1 so the check fails if the box never opened and the callback never ran.
        int buttonsWithIcons = -1;
        onModal<QMessageBox>([&](QMessageBox* box) {
            icon = box->icon();
            buttonsWithIcons = 0;
            for (QAbstractButton* b : box->buttons())
                buttonsWithIcons += b->icon().isNull() ? 0 : 1;
            box->button(QMessageBox::Ok)->click();
        });
        prompt::message(nullptr, c.text, QStringLiteral("t"), c.icon);
        EXPECT_EQ(icon, c.expected) << c.text.toStdString();
        EXPECT_EQ(buttonsWithIcons, 0) << c.text.toStdString();
    }
}

TEST(PromptReal, MessageWithAButtonTellsWhichWasChosen)
{
    for (const bool extra : {true, false}) {
        QStringList buttons;
        onModal<QMessageBox>([&](QMessageBox* box) {
            for (QAbstractButton* b : box->buttons()) {
                buttons << b->text();
                EXPECT_TRUE(b->icon().isNull());
            }
            for (QAbstractButton* b : box->buttons())
                if ((b->text() == QStringLiteral("打开文件夹")) == extra) {
                    b->click();
                    break;
                }
        });
        EXPECT_EQ(prompt::messageWithButton(nullptr, QStringLiteral("文件已保存在:\n/tmp/x.pdf"),
                                            QStringLiteral("打开文件夹")),
                  extra);
        EXPECT_TRUE(buttons.contains(QStringLiteral("确定")));
        EXPECT_TRUE(buttons.contains(QStringLiteral("打开文件夹")));
    }

    // In script mode messageWithButton records a plain message and takes its answer from the
    // confirm queue, giving false when the queue is empty.
    prompt::script::enable();
    EXPECT_FALSE(prompt::messageWithButton(nullptr, QStringLiteral("a"), QStringLiteral("打开文件夹")));
    prompt::script::answerConfirm(true);
    EXPECT_TRUE(prompt::messageWithButton(nullptr, QStringLiteral("b"), QStringLiteral("打开文件夹")));
    ASSERT_EQ(prompt::script::shown().size(), 2);
    EXPECT_EQ(prompt::script::shown()[1].kind, QStringLiteral("message"));
    EXPECT_EQ(prompt::script::shown()[1].text, QStringLiteral("b"));
    prompt::script::disable();
}

// File dialogs open in the user's documents folder, then where the last one ended; never in the
// program's working directory (a build started from the source tree has it there).
TEST(PromptReal, FileDialogsOpenInTheDocumentsFolderThenTheLastOneUsed)
{
    // HOME and XDG_CONFIG_HOME point into a temporary folder and the working directory moves to
    // another, so the documents folder is known and the test can show dialogs never start in the
    // working directory.
    QTemporaryDir home, work;
    ASSERT_TRUE(QDir(home.path()).mkpath("Documents/价格表"));
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedDocs = qgetenv("XDG_DOCUMENTS_DIR");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qunsetenv("XDG_DOCUMENTS_DIR");
    const QString savedCwd = QDir::currentPath();
    QDir::setCurrent(work.path());
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(docs, home.path() + "/Documents");

    // An empty start gives the documents folder, a bare file name is placed inside it, and an
    // absolute folder is kept as it is.
    EXPECT_EQ(prompt::fileDialogStart({}), docs);
    EXPECT_EQ(prompt::fileDialogStart(QStringLiteral("食谱1.pdf")), docs + QStringLiteral("/食谱1.pdf"));
    EXPECT_EQ(prompt::fileDialogStart(work.path()), work.path());

    QFile xls(docs + QStringLiteral("/价格表/a.xls"));
    ASSERT_TRUE(xls.open(QIODevice::WriteOnly));
    xls.close();
    QString startedIn;
    onModal<QFileDialog>([&](QFileDialog* d) {
        startedIn = d->directory().absolutePath();
        d->selectFile(xls.fileName());
        static_cast<QDialog*>(d)->accept();
    });
    const QString picked = prompt::openFile(nullptr, QStringLiteral("导入EXCEL"), QStringLiteral("XLS (*.xls)"));
    EXPECT_EQ(startedIn, docs);
    // The picked path is returned with native separators.
    EXPECT_EQ(picked, QDir::toNativeSeparators(xls.fileName()));
    // The next dialog opens where this one ended.
    EXPECT_EQ(prompt::fileDialogStart({}), docs + QStringLiteral("/价格表"));
    onModal<QFileDialog>([&](QFileDialog* d) {
        startedIn = d->directory().absolutePath();
        d->reject();
    });
    EXPECT_TRUE(prompt::saveFile(nullptr, QStringLiteral("保存PDF"), QStringLiteral("PDF (*.pdf)")).isEmpty());
    EXPECT_EQ(startedIn, docs + QStringLiteral("/价格表"));

    // The saved environment is put back; XDG_DOCUMENTS_DIR is set again only if it had a value
    // before.
    QDir::setCurrent(savedCwd);
    qputenv("HOME", savedHome);
    if (savedConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedConfig);
    if (!savedDocs.isEmpty())
        qputenv("XDG_DOCUMENTS_DIR", savedDocs);
}

// Qt's own texts (standard buttons and dialogs) come in Chinese once the translations are in.
TEST(QtTranslations, StandardButtonsAreChinese)
{
    // install returns the names of the catalogues it loaded, and calling it again returns the same
    // list.
    const QStringList loaded = qt_translations::install();
    ASSERT_TRUE(loaded.contains(QStringLiteral("qtbase_zh_CN"))) << loaded.join(' ').toStdString();
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save |
                         QDialogButtonBox::Close);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_EQ(box.button(QDialogButtonBox::Save)->text(), QStringLiteral("保存"));
    EXPECT_EQ(box.button(QDialogButtonBox::Close)->text(), QStringLiteral("关闭"));
    // The print dialog's texts come from the same catalogue.
    EXPECT_EQ(QCoreApplication::translate("QPrintDialog", "Print"), QStringLiteral("打印"));
    // A second call loads nothing more.
    EXPECT_EQ(qt_translations::install(), loaded);
}

TEST(Guarded, ShowsADatabaseFailureAndSaysSo)
{
    prompt::script::enable();
    // A function that returns normally gives true and shows no box.
    EXPECT_TRUE(guarded(nullptr, [] {}));
    EXPECT_TRUE(prompt::script::shown().isEmpty());

    // A SqlError gives false and one message: the default word "错误:" or the given one is put
    // before the error text.
    EXPECT_FALSE(guarded(nullptr, [] { throw SqlError(QStringLiteral("Table 'x' doesn't exist")); }));
    EXPECT_FALSE(guarded(
        nullptr, [] { throw SqlError(QStringLiteral("Lost connection")); }, QStringLiteral("发生错误:")));
    const QList<prompt::script::Shown> shown = prompt::script::shown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].kind, QStringLiteral("message"));
    EXPECT_EQ(shown[0].text, QStringLiteral("错误:Table 'x' doesn't exist"));
    EXPECT_EQ(shown[1].text, QStringLiteral("发生错误:Lost connection"));

    // Only database failures are its business.
    EXPECT_THROW(guarded(nullptr, [] { throw std::runtime_error("other"); }), std::runtime_error);
    EXPECT_EQ(prompt::script::shown().size(), 2);
    prompt::script::disable();
}
