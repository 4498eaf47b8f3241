/*
 * Turns a ListingData into PDF bytes. listingCell trims raw cell text before layout. paintListing
 * computes the column positions once, then paints a title band and a grey caption band on each
 * page, followed by one line per row. renderListingPdf drives paintListing with an A4 landscape
 * writer and passes it a newPage callback, so paintListing works with any painter. The deadline in
 * the data is checked before each row, and when it is missed renderListingPdf empties the output,
 * so a partial document is never returned.
 */
#include "pdf_listing.h"

#include <QBuffer>
#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <functional>

namespace svc {

QString listingCell(const QString& text, int maxChars)
{
    QString out;
    // Each kept character is at most a surrogate pair, so twice maxChars code units is the most
    // that can be appended.
    out.reserve(std::min<qsizetype>(text.size(), qsizetype(maxChars) * 2));
    int chars = 0;
    int marks = 0;
    // chars counts kept characters, and a kept combining mark counts as one. With maxChars 3, "a"
    // followed by three marks keeps "a" and two marks and then stops.
    for (qsizetype i = 0; i < text.size() && chars < maxChars; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            ++chars;
            // A surrogate pair is a base character, so the run of marks starts over.
            marks = 0;
            continue;
        }
        // A lone surrogate is dropped and does not count toward maxChars.
        if (c.isSurrogate())
            continue;
        if (c.isMark()) {
            // The third and later marks in a row are dropped. The next non-mark resets the run.
            if (++marks > 2)
                continue;
        } else {
            marks = 0;
        }
        out += c == QLatin1Char('\n') || c == QLatin1Char('\r') ? QLatin1Char(' ') : c;
        ++chars;
    }
    return out;
}

bool paintListing(QPainter& p, const QRect& page, const ListingData& data, const QString& fontFamily,
                  const std::function<void()>& newPage)
{
    QPaintDevice* device = p.device();
    QFont font(fontFamily);
    font.setPointSizeF(8);
    QFont bold = font;
    bold.setBold(true);
    QFont titleFont = font;
    titleFont.setPointSizeF(13);
    titleFont.setBold(true);
    const QFontMetrics fm(font, device);
    const QFontMetrics boldFm(bold, device);
    const int titleH = QFontMetrics(titleFont, device).height();
    // A row is one and a half font heights. pad is half an average character plus one, so it is
    // never zero.
    const int lineH = fm.height() + fm.height() / 2;
    const int pad = fm.averageCharWidth() / 2 + 1;
    const int pageWidth = page.width();

    // Column widths in proportion to the design widths; the narrowest screen columns (50 pixels)
    // get a little more on paper so that a city or a state stays readable.
    auto designWidth = [&data](int i) { return std::max(data.widths.value(i, 1), 75); };
    // Missing design widths read as 1 and are raised to 75. For example, widths 50 and 150 become
    // 75 and 150, which total 225; on a 900-unit page the columns get 300 and 600.
    int totalWidth = 0;
    for (int i = 0; i < data.captions.size(); ++i)
        totalWidth += designWidth(i);
    QList<int> xs, ws;
    int x = page.left();
    for (int i = 0; i < data.captions.size(); ++i) {
        // Integer division can leave a few units unused at the right. totalWidth is zero only when
        // there are no captions.
        const int w = totalWidth ? pageWidth * designWidth(i) / totalWidth : pageWidth;
        xs << x;
        ws << w;
        x += w;
    }
    // The print time is taken once, so every page shows the same time.
    const QString printed = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    int pageNo = 1;
    int y = page.top();
    auto header = [&] {
        y = page.top();
        p.setFont(titleFont);
        p.drawText(QRect(page.left(), y, pageWidth, titleH), Qt::AlignLeft | Qt::AlignVCenter, data.title);
        p.setFont(font);
        // The info line carries the row count, a truncation mark, the print time and pageNo.
        // pageNo must already be incremented when header runs.
        const QString info = QStringLiteral("共 %1 条%2   打印时间 %3   第 %4 页")
                                 .arg(data.rows.size())
                                 .arg(data.truncated ? QStringLiteral("(已截断)") : QString())
                                 .arg(printed)
                                 .arg(pageNo);
        p.drawText(QRect(page.left(), y, pageWidth, titleH), Qt::AlignRight | Qt::AlignVCenter, info);
        // The title and the info share one band. y then skips half a line before the caption band.
        y += titleH + lineH / 2;
        p.setFont(bold);
        p.fillRect(QRect(page.left(), y, pageWidth, lineH), QColor(225, 225, 225));
        for (int i = 0; i < data.captions.size(); ++i)
            p.drawText(QRect(xs[i] + pad, y, ws[i] - 2 * pad, lineH), Qt::AlignCenter,
                       boldFm.elidedText(data.captions[i], Qt::ElideRight, ws[i] - 2 * pad));
        y += lineH;
        p.drawLine(page.left(), y, page.left() + pageWidth, y);
        p.setFont(font);
    };
    header();
    for (const QStringList& row : data.rows) {
        // The deadline is checked before each row, so at most one row is painted after it passes.
        if (data.deadline && std::chrono::steady_clock::now() > *data.deadline)
            return false;
        // A row that would cross the bottom edge starts a new page. pageNo is incremented before
        // header reads it.
        if (y + lineH > page.bottom()) {
            newPage();
            ++pageNo;
            header();
        }
        for (int i = 0; i < data.captions.size(); ++i) {
            // value(i) gives an empty string for a cell the row lacks, so short rows paint blanks.
            QString cell = row.value(i);
            cell.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
            p.drawText(QRect(xs[i] + pad, y, ws[i] - 2 * pad, lineH), Qt::AlignCenter,
                       fm.elidedText(cell, Qt::ElideRight, ws[i] - 2 * pad));
        }
        y += lineH;
        // The separator uses a grey pen, and black is restored so the next row's text is not grey.
        p.setPen(QColor(210, 210, 210));
        p.drawLine(page.left(), y, page.left() + pageWidth, y);
        p.setPen(Qt::black);
    }
    return true;
}

bool renderListingPdf(const ListingData& data, const QString& fontFamily, QByteArray& out)
{
    out.clear();
    bool complete = false;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer and painter live in this scope, so both are finished before the buffer
        // closes.
        QPdfWriter pdf(&buffer);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10),
                                      QPageLayout::Millimeter));
        // At 144 dpi the viewport below is in those device units, and the font metrics are taken
        // from the same device.
        pdf.setResolution(144);
        pdf.setTitle(data.title);
        pdf.setCreator(QStringLiteral("food_service"));
        QPainter p(&pdf);
        complete =
            paintListing(p, QRect(QPoint(0, 0), p.viewport().size()), data, fontFamily, [&pdf] { pdf.newPage(); });
        p.end();
    }
    buffer.close();
    // The bytes of an unfinished document are discarded.
    if (!complete)
        out.clear();
    return complete;
}

} // namespace svc
