#pragma once

#include <QString>
#include <optional>

/**
 * Amounts typed by hand (weights in grams, nutrient values): digits with one decimal point,
 * nothing else. A text that is not such a number is refused as it stands; it is never
 * reshaped into another number by dropping what does not fit.
 */

/// The text with full-width digits and full-width or ideographic full stops ("２．５", "2。5")
/// replaced by their ASCII forms, character for character.
QString decimal_input_normalized(const QString& text);

/// True for digits with at most one decimal point and at least one digit, blanks around
/// allowed: "2.5", "150", ".5", "1.". Signs, exponents, group separators and letters are not.
bool is_decimal_text(const QString& text);

/// The value of a decimal text; nullopt when is_decimal_text is false.
std::optional<double> read_decimal(const QString& text);

/// A decimal text in its plain form, as number columns of the service take it: trimmed, a
/// leading point given its zero and a trailing point dropped (".5" -> "0.5", "1." -> "1").
/// Other texts come back trimmed and otherwise unchanged.
QString plain_decimal_text(const QString& text);
