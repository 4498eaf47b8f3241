// Recipe packages read with libzip (the right password, and each way a package can be wrong),
// the article rules, and new and edited articles written to the test reference service.

#include "platform/gbk.h"
#include "platform/settings.h"
#include "remote/table/definitions.h"
#include "shop/goods_rules.h"
#include "shop/recipe_package.h"
#include "testenv.h"

#include "qt_print.h"
#include "service_urls.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kPassword = QStringLiteral("Rp9Jr0dAETo3FquS1lOoBdI");

// Builds the path under the source tree's tests/shop/fixtures, so the tests find their packages
// from any build directory. A name with no file behind it, such as missing.cu, still gives a path,
// and the reader must refuse it.
QString fixture(const QString& name)
{
    return testenv::sourceDir() + QStringLiteral("/tests/shop/fixtures/") + name;
}

// A failed open is recorded as a test failure but does not stop the test. readAll on the unopened
// file then gives empty bytes, so the comparison that follows fails too.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Runs the statement through the admin client's batch output and splits it into lines, skipping
// empty ones. It drops the first line, which holds the column names. What is left is one
// tab-separated string per row: "select xml is null ..." gives {"1"}, and no rows give an empty
// list.
QStringList service(const QString& sql)
{
    QStringList lines =
        testenv::adminSql(QStringLiteral("food_service"), sql).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst();
    return lines;
}

} // namespace

// r.bytes must equal the GBK file byte for byte, and read_food_json must give the same content
// decoded with gbk::decode. So the raw reader and the text reader are checked against one
// reference.
TEST(RecipePackage, TheRightPasswordReadsFoodJsonByteExact)
{
    const PackageRead r = read_package_entry(fixture(QStringLiteral("good.cu")), kPassword);
    ASSERT_EQ(r.status, PackageStatus::Ok);
    const QByteArray expected = fileBytes(fixture(QStringLiteral("food.json.gbk")));
    EXPECT_EQ(r.bytes, expected);
    EXPECT_EQ(read_food_json(fixture(QStringLiteral("good.cu")), kPassword), gbk::decode(expected));
    EXPECT_TRUE(read_food_json(fixture(QStringLiteral("good.cu")), kPassword).contains("春季带量食谱"));
    // the built-in default is the packages' password
    EXPECT_EQ(AppSettings().packagePassword, kPassword);
}

TEST(RecipePackage, EveryBrokenPackageGivesNothing)
{
    const struct
    {
        const char* file;
        QString password;
        PackageStatus status;
    } cases[] = {
        {"good.cu", QStringLiteral("wrong-password"), PackageStatus::BadPassword},
        {"good.cu", QString(), PackageStatus::BadPassword},
        {"no_entry.cu", kPassword, PackageStatus::NoEntry},
        {"case_name.cu", kPassword, PackageStatus::NoEntry}, // "Food.JSON" is not "food.json"
        {"not_zip.cu", kPassword, PackageStatus::NotAZip},
        {"missing.cu", kPassword, PackageStatus::NotAZip},
        {"aes.cu", kPassword, PackageStatus::Unsupported},
        {"bomb.cu", kPassword, PackageStatus::TooLarge},       // 200 MB of zeros: refused on its declared size
        {"bomb_lying.cu", kPassword, PackageStatus::TooLarge}, // declared 1000 bytes: stopped while reading
        {"empty.cu", kPassword, PackageStatus::EmptyEntry},    // food.json of no bytes: no recipe
    };
    // Every broken case must give four things: its own status, no bytes, no text from
    // read_food_json, and a non-empty reason for display.
    for (const auto& c : cases) {
        const PackageRead r = read_package_entry(fixture(QString::fromLatin1(c.file)), c.password);
        EXPECT_EQ(int(r.status), int(c.status)) << c.file;
        EXPECT_TRUE(r.bytes.isEmpty()) << c.file;
        EXPECT_TRUE(read_food_json(fixture(QString::fromLatin1(c.file)), c.password).isEmpty()) << c.file;
        EXPECT_FALSE(package_status_text(r.status).isEmpty()) << c.file;
    }
    // An empty path is told apart from a path with no file: NoPath here, NotAZip for missing.cu.
    EXPECT_EQ(read_package_entry(QString(), kPassword).status, PackageStatus::NoPath);
    EXPECT_EQ(package_status_text(PackageStatus::BadPassword), "密码错误");
    EXPECT_EQ(package_status_text(PackageStatus::NoEntry), "包中没有 food.json");
    // Ok is the only status expected to have no text. Each failure checked above has one.
    EXPECT_EQ(package_status_text(PackageStatus::Ok), "");
}

