#pragma once

#include "prices/xls_sheet.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

/** What reading the bytes of a workbook as BIFF8 gave. */
struct Biff8ReadResult
{
    enum Status {
        Read,         ///< the first worksheet is in sheet
        Refused,      ///< not readable (damaged, encrypted, not a workbook): error says why
        OlderVersion, ///< an Excel 5.0/95 (BIFF5) or older workbook: another reader's job
    };
    Status status = Refused;
    QString error; ///< for the user, when refused
    XlsSheet sheet;
};

/**
 * Reads the first worksheet of an Excel 97-2003 (BIFF8) workbook from its file bytes: the
 * compound file (header, FAT with DIFAT, directory, mini stream), the "Workbook" stream, the
 * shared strings, the cell records and the number formats that make a number a date. The output
 * follows read_xls_sheet's contract. Every read is bounds-checked; sector chains that loop or
 * sizes that exceed the file refuse the workbook instead of reading past it.
 */
Biff8ReadResult read_biff8_workbook(const char* data, qsizetype size);
inline Biff8ReadResult read_biff8_workbook(const QByteArray& bytes)
{
    return read_biff8_workbook(bytes.constData(), bytes.size());
}

/// A number as the sheet shows it typed: whole numbers without a decimal point, else %.15g.
QString xls_number_text(double value);

/// What a number format shows of a date: nothing, the date, the time of day, or both.
enum class XlsDateParts { None, Date, Time, DateTime };

/// The date parts a number format string shows: y, m, d, h, s outside quoted text, [...]
/// brackets and escaped characters; "m" next to h or s is minutes.
XlsDateParts xls_format_date_parts(QStringView format);

/// The date parts of a built-in number format (14-22, 45-47, and the East Asian 27-36, 50-58).
XlsDateParts xls_builtin_format_date_parts(int format_index);

/// A date serial as "YYYY-MM-DD", "HH:MM:SS" or both, as parts asks; empty when the serial is
/// no date (negative, past 9999-12-31, not finite).
QString xls_date_text(double serial, bool date1904, XlsDateParts parts);
