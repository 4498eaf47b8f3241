#include "pdf_listing.h"

#include <QBuffer>
#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <mutex>

namespace svc {

QByteArray renderListingPdf(const ListingData& data, const QString& fontFamily)
{
    static std::mutex renderMutex; // font and painter state are shared inside Qt
    std::lock_guard lock(renderMutex);

    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buffer);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10),
                                      QPageLayout::Millimeter));
        pdf.setResolution(144);
        pdf.setTitle(data.title);
        pdf.setCreator(QStringLiteral("food_service"));
        QPainter p(&pdf);
        QFont font(fontFamily);
        font.setPointSizeF(8);
        QFont bold = font;
        bold.setBold(true);
        QFont titleFont = font;
        titleFont.setPointSizeF(13);
        titleFont.setBold(true);

        const QRect page = p.viewport();
        const int pageWidth = page.width();
        const int lineH = QFontMetrics(font, &pdf).height() + 8;

        // Column widths in proportion to the design widths.
        int totalWidth = 0;
        for (int w : data.widths)
            totalWidth += std::max(w, 1);
        QList<int> xs, ws;
        int x = 0;
        for (int i = 0; i < data.captions.size(); ++i) {
            const int w = totalWidth ? pageWidth * std::max(data.widths.value(i, 1), 1) / totalWidth : pageWidth;
            xs << x;
            ws << w;
            x += w;
        }

        int pageNo = 1;
        int y = 0;
        auto header = [&] {
            y = 0;
            p.setFont(titleFont);
            const int titleH = QFontMetrics(titleFont, &pdf).height();
            p.drawText(QRect(0, y, pageWidth, titleH), Qt::AlignLeft | Qt::AlignVCenter, data.title);
            p.setFont(font);
            const QString info = QStringLiteral("共 %1 条%2   打印时间 %3   第 %4 页")
                                     .arg(data.rows.size())
                                     .arg(data.truncated ? QStringLiteral("(已截断)") : QString())
                                     .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                                     .arg(pageNo);
            p.drawText(QRect(0, y, pageWidth, titleH), Qt::AlignRight | Qt::AlignVCenter, info);
            y += titleH + 10;
            p.setFont(bold);
            p.fillRect(QRect(0, y, pageWidth, lineH), QColor(225, 225, 225));
            for (int i = 0; i < data.captions.size(); ++i)
                p.drawText(QRect(xs[i] + 3, y, ws[i] - 6, lineH), Qt::AlignCenter,
                           QFontMetrics(bold, &pdf).elidedText(data.captions[i], Qt::ElideRight, ws[i] - 6));
            y += lineH;
            p.drawLine(0, y, pageWidth, y);
            p.setFont(font);
        };
        header();
        const QFontMetrics fm(font, &pdf);
        for (const QStringList& row : data.rows) {
            if (y + lineH > page.height()) {
                pdf.newPage();
                ++pageNo;
                header();
            }
            for (int i = 0; i < data.captions.size(); ++i) {
                QString cell = row.value(i);
                cell.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
                p.drawText(QRect(xs[i] + 3, y, ws[i] - 6, lineH), Qt::AlignCenter,
                           fm.elidedText(cell, Qt::ElideRight, ws[i] - 6));
            }
            y += lineH;
            p.setPen(QColor(210, 210, 210));
            p.drawLine(0, y, pageWidth, y);
            p.setPen(Qt::black);
        }
        p.end();
    }
    buffer.close();
    return out;
}

} // namespace svc