// "确定" of a recipe article reads its package; one that cannot be read is refused with the
// reader's reason (never confirmed with an empty recipe). A duration article reads none.
TEST(GoodsRules, ARecipeArticleNeedsAPackageThatGivesItsRecipe)
{
    const struct
    {
        const char* type;
        const char* file;
        QString password;
        const char* refusal;
    } cases[] = {
        {"食谱类", "good.cu", kPassword, ""},
        {"食谱类", "good.cu", QStringLiteral("wrong-password"), "食谱文件无法读取: 密码错误"},
        {"食谱类", "no_entry.cu", kPassword, "食谱文件无法读取: 包中没有 food.json"},
        {"食谱类", "not_zip.cu", kPassword, "食谱文件无法读取: 文件无法打开或不是食谱包"},
        {"食谱类", "bomb.cu", kPassword, "食谱文件无法读取: 包中的 food.json 太大 (超过 8 MB)"},
        {"食谱类", "empty.cu", kPassword, "食谱文件无法读取: 包中的 food.json 是空的"},
        {"其他", "no_entry.cu", kPassword, "食谱文件无法读取: 包中没有 food.json"}, // the package panel shows
        {"时长类", "no_entry.cu", kPassword, ""},                                   // no package read
    };
    // package_text starts as "stale", so the check below can see whether the call replaced it or
    // cleared it.
    for (const auto& c : cases) {
        GoodsDialogResult r;
        r.values.goods_type = QString::fromUtf8(c.type);
        r.values.fn = fixture(QString::fromLatin1(c.file));
        r.package_text = QStringLiteral("stale");
        EXPECT_EQ(read_goods_package(r, c.password), QString::fromUtf8(c.refusal)) << c.file << " " << c.type;
        // Text is expected only for a readable package on an article that is not a duration one.
        // The duration case with no_entry.cu returns no refusal, yet the stale text must still be
        // gone. A refused "其他" case must also leave the text empty.
        const bool read = QString::fromUtf8(c.refusal).isEmpty() && r.values.goods_type != goods_text::kDuration;
        EXPECT_EQ(r.package_text.isEmpty(), !read) << c.file << " " << c.type;
    }
}

TEST(RecipePackage, SomeWrongPasswordsPassTheOneByteCheckAndStillGiveNothing)
{
    // The traditional scheme checks one byte: about one password in 256 opens the entry and
    // yields garbage. Reading to the end (inflate and CRC) must refuse each of them.
    int opened = 0;
    // The passwords "pw0" to "pw599" are tried, so at 1 in 256 about two of them pass the one-byte
    // check. The count below requires all 600 to end as BadPassword, including those that only
    // fail at inflate or CRC.
    for (int i = 0; i < 600; ++i) {
        const PackageRead r = read_package_entry(fixture(QStringLiteral("good.cu")), QStringLiteral("pw%1").arg(i));
        EXPECT_NE(r.status, PackageStatus::Ok) << i;
        EXPECT_TRUE(r.bytes.isEmpty());
        opened += r.status == PackageStatus::BadPassword ? 1 : 0;
    }
    EXPECT_EQ(opened, 600);
}

TEST(RecipePackage, ASmallCapRefusesAGoodPackage)
{
    // The third argument caps the entry's size. At 100 bytes the good package's food.json is over
    // the cap, so a valid package is refused as TooLarge.
    EXPECT_EQ(read_package_entry(fixture(QStringLiteral("good.cu")), kPassword, 100).status, PackageStatus::TooLarge);
    // A package without encryption still reads as Ok when a password is given.
    EXPECT_EQ(read_package_entry(fixture(QStringLiteral("unencrypted.cu")), kPassword).status, PackageStatus::Ok);
}

