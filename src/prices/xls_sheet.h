#pragma once

#include <QString>
#include <QStringList>
#include <vector>

/** The cells of one worksheet as text, row by row (row 0 is the sheet's row 1). */
struct XlsSheet
{
    std::vector<QStringList> rows;
    int sheetCount = 0; ///< worksheets in the workbook (only the first is read)
    QString sheetName;  ///< name of the sheet that was read

    /// The text of a cell (row and column from 0); empty outside the sheet.
    QString cell(int row, int column) const;
    int rowCount() const { return int(rows.size()); }
};

/** What reading a workbook gave: the sheet, or the reason it could not be read. */
struct XlsReadResult
{
    bool ok = false;
    QString error; ///< for the user, when not ok
    XlsSheet sheet;
};

/**
 * Reads the first worksheet of an Excel 97-2003 workbook (.xls, BIFF2 to BIFF8, as Excel and
 * other office suites save it) into text cells. Numbers are written as typed (%.15g), whole
 * numbers without a decimal point; dates as "YYYY-MM-DD" (with " HH:MM:SS" when their format
 * shows a time, "HH:MM:SS" alone for a time of day); booleans as 1 or 0; formulas give their
 * cached values (a formula kept in the General format whose result a spreadsheet shows as a
 * date, such as DATE(), TODAY() or a date cell plus days, gives that date); empty cells, error values and cells holding
 * an empty text are empty. A merged range holds its value in its top-left cell only.
 *
 * BIFF8 workbooks are read by read_biff8_workbook, older ones by FreeXL. Anything that is not
 * such a workbook (an .xlsx, a text file, a truncated, damaged or encrypted workbook) gives ok
 * false with the reason in error.
 */
XlsReadResult read_xls_sheet(const QString& path);

/// The bytes a workbook may have at most; larger files are refused before they are read.
constexpr qint64 kMaxWorkbookBytes = 64LL * 1024 * 1024;
