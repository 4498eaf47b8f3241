#pragma once

#include "menu/menu_allergens.h"
#include "menu/menu_context.h"
#include "menu/menu_cost.h"

#include <QObject>
#include <QSqlDatabase>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class MenuCostPage;
class MenuAllergenPage;
} // namespace Ui
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidgetItem;

/** "成本": the week's cost per child by day, slot, dish and ingredient, with each price's source. */
class MenuCostPage : public QWidget
{
    Q_OBJECT
public:
    MenuCostPage(const QSqlDatabase& db, qint64 sid, QWidget* parent = nullptr);
    ~MenuCostPage() override;

    /// Reads the menu and the prices again. Database errors are shown.
    void reload();
    const MenuCost& cost() const { return m_cost; }

private:
    /// Makes a dish's ingredient rows when it is opened.
    void showLines(QTreeWidgetItem* dish);

    std::unique_ptr<Ui::MenuCostPage> ui;
    QSqlDatabase m_db;
    qint64 m_sid;
    MenuCost m_cost;
};

/** "过敏原": the groups of each slot of each day, and the week matrix dish x group. */
class MenuAllergenPage : public QWidget
{
    Q_OBJECT
public:
    MenuAllergenPage(const QSqlDatabase& db, qint64 sid, QWidget* parent = nullptr);
    ~MenuAllergenPage() override;

    void reload();
    const WeekAllergens& allergens() const { return m_allergens; }

private:
    std::unique_ptr<Ui::MenuAllergenPage> ui;
    QSqlDatabase m_db;
    qint64 m_sid;
    WeekAllergens m_allergens;
};

/// Asks for the number of children, proposing the last number used for this kindergarten,
/// until a valid number is typed or the question is cancelled; keeps the number.
std::optional<int> ask_children(QWidget* parent, const QSqlDatabase& db);

/// "采购单": asks for the number of children and prints the list through the report component.
void show_purchase_list(QWidget* parent, const MenuContext& ctx, qint64 sid);

/// "导出Excel": asks for the number of children (unless given) and a file, writes the workbook.
void export_menu_excel(QWidget* parent, const QSqlDatabase& db, qint64 sid, std::optional<int> children = {});

/// Adds "采购单" and "导出Excel" beside "食谱打印" of the menu list; they act on current_sid().
void attach_menu_list_extras(QWidget* list, const MenuContext& ctx, std::function<qint64()> current_sid);

/**
 * What the week designer shows beyond the nutrients: the day's cost per child and its allergen
 * groups per slot under the day comparison, the pages "成本" and "过敏原", and the buttons
 * "采购单" and "导出Excel". Attached to a designer by its control names.
 */
class DesignerExtras : public QObject
{
    Q_OBJECT
public:
    DesignerExtras(QWidget* designer, const MenuContext& ctx, qint64 sid);

    /// The day on show changed or one of its dishes did: its cost and groups again.
    void dayChanged(int weekday);

    QLabel* dayCost = nullptr;
    QLabel* dayAllergens = nullptr;
    MenuCostPage* costPage = nullptr;
    MenuAllergenPage* allergenPage = nullptr;
    QPushButton* btnPurchase = nullptr;
    QPushButton* btnExcel = nullptr;

private:
    QWidget* m_designer;
    MenuContext m_ctx;
    qint64 m_sid;
};
