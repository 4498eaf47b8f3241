#pragma once

#include "prices/xls_sheet.h"

#include <QSqlDatabase>
#include <QString>

/** Texts of the price template window. */
namespace price_text {
inline const QString kFileMissing = QStringLiteral("文件不存在");
inline const QString kBadFormat = QStringLiteral("文件格式不正确");
inline const QString kImportDone = QStringLiteral("导入文件完成");
inline const QString kErrorPrefix = QStringLiteral("错误:");
inline const QString kTemplateArea = QStringLiteral("青禾苑");
inline const QString kBaseWeight = QStringLiteral("500");
} // namespace price_text

/** What one import did. */
struct PriceImportResult
{
    enum Outcome {
        Done,       ///< every accepted row written and committed
        NotFound,   ///< the file does not exist: nothing read
        Unreadable, ///< not a workbook the reader understands: show kErrorPrefix + error, then kBadFormat
        BadHeader,  ///< the header cells differ: show kBadFormat; nothing written
        Failed,     ///< a row or the database refused: show kErrorPrefix + error; rolled back
    };
    Outcome outcome = Failed;
    QString error;
    int imported = 0;  ///< rows written
    int skipped = 0;   ///< data rows without a food code or name
    int zeroPrice = 0; ///< written rows whose price was not a number and became 0
    int sheetCount = 0;
};

/// True when A1, C1, D1 and F1 hold exactly "食物种类", "食品编码", "食物名称", "平台单价(元/斤)".
bool price_header_ok(const XlsSheet& sheet);

/// The price of a cell: its decimal value, or 0 when it is empty or not a number (zeroed set).
double price_of_cell(const QString& text, bool* zeroed = nullptr);

/// A food code as the template keeps it: trimmed, and a code of one to five digits (a number
/// cell that lost its leading zeros) padded with zeros to the six digits of a food code.
QString food_code_of_cell(const QString& text);

/**
 * Writes the data rows of a price sheet into the local supply_price of db, in one transaction:
 * all accepted rows or none. A row is accepted when its code (C) and name (D) are not empty;
 * it gets the category A (a merged category cell leaves the rows below it empty: they keep
 * the category above), the price F, the supplier E, the remark G, the area "青禾苑", the base
 * weight 500 and the database's current time. A food already in the template for that area
 * is replaced.
 */
PriceImportResult import_price_sheet(QSqlDatabase db, const XlsSheet& sheet);

/// Reads the workbook at path and imports its first sheet (the whole import of the window).
PriceImportResult import_price_file(QSqlDatabase db, const QString& path);

/// "导入文件完成" with the counts of imported, skipped and zero-price rows.
QString import_done_message(const PriceImportResult& r);
