#pragma once

#include "remote/table/browser_form.h"

class QPushButton;
class QTreeWidget;
class QWidget;

namespace Ui {
class TForm6;
}

/**
 * The administrative-unit accounts ("用户列表" of the supervising offices): the service table
 * "school_manager", narrowed by a city tree, with editing of a unit's contact data and managed
 * districts, deletion of units that are not active, and the service's PDF listing.
 */
class TForm6 : public TBrowserForm
{
    Q_OBJECT
public:
    /// The tree's "no node" mark.
    static constexpr int no_node = 1000;

    explicit TForm6(QWidget* parent = nullptr);
    ~TForm6() override;

    QTreeWidget* tree1 = nullptr;
    QPushButton* btn2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button3 = nullptr;

    /// Absolute index of the tree node last acted upon (no_node: none).
    int tree_tag = no_node;

    void build_tree();
    void tree1Click();
    void btn2Click();
    void Button1Click();

protected:
    void afterFirstPage() override;

private:
    std::unique_ptr<Ui::TForm6> ui;
};

/// Opens the administrative-unit account window modally and frees it when it closes.
void open_unit_accounts(QWidget* parent);
