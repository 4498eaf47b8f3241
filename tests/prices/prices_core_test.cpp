// The price template: workbooks from more than one office suite read by our BIFF8 reader (and
// FreeXL for the older formats), damaged and hand-made workbooks, the import
// into the local test database (all or nothing), the row rules, and the upload to the test
// reference service, read back from its database.

#include "platform/change_counter.h"
#include "platform/settings.h"
#include "prices/biff8_reader.h"
#include "prices/price_import.h"
#include "prices/price_rules.h"
#include "prices/price_upload.h"
#include "prices/xls_sheet.h"
#include "recording_peer.h"
#include "remote/table/definitions.h"
#include "testenv.h"

#include "qt_print.h"
#include "service_urls.h"
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>
#include <QtEndian>
#include <cstring>
#include <freexl.h>
#include <gtest/gtest.h>

namespace {

// Full path of a test workbook under the source tree's tests/prices/fixtures folder.
QString fixture(const QString& name)
{
    return testenv::sourceDir() + QStringLiteral("/tests/prices/fixtures/") + name;
}

// Service URLs for the given base, with unit id "7". The upload tests later find that 7 in the
// request's unitid field and in the service's upload_log.
Tusegroup urls(const QString& base)
{
    Tusegroup s = serviceUrls(base);
    s.unit_id = QStringLiteral("7");
    return s;
}

using testenv::closedPort;
using testenv::localDb;
// Going by the expected values, local joins each row's columns with '|' and service joins them
// with tabs.
const auto local = testenv::localRows;
const auto service = testenv::serviceRows;

} // namespace

// ------------------------------------------------------------------ reading workbooks

class Workbooks : public ::testing::TestWithParam<const char*>
{
};

// Each parameter is a fixture file. cell(row, column) counts from zero, so cell(1, 0) is A2.
TEST_P(Workbooks, ReadTheFirstSheetAsTypedText)
{
    const XlsReadResult r = read_xls_sheet(fixture(QString::fromLatin1(GetParam())));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const XlsSheet& s = r.sheet;
    // Both sheets are counted, though only the first is read.
    EXPECT_EQ(s.sheetCount, 2);
    EXPECT_EQ(s.sheetName, "价格表");
    EXPECT_TRUE(price_header_ok(s));
    EXPECT_EQ(s.cell(1, 0), "粮油"); // merged A2:A4: the top-left cell holds the value
    EXPECT_EQ(s.cell(2, 0), "");
    EXPECT_EQ(s.cell(1, 2), "012001"); // a code typed as text keeps its zero
    // The leading zero is lost in the cell text; food_code_of_cell restores it during import.
    EXPECT_EQ(s.cell(2, 2), "11002");  // a number formatted 000000 arrives as the number
    EXPECT_EQ(s.cell(1, 5), "3.2");
    EXPECT_EQ(s.cell(2, 5), "6.4"); // formula: its cached value
    EXPECT_EQ(s.cell(3, 5), "9.5"); // number typed as text
    EXPECT_EQ(s.cell(4, 5), "面议");
    EXPECT_EQ(s.cell(5, 2), "");           // empty cell
    EXPECT_EQ(s.cell(6, 3), "");           // cell holding an empty text
    // A cell with a date format arrives as ISO date text, not as its serial.
    EXPECT_EQ(s.cell(8, 6), "2024-05-01"); // date
    EXPECT_EQ(s.cell(9, 2), "011101");
    EXPECT_EQ(s.cell(9, 5), "12.8");
}

// An Excel-97-style BIFF8 writer (xlwt) and LibreOffice Calc ("MS Excel 97"): LibreOffice writes
// a cell holding an empty text as an empty shared string, which FreeXL 1.0.6 cannot open.
INSTANTIATE_TEST_SUITE_P(OfficeSuites, Workbooks, ::testing::Values("xlwt_biff8.xls", "lo_excel97.xls"));

TEST(WorkbookFiles, ASmallWorkbookLivesInTheMiniStream)
{
    // Under 4096 bytes the workbook stream is stored in the compound file's mini stream.
    const XlsReadResult r = read_xls_sheet(fixture(QStringLiteral("tiny_lo.xls")));
    // The mini-stream path must also fail with a message instead of crashing.
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.sheet.sheetCount, 1);
    EXPECT_EQ(r.sheet.rowCount(), 2);
    // rows[1] is the second sheet row; its fifth column is an empty text.
    EXPECT_EQ(r.sheet.rows[1], (QStringList{"粮油", "1", "012001", "大米", "", "3"}));
}

TEST(WorkbookFiles, LongTextsSplitAcrossContinueRecords)
{
    // The generator's LONG_ROWS: the shared strings run over three CONTINUE records, strings of
    // one-byte and two-byte characters cut at their boundaries.
    const XlsReadResult r = read_xls_sheet(fixture(QStringLiteral("lo_long_texts.xls")));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // A header row plus 300 data rows.
    ASSERT_EQ(r.sheet.rowCount(), 301);
    for (int i = 0; i < 300; ++i) {
        // The name grows by i % 30 two-byte characters and the remark by i % 50 one-byte
        // characters, so the strings reach the CONTINUE boundaries at many different places.
        const QStringList expected = {"粮油",
                                      QString::number(i + 1),
                                      QString::number(200000 + i),
                                      QStringLiteral("长名称%1").arg(i) + QString(i % 30, QChar(u'测')),
                                      "",
                                      QString::number(i + 0.25),
                                      QStringLiteral("remark %1 ").arg(i) + QString(i % 50, QLatin1Char('x'))};
        ASSERT_EQ(r.sheet.rows[size_t(i + 1)], expected) << "row " << i + 2;
    }
}

TEST(WorkbookFiles, WhatIsNotAnXlsWorkbookIsRefused)
{
    // Every refused file gives ok == false, a message and no rows: a partial sheet never comes
    // back.
    for (const char* name : {"not_xls.xlsx", "text_file.xls", "truncated.xls"}) {
        const XlsReadResult r = read_xls_sheet(fixture(QString::fromLatin1(name)));
        EXPECT_FALSE(r.ok) << name;
        EXPECT_FALSE(r.error.isEmpty()) << name;
        EXPECT_TRUE(r.sheet.rows.empty()) << name;
    }
    const XlsReadResult missing = read_xls_sheet(fixture(QStringLiteral("no_such.xls")));
    EXPECT_FALSE(missing.ok);
    // A missing file gets its own message rather than the general refusal.
    EXPECT_EQ(missing.error, "文件不存在");
}

