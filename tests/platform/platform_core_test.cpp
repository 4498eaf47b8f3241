/*
 * Unit tests for the platform helpers: GBK encoding and decoding, reading one key of an INI file,
 * the application log with its rotation, the test settings file, decimal text and Chinese name
 * order. Each test calls the helper directly and checks the result against fixed cases, using
 * temporary folders so no files outside the test remain. The two file helpers give each case its
 * file contents.
 */
#include "platform/app_log.h"
#include "platform/collation.h"
#include "platform/decimal_text.h"
#include "platform/gbk.h"
#include "platform/ini_file.h"
#include "platform/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Returns an empty array when the file cannot be opened, so a missing log reads as empty text
// rather than failing here.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates any earlier contents so each case sees only its own bytes; an open failure fails the
// calling test through ASSERT_TRUE.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

TEST(Gbk, RoundTripsChineseAndAscii)
{
    ASSERT_TRUE(gbk::available());
    const QString text = QStringLiteral("早午晚餐-午点 abc 123");
    // ASCII characters take one byte each in GBK, so only the Chinese characters add a second
    // byte.
    const QByteArray bytes = gbk::encode(text);
    // 7 Chinese characters (2 bytes each) and "-" plus " abc 123".
    EXPECT_EQ(bytes.size(), 6 * 2 + 1 + 8);
    // A single known character pins the exact byte pair, not just the length.
    EXPECT_EQ(gbk::encode(QStringLiteral("餐")), QByteArray("\xb2\xcd"));
    bool ok = false;
    EXPECT_EQ(gbk::decode(bytes, &ok), text);
    EXPECT_TRUE(ok);
}

TEST(Gbk, InvalidBytesAreReported)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        bool gbkOk;
        bool utf8Ok;
    };
    const Case cases[] = {
        {"plain ascii", "hello", true, true},         {"gbk text", "\xb2\xcd", true, false},
        {"utf-8 text", "\xe9\xa4\x90", false, true},  {"truncated lead byte", "ab\x81", false, false},
        {"bad trail byte", "\x81\x7f", false, false}, {"lead byte before blank", "\x81\x20z", false, false},
    };
    for (const Case& c : cases) {
        // ok starts as the opposite of the expected answer, so the check passes only if decode
        // really writes the flag rather than leaving it untouched.
        bool ok = !c.gbkOk;
        gbk::decode(c.bytes, &ok);
        EXPECT_EQ(ok, c.gbkOk) << c.what << " (GBK)";
        // Seeded the same way for the UTF-8 decoder, which sees the same bytes; GBK and UTF-8
        // disagree on the second and third cases.
        ok = !c.utf8Ok;
        gbk::decodeUtf8(c.bytes, &ok);
        EXPECT_EQ(ok, c.utf8Ok) << c.what << " (UTF-8)";
    }
}

TEST(IniFile, ReadsTheHostKeyOfConfigIni)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    struct Case
    {
        const char* what;
        QByteArray content; // empty: no file
        QString expected;
    };
    const Case cases[] = {
        {"missing file", {}, QString()},
        {"empty key", "[host]\r\nhost=\r\n", QString()},
        {"with slash", "[host]\r\nhost=http://10.0.0.5:8080/\r\n", "http://10.0.0.5:8080/"},
        {"without slash", "[host]\nhost=http://10.0.0.5/svc\n", "http://10.0.0.5/svc"},
        {"blanks around", "[host]\nhost =  http://a.example/  \n", "http://a.example/"},
        {"case of names", "[HOST]\nHost=http://b.example/\n", "http://b.example/"},
        {"other section", "[db]\nhost=http://c.example/\n", QString()},
        {"quoted", "[host]\nhost=\"http://d.example/\"\n", "http://d.example/"},
        {"comma kept", "[host]\nhost=http://e.example/a,b/\n", "http://e.example/a,b/"},
        {"later section", "[x]\na=1\n[host]\n; note\nhost=http://f.example/\n[y]\nhost=no\n", "http://f.example/"},
        {"gbk bytes", "[host]\nhost=http://g.example/\xb2\xcd/\n", QStringLiteral("http://g.example/餐/")},
    };
    for (const Case& c : cases) {
        // The file from the previous case is removed first; an empty content leaves no file at
        // all, which covers the missing-file case.
        QFile::remove(path);
        if (!c.content.isEmpty())
            writeFile(path, c.content);
        // The cases expect section and key names to match regardless of case, blanks and
        // surrounding quotes to be stripped, commas to be kept, comment lines to be skipped, only
        // the first host section to count, and GBK bytes to be decoded.
        EXPECT_EQ(read_ini_value(path, "host", "host"), c.expected) << c.what;
    }
    // The fourth argument is returned when the file is missing.
    EXPECT_EQ(read_ini_value(dir.filePath("none.ini"), "host", "host", "dflt"), QStringLiteral("dflt"));
}

