/*
 * Implements the row, reload, delete and view helpers of the article lists on top of TBrowserForm.
 * It keeps its own ServiceAccess member for the article viewers.
 */
#include "content/article_list_form.h"

#include "content/tfrm_help_show.h"
#include "platform/prompt.h"

#include <QTableWidget>

ArticleListForm::ArticleListForm(std::unique_ptr<tbl_query> table, const QString& table_name, const Options& options,
                                 const ServiceAccess& access, QWidget* parent)
    : TBrowserForm(std::move(table), table_name, options, access.settings, parent), m_access(access)
{
}

ArticleListForm::~ArticleListForm() = default;

int ArticleListForm::row_with_id(int id_column, const QString& missing_text)
{
    // No current row gives -1 without a message, so an action on an empty list does nothing
    // silently.
    const int row = grid->currentRow();
    if (row < 0)
        return -1;
    // A row whose id cell is empty shows missing_text and gives -1 instead.
    if (cell_text(row, id_column).isEmpty()) {
        prompt::message(this, missing_text);
        return -1;
    }
    return row;
}

void ArticleListForm::reload_if_written(const std::function<int()>& editor)
{
    // Only a return of 0 reloads; 1 or -1, as run_editor_until_written gives for a closed editor
    // or a failed write, leaves the page as it is.
    if (editor() == 0)
        guarded([&] { table().query_page(); });
}

void ArticleListForm::delete_selected_article(int title_column)
{
    delete_selected_with_confirmation(title_column, QStringLiteral("标题: "));
}

void ArticleListForm::view_article(int id_column, const QString& page, const QString& key, const QString& caption,
                                   bool modal, bool sign_in)
{
    const int row = row_with_id(id_column, QStringLiteral("没有记录可以查看"));
    if (row < 0)
        return;
    // The query is key followed directly by the id, e.g. key "id=" and id "42" give "id=42".
    // sign_in is only used on the modal path.
    const QString query = key + cell_text(row, id_column);
    if (modal)
        show_page_modal(this, m_access, page, query, caption, sign_in ? ViewSignIn::Yes : ViewSignIn::No);
    else
        show_page(this, m_access, page, query, caption);
}
