/*
 * These adapters let the table engine's TableGrid, TextTarget and ListTarget interfaces drive a
 * QTableWidget, a QLabel and a QComboBox. grid_of, text_of and list_of go through adapter_of,
 * which finds an adapter among the widget's children or creates one as a child. QtTableGrid writes
 * its cells as CellItem objects, and each CellItem asks elided_cell_tooltip for its tooltip
 * whenever one is needed. prepare_grid fixes the shared font and metrics and installs HeaderStyle
 * once per header. design_scale turns the measured width of Chinese glyphs into the factor applied
 * to design widths.
 */
#include "remote/table/qt_views.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPolygonF>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>

namespace remote_ui {

namespace {
// A null widget yields null. The lookup matches both the object name "_remote_view" and the
// adapter type, so a child of another type with the same name is skipped.
template <class Adapter, class Widget> Adapter* adapter_of(Widget* w)
{
    if (!w)
        return nullptr;
    const QString name = QStringLiteral("_remote_view");
    for (QObject* child : w->children())
        if (child->objectName() == name)
            if (auto* a = dynamic_cast<Adapter*>(child))
                return a;
    // The adapter's constructor passes the widget as its QObject parent, so the widget deletes it,
    // and later calls find this instance instead of creating a second one.
    auto* a = new Adapter(w);
    a->setObjectName(name);
    return a;
}
/** A cell that offers its whole text as tooltip while its column shows it elided. */
class CellItem : public QTableWidgetItem
{
public:
    explicit CellItem(const QString& text) : QTableWidgetItem(text) {}

    QVariant data(int role) const override
    {
        // The tooltip is computed on each request, so it follows the current column width; an
        // empty result becomes an invalid QVariant, which means no tooltip is shown.
        if (role == Qt::ToolTipRole && tableWidget()) {
            const QString tip = elided_cell_tooltip(tableWidget(), row(), column());
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        return QTableWidgetItem::data(role);
    }
    // Copies stay CellItem objects, so they keep the tooltip behaviour.
    QTableWidgetItem* clone() const override { return new CellItem(*this); }
};

/**
 * The sort arrow drawn small at the top centre of the header section (where the operators'
 * grids have shown it), so that the caption keeps the section's whole width: the style's
 * own arrow takes room at the right end and cuts the captions of narrow columns.
 */
class HeaderStyle : public QProxyStyle
{
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        // Anything other than a header section with a sort indicator is drawn by the base style
        // unchanged.
        if (element != CE_Header || !header || header->sortIndicator == QStyleOptionHeader::None) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The copy with the indicator cleared makes the base style draw the caption over the full
        // section with no arrow and no room reserved for one.
        QStyleOptionHeader plain = *header;
        plain.sortIndicator = QStyleOptionHeader::None;
        // The base style leaves the painter changed (a clip) after a section.
        painter->save();
        QProxyStyle::drawControl(CE_Header, &plain, painter, widget);
        painter->restore();

        // Qt marks an ascending order SortDown; the operators read ▲ as ascending.
        const bool up = header->sortIndicator == QStyleOptionHeader::SortDown;
        const QRect r = header->rect;
        // The triangle is 7 px wide and 3 px tall, hung from the section's top edge. For a section
        // spanning x 0 to 99, QRect::center gives 49, so cx is 49.5, and an up arrow runs from
        // (46, top+3.5) to (53, top+3.5) with its tip at (49.5, top+0.5).
        const qreal cx = r.center().x() + 0.5, top = r.top() + 0.5, h = 3.0, w = 3.5;
        QPolygonF arrow;
        if (up)
            arrow << QPointF(cx - w, top + h) << QPointF(cx + w, top + h) << QPointF(cx, top);
        else
            arrow << QPointF(cx - w, top) << QPointF(cx + w, top) << QPointF(cx, top + h);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(header->palette.color(QPalette::ButtonText));
        painter->drawPolygon(arrow);
        painter->restore();
    }
};

} // namespace

double cjk_glyph_width(const QFont& font)
{
    // Common characters of the lists: names, places, states.
    static const QString sample = QStringLiteral("单位名称地址市县区街道状态注册日期负责人手机电话保健医生幼儿园南京");
    // The sample is a fixed, non-empty string, so the division never divides by zero; the result
    // is the mean advance per character.
    return QFontMetricsF(font).horizontalAdvance(sample) / sample.size();
}

double design_scale(const QFont& font)
{
    const double w = cjk_glyph_width(font);
    // If the glyph width is 14 px, the factor is 14/12 ≈ 1.17, and a design width of 120 becomes
    // about 140. A width of 0 or less falls back to 1.0.
    return w > 0 ? w / 12.0 : 1.0;
}

QString elided_cell_tooltip(const QTableWidget* table, int row, int column)
{
    // Hidden columns, missing items and empty text never produce a tooltip.
    if (!table || table->isColumnHidden(column))
        return {};
    const QTableWidgetItem* item = table->item(row, column);
    if (!item || item->text().isEmpty())
        return {};
    // The room the delegate gives the text: the column less the style's text margins.
    const QStyle* style = table->style() ? table->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const QFont font = item->data(Qt::FontRole).isValid() ? item->font() : table->font();
    // If the margin comes to 3 on each side, a 100 px column leaves 94 px for text, so a text
    // measuring 120 px returns its full text and one measuring 80 px returns empty.
    const double room = table->columnWidth(column) - 2 * margin;
    return QFontMetricsF(font).horizontalAdvance(item->text()) > room ? item->text() : QString();
}

QtTableGrid::QtTableGrid(QTableWidget* table) : QObject(table), m_table(table) {}

void QtTableGrid::setColumnCount(int n)
{
    m_table->setColumnCount(qMax(0, n));
}

int QtTableGrid::columnCount() const
{
    return m_table->columnCount();
}

void QtTableGrid::setHeader(int col, const QString& caption)
{
    if (col < 0 || col >= columnCount())
        return;
    QTableWidgetItem* item = m_table->horizontalHeaderItem(col);
    // Header items are created on first use and centred, so a caption set later on the same column
    // keeps that alignment.
    if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        m_table->setHorizontalHeaderItem(col, item);
    }
    item->setText(caption);
}

