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
/// The window's list entry for the rows whose category is none of supply_cat's.
inline const QString kUnclassified = QStringLiteral("未分类");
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
    /** A written row whose category is none of the price categories (supply_cat). */
    struct Unclassified
    {
        int row = 0; ///< in the sheet, from 1
        QString category;
    };

    Outcome outcome = Failed;
    QString error;                    ///< BadHeader: how the header cells differ, one line each
    int imported = 0;                 ///< rows written
    int skipped = 0;                  ///< data rows without a food code or name
    int zeroPrice = 0;                ///< written rows whose price was not a number and became 0
    QList<int> zeroPriceRows;         ///< their sheet rows (from 1)
    QList<Unclassified> unclassified; ///< written rows listed under kUnclassified
    int sheetCount = 0;
};

/// True when A1, C1, D1 and F1 hold exactly "食物种类", "食品编码", "食物名称", "平台单价(元/斤)".
bool price_header_ok(const XlsSheet& sheet);

/// How the header differs, one line a cell: "A1 应为“食物种类”，实际为“食物种类 ”" (the
/// cell's text as it is, blanks included; "实际为空" for an empty cell). Empty when it is right.
QStringList price_header_problems(const XlsSheet& sheet);

/// The message of a refused header: "文件格式不正确" and the lines of the differences.
QString bad_header_message(const PriceImportResult& r);

/// The condition that selects the template rows whose category is none of supply_cat's.
QString unclassified_condition();

/// Why the database refused an edit of a template cell (MariaDB's error number and text), for
/// the user: "无法保存修改: 名称 最多 20 个字", ...; the grid then shows the stored value again.
QString template_edit_refusal(const QString& column, const QString& caption, const QString& native_code,
                              const QString& db_text);

/// True when the local template holds rows whose category is none of supply_cat's.
bool has_unclassified_rows(QSqlDatabase db);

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
 * is replaced. A price cell that is no number (a text, a date) gives 0 and its row is named in
 * the result; so is a row whose category is none of supply_cat's (the window lists such rows
 * under kUnclassified).
 */
PriceImportResult import_price_sheet(QSqlDatabase db, const XlsSheet& sheet);

/// Reads the workbook at path and imports its first sheet (the whole import of the window).
PriceImportResult import_price_file(QSqlDatabase db, const QString& path);

/// "导入文件完成" with the counts of imported, skipped and zero-price rows, and the rows whose
/// price was unreadable or whose category is not a price category.
QString import_done_message(const PriceImportResult& r);
