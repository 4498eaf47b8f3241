#pragma once

#include "content/school_action.h"
#include "remote/service_access.h"

#include <QDialog>
#include <QString>
#include <functional>

namespace content_ui {
class EditorHost;
}

/** The record an editor window holds (all texts as the page and the opener give them). */
struct ArticleEditorState
{
    QString editor_url; ///< url_edit; the unit id is appended when the page is loaded
    QString page_query; ///< never set by the editors
    QString record_id;  ///< empty for a new record
    QString title;
    QString category;
    QString content;
    int result_flag = 0; ///< 1 after a successful "保存"
    QString recipients;  ///< notices only: the text of the recipient box

    /// True for a stored record, and for a new one that is opened again with what was written
    /// in it: the window then fills its fields and the page when the page is ready.
    bool has_texts() const
    {
        return !record_id.isEmpty() || !title.isEmpty() || !content.isEmpty() || !recipients.isEmpty();
    }
};

/**
 * What every modal editor window on the service's editor page shares: the page opened (with
 * the sign-in) when the window is first shown, the record loaded 500 ms after the page's ready
 * signal, the content check of "保存", and on every close one more read of the editor that
 * discards the images uploaded for a new record that was not saved. A window supplies its
 * fields: the browser container, how a record is loaded and how "保存" checks them.
 */
class EditorDialog : public QDialog
{
    Q_OBJECT
public:
    /// access: the service the page signs in to and the uploads are discarded on.
    EditorDialog(QWidget* parent, const ServiceAccess& access, const ArticleEditorState& state);
    ~EditorDialog() override;

    ArticleEditorState state;
    content_ui::EditorHost* host = nullptr;

    void Timer1Timer();

signals:
    /// The page is ready and an existing record has been loaded into it.
    void editorReady();

protected:
    /// Puts the editor page into the container (call once from the window's constructor).
    void attach_editor(QWidget* container);
    /// Opens the page; windows add what they fill on show.
    virtual void FormShow();
    /// Fills the window's fields and the page with the record (when there is one to load).
    virtual void load_record() = 0;
    /// Reads the editor into state.content and applies the content rule; shows the failure.
    bool take_content();
    /// "保存" passed: sets the result flag and closes.
    void accept_record();

    void showEvent(QShowEvent* event) override;
    void done(int r) override;

    ServiceAccess m_access;

private:
    void FormClose();

    bool m_shown = false;
    bool m_closed = false;
};

/// Shows an editor modally and gives back the state it closed with.
template <typename Editor, typename... Args> ArticleEditorState run_editor_dialog(QWidget* parent, Args&&... args)
{
    Editor editor(parent, std::forward<Args>(args)...);
    editor.exec();
    return editor.state;
}

/** How an editor's record is shown and written, for run_editor_until_written. */
struct EditorRun
{
    /// Shows the editor modally with the state and gives back the state it closed with.
    std::function<ArticleEditorState(const ArticleEditorState&)> show;
    /// Writes a saved record on the service; a transport failure throws.
    std::function<school_action::Outcome(const ArticleEditorState&)> write;
    /// The start of the message when the service refuses the record ("无法保存文章: ").
    QString refused;
};

/**
 * What every editor window does with its record: shows the editor; after "保存" writes the
 * record (the write signs in once more when the service's session has ended). When the
 * service refuses the record or cannot be reached, the operator is told (the service's own
 * message, or the transport error) and the editor opens again with everything that was
 * written in it, so nothing typed is lost. Returns 0 once the record is written; when the
 * editor is closed without saving, 1, or -1 when the last write failed in transport.
 */
int run_editor_until_written(QWidget* parent, ArticleEditorState state, const EditorRun& run);
