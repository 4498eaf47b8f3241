/*
 * Turns GBK bytes into a pinyin code by walking the input in byte pairs. Bytes that do not form a
 * pair are kept or dropped one at a time. Pairs are dispatched by lead byte: numbered symbols
 * through a compile-time table, full-width ASCII by shifting, and Greek through a transliteration
 * table. Every other pair looks up a syllable number in kPinyinCells, which indexes
 * kPinyinSyllables. The flags choose initials or whole syllables, a '?' for characters without a
 * reading, and whether other single bytes are kept. The QString overload encodes to GBK, converts,
 * and decodes the result.
 */
#include "food/pinyin.h"

#include "platform/gbk.h"

#include <array>

namespace {

#include "food/pinyin_table.inc"

// Every run numbers from 1, so 0 can never collide with a real number.
constexpr unsigned char kNoNumber = 0;

/// Numbers that the symbols of GBK row 0xA2 stand for, by trail byte - 0xA1 (0xA1..0xFE).
constexpr std::array<unsigned char, 94> makeNumberedSymbols()
{
    std::array<unsigned char, 94> t{};
    for (auto& v : t)
        v = kNoNumber;
    // Numbers count trails from firstTrail. Example: run(0xB1, 20) gives trail 0xB1 the number 1
    // and trail 0xC4 the number 20.
    auto run = [&t](int firstTrail, int count) {
        for (int i = 0; i < count; ++i)
            t[firstTrail - 0xA1 + i] = static_cast<unsigned char>(i + 1);
    };
    run(0xA1, 10); // small roman numerals i..x
    run(0xB1, 20); // digit full stops 1. .. 20.
    run(0xC5, 20); // parenthesized numbers (1) .. (20)
    run(0xD9, 10); // circled numbers 1 .. 10
    run(0xE5, 10); // parenthesized ideographs one .. ten
    run(0xF1, 10); // roman numerals I..X (XI and XII have no entry)
    return t;
}

constexpr auto kNumberedSymbols = makeNumberedSymbols();

/// Latin transliteration of the 24 Greek letters in alphabet order.
constexpr const char* kGreek[24] = {"A", "B", "G", "D", "E", "Z", "E", "TH", "I",  "K",  "L",  "M",
                                    "N", "X", "O", "P", "R", "S", "T", "U",  "PH", "KH", "PS", "O"};

bool isAsciiAlnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char upper(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
}

} // namespace

int pinyin_syllable_count()
{
    return kPinyinSyllableCount;
}

const char* pinyin_syllable(int n)
{
    // Out-of-range numbers give an empty string, not a null pointer.
    return (n >= 1 && n <= kPinyinSyllableCount) ? kPinyinSyllables[n - 1] : "";
}

int pinyin_cell(unsigned char lead, unsigned char trail)
{
    // Trail 0xFF would run into the next lead byte's cells.
    if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE)
        return 0;
    // Each lead byte has 191 cells, for trails 0x40 to 0xFE. Example: lead 0x82 with trail 0x41 is
    // cell 192.
    return kPinyinCells[(lead - 0x81) * 191 + (trail - 0x40)];
}

QByteArray pinyin_initials(const QByteArray& gbk, int flags, int limit)
{
    const bool full = flags & PinyinFullSyllables;
    const bool mark = flags & PinyinUnknownMark;
    const bool keepAll = flags & PinyinKeepSingleBytes;

    QByteArray out;
    out.reserve(gbk.size());
    const auto* p = reinterpret_cast<const unsigned char*>(gbk.constData());
    const qsizetype n = gbk.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        // This covers a lead byte at the very end and a pair whose second byte is below 0x40. Only
        // one byte is consumed, so the would-be trail is examined on its own next.
        if (b < 0x81 || i + 1 >= n || p[i + 1] < 0x40) {
            if (keepAll || isAsciiAlnum(b))
                out.append(upper(b));
            ++i;
            continue;
        }
        const unsigned char trail = p[i + 1];
        i += 2;
        switch (b) {
        case 0xA2:
            // A trail above 0xA0 without a number appends nothing, even with PinyinUnknownMark.
            // Numbers can take two characters: trail 0xC4 appends "20".
            if (trail > 0xA0) {
                if (trail <= 0xFE && kNumberedSymbols[trail - 0xA1] != kNoNumber)
                    out.append(QByteArray::number(kNumberedSymbols[trail - 0xA1]));
            } else if (mark) {
                out.append('?');
            }
            break;
        case 0xA3: {
            // Full-width ASCII: the cells 0xA1..0xFE hold '!'..'~'; others are not letters.
            const int c = trail - 0x80;
            if (c >= 0x21 && c <= 0x7E && (keepAll || isAsciiAlnum(static_cast<unsigned char>(c))))
                out.append(static_cast<char>(c));
            break;
        }
        case 0xA6:
            // Both ranges of 24 trails map onto the same table, so trail 0xC3 yields the same text
            // as 0xA3.
            if (trail >= 0xA1 && trail <= 0xB8)
                out.append(kGreek[trail - 0xA1]);
            else if (trail >= 0xC1 && trail <= 0xD8)
                out.append(kGreek[trail - 0xC1]);
            break;
        default: {
            const int syllable = pinyin_cell(b, trail);
            if (syllable == 0) {
                if (mark)
                    out.append('?');
            } else if (full) {
                for (const char* s = kPinyinSyllables[syllable - 1]; *s; ++s)
                    out.append(upper(static_cast<unsigned char>(*s)));
            } else {
                out.append(upper(static_cast<unsigned char>(kPinyinSyllables[syllable - 1][0])));
            }
        }
        }
    }
    // Truncation comes after conversion, so a whole syllable can be cut partway. A limit of 0
    // gives an empty result.
    if (limit >= 0 && out.size() > limit)
        out.truncate(limit);
    return out;
}

QString pinyin_initials(const QString& text, int flags, int limit)
{
    return gbk::decode(pinyin_initials(gbk::encode(text), flags, limit));
}