namespace {

// Gives an empty array when the file can't be opened; the readers then refuse it.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray fileBytes(const QString& name)
{
    return readFile(fixture(name));
}

// Overwrites four bytes in place, little-endian; the tests use it to damage built or fixture
// files.
void put32(QByteArray& b, qsizetype offset, quint32 v)
{
    qToLittleEndian<quint32>(v, b.data() + offset);
}

QByteArray le16(int v)
{
    QByteArray b(2, '\0');
    qToLittleEndian<quint16>(quint16(v), b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

// Copies the double's IEEE bits and stores them little-endian, as BIFF stores numbers.
QByteArray le64(double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    QByteArray b(8, '\0');
    qToLittleEndian<quint64>(bits, b.data());
    return b;
}

// A BIFF record: 16-bit type, 16-bit body length, then the body. rec(0x000A) with no body is four
// bytes long.
QByteArray rec(int type, const QByteArray& body = {})
{
    return le16(type) + le16(int(body.size())) + body;
}

/// Characters one byte each (Latin-1) or two (UTF-16).
QByteArray chars(const QString& s, bool wide)
{
    return wide ? QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2) : s.toLatin1();
}

/// A BIFF8 string: 16-bit count, flags, characters.
QByteArray ustr(const QString& s, bool wide)
{
    // The count is in characters, not bytes: "甲乙" wide gives count 2, flag 1, then four bytes.
    return le16(int(s.size())) + char(wide ? 1 : 0) + chars(s, wide);
}

// The row, column and XF prefix of a cell record. XF 0 is General in formatGlobals.
QByteArray at(int row, int column, int xf = 0)
{
    return le16(row) + le16(column) + le16(xf);
}

// The raw 32-bit RK word; callers encode it. For example, (1234u << 2) | 3 keeps 1234 above the
// two flag bits, and with both flags set it reads as 12.34.
QByteArray rk(quint32 v)
{
    return le32(v);
}

/**
 * A compound file holding one stream (padded to 4096 bytes so that it takes whole sectors) in
 * sectors of 512 bytes (version 3, shift 9) or 4096 (version 4, shift 12): header, the stream's
 * sectors, the FAT sectors, the DIFAT sectors listing the FAT sectors past the header's 109,
 * one directory sector.
 */
QByteArray compound(QByteArray stream, const QString& name = QStringLiteral("Workbook"), int shift = 9)
{
    // shift 9 gives 512-byte sectors, each holding 128 four-byte sector ids.
    const int size = 1 << shift;
    const int perSector = size / 4;
    // Padding to 4096 keeps the stream out of the mini stream, so the reader takes it from regular
    // sectors.
    if (stream.size() < 4096)
        stream.append(QByteArray(4096 - stream.size(), '\0'));
    // n is the number of stream sectors; a padded 4096-byte stream at 512 bytes needs 8.
    const int n = int((stream.size() + size - 1) / size);
    stream.append(QByteArray(qsizetype(n) * size - stream.size(), '\0'));
    // Finds the fewest FAT sectors whose entries cover the stream, the FAT, the DIFAT and the
    // directory sector. The header lists 109 FAT sectors; each DIFAT sector lists perSector - 1
    // more and links to the next. An 80-byte stream plus 8 MiB needs 16,385 sectors, which needs
    // 130 FAT sectors: 21 beyond 109, so one DIFAT sector.
    int fatSectors = 1, difatSectors = 0;
    for (;;) {
        difatSectors = fatSectors > 109 ? (fatSectors - 109 + perSector - 2) / (perSector - 1) : 0;
        // The + 1 is the single directory sector.
        if (n + fatSectors + difatSectors + 1 <= perSector * fatSectors)
            break;
        ++fatSectors;
    }
    // The sectors follow the stream in this order: FAT, DIFAT, directory.
    const int firstFat = n, firstDifat = n + fatSectors, dirSector = n + fatSectors + difatSectors;
    // Built in field order, so the FAT sector count lands at offset 44, the directory start at 48,
    // the first DIFAT sector at 68 and the DIFAT count at 72. The tests below read and damage
    // these offsets.
    QByteArray header = QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(16, '\0') + le16(0x3e) +
                        le16(shift == 12 ? 4 : 3) + le16(0xfffe) + le16(shift) + le16(6) + QByteArray(6, '\0') +
                        le32(0) + le32(quint32(fatSectors)) + le32(quint32(dirSector)) + le32(0) + le32(4096) +
                        le32(0xfffffffe) + le32(0) + le32(difatSectors ? quint32(firstDifat) : 0xfffffffe) +
                        le32(quint32(difatSectors));
    // The header's FAT list starts at offset 76; 109 ids fill it up to 512.
    for (int i = 0; i < fatSectors && i < 109; ++i)
        header += le32(quint32(firstFat + i));
    // The loop fills the unused list slots whenever there are fewer than 109 FAT sectors.
    while (header.size() < 512)
        header += le32(0xffffffff);
    // With shift 12 the header takes a whole 4096-byte sector. Sector ids still count from after
    // the header, which is why offsets elsewhere are (id + 1) * size.
    header.append(QByteArray(size - 512, '\0'));
    QByteArray fat;
    // The stream's chain: each sector names the next, and the last holds the end-of-chain value.
    for (int i = 0; i < n; ++i)
        fat += le32(i + 1 < n ? quint32(i + 1) : 0xfffffffe);
    // Entries that mark the FAT sectors and the DIFAT sectors, then the directory's one-sector
    // chain, ended at once.
    for (int i = 0; i < fatSectors; ++i)
        fat += le32(0xfffffffd);
    for (int i = 0; i < difatSectors; ++i)
        fat += le32(0xfffffffc);
    fat += le32(0xfffffffe);
    // The remaining entries are filled out to whole FAT sectors.
    while (fat.size() < qsizetype(size) * fatSectors)
        fat += le32(0xffffffff);
    QByteArray difat;
    // Each DIFAT sector continues the FAT list from index 109; its last slot links to the next
    // DIFAT sector or ends the chain.
    for (int d = 0; d < difatSectors; ++d) {
        for (int k = 0; k < perSector - 1; ++k) {
            const int fatIndex = 109 + d * (perSector - 1) + k;
            difat += le32(fatIndex < fatSectors ? quint32(firstFat + fatIndex) : 0xffffffff);
        }
        difat += le32(d + 1 < difatSectors ? quint32(firstDifat + d + 1) : 0xfffffffe);
    }
    // A 128-byte directory entry. It holds the UTF-16 name, the name's byte length with its
    // terminator at 64, the type at 66, both siblings as none at 68 and 72, the child at 76, the
    // start sector at 116 and the size at 120. "Workbook" gives 18.
    const auto entry = [](const QString& entryName, int type, quint32 child, quint32 start, quint32 size) {
        QByteArray e(128, '\0');
        std::memcpy(e.data(), entryName.utf16(), size_t(entryName.size()) * 2);
        qToLittleEndian<quint16>(quint16((entryName.size() + 1) * 2), e.data() + 64);
        e[66] = char(type);
        e[67] = 1;
        qToLittleEndian<quint32>(0xffffffff, e.data() + 68);
        qToLittleEndian<quint32>(0xffffffff, e.data() + 72);
        qToLittleEndian<quint32>(child, e.data() + 76);
        qToLittleEndian<quint32>(start, e.data() + 116);
        qToLittleEndian<quint32>(size, e.data() + 120);
        return e;
    };
    // The root (type 5) has the stream entry as its child and no mini stream, since the stream is
    // at least 4096 bytes. The stream entry (type 2) starts at sector 0.
    QByteArray dir = entry(QStringLiteral("Root Entry"), 5, 1, 0xfffffffe, 0) +
                     entry(name, 2, 0xffffffff, 0, quint32(stream.size()));
    dir.append(QByteArray(size - dir.size(), '\0'));
    // Concatenated in the same order as the sector numbering worked out above.
    return header + stream + fat + difat + dir;
}

/**
 * The workbook stream of a BIFF8 workbook made record by record: globals, the one worksheet's
 * BOUNDSHEET (its position computed), then the sheet's records.
 */
QByteArray biff8(const QByteArray& globals, const QByteArray& sheet)
{
    // A BOF's first word is the version (0x0600 here, 0x0500 in the older-format test), and its
    // second is the substream kind. 0x0005 is the globals, 0x0010 a worksheet and 0x0020 a chart.
    const QByteArray bof = rec(0x0809, le16(0x0600) + le16(0x0005) + QByteArray(12, '\0'));
    // A sheet name of two one-byte characters: length, flags 0, text.
    const QByteArray name = QByteArray(1, 2) + QByteArray(1, '\0') + "S1";
    // The worksheet BOF's offset is the globals' BOF, the globals, the BOUNDSHEET (4-byte header,
    // 6 fixed bytes, name) and the globals' EOF. With empty globals that is 20 + 4 + 6 + 4 + 4 =
    // 38.
    const qsizetype position = bof.size() + globals.size() + 4 + 6 + name.size() + 4;
    return bof + globals + rec(0x0085, le32(quint32(position)) + QByteArray(2, '\0') + name) + rec(0x000A) +
           rec(0x0809, le16(0x0600) + le16(0x0010) + QByteArray(12, '\0')) + sheet + rec(0x000A);
}

// An XF record with the number format index at body offset 2; the cells' xf values index these in
// order.
QByteArray xf(int format)
{
    return rec(0x00E0, le16(0) + le16(format) + QByteArray(16, '\0'));
}

// A custom FORMAT record: its index followed by a wide string.
QByteArray format(int index, const QString& text)
{
    return rec(0x041E, le16(index) + ustr(text, true));
}

/// Globals with number formats and XFs: 0 General, 1 built-in 14, 2 yyyy"年"m"月"d"日",
/// 3 "元"0.00, 4 [h]:mm, 5 built-in 22, 6 0.00E+00.
QByteArray formatGlobals(bool date1904)
{
    // The first record selects the 1904 date system when set. The seven xf calls produce XF
    // indices 0 to 6, in the order listed above.
    return rec(0x0022, le16(date1904 ? 1 : 0)) + format(164, QStringLiteral("yyyy\"年\"m\"月\"d\"日\"")) +
           format(165, QStringLiteral("\"元\"0.00")) + format(166, QStringLiteral("[h]:mm")) +
           format(167, QStringLiteral("0.00E+00")) + xf(0) + xf(14) + xf(164) + xf(165) + xf(166) + xf(22) + xf(167);
}

/// A shared-string table whose fourth string starts one byte a character and goes on in two
/// bytes after a CONTINUE boundary, with its rich-text runs cut by the next boundary.
QByteArray splitStrings()
{
    // The counts are 6 total and 5 unique. "abc" has rich-text flag 0x08 and two runs of 4 bytes;
    // "日本" has flags 0x05 and 10 phonetic bytes. The fourth string claims 8 characters with one
    // run, but only "ABCDE" fits before the record ends.
    const QByteArray sst = le32(6) + le32(5) + ustr(QStringLiteral("甲乙"), true) + le16(3) + char(0x08) + le16(2) +
                           "abc" + QByteArray(8, '\x7f') + // rich text
                           le16(2) + char(0x05) + le32(10) + chars(QStringLiteral("日本"), true) +
                           QByteArray(10, '\x7f') + // phonetic
                           le16(8) + char(0x08) + le16(1) + "ABCDE";
    // A continued string's CONTINUE starts with a fresh flag byte, here 1 (two-byte). The last
    // three characters follow (5 + 3 = 8), then half of the run bytes.
    const QByteArray more1 = QByteArray(1, 1) + chars(QStringLiteral("甲乙丙"), true) + QByteArray(2, '\x7f');
    // The other half of the run bytes, then the fifth string.
    const QByteArray more2 = QByteArray(2, '\x7f') + ustr(QStringLiteral("末"), true);
    return rec(0x00FC, sst) + rec(0x003C, more1) + rec(0x003C, more2);
}

QByteArray allCellKinds(bool date1904)
{
    QByteArray s;
    // The rows end before 12 and the columns span 0 to 7; rowCount comes from here, though the
    // last cell is in row 8.
    s += rec(0x0200, le32(0) + le32(12) + le16(0) + le16(7) + le16(0)); // DIMENSIONS: 12 rows
    for (int i = 0; i < 5; ++i)
        s += rec(0x00FD, at(0, i) + le32(quint32(i)));
    s += rec(0x0203, at(1, 0) + le64(3.5));
    s += rec(0x027E, at(1, 1) + rk((42u << 2) | 2));       // integer
    s += rec(0x027E, at(1, 2) + rk((1234u << 2) | 3));     // integer / 100
    // Without the integer flag, the upper 30 bits are the high half of the double 0.5.
    s += rec(0x027E, at(1, 3) + rk(0x3FE00000));           // the high half of 0.5
    // The same high-half form for 1.5, with the divide-by-100 flag: 0.015.
    s += rec(0x027E, at(1, 4) + rk(0x3FF80000 | 1));       // 1.5 / 100
    // The shift keeps -7 as a signed 30-bit integer.
    s += rec(0x027E, at(1, 5) + rk(quint32(-7) << 2 | 2)); // negative integer
    // MULRK: row 2, first column 0, three XF and RK pairs, then last column 2.
    s += rec(0x00BD, le16(2) + le16(0) + le16(0) + rk((1u << 2) | 2) + le16(0) + rk((2u << 2) | 2) + le16(0) +
                         rk((3u << 2) | 2) + le16(2));                           // MULRK A3:C3
    s += rec(0x00BE, le16(2) + le16(3) + le16(0) + le16(0) + le16(4));           // MULBLANK D3:E3
    s += rec(0x0201, at(2, 5));                                                  // BLANK F3
    s += rec(0x0205, at(3, 0) + char(1) + char(0));                              // TRUE
    s += rec(0x0205, at(3, 1) + char(0) + char(0));                              // FALSE
    s += rec(0x0205, at(3, 2) + char(7) + char(1));                              // #DIV/0!
    // The common end of the FORMULA records here: flags, chn, then a three-byte token list.
    const QByteArray tail = le16(0) + le32(0) + le16(3) + QByteArray(3, '\x1e'); // flags, chn, a tiny formula
    s += rec(0x0006, at(4, 0) + le64(6.4) + tail);
    // The result's first byte picks its kind, and the trailing two bytes mark it as no number. The
    // text itself follows in a later STRING record.
    s += rec(0x0006, at(4, 1) + QByteArray::fromHex("0000000000 00ffff") + tail); // text, in STRING
    // An ARRAY between a FORMULA and its STRING must not break the pairing; the text "结果" still
    // reaches B5.
    s += rec(0x0221, QByteArray(14, '\0'));                                       // ARRAY in between
    s += rec(0x0207, ustr(QStringLiteral("结果"), true));
    s += rec(0x0006, at(4, 2) + QByteArray::fromHex("0100010000 00ffff") + tail); // TRUE
    s += rec(0x0006, at(4, 3) + QByteArray::fromHex("0200070000 00ffff") + tail); // #DIV/0!
    s += rec(0x0006, at(4, 4) + QByteArray::fromHex("0300000000 00ffff") + tail); // empty text
    // A text result of 4 characters split over a record boundary: "ab" one byte each, then a
    // CONTINUE with flag 1 and "丙丁" two bytes each.
    s += rec(0x0006, at(4, 5) + QByteArray::fromHex("0000000000 00ffff") + tail);
    s += rec(0x0207, le16(4) + char(0) + "ab") + rec(0x003C, QByteArray(1, 1) + chars(QStringLiteral("丙丁"), true));
    // The two systems differ by 45413 - 43951 = 1462 days, so both give the same date.
    const double may1 = date1904 ? 43951 : 45413; // 2024-05-01
    s += rec(0x0203, at(5, 0, 1) + le64(may1));
    // XF 5 is built-in format 22, a date with time, so the extra .5 shows as 12:00:00.
    s += rec(0x0203, at(5, 1, 5) + le64(may1 + 0.5));
    s += rec(0x0203, at(5, 2, 2) + le64(may1));
    // The currency format with quoted text is no date, so 12.5 stays a number.
    s += rec(0x0203, at(5, 3, 3) + le64(12.5));
    // [h]:mm is a time format: 0.75 of a day gives 18:00:00.
    s += rec(0x0203, at(5, 4, 4) + le64(0.75));
    // The scientific format is not applied; the plain number text comes back.
    s += rec(0x0203, at(5, 5, 6) + le64(12345));
    s += rec(0x0204, at(6, 0) + ustr(QStringLiteral("标签"), true));                      // LABEL
    s += rec(0x00D6, at(6, 1) + ustr(QStringLiteral("rich"), false) + le16(1) + le32(0)); // RSTRING
    // An embedded chart's substream: its records are no cells of the sheet.
    s += rec(0x0809, le16(0x0600) + le16(0x0020) + QByteArray(12, '\0')) + rec(0x0203, at(7, 0) + le64(999)) +
         rec(0x000A);
    // The chart's cell (7, 0) is skipped, so B8 is row 7's only value.
    s += rec(0x0203, at(7, 1) + le64(7));
    // Column 300 lies outside the 256 columns, so row 8 stays empty.
    s += rec(0x0203, at(8, 300) + le64(1)); // beyond column IV
    return s;
}

// A case label for the failure message, and the workbook bytes that must be refused.
struct Refused
{
    const char* what;
    QByteArray bytes;
};

} // namespace

TEST(HandMadeWorkbooks, EveryCellRecordReadsAsText)
{
    // Each pass builds the whole workbook with one date system.
    for (const bool date1904 : {false, true}) {
        SCOPED_TRACE(date1904 ? "1904" : "1900");
        // A chart sheet listed before the worksheet: not counted, not read.
        const QByteArray chart = rec(0x0085, le32(0) + char(0) + char(2) + char(2) + char(0) + "C1");
        const Biff8ReadResult r = read_biff8_workbook(
            compound(biff8(formatGlobals(date1904) + chart + splitStrings(), allCellKinds(date1904))));
        ASSERT_EQ(r.status, Biff8ReadResult::Read) << r.error.toStdString();
        const XlsSheet& s = r.sheet;
        EXPECT_EQ(s.sheetCount, 1);
        EXPECT_EQ(s.sheetName, "S1");
        // Twelve rows, taken from DIMENSIONS rather than from the last cell.
        EXPECT_EQ(s.rowCount(), 12); // DIMENSIONS
        EXPECT_EQ(s.rows[0], (QStringList{"甲乙", "abc", "日本", "ABCDE甲乙丙", "末"}));
        EXPECT_EQ(s.rows[1], (QStringList{"3.5", "42", "12.34", "0.5", "0.015", "-7"}));
        EXPECT_EQ(s.rows[2], (QStringList{"1", "2", "3"}));
        // Booleans read as 1 and 0. The #DIV/0! cell and the blanks leave no entry at the end of a
        // row.
        EXPECT_EQ(s.rows[3], (QStringList{"1", "0"}));
        // A TRUE result gives "1"; the error result and the empty text both give "".
        EXPECT_EQ(s.rows[4], (QStringList{"6.4", "结果", "1", "", "", "ab丙丁"}));
        EXPECT_EQ(s.rows[5],
                  (QStringList{"2024-05-01", "2024-05-01 12:00:00", "2024-05-01", "12.5", "18:00:00", "12345"}));
        EXPECT_EQ(s.rows[6], (QStringList{"标签", "rich"}));
        EXPECT_EQ(s.rows[7], (QStringList{"", "7"}));
        EXPECT_TRUE(s.rows[8].isEmpty());
    }
}

TEST(HandMadeWorkbooks, DamagedOrEncryptedRecordsAreRefused)
{
    // One NUMBER cell at A1, which a workbook needs to be read at all.
    const QByteArray cell = rec(0x0203, at(0, 0) + le64(1));
    QByteArray cutSheet = biff8({}, cell);
    // Removes the worksheet's EOF record, the last four bytes.
    cutSheet.chop(4); // no EOF for the sheet
    // A record inside the sheet whose length runs past the stream.
    const QByteArray overlong = biff8({}, cell + le16(0x0203) + le16(0xffff) + QByteArray(10, '\0'));
    // Among these, the string cases claim more strings or characters than the bytes hold, or split
    // a two-byte character at a record boundary. "short cell record" gives a NUMBER 2 value bytes
    // instead of 8.
    const Refused cases[] = {
        {"encrypted", compound(biff8(rec(0x002F, le16(1) + QByteArray(52, '\0')), cell))},
        {"shared string out of range", compound(biff8(splitStrings(), rec(0x00FD, at(0, 0) + le32(99))))},
        {"sheet without EOF", compound(cutSheet)},
        {"record past the stream", compound(overlong)},
        {"more strings than bytes", compound(biff8(rec(0x00FC, le32(1000) + le32(1000) + ustr("a", false)), cell))},
        {"string past its CONTINUE records",
         compound(biff8(rec(0x00FC, le32(1) + le32(1) + le16(10) + char(0) + "abc"), cell))},
        {"half a character at a boundary",
         compound(biff8(rec(0x00FC, le32(1) + le32(1) + le16(2) + char(1) + "a") + rec(0x003C, QByteArray(1, 1) + "bb"),
                        cell))},
        {"sheet position past the stream",
         compound(rec(0x0809, le16(0x0600) + le16(5) + QByteArray(12, '\0')) +
                  rec(0x0085, le32(0x7fffffff) + QByteArray(2, '\0') + QByteArray(1, 1) + QByteArray(1, '\0') + "S") +
                  rec(0x000A))},
        {"only a chart sheet",
         compound(rec(0x0809, le16(0x0600) + le16(5) + QByteArray(12, '\0')) +
                  rec(0x0085, le32(0) + char(0) + char(2) + QByteArray(1, 1) + QByteArray(1, '\0') + "C") +
                  rec(0x000A))},
        {"no Workbook stream", compound(biff8({}, cell), QStringLiteral("Other"))},
        {"short cell record", compound(biff8({}, rec(0x0203, at(0, 0) + le16(1))))},
    };
    for (const Refused& c : cases) {
        const Biff8ReadResult r = read_biff8_workbook(c.bytes);
        EXPECT_EQ(r.status, Biff8ReadResult::Refused) << c.what;
        EXPECT_FALSE(r.error.isEmpty()) << c.what;
        EXPECT_TRUE(r.sheet.rows.empty()) << c.what;
    }
    // Encryption has its own message; the other cases only need some message.
    EXPECT_EQ(read_biff8_workbook(cases[0].bytes).error, "文件已加密");
}

TEST(HandMadeWorkbooks, CompoundFileLayouts)
{
    // Even this small stream is padded to 4096 by compound, so it stays in regular sectors.
    const QByteArray stream = biff8({}, rec(0x0203, at(0, 0) + le64(12.8)));
    // Version 4: sectors of 4096 bytes, the header taking the first.
    const Biff8ReadResult v4 = read_biff8_workbook(compound(stream, QStringLiteral("Workbook"), 12));
    ASSERT_EQ(v4.status, Biff8ReadResult::Read) << v4.error.toStdString();
    EXPECT_EQ(v4.sheet.cell(0, 0), "12.8");
    // Over 7 MB: more FAT sectors than the header lists, the rest found through the DIFAT.
    QByteArray big = compound(stream + QByteArray(8 * 1024 * 1024, '\0'));
    // The reader must follow the DIFAT to find the FAT sectors past the header's 109, or the 8 MiB
    // tail can't be loaded.
    ASSERT_EQ(qFromLittleEndian<quint32>(big.constData() + 72), 1u) << "one DIFAT sector";
    const Biff8ReadResult difat = read_biff8_workbook(big);
    ASSERT_EQ(difat.status, Biff8ReadResult::Read) << difat.error.toStdString();
    EXPECT_EQ(difat.sheet.cell(0, 0), "12.8");
    // The DIFAT sector pointing at itself for more FAT sectors than it lists: refused.
    const quint32 difatSector = qFromLittleEndian<quint32>(big.constData() + 68);
    // The header fills the file's first 512 bytes, so sector id s starts at (s + 1) * 512.
    const qsizetype difatAt = (qsizetype(difatSector) + 1) * 512;
    // The last slot of the DIFAT sector, its next-sector link, is made to point back at itself.
    put32(big, difatAt + 508, difatSector);
    // Adding 200 to the FAT count at offset 44 makes the reader look for more FAT sectors than the
    // DIFAT lists; following the self-link must end in a refusal, not a loop.
    put32(big, 44, qFromLittleEndian<quint32>(big.constData() + 44) + 200);
    EXPECT_EQ(read_biff8_workbook(big).status, Biff8ReadResult::Refused);
}

namespace {

/// A FORMULA record with a number result: its tokens (reverse Polish), the cached value, the XF.
QByteArray formula(int row, int column, int xf, double cached, const QByteArray& tokens)
{
    // A number-result FORMULA: cell prefix, cached double, flags, chn, token length, tokens.
    return rec(0x0006, at(row, column, xf) + le64(cached) + le16(0) + le32(0) + le16(int(tokens.size())) + tokens);
}

// An integer token, used here for DATE's arguments.
QByteArray ptgInt(int v)
{
    return QByteArray(1, 0x1E) + le16(v);
}

// A function token followed by the function index: 65, 221, 74 and 67 in the test below.
QByteArray ptgFunc(int function)
{
    return QByteArray(1, 0x41) + le16(function);
}

QByteArray ptgRef(int row, int column)
{
    // A cell reference token; the two bits set above the column are part of the reference word.
    return QByteArray(1, 0x44) + le16(row) + le16(column | 0xC000);
}

QByteArray label(int row, int column, const QString& text)
{
    return rec(0x0204, at(row, column) + ustr(text, true));
}

} // namespace

// Office suites save a formula whose result a spreadsheet shows as a date (DATE(), TODAY(),
// NOW(), a date plus days) with the General format and the serial as its cached value: the
// reader gives the date it shows, never the serial. Other results stay numbers.
TEST(HandMadeWorkbooks, FormulaResultsThatShowADateReadAsDates)
{
    // The date is the serial's value in the 1900 system.
    const double march6 = 45357; // 2024-03-06
    QByteArray s;
    // XF 1 is built-in format 14, a date: 45357 - 30 reads as 2024-02-05.
    s += rec(0x0203, at(0, 0, 1) + le64(march6 - 30));                                 // A1: a date cell
    s += rec(0x0203, at(0, 1) + le64(5));                                              // B1: a number
    s += formula(1, 0, 0, march6, ptgInt(2024) + ptgInt(3) + ptgInt(6) + ptgFunc(65)); // =DATE(2024,3,6)
    s += formula(1, 1, 0, march6, ptgFunc(221));                                       // =TODAY()
    s += formula(1, 2, 0, march6 + 0.5, ptgFunc(74));                                  // =NOW()
    // A reference to a date cell plus a number gives a date.
    s += formula(1, 3, 0, march6, ptgRef(0, 0) + ptgInt(30) + QByteArray(1, 0x03));    // =A1+30
    // The leading attribute token marks the formula volatile and must be skipped. 0x04 subtracts
    // and 0x15 is the parentheses, so the result is still a date.
    s += formula(1, 4, 0, march6,
                 QByteArray(1, 0x19) + char(0x01) + le16(0) + ptgFunc(221) +                        // volatile,
                     ptgInt(1) + QByteArray(1, 0x04) + QByteArray(1, 0x15));                        // =(TODAY()-1)
    s += formula(2, 0, 0, 6, ptgFunc(221) + ptgFunc(67));                                           // =DAY(TODAY())
    s += formula(2, 1, 0, 12.8, QByteArray(1, 0x1F) + le64(6.4) + ptgInt(2) + QByteArray(1, 0x05)); // =6.4*2
    s += formula(2, 2, 0, 5, ptgRef(0, 1));                                                         // =B1
    // A date minus a date is a count of days, so the 30 stays a number.
    s += formula(2, 3, 0, 30, ptgFunc(221) + ptgRef(0, 0) + QByteArray(1, 0x04));                   // =TODAY()-A1: days
    // XF 3 has its own number format, which wins over the date guess: "45357".
    s += formula(2, 4, 3, march6, ptgFunc(221));                       // its own number format
    // DATE with one argument leaves the result as the plain serial.
    s += formula(2, 5, 0, march6, ptgInt(2024) + ptgFunc(65));         // DATE short of arguments
    s += formula(3, 0, 0, march6, QByteArray(1, 0x21));                // tokens cut short
    // A variable-argument function token claiming two operands where none came before; it must not
    // be read as a date.
    s += formula(3, 1, 0, 7, QByteArray(1, 0x22) + char(2) + le16(7)); // MAX() with no operands
    const Biff8ReadResult r = read_biff8_workbook(compound(biff8(formatGlobals(false), s)));
    ASSERT_EQ(r.status, Biff8ReadResult::Read) << r.error.toStdString();
    EXPECT_EQ(r.sheet.rows[0], (QStringList{"2024-02-05", "5"}));
    EXPECT_EQ(r.sheet.rows[1],
              (QStringList{"2024-03-06", "2024-03-06", "2024-03-06 12:00:00", "2024-03-06", "2024-03-06"}));
    EXPECT_EQ(r.sheet.rows[2], (QStringList{"6", "12.8", "5", "30", "45357", "45357"}));
    EXPECT_EQ(r.sheet.rows[3], (QStringList{"45357", "7"}));
}

TEST(HandMadeWorkbooks, ASheetOfTooManyCellsIsRefused)
{
    // One number in column IV of each row: every row holds 256 cells. 15,625 rows fit the
    // limit of 4,000,000; one more does not.
    const auto sheet = [](int rows) {
        QByteArray s;
        for (int r = 0; r < rows; ++r)
            s += rec(0x0203, at(r, 255) + le64(r));
        return compound(biff8({}, s));
    };
    // One NUMBER in column IV per row, so every row counts 256 cells: 15,625 × 256 is exactly
    // 4,000,000.
    const Biff8ReadResult fits = read_biff8_workbook(sheet(15625));
    ASSERT_EQ(fits.status, Biff8ReadResult::Read) << fits.error.toStdString();
    // The last row, 15624, keeps its value.
    EXPECT_EQ(fits.sheet.cell(15624, 255), "15624");
    const Biff8ReadResult over = read_biff8_workbook(sheet(15626));
    EXPECT_EQ(over.status, Biff8ReadResult::Refused);
    // The refusal message names the size problem at its start.
    EXPECT_TRUE(over.error.startsWith("工作表太大")) << over.error.toStdString();
}

TEST(WorkbookFiles, DamagedCompoundFilesAreRefused)
{
    // Few-byte edits of the LibreOffice workbooks. lo_excel97.xls: FAT in sector 0 (file offset
    // 512), the workbook in sectors 2..43, directory in 46..47. tiny_lo.xls: the workbook in the
    // mini stream, mini FAT in sector 2 (offset 1536), directory in sector 9 (offset 5120).
    const QByteArray big = fileBytes(QStringLiteral("lo_excel97.xls"));
    // Here the workbook lives in the mini stream. The offsets in the cases below are (sector + 1)
    // * 512, since the header takes the first 512 bytes.
    const QByteArray tiny = fileBytes(QStringLiteral("tiny_lo.xls"));
    // Both sizes are checked so the fixed offsets below still hit the fields they mean: 25088 is
    // 49 blocks of 512 and 6144 is 12.
    ASSERT_EQ(big.size(), 25088);
    ASSERT_EQ(tiny.size(), 6144);
    ASSERT_EQ(read_biff8_workbook(big).status, Biff8ReadResult::Read);
    ASSERT_EQ(read_biff8_workbook(tiny).status, Biff8ReadResult::Read);
    // b is taken by value, so each case damages its own copy.
    const auto edit = [](QByteArray b, qsizetype offset, quint32 v) {
        put32(b, offset, v);
        return b;
    };
    // 512 + 4 * 10 is the FAT entry of sector 10, inside the workbook's chain. 512 * 47 + 128 +
    // 120 is the second directory entry's size in sector 46. The last case sets the entry's
    // left-sibling field (+68) to 1, its own index.
    const Refused cases[] = {
        {"FAT chain looping back", edit(big, 512 + 4 * 10, 2)},
        {"FAT chain leaving the file", edit(big, 512 + 4 * 10, 5000)},
        {"FAT chain ending early", edit(big, 512 + 4 * 10, 0xfffffffe)},
        {"directory chain looping", edit(big, 512 + 4 * 47, 46)},
        {"FAT sector count beyond the file", edit(big, 44, 0xffffffff)},
        {"FAT sector id beyond the file", edit(big, 76, 4000)},
        {"workbook size beyond the file", edit(big, 512 * 47 + 128 + 120, 0x7fffffff)},
        {"mini FAT chain looping", edit(tiny, 1536 + 4 * 5, 0)},
        {"mini stream size beyond the file", edit(tiny, 5120 + 120, 0x7fffffff)},
        {"sector shift", edit(big, 30, 0x00060007)},
        {"directory entry linking to itself", edit(edit(tiny, 5120 + 128, 0x00720000 | 'o'), 5120 + 128 + 68, 1)},
    };
    for (const Refused& c : cases) {
        const Biff8ReadResult r = read_biff8_workbook(c.bytes);
        EXPECT_EQ(r.status, Biff8ReadResult::Refused) << c.what;
        EXPECT_FALSE(r.error.isEmpty()) << c.what;
    }
    // Cut anywhere: refused, through the file reader as well.
    QTemporaryDir dir;
    // The cut files go to disk so that read_xls_sheet, with its FreeXL fallback, is tested too.
    ASSERT_TRUE(dir.isValid());
    // The lengths cover an empty file, part of the header, 511 and 512 bytes, the header plus
    // more, half the file, the file without its last sector, and one byte short.
    for (const qsizetype length : {qsizetype(0), qsizetype(8), qsizetype(511), qsizetype(512), qsizetype(4096),
                                   big.size() / 2, big.size() - 512, big.size() - 1}) {
        const QString path = dir.filePath(QStringLiteral("cut_%1.xls").arg(length));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(big.left(length));
        f.close();
        const XlsReadResult r = read_xls_sheet(path);
        EXPECT_FALSE(r.ok) << length;
        EXPECT_FALSE(r.error.isEmpty()) << length;
        EXPECT_TRUE(r.sheet.rows.empty()) << length;
    }
}

TEST(WorkbookFiles, OlderWorkbooksAreLeftToFreeXL)
{
    // An Excel 5.0/95 workbook (BIFF5, "Book" stream, 8-bit texts) made record by record.
    const QByteArray bof = rec(0x0809, le16(0x0500) + le16(0x0005) + le16(0x0dbb) + le16(0x07cc));
    // A BIFF5 globals record; the test needs it there, and only the version decides the outcome.
    const QByteArray globals = rec(0x0042, le16(1252));
    // A BIFF5 sheet name: a length byte and one-byte characters, with no flag byte as in BIFF8.
    const QByteArray name = QByteArray(1, 2) + "S1";
    const qsizetype position = bof.size() + globals.size() + 4 + 6 + name.size() + 4;
    // In BIFF5 a LABEL holds a 16-bit length and bytes without a flag byte.
    const QByteArray sheet = rec(0x0809, le16(0x0500) + le16(0x0010) + le16(0x0dbb) + le16(0x07cc)) +
                             rec(0x0204, at(0, 0) + le16(5) + "Price") + rec(0x0203, at(0, 1) + le64(12.8)) +
                             rec(0x000A);
    const QByteArray book = compound(bof + globals + rec(0x0085, le32(quint32(position)) + QByteArray(2, '\0') + name) +
                                         rec(0x000A) + sheet,
                                     QStringLiteral("Book"));
    // The reader recognises the older version and says so, instead of refusing the file as
    // damaged.
    EXPECT_EQ(read_biff8_workbook(book).status, Biff8ReadResult::OlderVersion);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("biff5.xls"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(book);
    f.close();
    // read_xls_sheet hands this case to FreeXL, and the cells still come back.
    const XlsReadResult r = read_xls_sheet(path);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.sheet.rows.at(0), (QStringList{"Price", "12.8"}));
}

TEST(WorkbookFiles, ReadsWhatFreeXLReadsTheSame)
{
    // Where FreeXL can read a workbook without formulas, our reader gives the same cells: xlwt's
    // and a LibreOffice workbook without empty texts, 10,000 rows each among them.
    for (const QString& path : {fixture(QStringLiteral("xlwt_biff8.xls")), fixture(QStringLiteral("reimport.xls")),
                                fixture(QStringLiteral("long_name.xls")),
                                testenv::sourceDir() + QStringLiteral("/bench/prices/price_10000.xls"),
                                testenv::sourceDir() + QStringLiteral("/bench/prices/price_10000_lo.xls")}) {
        // Cells are compared one by one with FreeXL's reading of the same file.
        const void* h = nullptr;
        ASSERT_EQ(freexl_open(QFile::encodeName(path).constData(), &h), FREEXL_OK);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(freexl_select_active_worksheet(h, 0), FREEXL_OK);
        unsigned int rows = 0;
        unsigned short columns = 0;
        freexl_worksheet_dimensions(h, &rows, &columns);
        const Biff8ReadResult ours = read_biff8_workbook(readFile(path));
        ASSERT_EQ(ours.status, Biff8ReadResult::Read) << path.toStdString();
        ASSERT_EQ(ours.sheet.rowCount(), int(rows)) << path.toStdString();
        int differences = 0;
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue v{};
                freexl_get_cell_value(h, r, c, &v);
                QString theirs;
                // FreeXL's doubles go through xls_number_text, so the two readers' number values
                // are compared, not their formatting. A null cell counts as "".
                if (v.type == FREEXL_CELL_INT)
                    theirs = QString::number(v.value.int_value);
                else if (v.type == FREEXL_CELL_DOUBLE)
                    theirs = xls_number_text(v.value.double_value);
                else if (v.type != FREEXL_CELL_NULL)
                    theirs = QString::fromUtf8(v.value.text_value);
                // Every difference is counted, but only the first four are reported.
                if (theirs != ours.sheet.cell(int(r), c) && ++differences < 5)
                    ADD_FAILURE() << path.toStdString() << " " << r << "," << c << ": " << theirs.toStdString() << " / "
                                  << ours.sheet.cell(int(r), c).toStdString();
            }
        freexl_close(h);
        EXPECT_EQ(differences, 0);
    }
}

