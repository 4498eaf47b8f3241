#pragma once

#include "remote/service_access.h"
#include "remote/table/browser_form.h"

#include <functional>

/**
 * What the help, knowledge and notice lists share: a tool window beside the main window on one
 * service table, the service they write through, the row whose id an action needs, the reload
 * after an editor wrote its record, the delete of the selected article and the view of an
 * article as its readers see it.
 */
class ArticleListForm : public TBrowserForm
{
    Q_OBJECT
public:
    ArticleListForm(std::unique_ptr<tbl_query> table, const QString& table_name, const Options& options,
                    const ServiceAccess& access, QWidget* parent = nullptr);
    ~ArticleListForm() override;

    const ServiceAccess& access() const { return m_access; }

    /// Creates a list window, shows it without blocking and gives it back; it frees itself
    /// when closed.
    template <class Window> static Window* open(QWidget* parent, const ServiceAccess& access)
    {
        auto* w = new Window(access, parent);
        w->show();
        return w;
    }

protected:
    /// The current row when it has an id in id_column; -1 when there is no current row, and
    /// -1 after showing missing_text when the row has no id.
    int row_with_id(int id_column, const QString& missing_text);
    /// Runs an editor (0: it wrote its record) and reloads the page when it did.
    void reload_if_written(const std::function<int()>& editor);
    /// Asks "标题: " + the selected row's title and deletes it.
    void delete_selected_article(int title_column);
    /// Shows the current row's article (page + key + its id) with the caption; modal or not.
    void view_article(int id_column, const QString& page, const QString& key, const QString& caption, bool modal,
                      bool sign_in = false);

private:
    ServiceAccess m_access;
};
