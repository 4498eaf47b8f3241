#pragma once

#include "accounts/city_tree.h"
#include "remote/service_access.h"
#include "remote/table/browser_form.h"

#include <QList>
#include <QPair>

class QTreeWidget;

/**
 * What the three account lists share: the city (and district) tree beside the grid that
 * narrows the list, the write of an edited row and the delete button with its rule (an
 * account in the state "正常" is never deleted). A list names its table, its tree and the
 * texts of its rows.
 */
class AccountListForm : public TBrowserForm
{
    Q_OBJECT
public:
    /// How a list's tree and rows behave.
    struct Kind
    {
        int no_node = 10000;        ///< the tree's "no node" mark
        bool with_districts = true; ///< the tree lists the districts below each city
        city_tree::Filter filter;   ///< what a node click sets in the filter bar
        QString label;              ///< put before the name in the delete question ("单位: ")
        QString missing_text;       ///< shown when the selected row has no id
    };

    AccountListForm(std::unique_ptr<tbl_query> table, const QString& table_name, const Options& options,
                    const ServiceAccess& context, Kind kind, QWidget* parent = nullptr);
    ~AccountListForm() override;

    QTreeWidget* tree1 = nullptr;
    /// Absolute index of the tree node last acted upon (the kind's no_node: none).
    int tree_tag;

    void build_tree();
    void tree1Click();
    /// The delete button: refuses an active account or a row without id, otherwise asks and deletes.
    void Button1Click();

protected:
    /// Puts the tree (from the window's own form) into the side panel.
    void attach_tree(QTreeWidget* tree);
    /// The first page is in: the tree is built anew, no node tagged.
    void afterFirstPage() override;
    /// The selected row, or -1 after the kind's missing text was shown.
    int selected_row_or_tell();
    /// Writes the named fields and the id of one row to the service; false when it failed
    /// (the failure has been shown).
    bool write_row(const QString& id, const QList<QPair<QString, QString>>& fields);

    ServiceAccess m_context;
    Kind m_kind;
};
