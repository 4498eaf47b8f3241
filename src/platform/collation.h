#pragma once

#include <QString>

/**
 * The order in which lists of names are shown: as a Chinese reader expects (simplified
 * Chinese by pinyin, then Latin letters without regard to case) and numbers inside names by
 * their value ("菜2" before "菜10"), never by character code.
 */

/// Negative, zero or positive as a sorts before, with or after b.
int chinese_compare(const QString& a, const QString& b);
/// a sorts before b.
bool chinese_less(const QString& a, const QString& b);
