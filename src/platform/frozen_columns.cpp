/*
 * Lays a second table view over a table's left edge and shows in it only the first m_count shown
 * columns. Both views share the table's model and selection model, which attachModel sets. Every
 * header change ends in follow, which hides or sizes each overlay column and then calls place.
 * place sets the overlay's geometry from the table's frame, headers and viewport. The event filter
 * calls place again whenever the table is resized or shown.
 */
#include "platform/frozen_columns.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

FrozenColumns::FrozenColumns(QTableView* view, int count, QTableView* overlay)
    : QObject(view), m_view(view), m_fixed(overlay ? overlay : new QTableView(view)), m_count(count)
{
    // A given overlay is made a child of view too, so it is drawn over the table and deleted with
    // it.
    m_fixed->setParent(view);
    m_fixed->setObjectName(QStringLiteral("fixedColumns"));
    m_fixed->setFocusPolicy(Qt::NoFocus);
    m_fixed->setFrameShape(QFrame::NoFrame);
    m_fixed->setEditTriggers(view->editTriggers());
    m_fixed->setSelectionBehavior(view->selectionBehavior());
    m_fixed->setSelectionMode(view->selectionMode());
    m_fixed->setWordWrap(view->wordWrap());
    m_fixed->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fixed->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fixed->setVerticalScrollMode(view->verticalScrollMode());
    m_fixed->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_fixed->horizontalHeader()->setSectionsClickable(false);
    m_fixed->horizontalHeader()->setHighlightSections(false);
    m_fixed->verticalHeader()->hide();
    m_fixed->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The viewport goes under the overlay so that the kept columns cover the scrolled cells. The
    // overlay stays hidden until follow finds a column to keep.
    view->viewport()->stackUnder(m_fixed);
    m_fixed->hide();

    // Each scroll bar sets the other. The echoed setValue carries an unchanged value, so
    // QAbstractSlider emits nothing more and the pair does not loop.
    connect(m_fixed->verticalScrollBar(), &QAbstractSlider::valueChanged, view->verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(view->verticalScrollBar(), &QAbstractSlider::valueChanged, m_fixed->verticalScrollBar(),
            &QAbstractSlider::setValue);
    QHeaderView* columns = view->horizontalHeader();
    // The signal comes before the header answers the new width: take it from the signal.
    connect(columns, &QHeaderView::sectionResized, this, [this](int column, int, int size) { follow(column, size); });
    connect(columns, &QHeaderView::sectionCountChanged, this, &FrozenColumns::update);
    // Columns sized to their contents change width as the rows come: follow them every time.
    connect(columns, &QHeaderView::geometriesChanged, this, &FrozenColumns::update);
    connect(view->verticalHeader(), &QHeaderView::sectionResized, this,
            [this](int row, int, int size) { m_fixed->setRowHeight(row, size); });
    // What is done on the overlay is done on the table.
    connect(m_fixed, &QAbstractItemView::pressed, view, &QAbstractItemView::pressed);
    connect(m_fixed, &QAbstractItemView::clicked, view, &QAbstractItemView::clicked);
    connect(m_fixed, &QAbstractItemView::doubleClicked, view, &QAbstractItemView::doubleClicked);
    connect(m_fixed, &QAbstractItemView::activated, view, &QAbstractItemView::activated);
    view->installEventFilter(this);
    attachModel();
}

void FrozenColumns::attachModel()
{
    if (!m_view->model())
        return;
    if (m_fixed->model() != m_view->model())
        m_fixed->setModel(m_view->model());
    // The currentChanged link is made only when the selection model changes, and UniqueConnection
    // stops a repeated call from connecting it twice.
    if (m_fixed->selectionModel() != m_view->selectionModel()) {
        m_fixed->setSelectionModel(m_view->selectionModel());
        connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                &FrozenColumns::keepCurrentVisible, Qt::UniqueConnection);
    }
    update();
}

void FrozenColumns::setCount(int count)
{
    m_count = count;
    update();
}

void FrozenColumns::update()
{
    follow(-1, 0);
}

void FrozenColumns::follow(int resized, int width)
{
    if (!m_fixed->model())
        return;
    const int columns = m_fixed->model()->columnCount();
    int kept = 0;
    for (int c = 0; c < columns; ++c) {
        // Example with count 2, where column 0 is hidden and columns 1 to 4 are shown. Column 0
        // stays hidden, columns 1 and 2 are kept, and columns 3 and 4 are hidden in the overlay. A
        // column just resized to width 0 counts as not shown.
        const int size = c == resized ? width : m_view->columnWidth(c);
        const bool shown = c == resized ? width > 0 : !m_view->isColumnHidden(c);
        const bool fixed = shown && kept < m_count;
        kept += fixed ? 1 : 0;
        m_fixed->setColumnHidden(c, !fixed);
        if (fixed && m_fixed->columnWidth(c) != size)
            m_fixed->setColumnWidth(c, size);
    }
    // Rows of the default height line up by that; a row resized by hand follows its signal.
    m_fixed->verticalHeader()->setDefaultSectionSize(m_view->verticalHeader()->defaultSectionSize());
    // With no kept column the overlay hides, and the table shows every column itself.
    m_fixed->setVisible(kept > 0 && columns > 0);
    place();
}

int FrozenColumns::fixedWidth() const
{
    int w = 0;
    if (!m_fixed->model())
        return 0;
    for (int c = 0; c < m_fixed->model()->columnCount(); ++c)
        if (!m_fixed->isColumnHidden(c))
            w += m_fixed->columnWidth(c);
    return w;
}

void FrozenColumns::place()
{
    const int frame = m_view->frameWidth();
    // left skips the frame and any visible row header, so the overlay starts at the first data
    // column. Its height adds the column header to the viewport height.
    const int left = frame + (m_view->verticalHeader()->isVisible() ? m_view->verticalHeader()->width() : 0);
    const int header = m_view->horizontalHeader()->isVisible() ? m_view->horizontalHeader()->height() : 0;
    m_fixed->horizontalHeader()->setVisible(header > 0);
    if (header > 0)
        m_fixed->horizontalHeader()->setFixedHeight(header);
    m_fixed->setGeometry(left, frame, fixedWidth(), m_view->viewport()->height() + header);
    m_fixed->verticalScrollBar()->setValue(m_view->verticalScrollBar()->value());
}

void FrozenColumns::keepCurrentVisible(const QModelIndex& current)
{
    if (!current.isValid() || !m_fixed->isVisible() || !m_fixed->isColumnHidden(current.column()))
        return;
    const int fixed = fixedWidth();
    QScrollBar* bar = m_view->horizontalScrollBar();
    // Per pixel, the bar moves back by exactly the covered part: a cell whose left is 30 under an
    // overlay 100 wide moves 70 pixels. Per item, the bar steps back one unit at a time until the
    // cell clears the overlay or the bar reaches its minimum.
    if (m_view->horizontalScrollMode() == QAbstractItemView::ScrollPerPixel) {
        const int left = m_view->visualRect(current).left();
        if (left < fixed)
            bar->setValue(bar->value() + left - fixed);
        return;
    }
    while (m_view->visualRect(current).left() < fixed && bar->value() > bar->minimum())
        bar->setValue(bar->value() - 1);
}

bool FrozenColumns::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        place();
    return QObject::eventFilter(watched, event);
}
