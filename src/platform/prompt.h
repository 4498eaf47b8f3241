#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

/**
 * The one way the program asks or tells the user something: message boxes, OK/Cancel
 * confirmations, input boxes and file dialogs all go through here, so that tests can
 * script the answers and read every text that was shown.
 *
 * In scripted mode (tests) nothing is shown: every call is recorded and answered from the
 * queue of its kind; an empty queue answers with the default button (OK for a message,
 * the dialog's default button for a confirmation, cancel for input and file dialogs).
 */
namespace prompt {

/// Auto: the standard icon of the message's kind: Critical for a failure (is_failure_text),
/// Warning for a refusal (is_refusal_text), Information for anything else.
enum class Icon { None, Information, Warning, Critical, Question, Auto };

/// True for a text that reports a failure: it starts with one of the program's fixed failure
/// prefixes ("错误", "同步失败", "同步错误", "网络错误", "应用错误信息", "无法", "失败").
bool is_failure_text(const QString& text);

/// True for a text that refuses what the user asked or warns of something missing: a missing
/// or wrong input ("名称必须输入", "价格输入错误", "文件格式不正确", "城市名称重复,请重新输入!"),
/// an action that is not allowed ("已经发布过了,不能进行修改"), something not there ("没有信息!!!!",
/// "文件不存在"), or what did not happen ("...没有写入服务端").
bool is_refusal_text(const QString& text);

/// A message box with an OK button. An empty caption uses the application title.
/// Every box has the one look: the standard icon of its kind, plain buttons without icons.
void message(QWidget* parent, const QString& text, const QString& caption = {}, Icon icon = Icon::Auto);

/// A message box with an extra button (buttonText) beside OK; true when the extra button was
/// chosen. Scripted: recorded as a "message" and answered from the confirm queue (default OK).
bool messageWithButton(QWidget* parent, const QString& text, const QString& buttonText, const QString& caption = {},
                       Icon icon = Icon::Auto);

/// OK/Cancel box; true for OK. cancelIsDefault puts the default on Cancel.
bool confirm(QWidget* parent, const QString& text, const QString& caption, Icon icon = Icon::Information,
             bool cancelIsDefault = true);

/// Yes/No box; true for Yes.
bool askYesNo(QWidget* parent, const QString& text, const QString& caption, bool noIsDefault = false);

/// A box with the given buttons, left to right; the index of the chosen one, or escapeIndex
/// when the box is closed without a choice. Scripted: recorded as "choose" and answered from
/// the choice queue (default: defaultIndex).
int choose(QWidget* parent, const QString& text, const QStringList& buttons, int defaultIndex, int escapeIndex,
           const QString& caption = {}, Icon icon = Icon::Question);

/// Input box; nullopt when cancelled.
std::optional<QString> input(QWidget* parent, const QString& caption, const QString& label,
                             const QString& initial = {});

/// Open-file dialog; empty when cancelled. It opens in dir when that is a folder; otherwise
/// (nothing given, or only a file name) in the folder last used by a file dialog of this run,
/// or the user's documents folder, never the program's working directory. The chosen path
/// comes back with the system's native separators (C:\pk\menu.cu on Windows).
QString openFile(QWidget* parent, const QString& caption, const QString& filter, const QString& dir = {});

/// Save-file dialog; empty when cancelled. Opens like openFile; a file name alone in dir is
/// proposed in that folder.
QString saveFile(QWidget* parent, const QString& caption, const QString& filter, const QString& dir = {});

/// Where a file dialog opens for the dir argument (see openFile).
QString fileDialogStart(const QString& dir);

/// Test hooks.
namespace script {
struct Shown
{
    QString kind; // "message", "confirm", "yesno", "choose", "input", "open", "save"
    QString caption;
    QString text;
};
void enable();  ///< switch to scripted mode and clear everything
void disable(); ///< back to real dialogs
bool enabled();
void answerConfirm(bool ok);                       ///< next confirm / yes-no answer
void answerChoice(int index);                      ///< next choose answer (a button's index)
void answerInput(const std::optional<QString>& v); ///< next input answer
void answerFile(const QString& path);              ///< next open/save answer
QList<Shown> shown();                              ///< everything shown so far, in order
QStringList texts();                               ///< just the texts
QString lastText();
void clear(); ///< forget the shown list and the queues
} // namespace script

} // namespace prompt
