#pragma once

#include <QByteArray>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

namespace svc {

/** A table listing to render: title, captions with design widths, rows of texts. */
struct ListingData
{
    QString title;
    QStringList captions;
    QList<int> widths;
    QList<QStringList> rows;
    bool truncated = false;
    /// Painting stops when this passes (the render budget of one request).
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

/// A cell's text as it is laid out: at most maxChars characters (whole characters, never half
/// a surrogate pair), line breaks as blanks, and at most two combining marks on one character,
/// so that the time to lay a row out stays small whatever the stored text.
QString listingCell(const QString& text, int maxChars);

/**
 * Renders a listing as an A4 landscape PDF with an embedded CJK font: title line, header row
 * repeated on every page, one line per row (long cells elided), page numbers. Callers on any
 * worker thread render at the same time (each with its own writer and painter). False when the
 * deadline of the data passed before the listing was complete (out is then empty).
 */
bool renderListingPdf(const ListingData& data, const QString& fontFamily, QByteArray& out);

/// Paints the listing into page (device units) of any painter; newPage starts the next page.
/// False when the data's deadline passed first.
bool paintListing(QPainter& p, const QRect& page, const ListingData& data, const QString& fontFamily,
                  const std::function<void()>& newPage);

} // namespace svc
