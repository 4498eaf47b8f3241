#pragma once

#include "food/food_choice.h"
#include "food/food_table.h"

#include <QDialog>
#include <QSqlDatabase>
#include <memory>
#include <optional>

namespace Ui {
class Tfood_choose_form;
}
class QTreeWidgetItem;

/**
 * The ingredient chooser ("选择基本食材"): one food of food_nutr picked by category tree,
 * quick search (code, name or pinyin initials) or click, and, when asked for, its weight.
 * Callers use the one-call functions below.
 */
class Tfood_choose_form : public QDialog
{
    Q_OBJECT
public:
    /// current: the food and weight the caller has (empty code for a new ingredient);
    /// withWeight false hides the weight and fixes it at 1.
    Tfood_choose_form(QWidget* parent, const QSqlDatabase& db, const ChosenFood& current, bool withWeight);
    ~Tfood_choose_form() override;

    /// The dialog's current food and weight (also after a cancel).
    ChosenFood chosen() const { return m_current; }
    FoodTableModel* model() const { return m_model; }

    void SChange();
    void gridMouseDown(int row);
    void Button4Click();
    void treeChange(QTreeWidgetItem* item);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loadNode(QTreeWidgetItem* item);
    /// Makes a row of the grid current (and so the current food).
    void takeRow(int row);
    /// The current food is the grid's current row: none when the grid has none. Shows it, and
    /// whether a quick search narrows the list.
    void followGrid();

    std::unique_ptr<Ui::Tfood_choose_form> ui;
    QSqlDatabase m_db;
    FoodTableModel* m_model = nullptr;
    ChosenFood m_current;
    bool m_withWeight = true;
    bool m_opened = false;
};

/// Picks a food and its weight. current: the ingredient being changed, or the default
/// (no code, no name, weight 1) for a new one. nullopt when the user cancelled.
std::optional<ChosenFood> choose_food_with_weight(QWidget* parent, const QSqlDatabase& db,
                                                  const ChosenFood& current = {});
/// Picks a food without a weight (weight 1 in the result). nullopt when cancelled.
std::optional<ChosenFood> choose_food(QWidget* parent, const QSqlDatabase& db, const QString& code = {},
                                      const QString& name = {});