TEST(NumberFormats, WhichShowADate)
{
    const struct
    {
        const char* format;
        XlsDateParts parts;
    } cases[] = {
        {"General", XlsDateParts::None},
        {"0.00", XlsDateParts::None},
        {"0.00E+00", XlsDateParts::None},
        {"000000", XlsDateParts::None},
        {"#,##0.00_);[Red](#,##0.00)", XlsDateParts::None},
        {"\"元/斤\"0.00", XlsDateParts::None},
        {"[$¥-804]#,##0.00", XlsDateParts::None},
        {"\\d\\a\\y 0", XlsDateParts::None},
        {"@", XlsDateParts::None},
        {"yyyy-mm-dd", XlsDateParts::Date},
        {"YYYY-MM-DD", XlsDateParts::Date},
        {"yyyy\"年\"m\"月\"d\"日\"", XlsDateParts::Date},
        {"[DBNum1][$-804]yyyy\"年\"m\"月\"d\"日\"", XlsDateParts::Date},
        {"mmm-yy", XlsDateParts::Date},
        {"m/d/yy h:mm", XlsDateParts::DateTime},
        {"yyyy/m/d\\ hh:mm", XlsDateParts::DateTime},
        {"h:mm AM/PM", XlsDateParts::Time},
        {"mm:ss", XlsDateParts::Time},
        {"[h]:mm:ss", XlsDateParts::Time},
        {"[mm]:ss", XlsDateParts::Time},
        {"0.00;[Red]yyyy", XlsDateParts::None}, // the first section decides
    };
    // The first section decides. Quoted text and backslash-escaped letters are no date codes.
    // Bracketed prefixes such as [DBNum1] and [$-804] are skipped, while [h] and [mm] count as
    // elapsed time.
    for (const auto& c : cases)
        EXPECT_EQ(xls_format_date_parts(QString::fromUtf8(c.format)), c.parts) << c.format;
    // Built-in formats are looked up by their index alone.
    for (int f : {14, 15, 16, 17, 27, 31, 36, 50, 58})
        EXPECT_EQ(xls_builtin_format_date_parts(f), XlsDateParts::Date) << f;
    for (int f : {18, 21, 32, 33, 45, 47})
        EXPECT_EQ(xls_builtin_format_date_parts(f), XlsDateParts::Time) << f;
    EXPECT_EQ(xls_builtin_format_date_parts(22), XlsDateParts::DateTime);
    // Format 164 is a custom index, so by itself it shows no date.
    for (int f : {0, 1, 2, 10, 11, 13, 23, 26, 37, 44, 48, 49, 59, 164})
        EXPECT_EQ(xls_builtin_format_date_parts(f), XlsDateParts::None) << f;
}

