#include "food/food_grid.h"

#include "platform/frozen_columns.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTreeWidget>

namespace {
constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kNumberRole = Qt::UserRole + 2;
constexpr int kParentRole = Qt::UserRole + 3;

void prepare(QTableView* v)
{
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setSortingEnabled(false);
    v->setWordWrap(false);
    v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    v->verticalHeader()->setDefaultSectionSize(22);
    v->verticalHeader()->hide();
    v->horizontalHeader()->setSectionsClickable(false);
    v->horizontalHeader()->setHighlightSections(false);
    v->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}
} // namespace

FoodGridView::FoodGridView(QWidget* parent) : QTableView(parent)
{
    prepare(this);
    m_frozen = new FrozenColumns(this, 0);
}

void FoodGridView::setFoodModel(FoodTableModel* model, const QList<FoodColumn>& columns, int fixed)
{
    model->setCaptions(columns);
    m_columns = columns;
    m_fixedWanted = fixed;
    m_appliedNames.clear();
    setModel(model);
    m_frozen->attachModel();
    connect(model, &QAbstractItemModel::modelReset, this, &FoodGridView::applyColumns);
    applyColumns();
}

void FoodGridView::applyColumns()
{
    auto* model = qobject_cast<FoodTableModel*>(this->model());
    if (!model || model->columnNames() == m_appliedNames)
        return;
    m_appliedNames = model->columnNames();
    QSet<QString> shown;
    for (const FoodColumn& c : m_columns)
        if (!c.hidden)
            shown.insert(c.name.toUpper());
    const QStringList& names = m_appliedNames;
    for (int i = 0; i < names.size(); ++i) {
        const QString n = names.at(i).toUpper();
        setColumnHidden(i, !shown.contains(n));
        setColumnWidth(i, n == QLatin1String("FOODNAME") ? 150 : (n == QLatin1String("FOODID") ? 70 : 90));
    }
    // The first columns as listed (code and name) stay in view while the grid scrolls sideways.
    m_frozen->setCount(names.isEmpty() ? 0 : std::min<int>(m_fixedWanted, int(m_columns.size())));
}

int FoodGridView::currentRow() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

void FoodGridView::selectRow(int row)
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return;
    int col = 0;
    while (col < model()->columnCount() && isColumnHidden(col))
        ++col;
    setCurrentIndex(model()->index(row, col));
    QTableView::scrollTo(model()->index(row, col));
}

void fill_food_tree(QTreeWidget* tree, const FoodCategoryTree& categories)
{
    tree->clear();
    const auto add = [](QTreeWidgetItem* item, FoodNode::Kind kind, int number, int parent) {
        item->setData(0, kKindRole, int(kind));
        item->setData(0, kNumberRole, number);
        item->setData(0, kParentRole, parent);
        return item;
    };
    auto* stats = add(new QTreeWidgetItem(tree, {QStringLiteral("统计分类")}), FoodNode::Root, 0, 0);
    for (const auto& s : categories.statistics)
        add(new QTreeWidgetItem(stats, {s.name}), FoodNode::Statistics, s.id + kStatisticsNodeBase, 0);
    auto* national = add(new QTreeWidgetItem(tree, {QStringLiteral("国标分类")}), FoodNode::Root, 0, 0);
    for (const auto& n : categories.nationals) {
        auto* item = add(new QTreeWidgetItem(national, {n.name}), FoodNode::National, n.catid, 0);
        for (const auto& d : n.details)
            add(new QTreeWidgetItem(item, {d.name}), FoodNode::Detail, d.id, n.catid);
    }
    stats->setExpanded(true);
    national->setExpanded(true);
}

FoodNode food_node_of(const QTreeWidgetItem* item)
{
    if (!item)
        return {};
    FoodNode node;
    node.kind = FoodNode::Kind(item->data(0, kKindRole).toInt());
    node.number = item->data(0, kNumberRole).toInt();
    node.parentCatid = item->data(0, kParentRole).toInt();
    // Statistics nodes carry id + 1000; the node itself hands out the id.
    if (node.kind == FoodNode::Statistics)
        node.number -= kStatisticsNodeBase;
    return node;
}

QTreeWidgetItem* first_national_item(QTreeWidget* tree)
{
    QTreeWidgetItem* root = tree->topLevelItem(1);
    return root && root->childCount() > 0 ? root->child(0) : nullptr;
}
