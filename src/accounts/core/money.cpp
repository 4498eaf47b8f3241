/*
 * Converts between decimal text and exact amounts in hundredths held in a qint64, and adds them
 * with a range check. parse does all the reading, and parse_amount narrows it to values that are
 * not negative. format writes the shortest text, and add refuses any result beyond max_hundredths.
 */
#include "accounts/core/money.h"

#include <QRegularExpression>

namespace money {

std::optional<qint64> parse(const QString& text, bool allow_negative)
{
    static const QRegularExpression re(QStringLiteral("\\A([+-]?)([0-9]*)(?:\\.([0-9]*))?\\z"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QString sign = m.captured(1);
    QString whole = m.captured(2);
    QString fraction = m.captured(3);
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt; // "", "+", "." are not numbers
    if (sign == QLatin1String("-") && !allow_negative)
        return std::nullopt;
    // Trailing zeros are chopped before the two-decimal limit is applied, so "12.500" reads as
    // 12.5 while "12.505" is refused.
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (fraction.size() > 2)
        return std::nullopt;
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    // 13 whole digits and two decimals are the 15 significant digits allowed.
    if (whole.size() > 13)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : whole)
        value = value * 10 + (c.unicode() - '0');
    // Padding makes a single decimal mean tenths: whole "12" and fraction "5" become "50", giving
    // 12*100+50 = 1250.
    fraction = fraction.leftJustified(2, QLatin1Char('0'));
    value = value * 100 + (fraction[0].unicode() - '0') * 10 + (fraction[1].unicode() - '0');
    if (value > max_hundredths)
        return std::nullopt;
    return sign == QLatin1String("-") ? -value : value;
}

std::optional<qint64> parse_amount(const QString& text)
{
    const std::optional<qint64> v = parse(text, false);
    // With allow_negative false, parse already refuses any minus sign; "-0" still reads as 0 and
    // passes, since 0 is not below zero.
    if (!v || *v < 0)
        return std::nullopt;
    return v;
}

QString format(qint64 hundredths)
{
    const bool negative = hundredths < 0;
    const quint64 magnitude = negative ? quint64(-hundredths) : quint64(hundredths);
    QString out = QString::number(magnitude / 100);
    const int cents = int(magnitude % 100);
    // A trailing zero of the cents is dropped: 15050 has cents 50 and writes "150.5", while 5
    // writes "0.05".
    if (cents != 0) {
        out += QLatin1Char('.') + QString::number(cents / 10);
        if (cents % 10 != 0)
            out += QString::number(cents % 10);
    }
    return negative && magnitude != 0 ? QLatin1Char('-') + out : out;
}

std::optional<qint64> add(qint64 a, qint64 b)
{
    // Both operands are within 10^15, so the sum cannot overflow 64 bits.
    if (a > max_hundredths || a < -max_hundredths || b > max_hundredths || b < -max_hundredths)
        return std::nullopt;
    const qint64 sum = a + b;
    if (sum > max_hundredths || sum < -max_hundredths)
        return std::nullopt;
    return sum;
}

} // namespace money