TEST(GoodsRules, ValidationAndPaths)
{
    // Only this one path counts as existing, so validation never depends on the disk.
    auto exists = [](const QString& p) { return p == QLatin1String("C:\\pk\\menu.cu"); };
    GoodsValues v;
    v.goods_type = goods_text::kDuration;
    EXPECT_EQ(validate_goods(v, exists), "名称必须输入");
    v.goods_name = QStringLiteral("包月");
    // Empty, zero, negative and non-numeric day counts all give the same refusal.
    for (const char* days : {"", "0", "-1", "abc"}) {
        v.days = QString::fromLatin1(days);
        EXPECT_EQ(validate_goods(v, exists), "时长类 时间必须大于等于 1 天") << days;
    }
    v.days = QStringLiteral("0.5"); // the rule is "greater than 0"
    EXPECT_EQ(validate_goods(v, exists), "");
    v.goods_type = goods_text::kRecipe;
    v.fn = QStringLiteral("C:\\pk\\other.cu");
    EXPECT_EQ(validate_goods(v, exists), "食谱文件必须存在");
    v.fn = QStringLiteral("C:\\pk\\menu.cu");
    EXPECT_EQ(validate_goods(v, exists), "");
    v.goods_type = QStringLiteral("其他"); // neither category: neither rule applies
    v.fn.clear();
    EXPECT_EQ(validate_goods(v, exists), "");
    // Each backslash is doubled: two single separators become two pairs.
    EXPECT_EQ(double_backslashes(QStringLiteral("C:\\pk\\menu.cu")), "C:\\\\pk\\\\menu.cu");
    // Read back from the service the path is made single again, so every save doubles it once.
    for (const char* path : {"C:\\pk\\menu.cu", "\\\\server\\share\\a.cu", "/home/u/menu.cu", "D:\\", ""}) {
        // The sample paths cover a drive path, a UNC path with a leading pair, a path with no
        // backslashes, a drive root and an empty string. The round trip must hold once, and again
        // when repeated.
        const QString p = QString::fromUtf8(path);
        EXPECT_EQ(single_backslashes(double_backslashes(p)), p) << path;
        EXPECT_EQ(single_backslashes(double_backslashes(single_backslashes(double_backslashes(p)))), p) << path;
    }
    EXPECT_EQ(single_backslashes(QStringLiteral("C:\\pk\\menu.cu")), "C:\\pk\\menu.cu"); // single stays
}

class GoodsWrites : public ::testing::Test
{
protected:
    // The database is reset for each test, so saved ids and rows start from the same data. The
    // table is defined for goods and attached to the grid and the service addresses before any
    // write.
    void SetUp() override
    {
        testenv::resetServiceDb();
        s = serviceUrls();
        table.define_columns(QStringLiteral("goods"));
        PlainText label;
        table.attach(&grid, s, &label);
    }
    Tusegroup s;
    good_http table;
    PlainGrid grid;
};

TEST_F(GoodsWrites, ARecipeArticleIsInsertedWithoutDaysAndCarriesItsPackage)
{
    GoodsDialogResult r;
    r.values = {goods_text::kRecipe,    QStringLiteral("春季食谱"), QStringLiteral("60"),
                QStringLiteral("四周"), QStringLiteral("30"),       QStringLiteral("C:\\pk\\menu.cu")};
    // fn_doubled is the form that is sent. The row below shows it stored with its backslashes
    // doubled.
    r.fn_doubled = double_backslashes(r.values.fn);
    r.package_text = read_food_json(fixture(QStringLiteral("good.cu")), kPassword);
    const GoodsSave saved = add_goods(table, r);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    EXPECT_TRUE(saved.xml_sent);
    const QStringList row = service(
        QStringLiteral("select goods_type, goods_name, goods_price, days, fn from goods where id=%1").arg(saved.id));
    // days is stored as 0 although "30" was given, because a recipe article is inserted without
    // days. In the batch output the stored doubled backslashes appear doubled again.
    EXPECT_EQ(row, QStringList{
                       "食谱类\t春季食谱\t60.00\t0\tC:\\\\\\\\pk\\\\\\\\menu.cu"}); // batch output escapes backslashes
    // The stored xml is compared with the package text sent as hex. The check therefore does not
    // depend on how the client escaped it, and both comparisons must be true.
    EXPECT_EQ(service(QStringLiteral("select fn = 'C:\\\\\\\\pk\\\\\\\\menu.cu', xml = convert(unhex('%1') using "
                                     "utf8mb4) from goods where id=%2")
                          .arg(QString::fromLatin1(r.package_text.toUtf8().toHex()))
                          .arg(saved.id)),
              QStringList{"1\t1"});
}

