#pragma once

#include "menu/menu_allergens.h"
#include "menu/menu_analysis.h"
#include "menu/menu_cost.h"
#include "menu/purchase_list.h"

#include <QSqlDatabase>
#include <QString>

/**
 * "导出Excel": one .xlsx workbook of a weekly menu with a sheet each for the week menu
 * (weekdays x slots, dishes with their allergen marks, ingredients and weights), the week
 * analysis with its standard row (values under target marked), the cost and the purchase
 * list. Numbers are written as numbers with formats, columns as wide as their texts.
 */

/// The sheet names, in order.
inline const QString kMenuSheet = QStringLiteral("一周食谱");
inline const QString kAnalysisSheet = QStringLiteral("营养分析");
inline const QString kCostSheet = QStringLiteral("成本");
inline const QString kPurchaseSheet = QStringLiteral("采购单");

/** Everything the workbook shows, read once. */
struct MenuWorkbook
{
    MenuHeader header;
    QList<MenuRow> rows;
    WeekAllergens allergens;
    ResultTable analysis;
    MenuCost cost;
    PurchaseList purchase;
};

/// Reads the menu for the workbook, the purchase list for `children`. SQL errors throw SqlError.
MenuWorkbook load_menu_workbook(const QSqlDatabase& db, qint64 sid, int children);

/// Writes the workbook to path; an empty text on success, else why it failed.
QString write_menu_workbook(const MenuWorkbook& book, const QString& path);

/// Whether a value of the week analysis lies under the standard row (the last row, when it is
/// one): days and the average are judged, except the meal shares, energy in kJ and carotene.
bool analysis_below_standard(const ResultTable& analysis, int row, const QString& column);

/// The width a column needs for a text: CJK and full-width characters count two.
double text_width(const QString& text);