TEST(NumberFormats, DateSerials)
{
    const struct
    {
        double serial;
        bool date1904;
        XlsDateParts parts;
        const char* text;
    } cases[] = {
        {1, false, XlsDateParts::Date, "1900-01-01"},
        {59, false, XlsDateParts::Date, "1900-02-28"},
        {60, false, XlsDateParts::Date, "1900-02-29"}, // the 1900 system's day that never was
        {61, false, XlsDateParts::Date, "1900-03-01"},
        {45413, false, XlsDateParts::Date, "2024-05-01"},
        {45413.75, false, XlsDateParts::Date, "2024-05-01"},
        {45413.75, false, XlsDateParts::DateTime, "2024-05-01 18:00:00"},
        {45413.999999999, false, XlsDateParts::DateTime, "2024-05-02 00:00:00"}, // rounds to the second
        {0.5, false, XlsDateParts::Time, "12:00:00"},
        {1.5, false, XlsDateParts::Time, "1900-01-01 12:00:00"},
        {0, true, XlsDateParts::Date, "1904-01-01"},
        {43951, true, XlsDateParts::Date, "2024-05-01"},
        {2958465, false, XlsDateParts::Date, "9999-12-31"},
        {2958466, false, XlsDateParts::Date, ""},
        {-1, false, XlsDateParts::Date, ""},
        {45413, false, XlsDateParts::None, ""},
    };
    // Serial 60 gives the 1900 system's day that never existed. Serials before the epoch, past
    // 9999-12-31, or with parts None give "". 45413.999999999 rounds to the next midnight, and a
    // Time with a whole day in it shows the date too.
    for (const auto& c : cases)
        EXPECT_EQ(xls_date_text(c.serial, c.date1904, c.parts), QString::fromLatin1(c.text)) << c.serial;
    EXPECT_EQ(xls_date_text(std::nan(""), false, XlsDateParts::Date), "");
    // The shortest decimal text: 0.1 + 0.2 gives "0.3", not the float's long tail.
    EXPECT_EQ(xls_number_text(12.8), "12.8");
    EXPECT_EQ(xls_number_text(25.0), "25");
    // Negative zero shows as "0".
    EXPECT_EQ(xls_number_text(-0.0), "0");
    EXPECT_EQ(xls_number_text(1e15), "1e+15");
    EXPECT_EQ(xls_number_text(0.1 + 0.2), "0.3");
}

