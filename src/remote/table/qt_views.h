#pragma once

#include "remote/table/table_view.h"

#include <QObject>

class QComboBox;
class QLabel;
class QFont;
class QTableWidget;

/**
 * The controls of a window seen through the table engine's interfaces. Each adapter is a
 * child of its control, so it lives exactly as long as the control; ask for it with
 * the functions below, which create it on first use.
 */
namespace remote_ui {

/** A QTableWidget as the grid of a remote table: every cell and header centred. */
class QtTableGrid : public QObject, public TableGrid
{
public:
    explicit QtTableGrid(QTableWidget* table);

    void setColumnCount(int n) override;
    int columnCount() const override;
    void setHeader(int col, const QString& caption) override;
    QString header(int col) const override;
    void setColumnWidth(int col, int width) override;
    int columnWidth(int col) const override;
    void setRowCount(int rows) override;
    int rowCount() const override;
    void setCell(int col, int row, const QString& text) override;
    QString cell(int col, int row) const override;
    int selectedRow() const override;
    int outerWidth() const override;
    /// The ratio of the table font's average Chinese glyph width to 12 pixels.
    double designScale() const override;

    QTableWidget* widget() const { return m_table; }

private:
    QTableWidget* m_table;
};

/** A QLabel as a text target. */
class QtText : public QObject, public TextTarget
{
public:
    explicit QtText(QLabel* label);
    void setText(const QString& text) override;
    QString text() const override;

private:
    QLabel* m_label;
};

/** A QComboBox as a list target. */
class QtList : public QObject, public ListTarget
{
public:
    explicit QtList(QComboBox* box);
    void clear() override;
    void addItem(const QString& text) override;
    void setCurrentIndex(int index) override;
    int currentIndex() const override;
    QStringList items() const override;

private:
    QComboBox* m_box;
};

QtTableGrid* grid_of(QTableWidget* table);

/// The average advance of Chinese glyphs in the font, in pixels.
double cjk_glyph_width(const QFont& font);
/// cjk_glyph_width(font) / 12: the factor from design widths to widths in this font.
double design_scale(const QFont& font);

/// The full text of a cell when the column shows it cut short (elided), empty otherwise:
/// the tooltip the grid shows for the cell.
QString elided_cell_tooltip(const QTableWidget* table, int row, int column);
QtText* text_of(QLabel* label);
QtList* list_of(QComboBox* box);

/// Gives a grid the look every table window shares: "宋体" 12 px, header row 22 px, data
/// rows 21 px, whole-row single selection, grid lines, user-resizable columns, read-only.
void prepare_grid(QTableWidget* table);

} // namespace remote_ui
