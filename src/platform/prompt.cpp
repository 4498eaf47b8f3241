/*
 * Shows the program's message boxes, confirmations, choices, text prompts and file dialogs, all
 * with Chinese button texts and one shared look. It also has a scripted mode in which nothing is
 * shown. Instead, every call is appended to shared state, and answers are taken from queues filled
 * in advance through script::answer*; when a queue is empty, the call's default answer is used.
 * That state is guarded by a single mutex. Every text-taking call first removes a repeated prefix
 * from the text, so a recorded text equals what the box would show. The file dialogs remember the
 * folder of the last chosen path and start the next dialog there.
 */
#include "prompt.h"

#include "platform/app_error.h"
#include "platform/failure_text.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QQueue>
#include <QSpacerItem>
#include <QStandardPaths>

namespace prompt {

namespace {

// Holds the recorded calls and one queue of pending answers per kind of question. script::enable
// and script::disable replace the whole struct, so no answers or records survive either of them.
struct ScriptState
{
    bool enabled = false;
    QList<script::Shown> shown;
    QQueue<bool> confirms;
    QQueue<int> choices;
    QQueue<std::optional<QString>> inputs;
    QQueue<QString> files;
};

// Guards every read and write of state(), whether from the dialog functions or from the script::
// functions.
QMutex g_lock;

ScriptState& state()
{
    static ScriptState s;
    return s;
}

QString captionOr(const QString& caption)
{
    // An empty caption falls back to the application's display name. The recorded caption goes
    // through the same fallback.
    return caption.isEmpty() ? QGuiApplication::applicationDisplayName() : caption;
}

QMessageBox::Icon boxIcon(Icon icon, const QString& text = {})
{
    switch (icon) {
    case Icon::Auto:
        // When the icon is Auto, failure text is tested before refusal words, so a text that
        // matches both gets the Critical icon. confirm passes no text here.
        if (is_failure_text(text))
            return QMessageBox::Critical;
        return is_refusal_text(text) ? QMessageBox::Warning : QMessageBox::Information;
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::Critical:
        return QMessageBox::Critical;
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

/// Records a call when scripted; true when the caller must not show anything.
bool recordIfScripted(const QString& kind, const QString& caption, const QString& text)
{
    QMutexLocker guard(&g_lock);
    ScriptState& s = state();
    if (!s.enabled)
        return false;
    s.shown.append({kind, caption, text});
    return true;
}

/// Next scripted OK/Cancel or Yes/No answer, or the default button when none is queued.
bool nextConfirm(bool defaultAnswer)
{
    QMutexLocker guard(&g_lock);
    ScriptState& s = state();
    return s.confirms.isEmpty() ? defaultAnswer : s.confirms.dequeue();
}

/// The one look of every box: no icons on its buttons (some styles give standard buttons one),
/// and wide enough for its caption, which the title bar would otherwise cut (a short text
/// gives a narrow box).
void plainButtons(QDialog* box)
{
    for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
        b->setIcon(QIcon());
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (!grid)
        return;
    // The title bar's buttons and margins take about 120 px beside the caption.
    const int captionWidth = box->fontMetrics().horizontalAdvance(box->windowTitle()) * 6 / 5 + 120;
    grid->addItem(new QSpacerItem(captionWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

/// The message in the box; the details after the marker (a driver's own words) in its
/// details part, shown on request.
void setTextAndDetails(QMessageBox& box, const QString& text)
{
    const auto [message, details] = split_details(text);
    box.setText(message);
    // A text without details leaves the details part unset, so no details button appears.
    if (!details.isEmpty())
        box.setDetailedText(details);
}

bool askTwoButtons(QWidget* parent, const QString& text, const QString& caption, QMessageBox::Icon icon,
                   QMessageBox::StandardButton yes, QMessageBox::StandardButton no, const QString& yesText,
                   const QString& noText, bool noIsDefault)
{
    QMessageBox box(icon, captionOr(caption), text, yes | no, parent);
    box.button(yes)->setText(yesText);
    box.button(no)->setText(noText);
    box.setDefaultButton(noIsDefault ? no : yes);
    // Escape and closing the window both count as the no button, so the function returns true only
    // when the yes button is pressed.
    box.setEscapeButton(no);
    plainButtons(&box);
    return box.exec() == yes;
}

} // namespace

bool is_failure_text(const QString& text)
{
    return failure_text::is_failure(text);
}

bool is_refusal_text(const QString& text)
{
    // The words with which the program's messages refuse or warn; none of them occurs in a
    // message that reports success ("保存成功", "导入文件完成", "审核通过", "申请驳回").
    static const QStringList words = {
        QStringLiteral("必须"),         QStringLiteral("错误"),         QStringLiteral("不正确"),
        QStringLiteral("不存在"),       QStringLiteral("不允许"),       QStringLiteral("不能"),
        QStringLiteral("不符合"),       QStringLiteral("重复"),         QStringLiteral("没有"),
        QStringLiteral("未能"),         QStringLiteral("无法"),         QStringLiteral("失败"),
        QStringLiteral("请输入"),       QStringLiteral("请选择"),       QStringLiteral("请先"),
        QStringLiteral("请重新"),       QStringLiteral("已经发布过了"), QStringLiteral("不是数字"),
        QStringLiteral("不是价格分类"), QStringLiteral("太大"),         QStringLiteral("超过"),
        QStringLiteral("应为"),         QStringLiteral("不受支持"),     QStringLiteral("无效")};
    // Matching is by substring, so one word anywhere in the text is enough to return true.
    for (const QString& w : words)
        if (text.contains(w))
            return true;
    return false;
}

void message(QWidget* parent, const QString& given, const QString& caption, Icon icon)
{
    const QString text = failure_text::without_repeated_prefix(given);
    if (recordIfScripted(QStringLiteral("message"), captionOr(caption), text))
        return;
    // The text is passed empty here and set by setTextAndDetails, which moves anything after the
    // details marker out of the visible message.
    QMessageBox box(boxIcon(icon, text), captionOr(caption), QString(), QMessageBox::Ok, parent);
    setTextAndDetails(box, text);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    plainButtons(&box);
    box.exec();
}

bool messageWithButton(QWidget* parent, const QString& given, const QString& buttonText, const QString& caption,
                       Icon icon)
{
    const QString text = failure_text::without_repeated_prefix(given);
    if (recordIfScripted(QStringLiteral("message"), captionOr(caption), text))
        return nextConfirm(false);
    QMessageBox box(boxIcon(icon, text), captionOr(caption), QString(), QMessageBox::Ok, parent);
    setTextAndDetails(box, text);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    QPushButton* extra = box.addButton(buttonText, QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    plainButtons(&box);
    box.exec();
    // Pressing OK, pressing Escape or closing the box all return false.
    return box.clickedButton() == extra;
}

bool confirm(QWidget* parent, const QString& given, const QString& caption, Icon icon, bool cancelIsDefault)
{
    const QString text = failure_text::without_repeated_prefix(given);
    if (recordIfScripted(QStringLiteral("confirm"), captionOr(caption), text))
        return nextConfirm(!cancelIsDefault);
    return askTwoButtons(parent, text, caption, boxIcon(icon), QMessageBox::Ok, QMessageBox::Cancel,
                         QStringLiteral("确定"), QStringLiteral("取消"), cancelIsDefault);
}

bool askYesNo(QWidget* parent, const QString& given, const QString& caption, bool noIsDefault)
{
    const QString text = failure_text::without_repeated_prefix(given);
    if (recordIfScripted(QStringLiteral("yesno"), captionOr(caption), text))
        return nextConfirm(!noIsDefault);
    return askTwoButtons(parent, text, caption, QMessageBox::Question, QMessageBox::Yes, QMessageBox::No,
                         QStringLiteral("是"), QStringLiteral("否"), noIsDefault);
}

int choose(QWidget* parent, const QString& given, const QStringList& buttons, int defaultIndex, int escapeIndex,
           const QString& caption, Icon icon)
{
    const QString text = failure_text::without_repeated_prefix(given);
    if (recordIfScripted(QStringLiteral("choose"), captionOr(caption), text)) {
        // The lock is taken again here because recordIfScripted has already released it. A queued
        // index is returned as it was queued.
        QMutexLocker guard(&g_lock);
        ScriptState& s = state();
        return s.choices.isEmpty() ? defaultIndex : s.choices.dequeue();
    }
    QMessageBox box(boxIcon(icon, text), captionOr(caption), text, QMessageBox::NoButton, parent);
    QList<QPushButton*> added;
    for (const QString& b : buttons)
        added << box.addButton(b, QMessageBox::ActionRole);
    // A default or escape index outside the button list is ignored, and that button is simply not
    // set.
    if (defaultIndex >= 0 && defaultIndex < added.size())
        box.setDefaultButton(added[defaultIndex]);
    if (escapeIndex >= 0 && escapeIndex < added.size())
        box.setEscapeButton(added[escapeIndex]);
    plainButtons(&box);
    box.exec();
    const int chosen = int(added.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
    // If no added button was clicked, the index is -1 and escapeIndex is returned instead. For
    // example, with buttons {"A","B"} and escapeIndex 1, closing the box gives 1.
    return chosen < 0 ? escapeIndex : chosen;
}

std::optional<QString> input(QWidget* parent, const QString& caption, const QString& label, const QString& initial)
{
    // The label is recorded as the text. An empty queue answers nullopt, the same as a cancelled
    // dialog.
    if (recordIfScripted(QStringLiteral("input"), captionOr(caption), label)) {
        QMutexLocker guard(&g_lock);
        ScriptState& s = state();
        return s.inputs.isEmpty() ? std::nullopt : s.inputs.dequeue();
    }
    QInputDialog dlg(parent);
    dlg.setWindowTitle(captionOr(caption));
    dlg.setLabelText(label);
    dlg.setTextValue(initial);
    dlg.setOkButtonText(QStringLiteral("确定"));
    dlg.setCancelButtonText(QStringLiteral("取消"));
    plainButtons(&dlg);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.textValue();
}

static QString nextFile(const QString& kind, const QString& caption, const QString& filter)
{
    // This returns an empty path when scripting is off; openFile and saveFile call it only after
    // checking script::enabled().
    if (!recordIfScripted(kind, captionOr(caption), filter))
        return {};
    QMutexLocker guard(&g_lock);
    ScriptState& s = state();
    return s.files.isEmpty() ? QString() : s.files.dequeue();
}

namespace {

// Shared by openFile and saveFile, and set only through chosen().
QString& lastFolder()
{
    static QString folder;
    return folder;
}

/// The chosen path with native separators; its folder is where the next dialog opens.
QString chosen(const QString& path)
{
    // A cancelled dialog returns an empty path, which leaves the remembered folder unchanged.
    if (path.isEmpty())
        return path;
    lastFolder() = QFileInfo(path).absolutePath();
    return QDir::toNativeSeparators(path);
}

} // namespace

QString fileDialogStart(const QString& dir)
{
    // An existing absolute folder is used as given. Otherwise the fallback folder is, in order,
    // the last folder, then Documents, then home.
    if (!dir.isEmpty() && QFileInfo(dir).isAbsolute() && QFileInfo(dir).isDir())
        return dir;
    QString folder = lastFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            folder = QDir::homePath();
    }
    // A file name alone (a proposed name) is proposed in that folder.
    if (!dir.isEmpty() && !QFileInfo(dir).isAbsolute())
        return QDir(folder).filePath(dir);
    if (!dir.isEmpty() && QFileInfo(dir).isAbsolute())
        return QFileInfo(dir).absoluteDir().exists() ? dir : folder;
    return folder;
}

QString openFile(QWidget* parent, const QString& caption, const QString& filter, const QString& dir)
{
    if (script::enabled())
        return nextFile(QStringLiteral("open"), caption, filter);
    return chosen(QFileDialog::getOpenFileName(parent, captionOr(caption), fileDialogStart(dir), filter));
}

QString saveFile(QWidget* parent, const QString& caption, const QString& filter, const QString& dir)
{
    if (script::enabled())
        return nextFile(QStringLiteral("save"), caption, filter);
    return chosen(QFileDialog::getSaveFileName(parent, captionOr(caption), fileDialogStart(dir), filter));
}

namespace script {

void enable()
{
    QMutexLocker guard(&g_lock);
    // Enabling starts from an empty record and empty queues, so answers must be queued after this
    // call.
    state() = ScriptState{};
    state().enabled = true;
}

void disable()
{
    QMutexLocker guard(&g_lock);
    state() = ScriptState{};
}

bool enabled()
{
    QMutexLocker guard(&g_lock);
    return state().enabled;
}

void answerConfirm(bool ok)
{
    QMutexLocker guard(&g_lock);
    state().confirms.enqueue(ok);
}

void answerChoice(int index)
{
    QMutexLocker guard(&g_lock);
    state().choices.enqueue(index);
}

void answerInput(const std::optional<QString>& v)
{
    QMutexLocker guard(&g_lock);
    state().inputs.enqueue(v);
}

void answerFile(const QString& path)
{
    QMutexLocker guard(&g_lock);
    state().files.enqueue(path);
}

QList<Shown> shown()
{
    QMutexLocker guard(&g_lock);
    // Returns a copy, so later calls do not change a list already returned.
    return state().shown;
}

QStringList texts()
{
    QMutexLocker guard(&g_lock);
    QStringList out;
    for (const Shown& s : state().shown)
        out.append(s.text);
    return out;
}

QString lastText()
{
    QMutexLocker guard(&g_lock);
    return state().shown.isEmpty() ? QString() : state().shown.constLast().text;
}

void clear()
{
    QMutexLocker guard(&g_lock);
    ScriptState& s = state();
    s.shown.clear();
    s.confirms.clear();
    s.choices.clear();
    s.inputs.clear();
    s.files.clear();
}

} // namespace script
} // namespace prompt
