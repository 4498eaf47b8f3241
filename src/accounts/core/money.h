#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

/**
 * Account balances and recharge amounts as exact money: whole hundredths in a 64-bit
 * integer, never binary floating point. Values are limited to 15 significant digits, the
 * most the general number format writes back unchanged.
 */
namespace money {

/// The largest magnitude in hundredths (9999999999999.99).
constexpr qint64 max_hundredths = 999'999'999'999'999LL;

/// The exact value of a decimal text in hundredths: blanks around it, an optional sign
/// (a minus only when allowed), digits with an optional point and decimals. Decimals beyond
/// the second must be zeros. Nothing else reads as a number (no exponent, no separators).
std::optional<qint64> parse(const QString& text, bool allow_negative = true);

/// A recharge amount: a number as parse() reads it, not below zero.
std::optional<qint64> parse_amount(const QString& text);

/// The general number format: no trailing zeros, no point for whole values
/// (15050 -> "150.5", 30 -> "0.3", -5 -> "-0.05").
QString format(qint64 hundredths);

/// The exact sum; nullopt when it would need more than 15 significant digits.
std::optional<qint64> add(qint64 a, qint64 b);

} // namespace money