TEST(PriceCells, PricesAndCodes)
{
    // zeroed is set when the text is no number; the price is then 0. Surrounding spaces are
    // trimmed.
    bool zeroed = false;
    EXPECT_DOUBLE_EQ(price_of_cell(QStringLiteral("12.8"), &zeroed), 12.8);
    EXPECT_FALSE(zeroed);
    EXPECT_DOUBLE_EQ(price_of_cell(QStringLiteral(" 9.5 "), &zeroed), 9.5);
    // A comma decimal, infinity and NaN count as no number, just like words.
    for (const char* bad : {"abc", "", "面议", "inf", "nan", "1,5"}) {
        EXPECT_DOUBLE_EQ(price_of_cell(QString::fromUtf8(bad), &zeroed), 0.0) << bad;
        EXPECT_TRUE(zeroed) << bad;
    }
    // A five-digit code gets its leading zero back: 11002 gives 011002. Codes with other
    // characters come back unchanged, and spaces are trimmed.
    EXPECT_EQ(food_code_of_cell(QStringLiteral("11002")), "011002");
    EXPECT_EQ(food_code_of_cell(QStringLiteral("011101")), "011101");
    EXPECT_EQ(food_code_of_cell(QStringLiteral(" 012001 ")), "012001");
    EXPECT_EQ(food_code_of_cell(QStringLiteral("A-12")), "A-12");
}

