/*
 * PlainGrid keeps the grid in memory: headers and widths sit in two vectors, and each row is a
 * QStringList. setColumnCount and setRowCount together keep every row exactly columnCount()
 * entries long, so cell access only needs range checks. grid_to_csv reads any TableGrid through
 * the interface alone, so it works on a PlainGrid as well as a widget-backed grid.
 */
#include "remote/table/table_view.h"

void PlainGrid::setColumnCount(int n)
{
    n = qMax(0, n);
    m_headers.resize(size_t(n));
    // New columns start with width 0, which the TableGrid contract treats as hidden until a width
    // is set.
    m_widths.resize(size_t(n), 0);
    // Existing rows are padded with empty strings or trimmed at the end to the new column count.
    for (QStringList& r : m_rows) {
        while (r.size() < n)
            r << QString();
        while (r.size() > n)
            r.removeLast();
    }
}

void PlainGrid::setHeader(int col, const QString& caption)
{
    if (col >= 0 && col < columnCount())
        m_headers[size_t(col)] = caption;
}

QString PlainGrid::header(int col) const
{
    return (col >= 0 && col < columnCount()) ? m_headers[size_t(col)] : QString();
}

void PlainGrid::setColumnWidth(int col, int width)
{
    if (col >= 0 && col < columnCount())
        m_widths[size_t(col)] = width;
}

int PlainGrid::columnWidth(int col) const
{
    return (col >= 0 && col < columnCount()) ? m_widths[size_t(col)] : 0;
}

void PlainGrid::setRowCount(int rows)
{
    rows = qMax(0, rows);
    QStringList empty;
    for (int c = 0; c < columnCount(); ++c)
        empty << QString();
    // New rows are filled with one empty string per current column. The selection is pulled back
    // into range: with row 5 selected, shrinking to 3 rows selects row 2, and shrinking to 0 rows
    // gives -1.
    m_rows.resize(size_t(rows), empty);
    if (m_selected >= rows)
        m_selected = rows - 1;
}

void PlainGrid::setCell(int col, int row, const QString& text)
{
    if (col >= 0 && col < columnCount() && row >= 0 && row < rowCount())
        m_rows[size_t(row)][col] = text;
}

QString PlainGrid::cell(int col, int row) const
{
    if (col >= 0 && col < columnCount() && row >= 0 && row < rowCount())
        return m_rows[size_t(row)].value(col);
    return {};
}

QStringList PlainGrid::row(int r) const
{
    return (r >= 0 && r < rowCount()) ? m_rows[size_t(r)] : QStringList();
}

namespace {
QString csv_field(const QString& s)
{
    // A field is quoted only when it holds a comma, a double quote, CR or LF. For example, a"b,c
    // is written as "a""b,c".
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n')) &&
        !s.contains(QLatin1Char('\r')))
        return s;
    QString q = s;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}
} // namespace

QString grid_to_csv(const TableGrid& grid)
{
    QString out;
    QStringList fields;
    for (int c = 0; c < grid.columnCount(); ++c)
        fields << csv_field(grid.header(c));
    // The header line is always written, even when there are no rows, and every line ends in CRLF,
    // the last one included.
    out += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (int r = 0; r < grid.rowCount(); ++r) {
        fields.clear();
        for (int c = 0; c < grid.columnCount(); ++c)
            fields << csv_field(grid.cell(c, r));
        out += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out;
}