TEST(AppLog, WritesEachEntryAtOnceAndSharesTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.log"));
    AppLog a(path);
    ASSERT_TRUE(a.isOpen());
    a.write(QStringLiteral("应用同步时间..."));
    // A second log on the same file must not fail on the logger registry.
    AppLog b;
    // Opening after default construction is the second way to reach a file; both logs write to the
    // same path.
    ASSERT_TRUE(b.open(path));
    b.write(QStringLiteral(" 错误信息:  "), QStringLiteral("第二行"));

    const QString text = QString::fromUtf8(readFile(path));
    // Empty parts are skipped so the trailing newline does not count as a third line.
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << text.toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("应用同步时间...")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral(" 错误信息:  ")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("第二行")));
    // Each entry starts with the date and time.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // Yesterday's date is also accepted so a run that crosses midnight still passes.
    for (const QString& l : lines)
        EXPECT_TRUE(l.startsWith(today) || l.startsWith(QDate::currentDate().addDays(-1).toString("yyyy-MM-dd")))
            << l.toStdString();
}

TEST(AppLog, RotatesAtTheSizeLimit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.log"));
    AppLog log(path);
    const QString chunk(1000, u'x');
    // 1100 entries of 1000 characters write over a million bytes; the test expects that to pass
    // kMaxBytes, so the current file stays within the limit and the older entries move to
    // app.1.log.
    for (int i = 0; i < 1100; ++i)
        log.write(QStringLiteral("t"), chunk);
    EXPECT_LE(QFileInfo(path).size(), qint64(AppLog::kMaxBytes));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("app.1.log"))));
}

TEST(AppLog, UnwritableFolderIsNotFatal)
{
    // A folder under /proc cannot be created, so opening fails; the later write must just be
    // dropped without a crash.
    AppLog log(QStringLiteral("/proc/no-such-folder/app.log"));
    EXPECT_FALSE(log.isOpen());
    log.write(QStringLiteral("lost"));
}

TEST(Settings, TheTestSettingsFileIsRead)
{
    // The settings file is looked up in the working directory, and the expected values come from
    // NA_TEST_DB_PORT and NA_TEST_SERVICE_PORT, so the test environment must set both.
    const AppSettings s = AppSettings::load(QDir::currentPath());
    EXPECT_EQ(s.dbPort, qEnvironmentVariableIntValue("NA_TEST_DB_PORT"));
    EXPECT_EQ(s.defaultBaseUrl,
              QStringLiteral("http://127.0.0.1:%1/").arg(qEnvironmentVariable("NA_TEST_SERVICE_PORT")));
    EXPECT_EQ(s.dbUser, QStringLiteral("brelquandorix"));
}

TEST(DecimalText, OnlyDigitsAndOnePointAreAnAmount)
{
    struct Case
    {
        QString text;
        bool amount;
        QString plain;
    };
    // An amount is digits with at most one point and outer blanks; its plain form trims blanks,
    // adds a leading zero (".5" to "0.5") and drops a trailing point ("1." to "1"), while
    // non-amounts come back unchanged.
    const Case cases[] = {
        {"2.5", true, "2.5"},  {" 150 ", true, "150"},  {".5", true, "0.5"}, {"1.", true, "1"},
        {"0", true, "0"},      {".", false, "."},       {"", false, ""},     {"1.5.2", false, "1.5.2"},
        {"1,5", false, "1,5"}, {"1,5a", false, "1,5a"}, {"-1", false, "-1"}, {"+1", false, "+1"},
        {"1e5", false, "1e5"}, {"2 .5", false, "2 .5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_decimal_text(c.text), c.amount) << c.text.toStdString();
        EXPECT_EQ(plain_decimal_text(c.text), c.plain) << c.text.toStdString();
        // read_decimal yields a value exactly for the texts that is_decimal_text accepts.
        EXPECT_EQ(read_decimal(c.text).has_value(), c.amount) << c.text.toStdString();
    }
    EXPECT_DOUBLE_EQ(read_decimal(".5").value_or(-1), 0.5);
    // Full-width digits and points, as a Chinese input method gives them.
    EXPECT_EQ(decimal_input_normalized(QStringLiteral("２．５")), QStringLiteral("2.5"));
    EXPECT_EQ(decimal_input_normalized(QStringLiteral("2。5")), QStringLiteral("2.5"));
    // Text that is not an amount after normalizing is returned as given.
    EXPECT_EQ(decimal_input_normalized(QStringLiteral("1,5a")), QStringLiteral("1,5a"));
}

TEST(Collation, NamesSortByReadingAndNumbersByValue)
{
    QStringList names{QStringLiteral("紫菜汤"), QStringLiteral("米饭"), QStringLiteral("馒头"),
                      QStringLiteral("菜10"),   QStringLiteral("菜2"),  QStringLiteral("apple"),
                      QStringLiteral("Banana")};
    // chinese_less is used as the sort comparator, so it must be a strict weak ordering; the
    // expected order puts "菜2" before "菜10" by numeric value.
    std::sort(names.begin(), names.end(), chinese_less);
    // Chinese names first, by pinyin; Latin names after them, without regard to case.
    EXPECT_EQ(names, (QStringList{QStringLiteral("菜2"), QStringLiteral("菜10"), QStringLiteral("馒头"),
                                  QStringLiteral("米饭"), QStringLiteral("紫菜汤"), QStringLiteral("apple"),
                                  QStringLiteral("Banana")}));
}
