/*
 * Drives the life of an editor window around an EditorHost. attach_editor creates the host and
 * wires its 500 ms timer to load_record and its close request to close(). The first
 * non-spontaneous show opens the page. done() runs FormClose once, which reads the editor again
 * and discards the uploads of an unsaved new record. run_editor_until_written shows the editor and
 * writes its state in a loop until the record is written or the editor is closed unsaved.
 */
#include "content/editor_dialog.h"

#include "content/article_actions.h"
#include "content/editor_host.h"
#include "content/editor_rules.h"
#include "platform/app_error.h"
#include "platform/prompt.h"

#include <QShowEvent>

EditorDialog::EditorDialog(QWidget* parent, const ServiceAccess& access, const ArticleEditorState& s)
    : QDialog(parent), state(s), m_access(access)
{
}

EditorDialog::~EditorDialog() = default;

void EditorDialog::attach_editor(QWidget* container)
{
    host = new content_ui::EditorHost(container, content_ui::EditorHost::Styling::Editor, this, m_access);
    content_ui::set_browser_emulation(m_access.settings.program_dir);
    // Timer1 fires 500 ms after the page's ready signal, so load_record never runs against a page
    // that is not ready.
    connect(&host->Timer1, &QTimer::timeout, this, &EditorDialog::Timer1Timer);
    connect(host, &content_ui::EditorHost::closeRequested, this, &QDialog::close);
}

void EditorDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows, such as a restore by the window system, and later shows do not sign in
    // and navigate again.
    if (!m_shown && !event->spontaneous()) {
        m_shown = true;
        FormShow();
    }
}

void EditorDialog::FormShow()
{
    host->open_editor_page(state.editor_url, state.page_query);
}

void EditorDialog::Timer1Timer()
{
    load_record();
    emit editorReady();
}

bool EditorDialog::take_content()
{
    QString html;
    try {
        html = host->read_editor_content();
    } catch (const std::exception& e) {
        prompt::message(this, QStringLiteral("错误:") + error_text(e));
        return false;
    }
    // The content is stored before the check, so the state holds the latest text even when the
    // check refuses it.
    state.content = html;
    if (!editor_rules::content_accepted(html)) {
        prompt::message(this, QStringLiteral("没有输入内容"));
        return false;
    }
    return true;
}

void EditorDialog::accept_record()
{
    state.result_flag = 1;
    close();
}

void EditorDialog::done(int r)
{
    // m_closed makes the final read and discard run only once, however often done is reached.
    if (!m_closed) {
        m_closed = true;
        FormClose();
    }
    QDialog::done(r);
}

void EditorDialog::FormClose()
{
    host->readyWatch.stop();
    QString html;
    try {
        html = host->read_editor_content();
        state.content = html;
    } catch (const std::exception&) {
        // A page that never loaded has nothing to clean up; the content read at "保存" stays.
        return;
    }
    // Discards only for result_flag 0, HTML containing "<img " and an empty record_id. A saved or
    // stored record keeps its images.
    if (!editor_rules::should_delete_uploads(state.result_flag, html, state.record_id))
        return;
    try {
        article_actions::post_delete_tmp_upload_files(m_access.http, m_access.settings, html);
    } catch (const std::exception& e) {
        prompt::message(this, error_text(e));
    }
}

int run_editor_until_written(QWidget* parent, ArticleEditorState state, const EditorRun& run)
{
    // unreachable remembers whether the last write failed in transport, so closing after that
    // returns -1 rather than 1.
    bool unreachable = false;
    for (;;) {
        state = run.show(state);
        if (state.result_flag != 1)
            return unreachable ? -1 : 1;
        // The reopened editor starts unsaved, so closing it without "保存" discards the uploads of a
        // new record again.
        state.result_flag = 0;
        QString failure;
        try {
            const school_action::Outcome o = run.write(state);
            if (o.result == 0)
                return 0;
            // An empty service message still yields text, e.g. "无法保存文章: " + "服务端拒绝".
            failure = run.refused + (o.msg.isEmpty() ? QStringLiteral("服务端拒绝") : o.msg);
            unreachable = false;
        } catch (const std::exception& e) {
            failure = error_text(e);
            unreachable = true;
        }
        prompt::message(parent, failure);
    }
}
