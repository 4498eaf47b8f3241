#include "food/food_grid.h"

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

FoodGridView::FoodGridView(QWidget* parent) : QTableView(parent), m_fixed(new QTableView(this))
{
    prepare(this);
    prepare(m_fixed);
    m_fixed->setObjectName(QStringLiteral("fixedColumns"));
    m_fixed->setFocusPolicy(Qt::NoFocus);
    m_fixed->setFrameShape(QFrame::NoFrame);
    m_fixed->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_fixed->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fixed->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fixed->setVerticalScrollMode(verticalScrollMode());
    viewport()->stackUnder(m_fixed);
    m_fixed->hide();
    connect(m_fixed->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(), &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_fixed->verticalScrollBar(), &QAbstractSlider::setValue);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section < m_fixed->model()->columnCount() && !m_fixed->isColumnHidden(section)) {
            m_fixed->setColumnWidth(section, size);
            placeFixed();
        }
    });
    // A click on the fixed columns selects the row in the grid itself.
    connect(m_fixed, &QTableView::pressed, this, [this](const QModelIndex& i) {
        setCurrentIndex(model()->index(i.row(), i.column()));
        emit pressed(i);
    });
}

void FoodGridView::setFoodModel(FoodTableModel* model, const QList<FoodColumn>& columns, int fixed)
{
    model->setCaptions(columns);
    m_columns = columns;
    m_fixedWanted = fixed;
    m_appliedNames.clear();
    setModel(model);
    m_fixed->setModel(model);
    m_fixed->setSelectionModel(selectionModel());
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
    QSet<QString> fixedNames;
    for (int i = 0; i < m_fixedWanted && i < m_columns.size(); ++i)
        fixedNames.insert(m_columns.at(i).name.toUpper());
    m_fixedCount = int(fixedNames.size());
    const QStringList& names = m_appliedNames;
    for (int i = 0; i < names.size(); ++i) {
        const QString n = names.at(i).toUpper();
        setColumnHidden(i, !shown.contains(n));
        const int width = n == QLatin1String("FOODNAME") ? 150 : (n == QLatin1String("FOODID") ? 70 : 90);
        setColumnWidth(i, width);
        m_fixed->setColumnHidden(i, !fixedNames.contains(n));
        m_fixed->setColumnWidth(i, width);
    }
    m_fixed->setVisible(m_fixedCount > 0 && !names.isEmpty());
    placeFixed();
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

int FoodGridView::fixedWidth() const
{
    int w = 0;
    if (!m_fixed->model())
        return 0;
    for (int i = 0; i < m_fixed->model()->columnCount(); ++i)
        if (!m_fixed->isColumnHidden(i))
            w += m_fixed->columnWidth(i);
    return w;
}

void FoodGridView::placeFixed()
{
    m_fixed->setGeometry(verticalHeader()->isVisible() ? verticalHeader()->width() + frameWidth() : frameWidth(),
                         frameWidth(), fixedWidth(), viewport()->height() + horizontalHeader()->height());
}

void FoodGridView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    placeFixed();
}

void FoodGridView::updateGeometries()
{
    QTableView::updateGeometries();
    placeFixed();
}

QModelIndex FoodGridView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = QTableView::moveCursor(cursorAction, modifiers);
    const int fixed = fixedWidth();
    if (cursorAction == MoveLeft && current.isValid() && m_fixed->isColumnHidden(current.column()) &&
        visualRect(current).topLeft().x() < fixed) {
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + visualRect(current).topLeft().x() - fixed);
    }
    return current;
}

void FoodGridView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // Moving to a fixed column must not scroll the others away.
    if (index.isValid() && m_fixed->isVisible() && !m_fixed->isColumnHidden(index.column())) {
        QTableView::scrollTo(model()->index(index.row(), index.column()), hint);
        return;
    }
    QTableView::scrollTo(index, hint);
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
