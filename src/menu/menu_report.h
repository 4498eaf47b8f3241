#pragma once

#include <QSqlDatabase>
#include <QString>

class QPagedPaintDevice;
class QSizeF;
class QTextDocument;

/**
 * The printed weekly menu: the kindergarten, the plan week, the menu type and the DRIs basis;
 * a table of weekdays by served meal slots with every dish and its ingredients in grams (the
 * days with dishes share the width evenly, a day without any keeps a narrow column); the
 * week analysis with its standard row, values under their target marked. A4 landscape, with a
 * simplified-Chinese face embedded when it goes to PDF; no heading is left alone at a page's foot.
 */

/// The template file name the menu list prints with.
inline const QString kMenuReportTemplate = QStringLiteral("食谱制作.fr3");

/// The menu as an HTML document. SQL errors throw SqlError; an unknown menu gives an empty text.
QString menu_report_html(const QSqlDatabase& db, qint64 sid);

/// Lays the document out for A4 landscape and returns it (owned by the caller).
QTextDocument* menu_report_document(const QString& html);

/// Lays the document out in pages of pageSize (document units) and keeps every heading with
/// what follows it: a heading that would stand alone at the foot of a page, or a table header
/// row that would, starts the next page instead. Can be run again on the same document.
void paginate_menu_report(QTextDocument& document, const QSizeF& pageSize);

/// Prints the document onto a paged device (a printer or a PDF writer) set to A4 landscape,
/// paginated as above, with the page number under each page. The document is not changed.
void print_menu_report(const QTextDocument& document, QPagedPaintDevice& device);

/// Writes the menu's PDF; false when the file cannot be written. SQL errors throw SqlError.
bool write_menu_report_pdf(const QSqlDatabase& db, qint64 sid, const QString& path);
