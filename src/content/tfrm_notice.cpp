/*
 * Tfrm_notice is the modal notice editor: a title, a recipient box and the service's editor page.
 * load_record restores the texts of a stored or refused notice. Button4Click merges a recipient
 * choice into the box, and Button5Click empties it. Button1Click checks the fields and takes the
 * editor content before accept_record. run_notice_editor builds an EditorRun that shows this
 * dialog and writes through notice_actions::post_write, and run_editor_until_written repeats the
 * two. new_notice and change_notice only prepare the starting state.
 */
#include "content/tfrm_notice.h"

#include "content/editor_host.h"
#include "content/editor_rules.h"
#include "content/notice_actions.h"
#include "content/recipient_list.h"
#include "content/tform23.h"
#include "platform/app_error.h"
#include "platform/prompt.h"
#include "ui_tfrm_notice.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

Tfrm_notice::Tfrm_notice(QWidget* parent, const ServiceAccess& access, const ArticleEditorState& s)
    : EditorDialog(parent, access, s), ui(std::make_unique<Ui::Tfrm_notice>())
{
    ui->setupUi(this);
    c_title = ui->c_title;
    c_user_List = ui->c_user_List;
    Button1 = ui->Button1;
    Button2 = ui->Button2;
    Button4 = ui->Button4;
    Button5 = ui->Button5;
    // Unlike the article editor, this dialog can be resized and maximized, down to 760 by 520
    // pixels.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    setMinimumSize(760, 520);
    attach_editor(ui->browserHost);

    connect(Button1, &QPushButton::clicked, this, &Tfrm_notice::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tfrm_notice::Button2Click);
    connect(Button4, &QPushButton::clicked, this, &Tfrm_notice::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &Tfrm_notice::Button5Click);
}

Tfrm_notice::~Tfrm_notice() = default;

void Tfrm_notice::load_record()
{
    // A new notice has no texts, so its fields and the editor stay empty.
    if (!state.has_texts())
        return;
    c_title->setText(state.title);
    c_user_List->setPlainText(state.recipients);
    try {
        host->write_editor_content(state.content);
    } catch (const std::exception& e) {
        prompt::message(this, QStringLiteral("错误:") + error_text(e));
    }
}

QString Tfrm_notice::check_fields(const QString& title, const QString& recipients)
{
    // Checks run in order: an empty title, then empty recipients, then GBK for the recipients
    // only. The title gets no GBK check.
    if (title.isEmpty())
        return QStringLiteral("题目没有输入");
    if (recipients.isEmpty())
        return QStringLiteral("接收人没有输入");
    return editor_rules::gbk_refusal(QStringLiteral("接收人"), recipients);
}

void Tfrm_notice::Button1Click()
{
    state.title = c_title->text();
    state.recipients = c_user_List->toPlainText();
    const QString failed = check_fields(state.title, state.recipients);
    if (!failed.isEmpty()) {
        prompt::message(this, failed);
        return;
    }
    if (take_content())
        accept_record();
}

void Tfrm_notice::Button2Click()
{
    close();
}

void Tfrm_notice::Button4Click()
{
    const QString box = c_user_List->toPlainText();
    // The current box text is passed in, and the returned kind and text are merged with it instead
    // of replacing it.
    const RecipientChoice chosen = choose_recipients(this, m_access, box);
    c_user_List->setPlainText(recipient_list::merge(box, chosen.kind, chosen.text));
}

void Tfrm_notice::Button5Click()
{
    // This empties only the box; nothing is written until save.
    c_user_List->clear();
}

namespace {

int run_notice_editor(QWidget* parent, const ServiceAccess& access, ArticleEditorState state)
{
    state.editor_url = access.settings.url_edit;
    EditorRun run;
    // Both lambdas capture access by reference, which is valid because run_editor_until_written
    // returns before this function does.
    run.show = [parent, &access](const ArticleEditorState& s) {
        return run_editor_dialog<Tfrm_notice>(parent, access, s);
    };
    run.write = [&access](const ArticleEditorState& s) {
        // The Notice carries id, title, content and recipients; the state's category does not go
        // into it.
        return notice_actions::post_write(access.http, access.settings,
                                          notice_actions::Notice{s.record_id, s.title, s.content, s.recipients});
    };
    run.refused = QStringLiteral("无法保存通知: ");
    return run_editor_until_written(parent, state, run);
}

} // namespace

int new_notice(QWidget* parent, const ServiceAccess& access)
{
    ArticleEditorState s;
    // Both entry points set the category to kCategory.
    s.category = notice_actions::kCategory;
    return run_notice_editor(parent, access, s);
}

int change_notice(QWidget* parent, const ServiceAccess& access, const QString& id, const QString& title,
                  const QString& content, const QString& recipients)
{
    ArticleEditorState s;
    // The id, texts and recipients come from the caller so the editor opens on the stored notice.
    s.record_id = id;
    s.title = title;
    s.category = notice_actions::kCategory;
    s.content = content;
    s.recipients = recipients;
    return run_notice_editor(parent, access, s);
}
