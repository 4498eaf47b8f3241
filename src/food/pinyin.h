#pragma once

#include <QByteArray>
#include <QString>

/** Flags of pinyin_initials. */
enum PinyinFlag : int {
    PinyinFullSyllables = 0x1,   ///< whole syllables instead of initials
    PinyinUnknownMark = 0x2,     ///< a character without a reading gives '?'
    PinyinKeepSingleBytes = 0x4, ///< keep every single-byte character (else letters and digits only)
};

/// The flags and length limit used for food and dish-template codes.
inline constexpr int kPinyinCodeFlags = PinyinUnknownMark;
inline constexpr int kPinyinCodeLimit = 255;

/**
 * The pinyin code of GBK text: upper-case initials (or syllables) of the Chinese characters,
 * ASCII letters and digits in upper case, numbered symbols as their numbers, full-width
 * letters and digits as they are, Greek letters transliterated. The result is cut to limit
 * characters (no cut when limit is negative). It is ASCII unless PinyinKeepSingleBytes keeps
 * single bytes of 0x80 and above.
 */
QByteArray pinyin_initials(const QByteArray& gbk, int flags, int limit);

/// The same for program text, encoded to GBK first.
QString pinyin_initials(const QString& text, int flags = kPinyinCodeFlags, int limit = kPinyinCodeLimit);

/// Number of syllables in the reading table and the syllable with the 1-based number n.
int pinyin_syllable_count();
const char* pinyin_syllable(int n);
/// 1-based syllable number of the GBK cell (lead, trail), 0 when it has no reading.
int pinyin_cell(unsigned char lead, unsigned char trail);