QString QtTableGrid::header(int col) const
{
    const QTableWidgetItem* item = m_table->horizontalHeaderItem(col);
    return item ? item->text() : QString();
}

void QtTableGrid::setColumnWidth(int col, int width)
{
    if (col < 0 || col >= columnCount())
        return;
    // A width of 0 or less hides the column and leaves its last real width and its cells
    // untouched. columnWidth then reports 0, the same convention PlainGrid stores.
    m_table->setColumnHidden(col, width <= 0);
    if (width > 0)
        m_table->setColumnWidth(col, width);
}

int QtTableGrid::columnWidth(int col) const
{
    return m_table->isColumnHidden(col) ? 0 : m_table->columnWidth(col);
}

void QtTableGrid::setRowCount(int rows)
{
    m_table->setRowCount(qMax(0, rows));
    // The grid always has a current row while it has rows, as the windows expect.
    if (rows > 0 && m_table->currentRow() < 0)
        m_table->selectRow(0);
}

int QtTableGrid::rowCount() const
{
    return m_table->rowCount();
}

void QtTableGrid::setCell(int col, int row, const QString& text)
{
    if (col < 0 || col >= columnCount() || row < 0 || row >= rowCount())
        return;
    QTableWidgetItem* item = m_table->item(row, col);
    if (!item) {
        // A new cell becomes a centred CellItem; an existing item keeps its type and alignment and
        // only changes its text.
        item = new CellItem(text);
        item->setTextAlignment(Qt::AlignCenter);
        m_table->setItem(row, col, item);
    } else {
        item->setText(text);
    }
}

QString QtTableGrid::cell(int col, int row) const
{
    const QTableWidgetItem* item = m_table->item(row, col);
    return item ? item->text() : QString();
}

int QtTableGrid::selectedRow() const
{
    const int r = m_table->currentRow();
    // Any current row outside 0 to rowCount()-1 is reported as -1, so callers see exactly one
    // value for no selection.
    return (r >= 0 && r < rowCount()) ? r : -1;
}

int QtTableGrid::outerWidth() const
{
    return m_table->width();
}

double QtTableGrid::designScale() const
{
    return design_scale(m_table->font());
}

QtText::QtText(QLabel* label) : QObject(label), m_label(label) {}

void QtText::setText(const QString& text)
{
    m_label->setText(text);
}

QString QtText::text() const
{
    return m_label->text();
}

QtList::QtList(QComboBox* box) : QObject(box), m_box(box) {}

void QtList::clear()
{
    m_box->clear();
}

void QtList::addItem(const QString& text)
{
    m_box->addItem(text);
}

void QtList::setCurrentIndex(int index)
{
    // An index at or beyond the item count becomes -1; a negative index is passed on as it is.
    m_box->setCurrentIndex(index < m_box->count() ? index : -1);
}

int QtList::currentIndex() const
{
    return m_box->currentIndex();
}

QStringList QtList::items() const
{
    QStringList out;
    for (int i = 0; i < m_box->count(); ++i)
        out << m_box->itemText(i);
    return out;
}

QtTableGrid* grid_of(QTableWidget* table)
{
    return adapter_of<QtTableGrid>(table);
}

QtText* text_of(QLabel* label)
{
    return adapter_of<QtText>(label);
}

QtList* list_of(QComboBox* box)
{
    return adapter_of<QtList>(box);
}

void prepare_grid(QTableWidget* table)
{
    // The font is fixed in pixels, not points, so the 12 px glyphs that design_scale measures
    // against do not vary with screen DPI. SansSerif is the fallback hint if the face is missing.
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    font.setStyleHint(QFont::SansSerif);
    table->setFont(font);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(true);
    table->setSortingEnabled(false);
    table->setWordWrap(false);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The minimum section size is lowered to 1 so that the fixed 21 px rows and any narrow columns
    // are not enlarged by the style's minimum.
    table->verticalHeader()->setMinimumSectionSize(1);
    table->verticalHeader()->setDefaultSectionSize(21);
    QHeaderView* h = table->horizontalHeader();
    h->setFixedHeight(22);
    h->setSectionsClickable(true);
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setHighlightSections(false);
    h->setMinimumSectionSize(1);
    h->setStretchLastSection(false);
    h->setDefaultAlignment(Qt::AlignCenter);
    // The check keeps repeated calls from installing a second style. setStyle does not take
    // ownership, so the header is made the style's parent.
    if (!dynamic_cast<HeaderStyle*>(h->style())) {
        auto* style = new HeaderStyle;
        style->setParent(h);
        h->setStyle(style);
    }
}

} // namespace remote_ui
