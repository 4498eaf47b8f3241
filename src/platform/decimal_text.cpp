/*
 * Normalizes, checks, reads and tidies hand-typed amounts. read_decimal and plain_decimal_text
 * both pass text through is_decimal_text first, so a text it refuses never becomes a number.
 */
#include "platform/decimal_text.h"

#include <cmath>

QString decimal_input_normalized(const QString& text)
{
    QString out = text;
    for (QChar& ch : out) {
        const char16_t u = ch.unicode();
        if (u >= 0xFF10 && u <= 0xFF19) // full-width digits
            ch = QChar(u - 0xFF10 + '0');
        else if (u == 0xFF0E || u == 0x3002) // full-width full stop, ideographic full stop
            ch = QLatin1Char('.');
    }
    return out;
}

bool is_decimal_text(const QString& text)
{
    const QString t = text.trimmed();
    bool digit = false;
    bool point = false;
    // Makes one pass over the text. A digit sets digit and the first point sets point. Any other
    // character, including a second point, ends the check with false. "." alone gets through the
    // loop but returns false because it has no digit.
    for (QChar ch : t) {
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) {
            digit = true;
        } else if (ch == QLatin1Char('.') && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

std::optional<double> read_decimal(const QString& text)
{
    if (!is_decimal_text(text))
        return std::nullopt;
    bool ok = false;
    const double v = plain_decimal_text(text).toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

QString plain_decimal_text(const QString& text)
{
    QString t = text.trimmed();
    if (!is_decimal_text(t))
        return t;
    if (t.startsWith(QLatin1Char('.')))
        t.prepend(QLatin1Char('0'));
    if (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    return t;
}
