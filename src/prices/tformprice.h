#pragma once

#include "prices/price_rules.h"
#include "remote/service_access.h"
#include "remote/table/browser_form.h"

class QComboBox;
class QPushButton;
class QTreeWidget;

namespace Ui {
class TFormPrice;
}

/**
 * The shared price table ("常用食物库"): the service's reference prices of one price area at
 * a time, narrowed by the local price categories, with adding, editing and deleting entries
 * in the dialog Tfrm_price.
 */
class TFormPrice : public TBrowserForm
{
    Q_OBJECT
public:
    /// The tree's "no node" mark.
    static constexpr int no_node = 1000;

    explicit TFormPrice(const ServiceAccess& access, QWidget* parent = nullptr);
    ~TFormPrice() override;

    QComboBox* ComboBox3 = nullptr;
    QTreeWidget* tree1 = nullptr;
    QPushButton* btn9 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button1 = nullptr;

    int tree_tag = no_node;
    /// The category of the tree node last clicked: the default of new entries.
    QString current_category;

    /// The area chosen in ComboBox3.
    QString current_area() const;

    void build_tree();
    void query(); ///< "查询" and a change of area
    void tree1Click();
    void btn9Click();     ///< 增加
    void Button2Click();  ///< 修改
    void Button1Click();  ///< 删除
    void lastPageClick(); ///< ">|": last page, sorted by foodid again

protected:
    void beforeFirstPage() override;
    void afterFirstPage() override;

private:
    std::unique_ptr<Ui::TFormPrice> ui;
    QSqlDatabase m_db;
    QString cell_of(int row, const QString& column) const;
};

/// Opens the shared price window modally and frees it when it closes.
void open_price_table(QWidget* parent, const ServiceAccess& access);
