#pragma once

#include "menu/menu_cost.h"
#include "menu/purchase_list.h"

#include <QSqlDatabase>
#include <QString>

/**
 * The printed purchase list: the kindergarten, the week, the number of children, then per
 * price category every food with its kilograms per weekday and for the week, 斤, unit price
 * and amount, the category's subtotal and the total. Printed through the report component
 * (template kPurchaseReportTemplate) like the menu: preview, A4, PDF with the Chinese face
 * embedded.
 */

/// The template file name the purchase list prints with.
inline const QString kPurchaseReportTemplate = QStringLiteral("采购单.fr3");

/// The report component's parameter text: "food_paper_id=12~~children=30~~".
QString purchase_print_parameters(qint64 sid, int children);

/// The list as an HTML document.
QString purchase_list_html(const MenuHeader& header, const PurchaseList& list);
/// The list of a menu for a number of children. SQL errors throw SqlError.
QString purchase_list_html(const QSqlDatabase& db, qint64 sid, int children);

/// Writes an HTML document as an A4 landscape PDF with the Chinese face embedded; false when
/// the file cannot be written.
bool write_report_pdf(const QString& html, const QString& path, const QString& title);
