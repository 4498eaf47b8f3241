// The price template: workbooks from more than one office suite read with FreeXL, the import
// into the local test database (all or nothing), the row rules, and the upload to the test
// reference service, read back from its database.

#include "prices/price_import.h"
#include "prices/price_rules.h"
#include "prices/price_upload.h"
#include "prices/xls_sheet.h"
#include "remote/table/definitions.h"
#include "recording_peer.h"
#include "testenv.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QThread>
#include <QVariant>
#include <gtest/gtest.h>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

QString fixture(const QString& name)
{
    return testenv::sourceDir() + QStringLiteral("/tests/prices/fixtures/") + name;
}

Tusegroup urls(const QString& base)
{
    Tusegroup s;
    s.base_url = base;
    s.url_gettoken = base + QStringLiteral("food_service/gettoken.php");
    s.url_tbljson = base + QStringLiteral("food_service/tbljson.php");
    s.url_upload_price = base + QStringLiteral("food_service/admin/upload_price.php");
    s.unit_id = QStringLiteral("7");
    return s;
}

QSqlDatabase localDb()
{
    return QSqlDatabase::database(testenv::openLocalConnection());
}

/// Rows of a statement on the local test database, cells joined by "|".
QStringList local(const QString& sql)
{
    QSqlQuery q(localDb());
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
    QStringList out;
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << q.value(i).toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

QStringList service(const QString& sql)
{
    QStringList lines = testenv::adminSql(QStringLiteral("food_service"), sql).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst(); // column names
    return lines;
}

int closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const int port = s.serverPort();
    s.close();
    return port;
}

} // namespace

// ------------------------------------------------------------------ reading workbooks

class Workbooks : public ::testing::TestWithParam<const char*>
{
};

TEST_P(Workbooks, ReadTheFirstSheetAsTypedText)
{
    const XlsReadResult r = read_xls_sheet(fixture(QString::fromLatin1(GetParam())));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const XlsSheet& s = r.sheet;
    EXPECT_EQ(s.sheetCount, 2);
    EXPECT_EQ(s.sheetName, "价格表");
    EXPECT_TRUE(price_header_ok(s));
    EXPECT_EQ(s.cell(1, 0), "粮油");         // merged A2:A4: the top-left cell holds the value
    EXPECT_EQ(s.cell(2, 0), "");
    EXPECT_EQ(s.cell(1, 2), "012001");       // a code typed as text keeps its zero
    EXPECT_EQ(s.cell(2, 2), "11002");        // a number formatted 000000 arrives as the number
    EXPECT_EQ(s.cell(1, 5), "3.2");
    EXPECT_EQ(s.cell(2, 5), "6.4");          // formula: its cached value
    EXPECT_EQ(s.cell(3, 5), "9.5");          // number typed as text
    EXPECT_EQ(s.cell(4, 5), "面议");
    EXPECT_EQ(s.cell(5, 2), "");             // empty cell
    EXPECT_EQ(s.cell(6, 3), "");             // cell holding an empty text
    EXPECT_EQ(s.cell(8, 6), "2024-05-01");   // date
    EXPECT_EQ(s.cell(9, 2), "011101");
    EXPECT_EQ(s.cell(9, 5), "12.8");
}

// An Excel-97-style BIFF8 writer (xlwt). LibreOffice's .xls files are refused (below).
INSTANTIATE_TEST_SUITE_P(OfficeSuites, Workbooks, ::testing::Values("xlwt_biff8.xls"));

TEST(WorkbookFiles, WhatIsNotAnXlsWorkbookIsRefused)
{
    // FreeXL 1.0.6 opens LibreOffice's .xls without error but gives no workbook: refused, no crash.
    for (const char* name : {"not_xls.xlsx", "text_file.xls", "truncated.xls", "lo_excel97.xls", "tiny_lo.xls"}) {
        const XlsReadResult r = read_xls_sheet(fixture(QString::fromLatin1(name)));
        EXPECT_FALSE(r.ok) << name;
        EXPECT_FALSE(r.error.isEmpty()) << name;
        EXPECT_TRUE(r.sheet.rows.empty()) << name;
    }
    const XlsReadResult missing = read_xls_sheet(fixture(QStringLiteral("no_such.xls")));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "文件不存在");
}

TEST(PriceCells, PricesAndCodes)
{
    bool zeroed = false;
    EXPECT_DOUBLE_EQ(price_of_cell(QStringLiteral("12.8"), &zeroed), 12.8);
    EXPECT_FALSE(zeroed);
    EXPECT_DOUBLE_EQ(price_of_cell(QStringLiteral(" 9.5 "), &zeroed), 9.5);
    for (const char* bad : {"abc", "", "面议", "inf", "nan", "1,5"}) {
        EXPECT_DOUBLE_EQ(price_of_cell(QString::fromUtf8(bad), &zeroed), 0.0) << bad;
        EXPECT_TRUE(zeroed) << bad;
    }
    EXPECT_EQ(food_code_of_cell(QStringLiteral("11002")), "011002");
    EXPECT_EQ(food_code_of_cell(QStringLiteral("011101")), "011101");
    EXPECT_EQ(food_code_of_cell(QStringLiteral(" 012001 ")), "012001");
    EXPECT_EQ(food_code_of_cell(QStringLiteral("A-12")), "A-12");
}

