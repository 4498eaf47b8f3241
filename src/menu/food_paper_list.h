#pragma once

#include "menu/menu_context.h"

#include <QDialog>
#include <QVariant>
#include <QVector>
#include <memory>

namespace Ui {
class Tfood_paper_list;
}
class QDateEdit;
class QPushButton;
class QSqlQuery;
class QTableWidget;

/**
 * "带量食谱管理": the menus planned in a date range, with creation, copy, the week designer,
 * deletion and the printed menu.
 */
class Tfood_paper_list : public QDialog
{
    Q_OBJECT
public:
    explicit Tfood_paper_list(const MenuContext& ctx, QWidget* parent = nullptr);
    ~Tfood_paper_list() override;

    QDateEdit* sdate1 = nullptr;
    QDateEdit* sdate2 = nullptr;
    QPushButton* Button5 = nullptr;
    QTableWidget* grid = nullptr;
    QPushButton* btn_print_or_show = nullptr;
    QPushButton* bt_copy_new = nullptr;
    QPushButton* bt_new = nullptr;
    QPushButton* bt_update = nullptr;
    QPushButton* bt_del = nullptr;
    QPushButton* bt_close = nullptr;

    void load();
    void bt_newClick();
    void bt_copy_newClick();
    void bt_updateClick();
    void bt_delClick();
    void btn_print_or_showClick();

    /// The menu of the grid's current row, 0 for none.
    qint64 current_sid() const;
    /// The report call of the print button: the template path and the parameter text.
    QString print_template() const;
    QString print_parameters(qint64 sid) const;

private:
    /// Appends the menu of the query's current record to the grid; its row.
    int appendRow(const QSqlQuery& q);
    /// Puts a menu that was just written into the grid as its current row.
    void addMenuRow(qint64 sid);
    void openDesigner(qint64 sid);

    std::unique_ptr<Ui::Tfood_paper_list> ui;
    MenuContext m_ctx;
    QVector<QDate> m_planDates; ///< per grid row
};

/// Shows the menu list modally and frees it.
void show_menu_list(QWidget* parent, const MenuContext& ctx);
