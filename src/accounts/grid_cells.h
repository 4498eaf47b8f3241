#pragma once

#include "remote/table/browser_form.h"
#include "remote/table/qt_views.h"

#include <QString>

/** Cells of a list window's grid addressed by the column name of its table definition. */
namespace grid_cells {

/// The text of a row's cell in the named column; empty when there is no such column or cell.
inline QString get(const TBrowserForm& form, int row, const QString& column)
{
    const int c = form.table().column_index(column);
    if (c < 0 || row < 0)
        return {};
    return remote_ui::grid_of(form.grid)->cell(c, row);
}

/// Writes a row's cell in the named column (no request).
inline void set(const TBrowserForm& form, int row, const QString& column, const QString& text)
{
    const int c = form.table().column_index(column);
    if (c >= 0 && row >= 0)
        remote_ui::grid_of(form.grid)->setCell(c, row, text);
}

/// The selected data row, -1 when none.
inline int selected_row(const TBrowserForm& form)
{
    return remote_ui::grid_of(form.grid)->selectedRow();
}

} // namespace grid_cells
