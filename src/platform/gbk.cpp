/*
 * Converts between QString and GBK bytes through Qt's string converters, and decodes UTF-8 the
 * same way with an error flag.
 */
#include "gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace gbk {

bool available()
{
    return QStringEncoder("GBK").isValid();
}

QByteArray encode(const QString& text)
{
    QStringEncoder enc("GBK");
    // Without a GBK converter, encode falls back to the local 8-bit encoding, while decode gives
    // an empty string and false.
    if (!enc.isValid())
        return text.toLocal8Bit();
    return enc.encode(text);
}

QString decode(const QByteArray& bytes, bool* ok)
{
    QStringDecoder dec("GBK", QStringConverter::Flag::Stateless);
    if (!dec.isValid()) {
        if (ok)
            *ok = false;
        return {};
    }
    QString s = dec.decode(bytes);
    if (ok)
        *ok = !dec.hasError();
    return s;
}

QString decodeUtf8(const QByteArray& bytes, bool* ok)
{
    QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString s = dec.decode(bytes);
    if (ok)
        *ok = !dec.hasError();
    return s;
}

} // namespace gbk
