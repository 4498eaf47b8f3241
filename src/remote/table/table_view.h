#pragma once

#include <QString>
#include <QStringList>
#include <vector>

/**
 * What a remote table needs from the controls it fills: a grid of text cells with column
 * headers and widths, a page label and a drop-down list. The table engine writes through
 * these interfaces only, so it runs without widgets; the window layer binds them to real
 * controls, and the plain implementations below keep the content in memory.
 *
 * Grid rows are data rows counted from 0; the header row is kept apart as captions.
 */
class TableGrid
{
public:
    virtual ~TableGrid() = default;

    virtual void setColumnCount(int n) = 0;
    virtual int columnCount() const = 0;
    virtual void setHeader(int col, const QString& caption) = 0;
    virtual QString header(int col) const = 0;
    /// 0 hides the column while it keeps its cells.
    virtual void setColumnWidth(int col, int width) = 0;
    virtual int columnWidth(int col) const = 0;

    /// Number of data rows; growing adds empty rows, shrinking drops rows at the end.
    virtual void setRowCount(int rows) = 0;
    virtual int rowCount() const = 0;
    virtual void setCell(int col, int row, const QString& text) = 0;
    virtual QString cell(int col, int row) const = 0;

    /// Selected data row, -1 when none.
    virtual int selectedRow() const = 0;
    /// Outer width of the grid in pixels (the width that column fitting spreads).
    virtual int outerWidth() const = 0;
    /// Factor from a design width to the width that holds the same text in this grid's font
    /// (the design widths were made for a 9-point face of 12-pixel Chinese glyphs).
    virtual double designScale() const { return 1.0; }
};

/// The grid as comma-separated text: the header row, then every data row; a field that holds
/// a comma, a double quote or a line break is quoted, its double quotes doubled. CRLF line ends.
/// Hidden columns (width 0) are written too, as they hold data.
QString grid_to_csv(const TableGrid& grid);

/** A text control, such as the page label. */
class TextTarget
{
public:
    virtual ~TextTarget() = default;
    virtual void setText(const QString& text) = 0;
    virtual QString text() const = 0;
};

/** A drop-down list. */
class ListTarget
{
public:
    virtual ~ListTarget() = default;
    virtual void clear() = 0;
    virtual void addItem(const QString& text) = 0;
    virtual void setCurrentIndex(int index) = 0;
    virtual int currentIndex() const = 0;
    virtual QStringList items() const = 0;
};

/** A grid kept in memory. */
class PlainGrid : public TableGrid
{
public:
    void setColumnCount(int n) override;
    int columnCount() const override { return int(m_headers.size()); }
    void setHeader(int col, const QString& caption) override;
    QString header(int col) const override;
    void setColumnWidth(int col, int width) override;
    int columnWidth(int col) const override;
    void setRowCount(int rows) override;
    int rowCount() const override { return int(m_rows.size()); }
    void setCell(int col, int row, const QString& text) override;
    QString cell(int col, int row) const override;
    int selectedRow() const override { return m_selected; }
    int outerWidth() const override { return m_outerWidth; }

    void selectRow(int row) { m_selected = row; }
    void setOuterWidth(int w) { m_outerWidth = w; }
    /// The cells of one data row.
    QStringList row(int r) const;

private:
    std::vector<QString> m_headers;
    std::vector<int> m_widths;
    std::vector<QStringList> m_rows;
    int m_selected = -1;
    int m_outerWidth = 0;
};

/** A text kept in memory. */
class PlainText : public TextTarget
{
public:
    void setText(const QString& text) override { m_text = text; }
    QString text() const override { return m_text; }

private:
    QString m_text;
};

/** A drop-down list kept in memory. */
class PlainList : public ListTarget
{
public:
    void clear() override
    {
        m_items.clear();
        m_current = -1;
    }
    void addItem(const QString& text) override { m_items << text; }
    void setCurrentIndex(int index) override { m_current = (index >= 0 && index < m_items.size()) ? index : -1; }
    int currentIndex() const override { return m_current; }
    QStringList items() const override { return m_items; }

private:
    QStringList m_items;
    int m_current = -1;
};