// ------------------------------------------------------------------ import

class Import : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testenv::resetLocalDb();
        before = local(QStringLiteral("select foodid,area,price from supply_price order by foodid,area"));
    }
    QStringList before;
};

TEST_F(Import, WritesEveryAcceptedRowWithTheTemplateAreaAndWeight)
{
    const PriceImportResult r = import_price_file(localDb(), fixture(QStringLiteral("xlwt_biff8.xls")));
    ASSERT_EQ(r.outcome, PriceImportResult::Done) << r.error.toStdString();
    EXPECT_EQ(r.imported, 6);
    EXPECT_EQ(r.skipped, 2);   // no code; a name that is an empty text
    EXPECT_EQ(r.zeroPrice, 1); // "面议"
    EXPECT_EQ(r.sheetCount, 2);
    EXPECT_EQ(local(QStringLiteral("select foodid,foodcat,foodname,price,supply,url from supply_price "
                                   "where ver >= now() - interval 1 minute order by foodid")),
              (QStringList{"011002|粮油|小麦粉(富强粉)|6.4|青禾苑配送|公式", "011101|水果|糯米粉|12.8|农贸市场|编码像数字",
                           "012001|粮油|大米|3.2|青禾苑配送|", "043001|蔬菜|番茄|0|蔬菜基地|",
                           "064001|水果|橙|4.5|农贸市场|2024-05-01", "192003|粮油|调和油|9.5|青禾苑配送|数字写成文本"}));
    // area and base weight on every row, whatever the workbook holds
    EXPECT_EQ(local(QStringLiteral("select distinct area, baseweight from supply_price where ver >= now() - interval 1 minute")),
              QStringList{"青禾苑|500"});
    const QString message = import_done_message(r);
    EXPECT_TRUE(message.startsWith("导入文件完成"));
    EXPECT_TRUE(message.contains("导入 6 行")) << message.toStdString();
    EXPECT_TRUE(message.contains("跳过 2 行"));
    EXPECT_TRUE(message.contains("1 行的价格不是数字，已记为 0"));
    EXPECT_TRUE(message.contains("只读取了第一个"));
}

TEST_F(Import, ReimportReplacesTheFoodsRow)
{
    ASSERT_EQ(import_price_file(localDb(), fixture(QStringLiteral("xlwt_biff8.xls"))).outcome, PriceImportResult::Done);
    const int rows = local(QStringLiteral("select count(*) from supply_price")).value(0).toInt();
    testenv::adminSql(QStringLiteral("school_manager"), QStringLiteral("update supply_price set ver='2020-01-01 00:00:00'"));
    const PriceImportResult again = import_price_file(localDb(), fixture(QStringLiteral("reimport.xls")));
    ASSERT_EQ(again.outcome, PriceImportResult::Done);
    EXPECT_EQ(local(QStringLiteral("select count(*) from supply_price")).value(0).toInt(), rows);
    EXPECT_EQ(local(QStringLiteral("select price,supply,url,ver > '2020-01-01' from supply_price where foodid='012001' and area='青禾苑'")),
              QStringList{"4.1|新供应商|第二次|1"});
}

TEST_F(Import, AWorkbookWithoutCodesImportsNothingAndCompletes)
{
    const PriceImportResult r = import_price_file(localDb(), fixture(QStringLiteral("no_codes.xls")));
    EXPECT_EQ(r.outcome, PriceImportResult::Done);
    EXPECT_EQ(r.imported, 0);
    EXPECT_EQ(r.skipped, 2);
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
        {"lo_excel97.xls", PriceImportResult::Unreadable},
        {"no_such.xls", PriceImportResult::NotFound},
        {"long_name.xls", PriceImportResult::Failed}, // row 3's name is over 20 characters
    };
    for (const auto& c : cases) {
        const PriceImportResult r = import_price_file(localDb(), fixture(QString::fromLatin1(c.file)));
        EXPECT_EQ(r.outcome, c.outcome) << c.file << " " << r.error.toStdString();
        EXPECT_EQ(r.imported, 0) << c.file;
        EXPECT_EQ(local(QStringLiteral("select foodid,area,price from supply_price order by foodid,area")), before) << c.file;
    }
    EXPECT_TRUE(import_price_file(localDb(), fixture(QStringLiteral("long_name.xls"))).error.contains("第 3 行"));
}

