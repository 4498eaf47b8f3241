/*
 * Converts between decimal text and scaled 64-bit integers, using integer arithmetic only, for
 * amounts in hundredths and in fine units. split_decimal checks the text's shape and normalizes
 * it, and scaled turns the normalized digits into an integer, checking them against a bound as it
 * goes; every parser is built from these two. The arithmetic functions check each operand and each
 * result against max_hundredths or max_fine and return nullopt beyond them. The two formatters
 * turn an integer back into text, and format_fen rounds fine units to the fen first.
 */
#include "platform/money.h"

#include <QRegularExpression>
#include <cmath>

namespace money {

namespace {

/** A decimal text split into its sign, whole digits and decimals (trailing zeros dropped). */
struct DecimalText
{
    bool negative = false;
    QString whole;
    QString fraction;
};

std::optional<DecimalText> split_decimal(const QString& text, bool allow_negative)
{
    // Because the pattern is anchored at both ends, any stray character (an exponent, a comma, a
    // second point) makes the match fail. The digit groups may be empty, so "5.", ".5" and "+" all
    // match here.
    static const QRegularExpression re(QStringLiteral("\\A([+-]?)([0-9]*)(?:\\.([0-9]*))?\\z"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    DecimalText d;
    d.negative = m.captured(1) == QLatin1String("-");
    d.whole = m.captured(2);
    d.fraction = m.captured(3);
    if (d.whole.isEmpty() && d.fraction.isEmpty())
        return std::nullopt; // "", "+", "." are not numbers
    if (d.negative && !allow_negative)
        return std::nullopt;
    // Dropping trailing zeros lets "1.2300" pass a two-decimal limit, because only "23" remains to
    // be counted against it.
    while (d.fraction.endsWith(QLatin1Char('0')))
        d.fraction.chop(1);
    // Stripping leading zeros keeps one digit, so "007" becomes "7" and "000" becomes "0". This
    // keeps the whole-digit count in parse() from counting padding.
    while (d.whole.size() > 1 && d.whole.startsWith(QLatin1Char('0')))
        d.whole.remove(0, 1);
    return d;
}

/// The digits as an integer scaled to `decimals` places; nullopt when it exceeds limit.
std::optional<qint64> scaled(const DecimalText& d, int decimals, qint64 limit)
{
    if (d.fraction.size() > decimals)
        return std::nullopt;
    // The fraction is padded to exactly `decimals` places. For example, with two decimals, whole
    // "12" and fraction "5" give "1250", and ".5" gives "50".
    const QString digits = d.whole + d.fraction.leftJustified(decimals, QLatin1Char('0'));
    qint64 value = 0;
    for (const QChar c : digits) {
        // This test is the same as value * 10 + digit > limit, but it is rearranged so that the
        // product is never formed. A value that would overflow is therefore rejected before it is
        // computed.
        if (value > (limit - (c.unicode() - '0')) / 10)
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    // A text such as "-0" has the negative flag set but scales to 0, and -0 is simply 0.
    return d.negative ? -value : value;
}

} // namespace

std::optional<qint64> parse(const QString& text, bool allow_negative)
{
    const std::optional<DecimalText> d = split_decimal(text, allow_negative);
    // 13 whole digits and two decimals are the 15 significant digits allowed.
    if (!d || d->whole.size() > 13)
        return std::nullopt;
    return scaled(*d, 2, max_hundredths);
}

std::optional<qint64> parse_amount(const QString& text)
{
    const std::optional<qint64> v = parse(text, false);
    if (!v || *v < 0)
        return std::nullopt;
    return v;
}

QString format(qint64 hundredths)
{
    const bool negative = hundredths < 0;
    const quint64 magnitude = negative ? quint64(-hundredths) : quint64(hundredths);
    // For example, -5 gives magnitude 5, so out is "0" and cents is 5. The tenths digit "0" is
    // written and then "5", so the result is "-0.05". For 15050, cents is 50 and only ".5" is
    // added.
    QString out = QString::number(magnitude / 100);
    const int cents = int(magnitude % 100);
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

std::optional<qint64> parse_scaled(const QString& text, int decimals, qint64 limit, bool allow_negative)
{
    const std::optional<DecimalText> d = split_decimal(text, allow_negative);
    if (!d)
        return std::nullopt;
    return scaled(*d, decimals, limit);
}

std::optional<qint64> parse_fine(const QString& text, bool allow_negative)
{
    return parse_scaled(text, 10, max_fine, allow_negative);
}

std::optional<qint64> fine_of_double(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // A value whose 15-digit form uses an exponent (a very large or very small number) is not
    // accepted by the text rules, so the result is nullopt.
    return parse_fine(QString::number(value, 'g', 15));
}

std::optional<qint64> price_share(qint64 price_fine, qint64 grams_e4, qint64 base_grams)
{
    if (base_grams <= 0)
        return std::nullopt;
    // The product of two 64-bit values can exceed 64 bits, hence 128-bit arithmetic. Grams come in
    // ten-thousandths, so the base is scaled by 10,000 to match. For example, 3.2 yuan per 500 g
    // for 250 g: 32,000,000,000 × 2,500,000 / 5,000,000 = 16,000,000,000, which is 1.6 yuan.
    const __int128 numerator = __int128(price_fine) * grams_e4;
    const __int128 denominator = __int128(base_grams) * 10'000;
    // Integer division truncates toward zero. For example, 7/2 gives q 3 and r 1; since 2 × 1 ≥ 2,
    // q becomes 4. Likewise -7/2 gives q -3 and r -1, so q becomes -4.
    __int128 q = numerator / denominator;
    const __int128 r = numerator % denominator;
    // Half away from zero: the remainder carries the numerator's sign.
    if (2 * (r < 0 ? -r : r) >= denominator)
        q += numerator < 0 ? -1 : 1;
    if (q > max_fine || q < -max_fine)
        return std::nullopt;
    return qint64(q);
}

std::optional<qint64> add_fine(qint64 a, qint64 b)
{
    if (a > max_fine || a < -max_fine || b > max_fine || b < -max_fine)
        return std::nullopt;
    const qint64 sum = a + b; // within 2 * max_fine, which 64 bits hold
    if (sum > max_fine || sum < -max_fine)
        return std::nullopt;
    return sum;
}

qint64 round_to_hundredths(qint64 fine)
{
    const qint64 half = fine_per_hundredth / 2;
    // Half is 50,000,000 fine. For example, 150,000,000 (1.5 fen) gives (150M + 50M) / 100M = 2.
    // The negative branch works on the magnitude, so -150,000,000 gives -2.
    return fine >= 0 ? (fine + half) / fine_per_hundredth : -((-fine + half) / fine_per_hundredth);
}

QString format_fen(qint64 fine)
{
    const qint64 fen = round_to_hundredths(fine);
    const quint64 magnitude = fen < 0 ? quint64(-fen) : quint64(fen);
    // The fen are padded to two digits, so 5 fen give "0.05" and -120 fen give "-1.20".
    const QString text =
        QStringLiteral("%1.%2").arg(magnitude / 100).arg(int(magnitude % 100), 2, 10, QLatin1Char('0'));
    return fen < 0 ? QLatin1Char('-') + text : text;
}

} // namespace money
