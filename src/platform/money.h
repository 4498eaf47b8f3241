#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

/**
 * Exact money, never binary floating point. Account balances and recharge amounts are whole
 * hundredths in a 64-bit integer, limited to 15 significant digits, the most the general
 * number format writes back unchanged. Costs worked out from prices per weight are kept in
 * finer units (one ten-billionth of a yuan) so that sums of many small shares stay exact and
 * only the shown figure is rounded to the fen.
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

/// Fine units per yuan and per hundredth (fen).
constexpr qint64 fine_per_yuan = 10'000'000'000LL;
constexpr qint64 fine_per_hundredth = 100'000'000LL;
/// The largest magnitude in fine units (400 million yuan; two of them still add in 64 bits).
constexpr qint64 max_fine = 4'000'000'000'000'000'000LL;

/// Any exact decimal quantity (a weight in grams, say) as an integer of `decimals` places:
/// the same text rules as parse(); nullopt beyond limit or with more decimals than asked.
std::optional<qint64> parse_scaled(const QString& text, int decimals, qint64 limit, bool allow_negative = true);

/// The exact value of a decimal text in fine units: as parse() reads it but with up to ten
/// decimals; nullopt for anything else or beyond max_fine.
std::optional<qint64> parse_fine(const QString& text, bool allow_negative = true);

/// A stored floating-point price as the decimal it was written as (its shortest form with
/// 15 significant digits, so 3.2 is 3.2 and not 3.2000000000000002), in fine units.
std::optional<qint64> fine_of_double(double value);

/// The share of a price for a weight: price (fine units per base grams) x grams / base grams,
/// grams given in ten-thousandths of a gram. Exact whenever the base weight divides a power
/// of ten (500, 1000, 50, ...); otherwise rounded half away from zero at the fine unit.
/// nullopt for a base of 0 or below, or a result beyond max_fine.
std::optional<qint64> price_share(qint64 price_fine, qint64 grams_e4, qint64 base_grams);

/// The exact sum of fine amounts; nullopt beyond max_fine.
std::optional<qint64> add_fine(qint64 a, qint64 b);

/// Rounds fine units to hundredths, half away from zero.
qint64 round_to_hundredths(qint64 fine);

/// The amount as shown: rounded to the fen, always two decimals ("12.35", "0.05", "-1.20").
QString format_fen(qint64 fine);

} // namespace money