// ------------------------------------------------------------------ import

class Import : public ::testing::Test
{
protected:
    // Resets the local database, then records the prices so that a refused import can be shown to
    // change nothing.
    void SetUp() override
    {
        testenv::resetLocalDb();
        before = local(QStringLiteral("select foodid,area,price from supply_price order by foodid,area"));
    }
    QStringList before;
};

class ImportFromSuites : public Import, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ImportFromSuites, WritesEveryAcceptedRowWithTheTemplateAreaAndWeight)
{
    // Each parameter names a workbook saved by a different office suite.
    const PriceImportResult r = import_price_file(localDb(), fixture(QString::fromLatin1(GetParam())));
    ASSERT_EQ(r.outcome, PriceImportResult::Done) << r.error.toStdString();
    EXPECT_EQ(r.imported, 6);
    // The two skipped rows are the same in both workbooks.
    EXPECT_EQ(r.skipped, 2);   // no code; a name that is an empty text
    EXPECT_EQ(r.zeroPrice, 1); // "面议"
    EXPECT_EQ(r.sheetCount, 2);
    // The ver filter selects only the rows just written by this import.
    EXPECT_EQ(
        local(QStringLiteral("select foodid,foodcat,foodname,price,supply,url from supply_price "
                             "where ver >= now() - interval 1 minute order by foodid")),
        (QStringList{"011002|粮油|小麦粉(富强粉)|6.4|青禾苑配送|公式", "011101|水果|糯米粉|12.8|农贸市场|编码像数字",
                     "012001|粮油|大米|3.2|青禾苑配送|", "043001|蔬菜|番茄|0|蔬菜基地|",
                     "064001|水果|橙|4.5|农贸市场|2024-05-01", "192003|粮油|调和油|9.5|青禾苑配送|数字写成文本"}));
    // area and base weight on every row, whatever the workbook holds
    EXPECT_EQ(local(QStringLiteral(
                  "select distinct area, baseweight from supply_price where ver >= now() - interval 1 minute")),
              QStringList{"青禾苑|500"});
    // The message combines the counts; the phrase about reading only the first sheet appears
    // because the workbook has two sheets.
    const QString message = import_done_message(r);
    EXPECT_TRUE(message.startsWith("导入文件完成"));
    EXPECT_TRUE(message.contains("导入 6 行")) << message.toStdString();
    EXPECT_TRUE(message.contains("跳过 2 行"));
    EXPECT_TRUE(message.contains("1 行的价格不是数字，已记为 0"));
    EXPECT_TRUE(message.contains("只读取了第一个"));
}

// The same price sheet saved by two office suites imports the same rows.
INSTANTIATE_TEST_SUITE_P(OfficeSuites, ImportFromSuites, ::testing::Values("xlwt_biff8.xls", "lo_excel97.xls"));