TEST_F(GoodsWrites, ADurationArticleKeepsHalfADayAndAStoredRecipeIsNeverEmptied)
{
    GoodsDialogResult r;
    r.values = {goods_text::kDuration, QStringLiteral("半天"),
                QStringLiteral("1"),   QString(),
                QStringLiteral("0.5"), QString()};
    GoodsSave saved = add_goods(table, r);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    EXPECT_FALSE(saved.xml_sent); // no package named: xml untouched
    // Nothing was read from a package, so xml stays null.
    EXPECT_EQ(service(QStringLiteral("select days, xml is null from goods where id=%1").arg(saved.id)),
              QStringList{"1\t1"});

    // Edited into a recipe article with its package: the recipe is stored.
    r.values.goods_type = goods_text::kRecipe;
    r.values.fn = fixture(QStringLiteral("good.cu"));
    r.fn_doubled = double_backslashes(r.values.fn);
    // This fills package_text from the fixture. An empty return means the package was readable.
    ASSERT_EQ(read_goods_package(r, kPassword), "");
    r.values.days = QStringLiteral("3");
    GoodsSave edited = update_goods(table, QString::number(saved.id), r);
    EXPECT_TRUE(edited.ok);
    EXPECT_TRUE(edited.xml_sent);
    EXPECT_EQ(
        service(QStringLiteral("select goods_type, days, length(xml) > 100 from goods where id=%1").arg(saved.id)),
        QStringList{"食谱类\t3\t1"});

    // Edited again without a package text (none was read): the stored recipe stays.
    r.package_text.clear();
    r.values.goods_name = QStringLiteral("半天改名");
    // With package_text cleared, the xml column is not sent and no xml error is set. The length
    // check shows the recipe from the previous edit kept.
    edited = update_goods(table, QString::number(saved.id), r);
    EXPECT_TRUE(edited.ok);
    EXPECT_FALSE(edited.xml_sent);
    EXPECT_TRUE(edited.xml_error.isEmpty());
    EXPECT_EQ(service(QStringLiteral("select goods_name, length(xml) > 100 from goods where id=%1").arg(saved.id)),
              QStringList{"半天改名\t1"});
}

// The recipe write refused by the database (a trigger of the test): the article is there, and
// the failure is reported instead of passing for success.
TEST_F(GoodsWrites, ARefusedRecipeWriteIsReported)
{
    // The trigger refuses any update that changes xml. The DELIMITER lines let the batch client
    // take a body that contains semicolons.
    testenv::adminSql(QStringLiteral("food_service"),
                      QStringLiteral("DELIMITER //\nCREATE TRIGGER refuse_xml BEFORE UPDATE ON goods FOR EACH ROW "
                                     "BEGIN IF NOT (NEW.xml <=> OLD.xml) THEN SIGNAL SQLSTATE '45000' "
                                     "SET MESSAGE_TEXT = 'refused'; END IF; END//\nDELIMITER ;\n"));
    GoodsDialogResult r;
    r.values = {goods_text::kRecipe, QStringLiteral("春季食谱"), QStringLiteral("60"),
                QString(),           QStringLiteral("0"),        fixture(QStringLiteral("good.cu"))};
    r.fn_doubled = double_backslashes(r.values.fn);
    ASSERT_EQ(read_goods_package(r, kPassword), "");
    // Both the insert and the edit run while the trigger is in place. The trigger is dropped
    // before any ASSERT, so an early return cannot leave it behind.
    const GoodsSave added = add_goods(table, r);
    const GoodsSave edited = update_goods(table, QString::number(added.id), r);
    testenv::adminSql(QStringLiteral("food_service"), QStringLiteral("DROP TRIGGER refuse_xml;"));
    ASSERT_TRUE(added.ok) << added.error.toStdString();
    // The article was inserted, yet xml was not written. A trigger on UPDATE alone caught it, so
    // the recipe is written by an update after the insert.
    EXPECT_FALSE(added.xml_sent);
    EXPECT_FALSE(added.xml_error.isEmpty());
    EXPECT_TRUE(goods_xml_failure_text(added).startsWith("商品已保存，但食谱内容没有写入服务端"))
        << goods_xml_failure_text(added).toStdString();
    EXPECT_TRUE(edited.ok);
    EXPECT_FALSE(edited.xml_error.isEmpty());
    // Neither the add nor the edit changed the stored xml.
    EXPECT_EQ(service(QStringLiteral("select xml is null from goods where id=%1").arg(added.id)), QStringList{"1"});
    // A default GoodsSave has no failure to report.
    EXPECT_TRUE(goods_xml_failure_text(GoodsSave{}).isEmpty());
}

TEST_F(GoodsWrites, ARefusedArticleSendsNothingMore)
{
    GoodsDialogResult r;
    // The price "免费" is not a number, so the article must be refused.
    r.values = {goods_text::kRecipe, QStringLiteral("无价"), QStringLiteral("免费"), QString(),
                QString(),           QStringLiteral("x.cu")};
    r.fn_doubled = r.values.fn;
    const int before = table.request_count;
    const GoodsSave saved = add_goods(table, r);
    EXPECT_FALSE(saved.ok);
    EXPECT_TRUE(saved.error.startsWith("错误:"));
    // An unchanged request_count shows the refusal happens before any request is sent.
    EXPECT_EQ(table.request_count, before); // the price is not a number: no insert, no xml
}
