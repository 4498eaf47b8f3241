#include "food/food_grid.h"

#include "platform/frozen_columns.h"

#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTreeWidget>

namespace {

/**
 * Cells drawn as the style draws them, with the text laid out once per distinct text and kept
 * (QStaticText) instead of being shaped twice on every paint: a keystroke of the quick search
 * repaints every visible cell. A text wider than its cell is drawn by the style (elided).
 * Cells that the fixed columns cover are not drawn underneath them. The views draw their grid
 * lines themselves (paintGridLines), so a cell keeps the size it has beside a line.
 */
class FoodCellDelegate : public QStyledItemDelegate
{
public:
    FoodCellDelegate(QObject* parent, const QTableView* grid, const QWidget* fixed)
        : QStyledItemDelegate(parent), m_grid(grid), m_fixed(fixed)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (option.widget == m_grid && m_fixed->isVisible() && option.rect.right() < m_fixed->width())
            return;
        QStyleOptionViewItem opt = option;
        opt.rect.adjust(0, 0, -1, -1);
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // Plain one-line text only; anything else is the style's.
        constexpr auto kOther = QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator |
                                QStyleOptionViewItem::HasDecoration;
        if (opt.text.isEmpty() || (opt.features & kOther) || opt.direction != Qt::LeftToRight) {
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
            return;
        }
        // The text's place as the style finds it: the cell (it has neither a check box nor an
        // icon) less the focus margin, the single line centred in its whole-pixel height.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
        const QStaticText& text = laidOut(opt.text, opt.font);
        const QSizeF size = text.size();
        if (size.width() > textRect.width()) {
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
            return;
        }
        // The style draws the cell without its text: selection, focus, a background. A plain
        // cell has none of them, and the style would draw nothing.
        constexpr auto kMarked = QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver;
        if ((opt.state & kMarked) || opt.backgroundBrush.style() != Qt::NoBrush ||
            (opt.features & QStyleOptionViewItem::Alternate)) {
            opt.text.clear();
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        }
        QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
            group = QPalette::Inactive;
        const int lineHeight = int(size.height());
        const QRect line =
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(textRect.width(), lineHeight), textRect);
        qreal x = textRect.x();
        if (opt.displayAlignment & Qt::AlignRight)
            x += textRect.width() - size.width();
        else if (opt.displayAlignment & Qt::AlignHCenter)
            x += (textRect.width() - size.width()) / 2;
        painter->save();
        painter->setClipRect(opt.rect);
        painter->setFont(opt.font);
        painter->setPen(
            opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawStaticText(QPointF(x, line.top()), text);
        painter->restore();
    }

private:
    const QStaticText& laidOut(const QString& text, const QFont& font) const
    {
        if (font != m_font || m_texts.size() > 50000) {
            m_texts.clear();
            m_font = font;
        }
        auto it = m_texts.find(text);
        if (it == m_texts.end()) {
            QStaticText laid(text);
            laid.setTextFormat(Qt::PlainText);
            laid.setPerformanceHint(QStaticText::AggressiveCaching);
            laid.prepare(QTransform(), font);
            it = m_texts.insert(text, laid);
        }
        return *it;
    }

    const QTableView* m_grid;
    const QWidget* m_fixed;
    mutable QFont m_font;
    mutable QHash<QString, QStaticText> m_texts;
};

constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kNumberRole = Qt::UserRole + 2;
constexpr int kParentRole = Qt::UserRole + 3;

/**
 * The grid lines of a table view as QTableView draws them - after every shown row across the
 * painted area and after every shown column down to the last row, rows first, in the style's
 * grid colour - as one-pixel rectangles, which the raster engine fills span by span (its line
 * drawing blends pixel by pixel: a fifth of a keystroke's repaint). The view has showGrid off;
 * solid lines only (the grids use no other style).
 */
void paintGridLines(QTableView* view, QPaintEvent* event)
{
    QHeaderView* rows = view->verticalHeader();
    QHeaderView* columns = view->horizontalHeader();
    if (!view->model() || rows->count() == 0 || columns->count() == 0)
        return;
    QStyleOptionViewItem option;
    option.initFrom(view);
    const QColor color =
        QColor::fromRgba(QRgb(view->style()->styleHint(QStyle::SH_Table_GridLineColor, &option, view)));
    QPainter painter(view->viewport());
    const int lastX = columns->length() - columns->offset() - 1;
    const int lastY = rows->length() - rows->offset() - 1;
    for (QRect area : event->region()) {
        area.setBottom(qMin(area.bottom(), lastY));
        area.setRight(qMin(area.right(), lastX));
        int left = columns->visualIndexAt(area.left());
        int right = columns->visualIndexAt(area.right());
        if (left == -1)
            left = 0;
        if (right == -1)
            right = columns->count() - 1;
        int bottom = rows->visualIndexAt(area.bottom());
        if (bottom == -1)
            bottom = rows->count() - 1;
        const int top = rows->visualIndexAt(area.top());
        if (top == -1 || top > bottom)
            continue;
        while (bottom > 0 && rows->isSectionHidden(rows->logicalIndex(bottom)))
            --bottom;
        for (int v = top; v <= bottom; ++v) {
            const int row = rows->logicalIndex(v);
            if (rows->isSectionHidden(row))
                continue;
            const int y = view->rowViewportPosition(row) + view->rowHeight(row) - 1;
            painter.fillRect(QRect(area.left(), y, area.width(), 1), color);
        }
        for (int h = left; h <= right; ++h) {
            const int column = columns->logicalIndex(h);
            if (columns->isSectionHidden(column))
                continue;
            const int x = view->columnViewportPosition(column) + view->columnWidth(column) - 1;
            painter.fillRect(QRect(x, area.top(), 1, area.height()), color);
        }
    }
}

/** The view of the fixed columns: a table view that draws its grid lines as the grid does. */
class FixedColumnsView : public QTableView
{
public:
    using QTableView::QTableView;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QTableView::paintEvent(event);
        paintGridLines(this, event);
    }
};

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
    v->setShowGrid(false); // drawn by paintGridLines
}
} // namespace

FoodGridView::FoodGridView(QWidget* parent) : QTableView(parent)
{
    prepare(this);
    auto* fixed = new FixedColumnsView(this);
    prepare(fixed);
    m_frozen = new FrozenColumns(this, 0, fixed);
    auto* cells = new FoodCellDelegate(this, this, fixed);
    setItemDelegate(cells);
    fixed->setItemDelegate(cells);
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

void FoodGridView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    paintGridLines(this, event);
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