// A date in the price column is no price: 0, and its row named in the summary; never its
// serial (45356). A row whose category is not a price category is named and listed apart.
TEST_F(Import, DatePricesAndCategoriesOutsideThePriceCategoriesAreReported)
{
    QByteArray s;
    // The header row the template requires; B1 and E1 may be empty.
    const QStringList header = {"食物种类", "序号", "食品编码", "食物名称", "供应商", "平台单价(元/斤)"};
    for (int c = 0; c < header.size(); ++c)
        s += label(0, c, header[c]);
    // Writes A, C and D of a row; each caller adds its own F cell.
    const auto food = [&](int row, const QString& cat, const QString& code, const QString& name) {
        s += label(row, 0, cat) + label(row, 2, code) + label(row, 3, name);
    };
    food(1, "粮油", "012001", "大米");
    s += rec(0x0203, at(1, 5) + le64(3.2));
    food(2, "粮油", "012002", "粳米");
    // General format, but TODAY() reads as a date, so the price counts as no number: 0.
    s += formula(2, 5, 0, 45356, ptgFunc(221)); // =TODAY(), cached 2024-03-05
    food(3, "干货", "081001", "木耳");
    // XF 1 is a date format, so this cell is no price either.
    s += rec(0x0203, at(3, 5, 1) + le64(45356)); // a date cell
    food(4, "干货", "081002", "香菇");
    s += rec(0x0203, at(4, 5) + le64(28));
    QTemporaryDir d;
    QFile f(d.path() + "/dates.xls");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(compound(biff8(formatGlobals(false), s)));
    f.close();

    const PriceImportResult r = import_price_file(localDb(), f.fileName());
    ASSERT_EQ(r.outcome, PriceImportResult::Done) << r.error.toStdString();
    EXPECT_EQ(r.imported, 4);
    EXPECT_EQ(r.zeroPrice, 2);
    // Rows are counted from 1 as the sheet shows them: 0-based rows 2 and 3 are rows 3 and 4.
    EXPECT_EQ(r.zeroPriceRows, (QList<int>{3, 4}));
    // Both 干货 rows fall outside the price categories, yet they are still imported.
    ASSERT_EQ(r.unclassified.size(), 2);
    EXPECT_EQ(r.unclassified[0].row, 4);
    EXPECT_EQ(r.unclassified[1].category, "干货");
    EXPECT_EQ(local(QStringLiteral("select foodid, price from supply_price where foodid in "
                                   "('012001','012002','081001','081002') order by foodid")),
              (QStringList{"012001|3.2", "012002|0", "081001|0", "081002|28"}));
    const QString message = import_done_message(r);
    // The message names the rows, counted as in the sheet.
    EXPECT_TRUE(message.contains("2 行的价格不是数字，已记为 0 (第 3、4 行")) << message.toStdString();
    EXPECT_TRUE(message.contains("2 行的食物种类不是价格分类 (第 4、5 行: “干货”)，已列在分类“未分类”中"))
        << message.toStdString();
    EXPECT_TRUE(has_unclassified_rows(localDb()));
    // unclassified_condition is an SQL condition that picks out the rows the import listed apart.
    EXPECT_EQ(local(QStringLiteral("select foodid from supply_price where ") + unclassified_condition() +
                    QStringLiteral(" order by foodid")),
              (QStringList{"081001", "081002"}));
}

TEST(PriceHeader, TheMessageSaysWhichCellDiffersAndHow)
{
    const struct
    {
        const char* file;
        const char* problems;
    } cases[] = {
        {"bad_header.xls", "A1 应为“食物种类”，实际为“食物类别”"},
        {"header_blank.xls", "A1 应为“食物种类”，实际为“食物种类 ”"},
        {"xlwt_biff8.xls", ""},
    };
    // A trailing space makes A1 differ, because the header text is compared exactly.
    for (const auto& c : cases) {
        const XlsReadResult read = read_xls_sheet(fixture(QString::fromLatin1(c.file)));
        ASSERT_TRUE(read.ok) << c.file;
        EXPECT_EQ(price_header_problems(read.sheet).join('\n'), QString::fromUtf8(c.problems)) << c.file;
    }
    // A hand-made header. Its empty B1 causes no problem, while the missing F1 is reported as
    // empty.
    XlsSheet sheet;
    sheet.rows.push_back({"食物种类", "", "食品编码", "名称"});
    EXPECT_EQ(price_header_problems(sheet),
              (QStringList{"D1 应为“食物名称”，实际为“名称”", "F1 应为“平台单价(元/斤)”，实际为空"}));
    PriceImportResult r;
    r.error = price_header_problems(sheet).join('\n');
    // bad_header_message puts its title line before the list of problems.
    EXPECT_EQ(bad_header_message(r),
              "文件格式不正确\nD1 应为“食物名称”，实际为“名称”\nF1 应为“平台单价(元/斤)”，实际为空");
}

TEST(PriceTemplateEdits, RefusalsSayWhy)
{
    // The refusal is chosen by the driver's error code. 1406 on foodname gives the 20-character
    // limit, and 1062 says the code already exists in the area.
    EXPECT_EQ(template_edit_refusal("foodname", "名称", "1406", "Data too long for column 'foodname' at row 1"),
              "无法保存修改: 名称 最多 20 个字\n表格中显示的是已保存的值。");
    EXPECT_EQ(template_edit_refusal("foodid", "编号", "1062", "Duplicate entry '012001-青禾苑' for key 'PRIMARY'"),
              "无法保存修改: 这个编号在该区域已有记录 (同一区域的编号不能重复)\n表格中显示的是已保存的值。");
    // Any other code shows the driver's text after ": ", with its spaces trimmed.
    EXPECT_TRUE(template_edit_refusal("price", "参考价格", "9999", " something else ").contains(": something else\n"));
}

TEST_F(Import, ReimportReplacesTheFoodsRow)
{
    ASSERT_EQ(import_price_file(localDb(), fixture(QStringLiteral("xlwt_biff8.xls"))).outcome, PriceImportResult::Done);
    const int rows = local(QStringLiteral("select count(*) from supply_price")).value(0).toInt();
    // Dating every row in the past lets the check below see which rows the re-import rewrote.
    testenv::adminSql(QStringLiteral("school_manager"),
                      QStringLiteral("update supply_price set ver='2020-01-01 00:00:00'"));
    // Read before the re-import, for comparison afterwards.
    const std::optional<QString> counter = change_counter::value(localDb(), change_counter::kPrices);
    ASSERT_TRUE(counter);
    const PriceImportResult again = import_price_file(localDb(), fixture(QStringLiteral("reimport.xls")));
    ASSERT_EQ(again.outcome, PriceImportResult::Done);
    // Its rows pass the triggers by; the prices' change counter still moves, so that prices
    // held in memory are read again.
    EXPECT_NE(change_counter::value(localDb(), change_counter::kPrices), counter);
    // The row count is unchanged: the re-import replaces the foods' rows by key instead of adding
    // rows.
    EXPECT_EQ(local(QStringLiteral("select count(*) from supply_price")).value(0).toInt(), rows);
    EXPECT_EQ(
        local(QStringLiteral(
            "select price,supply,url,ver > '2020-01-01' from supply_price where foodid='012001' and area='青禾苑'")),
        QStringList{"4.1|新供应商|第二次|1"});
}

TEST_F(Import, AWorkbookWithoutCodesImportsNothingAndCompletes)
{
    // The rows without codes are skipped, not refused, so the import still counts as done.
    const PriceImportResult r = import_price_file(localDb(), fixture(QStringLiteral("no_codes.xls")));
    EXPECT_EQ(r.outcome, PriceImportResult::Done);
    EXPECT_EQ(r.imported, 0);
    EXPECT_EQ(r.skipped, 2);
    // Nothing was written.
    EXPECT_EQ(local(QStringLiteral("select foodid,area,price from supply_price order by foodid,area")), before);
}

TEST_F(Import, RefusedFilesWriteNothing)
{
    const struct
    {
        const char* file;
        PriceImportResult::Outcome outcome;
    } cases[] = {
        {"bad_header.xls", PriceImportResult::BadHeader},
        {"header_blank.xls", PriceImportResult::BadHeader}, // "食物种类 ": no trimming
        {"not_xls.xlsx", PriceImportResult::Unreadable},
        {"text_file.xls", PriceImportResult::Unreadable},
        {"truncated.xls", PriceImportResult::Unreadable},
        {"no_such.xls", PriceImportResult::NotFound},
        {"long_name.xls", PriceImportResult::Failed}, // row 3's name is over 20 characters
    };
    // Every refusal, early or from the database, must leave supply_price as SetUp found it.
    for (const auto& c : cases) {
        const PriceImportResult r = import_price_file(localDb(), fixture(QString::fromLatin1(c.file)));
        EXPECT_EQ(r.outcome, c.outcome) << c.file << " " << r.error.toStdString();
        EXPECT_EQ(r.imported, 0) << c.file;
        EXPECT_EQ(local(QStringLiteral("select foodid,area,price from supply_price order by foodid,area")), before)
            << c.file;
    }
    // The failure message names the sheet row that broke the import.
    EXPECT_TRUE(import_price_file(localDb(), fixture(QStringLiteral("long_name.xls"))).error.contains("第 3 行"));
}

