#pragma once

#include "remote/table/browser_form.h"

class QPushButton;
class QTreeWidget;
class QWidget;

namespace Ui {
class TForm7;
}

/**
 * The personal accounts ("个人用户"): the service table "school" restricted to personal rows,
 * narrowed by the city/district tree, with the recharge of an account's balance (and its
 * line in the recharge log), deletion of accounts that are not active, and the PDF listing.
 */
class TForm7 : public TBrowserForm
{
    Q_OBJECT
public:
    /// The tree's "no node" mark.
    static constexpr int no_node = 10000;

    explicit TForm7(QWidget* parent = nullptr);
    ~TForm7() override;

    QTreeWidget* tree1 = nullptr;
    QPushButton* btn6 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button3 = nullptr;

    /// Absolute index of the tree node last acted upon (no_node: none).
    int tree_tag = no_node;

    void build_tree();
    void tree1Click();
    void btn6Click();
    void Button1Click();

protected:
    void afterFirstPage() override;

private:
    std::unique_ptr<Ui::TForm7> ui;
};

/// Opens the personal account window modally and frees it when it closes.
void open_personal_accounts(QWidget* parent);
