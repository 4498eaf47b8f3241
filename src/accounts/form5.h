#pragma once

#include "remote/table/browser_form.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

/**
 * The kindergarten accounts ("用户列表"): the service table "school" restricted to
 * enterprise-type rows, narrowed by a city/district tree from the local code tables, with
 * editing of an account's contact data, deletion of accounts that are not active, and the
 * current page as CSV plus the service's PDF listing.
 */
namespace Ui {
class TForm5;
}

class TForm5 : public TBrowserForm
{
    Q_OBJECT
public:
    /// The tree's "no node" mark.
    static constexpr int no_node = 10000;

    explicit TForm5(QWidget* parent = nullptr);
    ~TForm5() override;

    QTreeWidget* tree1 = nullptr;
    QPushButton* btn2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

    /// Absolute index of the tree node last acted upon (no_node: none).
    int tree_tag = no_node;

    void build_tree();
    void tree1Click();
    void btn2Click();
    void Button1Click();

    /// Position of a node counted over the whole tree from the root (0), -1 when not in it.
    static int absolute_index(const QTreeWidget* tree, const QTreeWidgetItem* item);

protected:
    void afterFirstPage() override;
    void beforeReport(const QString& report_dir) override;

private:
    std::unique_ptr<Ui::TForm5> ui;
    QString cell_of(int row, const QString& column) const;
    void set_cell_of(int row, const QString& column, const QString& text);
};

/// Opens the kindergarten account window modally and frees it when it closes.
void open_kindergarten_accounts(QWidget* parent);
