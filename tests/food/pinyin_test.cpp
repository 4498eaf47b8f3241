/*
 * Tests pinyin_initials, which turns food names into letter codes, on QString text and on raw GBK
 * bytes. Table-driven suites pair an input, a flag mask and a length limit with the expected code.
 * Other tests check the syllable list for order and size. They also compare every GBK cell against
 * the reading file under db/data, and every cell of the A2 row against what Qt's GBK decoder makes
 * of it.
 */
#include "food/pinyin.h"
#include "platform/gbk.h"
#include "testenv.h"

#include "qt_print.h"
#include <QFile>
#include <QSet>
#include <QStringDecoder>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

struct TextCase
{
    const char* name;
    QString text;
    // Bit mask as the cases use it: 1 gives whole syllables instead of initials, 2 writes '?' for
    // a character without a reading, and 4 keeps punctuation and other single bytes.
    int flags;
    // Maximum code length; 0 gives an empty code, and the cut can fall inside a syllable, so 鸡蛋
    // with flags 1 and limit 3 gives JID.
    int limit;
    QString expected;
};

class PinyinText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(PinyinText, GivesTheCode)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(pinyin_initials(c.text, c.flags, c.limit), c.expected) << c.name;
}

// The case names contain spaces, which gtest does not accept in parameter names, so instances are
// named by index and the name is printed on failure.
INSTANTIATE_TEST_SUITE_P(
    Names, PinyinText,
    ::testing::Values(
        TextCase{"egg", QStringLiteral("鸡蛋"), 2, 255, QStringLiteral("JD")},
        TextCase{"milk", QStringLiteral("牛奶"), 2, 255, QStringLiteral("NN")},
        TextCase{"numbered symbol and digit", QStringLiteral("ⅲ号米饭2"), 2, 255, QStringLiteral("3HMF2")},
        TextCase{"full-width letters keep case, comma dropped", QStringLiteral("Ａｂ1,米"), 2, 255,
                 QStringLiteral("Ab1M")},
        TextCase{"full-width punctuation kept with bit 2", QStringLiteral("Ａ，ｂ"), 4, 255, QStringLiteral("A,b")},
        TextCase{"ascii lower case goes upper, punctuation dropped", QStringLiteral("tofu-2 (x)"), 2, 255,
                 QStringLiteral("TOFU2X")},
        TextCase{"bit 2 keeps every single byte", QStringLiteral("tofu-2 (x)"), 4, 255, QStringLiteral("TOFU-2 (X)")},
        TextCase{"full syllables", QStringLiteral("鸡蛋羹"), 1, 255, QStringLiteral("JIDANGENG")},
        TextCase{"six-letter syllable", QStringLiteral("双"), 1, 255, QStringLiteral("SHUANG")},
        TextCase{"v for u umlaut", QStringLiteral("绿豆"), 1, 255, QStringLiteral("LVDOU")},
        TextCase{"greek capitals", QStringLiteral("ΑΒΓΘΦΧΨΩ"), 0, 255, QStringLiteral("ABGTHPHKHPSO")},
        TextCase{"greek small letters", QStringLiteral("αβηω"), 0, 255, QStringLiteral("ABEO")},
        TextCase{"circled, parenthesized and stopped numbers", QStringLiteral("①⑩⑴⒇⒈⒛㈠㈩"), 0, 255,
                 QStringLiteral("110120120110")},
        TextCase{"roman numerals up to ten only", QStringLiteral("ⅠⅩⅪⅫⅹ"), 2, 255, QStringLiteral("11010")},
        TextCase{"limit cuts the code", QStringLiteral("西红柿炒鸡蛋"), 2, 3, QStringLiteral("XHS")},
        TextCase{"limit cuts inside a syllable", QStringLiteral("鸡蛋"), 1, 3, QStringLiteral("JID")},
        TextCase{"limit zero", QStringLiteral("鸡蛋"), 2, 0, QString()},
        TextCase{"empty text", QString(), 2, 255, QString()}),
    [](const auto& info) { return std::to_string(info.index); });

struct BytesCase
{
    const char* name;
    // Raw GBK bytes are passed without decoding, so malformed sequences reach pinyin_initials as
    // they are.
    QByteArray gbk;
    int flags;
    QByteArray expected;
};

class PinyinBytes : public ::testing::TestWithParam<BytesCase>
{
};