TEST_F(Import, ADatabaseFailureInALaterStatementRollsEverythingBack)
{
    // 250 rows go in three statements; a trigger refuses row 230, in the third.
    XlsSheet sheet;
    // Codes are "9" plus i in five zero-padded digits, so row i = 229 gets 900229, the code the
    // trigger refuses.
    sheet.sheetCount = 1;
    sheet.rows.push_back({"食物种类", "", "食品编码", "食物名称", "", "平台单价(元/斤)"});
    // With 250 rows in statements of 100, row 229 falls in the third statement; the first two have
    // already run.
    for (int i = 0; i < 250; ++i)
        sheet.rows.push_back({"粮油", QString::number(i), QStringLiteral("9%1").arg(i, 5, 10, QLatin1Char('0')),
                              QStringLiteral("食物%1").arg(i), "", "1.5"});
    testenv::adminSql(
        QStringLiteral("school_manager"),
        QStringLiteral("DELIMITER //\nCREATE TRIGGER refuse_price BEFORE INSERT ON supply_price FOR EACH ROW "
                       "BEGIN IF NEW.foodid = '900229' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; "
                       "END IF; END//\nDELIMITER ;\n"));
    const PriceImportResult r = import_price_sheet(localDb(), sheet);
    // The trigger is dropped at once so that the second import below can succeed.
    testenv::adminSql(QStringLiteral("school_manager"), QStringLiteral("DROP TRIGGER refuse_price;"));
    // The two earlier statements are undone along with the third.
    EXPECT_EQ(r.outcome, PriceImportResult::Failed);
    EXPECT_TRUE(r.error.contains("refused")) << r.error.toStdString();
    EXPECT_EQ(r.imported, 0);
    EXPECT_EQ(local(QStringLiteral("select foodid,area,price from supply_price order by foodid,area")), before);
    // and without the trigger all 250 go in
    EXPECT_EQ(import_price_sheet(localDb(), sheet).imported, 250);
}

// ------------------------------------------------------------------ price entry rules

TEST(PriceEntryRules, ValidationInOrder)
{
    // Fields in declaration order: category, code, name, price, weight, then the area.
    PriceEntry e{QStringLiteral("粮油"),   QStringLiteral("012001"),
                 QStringLiteral("大米"),   QStringLiteral("12.5"),
                 QStringLiteral("500"),    {},
                 QStringLiteral("南京市"), {}};
    // An empty string means the entry is valid.
    EXPECT_EQ(validate_price_entry(e), "");
    PriceEntry x = e;
    x.price = QStringLiteral("abc");
    EXPECT_EQ(validate_price_entry(x), "价格输入错误");
    x.price.clear();
    // Each step clears one more field, and the message shows which check comes first. Name is
    // checked before code, code before an empty price, and an empty price before a price that is
    // no number.
    EXPECT_EQ(validate_price_entry(x), "价格必须输入");
    x.foodid.clear();
    EXPECT_EQ(validate_price_entry(x), "编号必须输入");
    x.foodname.clear();
    EXPECT_EQ(validate_price_entry(x), "名称必须输入");
}

TEST(PriceEntryRules, PriceIsSentBareAndTheAreaEscaped)
{
    // define_columns sets up the supply_price columns, and set_value fills them by index; index 5
    // is the price.
    prc_http t;
    t.define_columns(QStringLiteral("supply_price"));
    const QStringList values = {"粮油", "012001", "大米", "", "南京市", "12.5", "500", ""};
    for (int i = 0; i < values.size(); ++i)
        t.set_value(i, values[i]);
    QString sql;
    ASSERT_TRUE(t.build_insert(sql));
    // The price goes into the SQL as a bare number; text in the price column makes build_insert
    // fail.
    EXPECT_TRUE(sql.contains(",12.5,")) << sql.toStdString();
    EXPECT_FALSE(sql.contains("'12.5'"));
    t.set_value(5, QStringLiteral("abc"));
    EXPECT_FALSE(t.build_insert(sql));
    // Both the quote and the backslash are escaped with a backslash.
    EXPECT_EQ(area_restriction(QStringLiteral("O'Neil\\")), " area = 'O\\'Neil\\\\'");
}

// ------------------------------------------------------------------ upload

class Upload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The service's database is reset too, so counts and upload_log hold only this test's
        // upload.
        testenv::resetLocalDb();
        testenv::resetServiceDb();
    }
};

TEST_F(Upload, TheWholeTemplateReachesTheServiceInOneRequest)
{
    ASSERT_EQ(import_price_file(localDb(), fixture(QStringLiteral("xlwt_biff8.xls"))).outcome, PriceImportResult::Done);
    const int rows = local(QStringLiteral("select count(*) from supply_price")).value(0).toInt();
    // The upload sets the client's profile, as the checks below show.
    HttpClient client(ClientProfile::serviceContext());
    const PriceUploadResult r = upload_price_template(localDb(), client, urls(testenv::serviceBaseUrl()));
    EXPECT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.message, "成功");
    EXPECT_EQ(r.rows, rows);
    // A 20-second read timeout, with the connection closed after the request.
    EXPECT_EQ(client.profile().readTimeoutMs, 20000);
    EXPECT_TRUE(client.profile().connectionClose);
    // The service stores prices with two decimals: 6.4 comes back as 6.40.
    EXPECT_EQ(service(QStringLiteral(
                  "select foodname, price, baseweight from supply_price where area='青禾苑' and foodid='011002'")),
              QStringList{"小麦粉(富强粉)\t6.40\t500"});
    EXPECT_EQ(service(QStringLiteral("select count(*) from supply_price where area='青禾苑'")).value(0).toInt(), rows);
    // One log row for the upload: action, unit 7, and the number of rows received.
    EXPECT_EQ(service(QStringLiteral("select action, unitid, rows_received from upload_log")),
              QStringList{QStringLiteral("upload_base_price\t7\t%1").arg(rows)});
}

TEST_F(Upload, AnEmptyTemplateSendsAnEmptyField)
{
    testenv::adminSql(QStringLiteral("school_manager"), QStringLiteral("delete from supply_price"));
    // RecordingPeer replies with the given answers and keeps the requests it receives.
    RecordingPeer peer;
    // The token seed the upload fetches before sending.
    peer.setReply("/food_service/gettoken.php", {200, {}, "41", "text/plain"});
    peer.setReply("/food_service/admin/upload_price.php", {200, {}, "<code>0</code><msg>ok</msg>", "text/html"});
    HttpClient client(ClientProfile::serviceContext());
    const PriceUploadResult r = upload_price_template(localDb(), client, urls(peer.baseUrl()));
    EXPECT_TRUE(r.ok);
    const RecordingPeer::Request req = peer.lastRequest();
    // The form fields are sent in this order.
    EXPECT_EQ(req.fieldNames(), (QList<QByteArray>{"action", "token", "food_price", "unitid"}));
    EXPECT_EQ(req.field("action"), "upload_base_price");
    EXPECT_EQ(req.field("token"),
              QByteArray::number(41 + AppSettings::instance().tokenOffset)); // the seed plus the offset
    // With no rows the field is still sent, but empty.
    EXPECT_EQ(req.field("food_price"), "");
    EXPECT_EQ(req.field("unitid"), "7");
}

TEST_F(Upload, RefusalsAndMissingCodesAreFailures)
{
    // A nonzero code shows the service's msg. A reply without a code, even an empty one, gets a
    // fixed message.
    const struct
    {
        QByteArray body;
        const char* message;
    } cases[] = {
        {"<code>3</code><msg>数据库错误</msg>", "失败:数据库错误"},
        {"<msg>ok</msg>", "失败:服务的应答中没有结果代码"},
        {"", "失败:服务的应答中没有结果代码"},
    };
    for (const auto& c : cases) {
        RecordingPeer peer;
        peer.setReply("/food_service/gettoken.php", {200, {}, "41", "text/plain"});
        peer.setReply("/food_service/admin/upload_price.php", {200, {}, c.body, "text/html"});
        HttpClient client(ClientProfile::serviceContext());
        const PriceUploadResult r = upload_price_template(localDb(), client, urls(peer.baseUrl()));
        EXPECT_FALSE(r.ok) << c.body.constData();
        EXPECT_EQ(r.message, QString::fromUtf8(c.message));
    }
    HttpClient client(ClientProfile::serviceContext());
    // Nothing listens on closedPort, so the request fails before any reply arrives.
    const PriceUploadResult down =
        upload_price_template(localDb(), client, urls(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())));
    EXPECT_FALSE(down.ok);
    EXPECT_TRUE(down.message.startsWith("失败:")) << down.message.toStdString();
}

TEST_F(Upload, TheServiceStoresAllRowsOrNone)
{
    // A food code longer than the service keeps makes the service refuse the whole template.
    testenv::adminSql(QStringLiteral("school_manager"),
                      QStringLiteral("insert into supply_price (foodid,foodcat,foodname,area,price) values "
                                     "('12345678901','粮油','长编码','青禾苑',1)"));
    // The 11-character code stored above is longer than the service keeps, so the upload is
    // refused.
    HttpClient client(ClientProfile::serviceContext());
    const PriceUploadResult r = upload_price_template(localDb(), client, urls(testenv::serviceBaseUrl()));
    EXPECT_FALSE(r.ok);
    // The result code comes from the service.
    EXPECT_EQ(r.code, 2);
    // None of the template's rows are stored, and no upload is logged.
    EXPECT_EQ(service(QStringLiteral("select count(*) from supply_price where area='青禾苑'")).value(0), "0");
    EXPECT_TRUE(service(QStringLiteral("select * from upload_log")).isEmpty());
}
