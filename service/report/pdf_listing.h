#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QList>
#include <QPainter>
#include <QRect>
#include <functional>

namespace svc {

/** A table listing to render: title, captions with design widths, rows of texts. */
struct ListingData
{
    QString title;
    QStringList captions;
    QList<int> widths;
    QList<QStringList> rows;
    bool truncated = false;
};

/**
 * Renders a listing as an A4 landscape PDF with an embedded CJK font: title line, header row
 * repeated on every page, one line per row (long cells elided), page numbers. Serialised
 * internally: callers may come from any worker thread.
 */
QByteArray renderListingPdf(const ListingData& data, const QString& fontFamily);

/// Paints the listing into page (device units) of any painter; newPage starts the next page.
void paintListing(QPainter& p, const QRect& page, const ListingData& data, const QString& fontFamily,
                  const std::function<void()>& newPage);

} // namespace svc
