#pragma once

#include "food/food_table.h"

#include <QTableView>

class FrozenColumns;
class QTreeWidget;
class QTreeWidgetItem;

/**
 * The read-only food grid: whole-row selection, the code and name columns fixed while the
 * grid scrolls sideways (a second view over the left edge shows them), titles that look like
 * buttons but do not sort.
 */
class FoodGridView : public QTableView
{
    Q_OBJECT
public:
    explicit FoodGridView(QWidget* parent = nullptr);

    /// Shows the model with these columns (the rest hidden) and the first `fixed` of them fixed.
    void setFoodModel(FoodTableModel* model, const QList<FoodColumn>& columns, int fixed = 2);
    /// The shown row that is current, -1 when none.
    int currentRow() const;
    /// Makes a shown row current and scrolls to it.
    void selectRow(int row);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    /// Hides, sizes and fixes the columns once the model knows them.
    void applyColumns();

    QList<FoodColumn> m_columns;
    int m_fixedWanted = 0;
    QStringList m_appliedNames;
    FrozenColumns* m_frozen = nullptr;
};

/// Fills a tree with the root "统计分类" and its statistics categories first, then the root
/// "国标分类" with the national categories and their detail categories.
void fill_food_tree(QTreeWidget* tree, const FoodCategoryTree& categories);
/// The node an item stands for.
FoodNode food_node_of(const QTreeWidgetItem* item);
/// The first national category (the second root's first child), or nullptr.
QTreeWidgetItem* first_national_item(QTreeWidget* tree);