TEST_P(PinyinBytes, GivesTheCode)
{
    const BytesCase& c = GetParam();
    // The limit is fixed at 255, above every expected length here.
    EXPECT_EQ(pinyin_initials(c.gbk, c.flags, 255), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    RawBytes, PinyinBytes,
    ::testing::Values(
        // FE42 and the ideographic space A1A1 have no reading.
        BytesCase{"no reading, bit 1 set", QByteArray("\xFE\x42\xBC\xA6", 4), 2, "?J"},
        BytesCase{"no reading, bit 1 clear", QByteArray("\xFE\x42\xBC\xA6", 4), 0, "J"},
        BytesCase{"ideographic space", QByteArray("\xA1\xA1", 2), 2, "?"},
        BytesCase{"numbered-symbol row below 0xA1, bit 1 set", QByteArray("\xA2\x80", 2), 2, "?"},
        BytesCase{"numbered-symbol row below 0xA1, bit 1 clear", QByteArray("\xA2\x80", 2), 0, ""},
        BytesCase{"numbered-symbol cell without a symbol", QByteArray("\xA2\xAB\xA2\xE3", 4), 2, ""},
        BytesCase{"greek row outside the letters", QByteArray("\xA6\xB9\xA6\xE0", 4), 2, ""},
        BytesCase{"lead byte followed by a low byte is a single byte", QByteArray("\xB0\x31", 2), 2, "1"},
        BytesCase{"lead byte at the end", QByteArray("a\xB0", 2), 2, "A"},
        BytesCase{"lead byte at the end kept with bit 2", QByteArray("a\xB0", 2), 4, QByteArray("A\xB0", 2)},
        BytesCase{"trail 0xFF has no reading", QByteArray("\x81\xFF", 2), 2, "?"},
        BytesCase{"full-width row outside ASCII", QByteArray("\xA3\x40", 2), 4, ""}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(Pinyin, ThreeHundredCharactersGiveTwoHundredFiftyFiveLetters)
{
    // With the code limit, the 300 identical initials are cut to 255; a limit of -1 leaves all
    // 300.
    const QString name = QStringLiteral("米").repeated(300);
    const QString code = pinyin_initials(name, kPinyinCodeFlags, kPinyinCodeLimit);
    EXPECT_EQ(code, QStringLiteral("M").repeated(255));
    EXPECT_EQ(pinyin_initials(name, kPinyinCodeFlags, -1).size(), 300);
}

TEST(Pinyin, SyllableListIsAlphabeticalLowerCaseAndShort)
{
    // Syllables are numbered 1 to 409; 0 and 410 fall outside and give an empty string.
    ASSERT_EQ(pinyin_syllable_count(), 409);
    for (int n = 1; n <= pinyin_syllable_count(); ++n) {
        const QByteArray s = pinyin_syllable(n);
        EXPECT_FALSE(s.isEmpty());
        EXPECT_LE(s.size(), 6) << s.constData();
        EXPECT_EQ(s, s.toLower()) << s.constData();
        if (n > 1) {
            // Each syllable must sort strictly after the one before, so the list also holds no
            // duplicates.
            EXPECT_LT(QByteArray(pinyin_syllable(n - 1)), s);
        }
    }
    EXPECT_STREQ(pinyin_syllable(1), "a");
    EXPECT_STREQ(pinyin_syllable(0), "");
    EXPECT_STREQ(pinyin_syllable(410), "");
}

// Every cell of the reading file gives its syllable, and no other cell gives one.
TEST(Pinyin, TableAgreesWithTheReadingFile)
{
    QFile f(testenv::sourceDir() + QStringLiteral("/db/data/gbk_pinyin.tsv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&f);
    // The first line is a header and is skipped.
    in.readLine();
    QSet<int> listed;
    int rows = 0;
    while (!in.atEnd()) {
        const QStringList parts = in.readLine().split(u'\t');
        // Each row has four tab-separated columns: the cell as hex digits, an unused second
        // column, the character, and its syllable.
        ASSERT_EQ(parts.size(), 4);
        const QByteArray cell = QByteArray::fromHex(parts[0].toLatin1());
        ASSERT_EQ(cell.size(), 2);
        EXPECT_EQ(pinyin_initials(cell, PinyinFullSyllables, 255), parts[3].toUpper().toLatin1())
            << parts[2].toStdString();
        EXPECT_EQ(gbk::decode(cell), parts[2]);
        // Cells are numbered as a flat array of 191 trails (0x40 to 0xFE) per lead, counting from
        // 0x81. For example, B0A1 is (0xB0 − 0x81) × 191 + (0xA1 − 0x40) = 47 × 191 + 97 = 9074.
        listed.insert((uchar(cell[0]) - 0x81) * 191 + (uchar(cell[1]) - 0x40));
        ++rows;
    }
    EXPECT_EQ(rows, 20902);
    int withReading = 0;
    // The scan covers every lead from 0x81 to 0xFE and every trail from 0x40 to 0xFE, including
    // 0x7F, which GBK does not use, so a stray table entry anywhere is found.
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (pinyin_cell(uchar(lead), uchar(trail)) != 0) {
                ++withReading;
                EXPECT_TRUE(listed.contains((lead - 0x81) * 191 + (trail - 0x40))) << lead << " " << trail;
            }

    // Every cell with a reading was found in the file above. Equal counts then mean every listed
    // cell has a reading too, provided no cell is listed twice.
    EXPECT_EQ(withReading, rows);
}

// The numbered-symbol row, checked against what the GBK decoder says each cell is.
TEST(Pinyin, NumberedSymbolsMatchTheirCharacters)
{
    QStringDecoder decoder("GBK");
    ASSERT_TRUE(decoder.isValid());
    struct Range
    {
        char32_t first;
        int count;
    };
    // These are the Unicode starts and lengths of the small and capital roman numerals, the
    // numbers with a full stop, the parenthesized numbers, the circled numbers and the
    // parenthesized ideographic numbers. A cell's expected code is its position in the matching
    // range plus one; ⑩ at U+2469 gives 0x2469 − 0x2460 + 1 = 10.
    const Range ranges[] = {{0x2170, 10}, {0x2160, 10}, {0x2488, 20}, {0x2474, 20}, {0x2460, 10}, {0x3220, 10}};
    for (int trail = 0xA1; trail <= 0xFE; ++trail) {
        const QByteArray cell = QByteArray(1, char(0xA2)) + char(trail);
        // A fresh decoder per cell keeps state from one cell out of the next; the decoder above
        // only proves that GBK is available.
        const QString ch = QStringDecoder("GBK").decode(cell);
        QByteArray expected;
        for (const Range& r : ranges) {
            // Only single-character decodes can match, and cells outside every range leave the
            // expected code empty.
            if (ch.size() == 1 && ch.at(0).unicode() >= r.first && ch.at(0).unicode() < r.first + char32_t(r.count))
                expected = QByteArray::number(int(ch.at(0).unicode() - r.first) + 1);
        }
        EXPECT_EQ(pinyin_initials(cell, 0, 255), expected) << "trail " << trail;
    }
}

} // namespace
