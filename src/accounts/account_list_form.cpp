/*
 * Adds to the table browser a city tree beside the grid that filters it, a delete button guarded
 * by the account rules, and a helper that writes one edited row. tree1 comes from attach_tree and
 * is used by build_tree and tree1Click, so attach_tree must run before the first page arrives.
 * tree_tag is shared with city_tree::click to skip repeated clicks, and it is reset to the kind's
 * no_node whenever the tree is rebuilt.
 */
#include "accounts/account_list_form.h"

#include "accounts/core/account_rules.h"
#include "accounts/grid_cells.h"
#include "platform/prompt.h"

#include <QTreeWidget>

AccountListForm::AccountListForm(std::unique_ptr<tbl_query> table, const QString& table_name, const Options& options,
                                 const ServiceAccess& context, Kind kind, QWidget* parent)
    : TBrowserForm(std::move(table), table_name, options, context.settings, parent), tree_tag(kind.no_node),
      m_context(context), m_kind(std::move(kind))
{
}

AccountListForm::~AccountListForm() = default;

void AccountListForm::attach_tree(QTreeWidget* tree)
{
    tree1 = tree;
    addSideWidget(tree1);
    connect(tree1, &QTreeWidget::itemClicked, this, &AccountListForm::tree1Click);
}

void AccountListForm::afterFirstPage()
{
    // The tag is cleared with the rebuild, so the first click on any node filters again.
    tree_tag = m_kind.no_node;
    build_tree();
}

void AccountListForm::build_tree()
{
    city_tree::build(tree1, m_context.db, m_kind.with_districts);
}

void AccountListForm::tree1Click()
{
    city_tree::click(*this, tree1, tree_tag, m_kind.filter);
}

int AccountListForm::selected_row_or_tell()
{
    const int row = grid_cells::selected_row(*this);
    if (row < 0)
        prompt::message(this, m_kind.missing_text);
    return row;
}

bool AccountListForm::write_row(const QString& id, const QList<QPair<QString, QString>>& fields)
{
    tbl_query& t = table();
    for (const auto& [name, value] : fields)
        t.set_field(name, value);
    // The id is set after the fields, so it wins over any "id" entry in fields.
    t.set_field(QStringLiteral("id"), id);
    bool saved = false;
    // saved stays false unless update_row ran and returned true.
    guarded([&] { saved = t.update_row(); });
    return saved;
}

void AccountListForm::Button1Click()
{
    const int row = grid_cells::selected_row(*this);
    // With no selection the button does nothing, unlike selected_row_or_tell, which shows a
    // message.
    if (row < 0)
        return;
    const accounts::AccountDeletion d = accounts::account_deletion(
        grid_cells::get(*this, row, QStringLiteral("id")), grid_cells::get(*this, row, QStringLiteral("unitname")),
        grid_cells::get(*this, row, QStringLiteral("state")), m_kind.label, m_kind.missing_text);
    // The rule sees the row's id, unit name and state. A refusal shows its text and deletes
    // nothing.
    if (!d.allowed) {
        prompt::message(this, d.text);
        return;
    }
    delete_with_confirmation(d.text);
}
