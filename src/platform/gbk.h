#pragma once

#include <QByteArray>
#include <QString>

/**
 * Conversions between program text and the GBK (code page 936) bytes that files, the
 * service and the log exchange.
 */
namespace gbk {

/// True when this Qt build can convert GBK.
bool available();

/// GBK bytes of the text (characters GBK cannot hold are replaced).
QByteArray encode(const QString& text);

/// Text of GBK bytes; ok (when given) is false when the bytes are not valid GBK.
QString decode(const QByteArray& bytes, bool* ok = nullptr);

/// Text of UTF-8 bytes; ok (when given) is false when the bytes are not valid UTF-8.
QString decodeUtf8(const QByteArray& bytes, bool* ok = nullptr);

} // namespace gbk
