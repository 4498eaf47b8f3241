#pragma once

#include <QSqlDatabase>
#include <QString>
#include <functional>

class QWidget;

/** A document to preview: A4 landscape, printed or saved as PDF, optionally exported to Excel. */
struct ReportView
{
    QString objectName; ///< of the preview dialog
    QString windowTitle;
    QString html;
    QString pdfTitle;
    QString pdfFile;                           ///< the file name the PDF dialog proposes
    std::function<void(QWidget*)> exportExcel; ///< adds "导出Excel" when set
};

/// Shows a document in a print preview from which it is printed, saved as PDF (no printer
/// needed) or exported to Excel.
void show_report_preview(QWidget* parent, const ReportView& view);

/// Shows the printed menu in the preview.
void show_menu_report_preview(QWidget* parent, const QSqlDatabase& db, qint64 sid);

/// Shows the purchase list of a menu for a number of children in the preview.
void show_purchase_preview(QWidget* parent, const QSqlDatabase& db, qint64 sid, int children);

/// Makes the menu's templates (the printed menu and the purchase list) print through the
/// preview, on the named connection (looked up at print time, so the registration never
/// outlives it); the parent is asked for at print time.
void register_menu_report(const QString& connection_name, std::function<QWidget*()> parent);
