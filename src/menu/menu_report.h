#pragma once

#include <QSqlDatabase>
#include <QString>

class QPagedPaintDevice;
class QTextDocument;

/**
 * The printed weekly menu: the kindergarten, the plan week, the menu type and the DRIs basis;
 * a table of weekdays by served meal slots with every dish and its ingredients in grams; the
 * week analysis with its standard row, values under their target marked. A4 landscape, with a
 * simplified-Chinese face embedded when it goes to PDF.
 */

/// The template file name the menu list prints with.
inline const QString kMenuReportTemplate = QStringLiteral("食谱制作.fr3");

/// The menu as an HTML document. SQL errors throw SqlError; an unknown menu gives an empty text.
QString menu_report_html(const QSqlDatabase& db, qint64 sid);

/// Lays the document out for A4 landscape and returns it (owned by the caller).
QTextDocument* menu_report_document(const QString& html);

/// Prints the document onto a paged device (a printer or a PDF writer) set to A4 landscape.
void print_menu_report(QTextDocument& document, QPagedPaintDevice& device);

/// Writes the menu's PDF; false when the file cannot be written. SQL errors throw SqlError.
bool write_menu_report_pdf(const QSqlDatabase& db, qint64 sid, const QString& path);