TEST_F(Import, ADatabaseFailureInALaterStatementRollsEverythingBack)
{
    // 250 rows go in three statements; a trigger refuses row 230, in the third.
    XlsSheet sheet;
    sheet.sheetCount = 1;
    sheet.rows.push_back({"食物种类", "", "食品编码", "食物名称", "", "平台单价(元/斤)"});
    for (int i = 0; i < 250; ++i)
        sheet.rows.push_back({"粮油", QString::number(i), QStringLiteral("9%1").arg(i, 5, 10, QLatin1Char('0')),
                              QStringLiteral("食物%1").arg(i), "", "1.5"});
    testenv::adminSql(QStringLiteral("school_manager"),
                      QStringLiteral("DELIMITER //\nCREATE TRIGGER refuse_price BEFORE INSERT ON supply_price FOR EACH ROW "
                                     "BEGIN IF NEW.foodid = '900229' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; "
                                     "END IF; END//\nDELIMITER ;\n"));
    const PriceImportResult r = import_price_sheet(localDb(), sheet);
    testenv::adminSql(QStringLiteral("school_manager"), QStringLiteral("DROP TRIGGER refuse_price;"));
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
    PriceEntry e{QStringLiteral("粮油"), QStringLiteral("012001"), QStringLiteral("大米"), QStringLiteral("12.5"),
                 QStringLiteral("500"), {}, QStringLiteral("南京市"), {}};
    EXPECT_EQ(validate_price_entry(e), "");
    PriceEntry x = e;
    x.price = QStringLiteral("abc");
    EXPECT_EQ(validate_price_entry(x), "价格输入错误");
    x.price.clear();
    EXPECT_EQ(validate_price_entry(x), "价格必须输入");
    x.foodid.clear();
    EXPECT_EQ(validate_price_entry(x), "编号必须输入");
    x.foodname.clear();
    EXPECT_EQ(validate_price_entry(x), "名称必须输入");
}

TEST(PriceEntryRules, PriceIsSentBareAndTheAreaEscaped)
{
    prc_http t;
    t.define_columns(QStringLiteral("supply_price"));
    const QStringList values = {"粮油", "012001", "大米", "", "南京市", "12.5", "500", ""};
    for (int i = 0; i < values.size(); ++i)
        t.set_value(i, values[i]);
    QString sql;
    ASSERT_TRUE(t.build_insert(sql));
    EXPECT_TRUE(sql.contains(",12.5,")) << sql.toStdString();
    EXPECT_FALSE(sql.contains("'12.5'"));
    t.set_value(5, QStringLiteral("abc"));
    EXPECT_FALSE(t.build_insert(sql));
    EXPECT_EQ(area_restriction(QStringLiteral("O'Neil\\")), " area = 'O\\'Neil\\\\'");
}

// ------------------------------------------------------------------ upload

class Upload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testenv::resetLocalDb();
        testenv::resetServiceDb();
    }
};

TEST_F(Upload, TheWholeTemplateReachesTheServiceInOneRequest)
{
    ASSERT_EQ(import_price_file(localDb(), fixture(QStringLiteral("xlwt_biff8.xls"))).outcome, PriceImportResult::Done);
    const int rows = local(QStringLiteral("select count(*) from supply_price")).value(0).toInt();
    HttpClient client(ClientProfile::serviceContext());
    const PriceUploadResult r = upload_price_template(localDb(), client, urls(testenv::serviceBaseUrl()));
    EXPECT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.message, "成功");
    EXPECT_EQ(r.rows, rows);
    EXPECT_EQ(client.profile().readTimeoutMs, 20000);
    EXPECT_TRUE(client.profile().connectionClose);
    EXPECT_EQ(service(QStringLiteral("select foodname, price, baseweight from supply_price where area='青禾苑' and foodid='011002'")),
              QStringList{"小麦粉(富强粉)\t6.40\t500"});
    EXPECT_EQ(service(QStringLiteral("select count(*) from supply_price where area='青禾苑'")).value(0).toInt(), rows);
    EXPECT_EQ(service(QStringLiteral("select action, unitid, rows_received from upload_log")),
              QStringList{QStringLiteral("upload_base_price\t7\t%1").arg(rows)});
}

TEST_F(Upload, AnEmptyTemplateSendsAnEmptyField)
{
    testenv::adminSql(QStringLiteral("school_manager"), QStringLiteral("delete from supply_price"));
    RecordingPeer peer;
    peer.setReply("/food_service/gettoken.php", {200, {}, "41", "text/plain"});
    peer.setReply("/food_service/admin/upload_price.php", {200, {}, "<code>0</code><msg>ok</msg>", "text/html"});
    HttpClient client(ClientProfile::serviceContext());
    const PriceUploadResult r = upload_price_template(localDb(), client, urls(peer.baseUrl()));
    EXPECT_TRUE(r.ok);
    const RecordingPeer::Request req = peer.lastRequest();
    EXPECT_EQ(req.fieldNames(), (QList<QByteArray>{"action", "token", "food_price", "unitid"}));
    EXPECT_EQ(req.field("action"), "upload_base_price");
    EXPECT_EQ(req.field("token"), "52054");
    EXPECT_EQ(req.field("food_price"), "");
    EXPECT_EQ(req.field("unitid"), "7");
}

TEST_F(Upload, RefusalsAndMissingCodesAreFailures)
{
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
    HttpClient client(ClientProfile::serviceContext());
    const PriceUploadResult r = upload_price_template(localDb(), client, urls(testenv::serviceBaseUrl()));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(service(QStringLiteral("select count(*) from supply_price where area='青禾苑'")).value(0), "0");
    EXPECT_TRUE(service(QStringLiteral("select * from upload_log")).isEmpty());
}
