#pragma once

#include <QString>

/**
 * Chinese text must render with simplified-Chinese glyphs whatever the locale: the start-up
 * picks the best simplified-Chinese family installed, makes it the application font and lets
 * it stand in for the Windows font names the forms use ("宋体" and its relatives).
 */
namespace chinese_font {

/// The best simplified-Chinese family installed; empty when there is none.
QString best_family();

/// Applies best_family() to the application and the font substitutions; returns the family.
QString install();

} // namespace chinese_font
