/*
 * Unit tests for the remote service helpers extract_tag, mysqlerrstr, json_quote, rows_to_json and
 * get_token, with no running service needed. The text helpers are checked from tables of cases,
 * each printing its input when it fails. rows_to_json runs against a temporary table on a local
 * database that the fixture rebuilds before each test. get_token is pointed at a RecordingPeer
 * whose default reply is swapped per case, and the request the peer received is checked
 * afterwards.
 */
#include "platform/settings.h"
#include "recording_peer.h"
#include "remote/service_helpers.h"
#include "service_urls.h"
#include "testenv.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// Tag names match without regard to ASCII case, but a non-ASCII name must match exactly. The first
// complete pair wins, and an inner open tag stays in the text. Whitespace and control characters
// are trimmed at both ends, while the ideographic space U+3000 is kept.
TEST(ExtractTag, Cases)
{
    struct Case
    {
        QString text;
        QString name;
        QString expected;
    };
    const QString reply = QStringLiteral("<CODE> 0 </CODE><msg>好</msg>");
    const Case cases[] = {
        {reply, "code", "0"},
        {reply, "msg", QStringLiteral("好")},
        {reply, "CoDe", "0"},
        {reply, "other", ""},
        {"</code>1<code>", "code", ""},
        {"</code>1<code>2</code>", "code", ""},
        {"<code>1", "code", ""},
        {"1</code>", "code", ""},
        {"<a>1</a><a>2</a>", "a", "1"},
        {"<a>x<a>y</a>", "a", "x<a>y"},
        {"<code></code>", "code", ""},
        {QStringLiteral("<msg>\r\n\t 保存 成功 \x01\x1f</msg>"), "msg", QStringLiteral("保存 成功")},
        {QStringLiteral("<m>\u3000x\u3000</m>"), "m", QStringLiteral("\u3000x\u3000")},
        {QStringLiteral("<\u00e4>x</\u00c4>"), QStringLiteral("\u00e4"), ""},
        {QStringLiteral("<\u00e4>x</\u00e4>"), QStringLiteral("\u00e4"), "x"},
        {"<city_code>[{\"a\":\"1\"}]</city_code>", "city_code", "[{\"a\":\"1\"}]"},
        {"", "code", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extract_tag(c.text, c.name), c.expected) << c.text.toStdString() << " / " << c.name.toStdString();
}

TEST(Mysqlerrstr, Cases)
{
    EXPECT_EQ(mysqlerrstr("23000"), QStringLiteral("关键字段重复，请修改!"));
    // Only the exact five-character code 23000 has a message; shorter, longer, other or empty
    // codes give an empty string.
    for (const char* code : {"42000", "", "2300", "230000", "HY000"})
        EXPECT_EQ(mysqlerrstr(code), QString()) << code;
}

TEST(JsonQuote, EscapesAsJsonRequires)
{
    struct Case
    {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\b", "\"a\\\\b\""},
        {"l1\nl2\r\t", "\"l1\\nl2\\r\\t\""},
        {QString(QChar(1)), "\"\\u0001\""},
        {QStringLiteral("中/文"), QStringLiteral("\"中/文\"")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_quote(c.in), c.out);
}

// The table is TEMPORARY, so it lives only on this connection; the DROP lets SetUp run again if
// the named connection still holds it.
class RowsToJson : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = testenv::localDb(QStringLiteral("rows_to_json"));
        ASSERT_TRUE(db.isOpen());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("DROP TEMPORARY TABLE IF EXISTS h1_rows")) << q.lastError().text().toStdString();
        ASSERT_TRUE(q.exec("CREATE TEMPORARY TABLE h1_rows (id INT, name VARCHAR(100), price DECIMAL(8,2), "
                           "qty DOUBLE, day DATE, stamp DATETIME, note TEXT)"))
            << q.lastError().text().toStdString();
    }

    // Values bind by position, so the list must hold seven entries in the table's column order.
    void insert(const QVariantList& v)
    {
        QSqlQuery q(db);
        q.prepare("INSERT INTO h1_rows VALUES (?,?,?,?,?,?,?)");
        for (const QVariant& x : v)
            q.addBindValue(x);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }

    QSqlDatabase db;
};

// A query never run, a failed one, one with no rows and an UPDATE all give an empty string rather
// than an empty JSON array.
TEST_F(RowsToJson, ClosedOrEmptyGivesEmptyText)
{
    QSqlQuery neverRun(db);
    EXPECT_EQ(rows_to_json(neverRun), QString());
    QSqlQuery failed(db);
    EXPECT_FALSE(failed.exec("select * from no_such_table_h1"));
    EXPECT_EQ(rows_to_json(failed), QString());
    QSqlQuery none(db);
    ASSERT_TRUE(none.exec("select * from h1_rows"));
    EXPECT_EQ(rows_to_json(none), QString());
    QSqlQuery update(db);
    ASSERT_TRUE(update.exec("update h1_rows set id = 1"));
    EXPECT_EQ(rows_to_json(update), QString());
}

TEST_F(RowsToJson, RowsParseBackAsStringsInFieldOrder)
{
    // Holds a double quote, backslashes, raw control bytes, a tab and a newline, so the text
    // survives a parse round trip only if each is escaped.
    const QString tricky = QStringLiteral("他说\"好\" C:\\temp\\ \x01\x1f tab\t nl\n end");
    insert({1, tricky, QStringLiteral("12.50"), 0.1, QDate(2024, 3, 5), QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)),
            QVariant()});
    // SQL NULL in day, stamp and note must become an empty string, distinct from the literal text
    // "null" stored in row 2.
    insert({2, QStringLiteral("米饭"), QStringLiteral("3.00"), 2.5, QVariant(), QVariant(), QStringLiteral("null")});

    // Both scrollable and forward-only queries are read, and either must be left positioned after
    // its last row.
    for (const bool forwardOnly : {false, true}) {
        QSqlQuery q(db);
        q.setForwardOnly(forwardOnly);
        ASSERT_TRUE(q.exec("select id, name, price, qty, day, stamp, note from h1_rows order by id"));
        const QString text = rows_to_json(q);
        EXPECT_FALSE(q.isValid()) << "left after the last row";

        const auto json = nlohmann::ordered_json::parse(text.toStdString());
        ASSERT_TRUE(json.is_array());
        ASSERT_EQ(json.size(), 2u);
        const std::vector<std::string> order{"id", "name", "price", "qty", "day", "stamp", "note"};
        for (const auto& row : json) {
            std::vector<std::string> keys;
            for (const auto& [k, v] : row.items()) {
                keys.push_back(k);
                EXPECT_TRUE(v.is_string()) << k;
            }
            EXPECT_EQ(keys, order);
        }
        EXPECT_EQ(json[0]["id"], "1");
        EXPECT_EQ(QString::fromStdString(json[0]["name"]), tricky);
        // DECIMAL 12.50 comes back as "12.5", so trailing zeros are not kept.
        EXPECT_EQ(json[0]["price"], "12.5");
        EXPECT_EQ(json[0]["qty"], "0.1");
        EXPECT_EQ(json[0]["day"], "2024-03-05");
        EXPECT_EQ(json[0]["stamp"], "2024-03-05 07:08:09");
        EXPECT_EQ(json[0]["note"], "");
        EXPECT_EQ(json[1]["name"], "米饭");
        EXPECT_EQ(json[1]["day"], "");
        EXPECT_EQ(json[1]["note"], "null");
    }
}

// get_token adds tokenOffset to the integer body: 12345 + 52013 = 64358, and "-52013" gives 0.
// "17\r\n" is trimmed to 17, giving 52030. Non-integers, an empty body, status 500 and the largest
// int64, which would overflow once the offset is added, must all throw.
TEST(Token, SeedPlusOffset)
{
    RecordingPeer peer;
    AppSettings s = AppSettings::instance();
    s.tokenOffset = 52013;
    AppSettings::setInstance(s);
    Tusegroup g = serviceUrls(peer.baseUrl());

    struct Case
    {
        QByteArray body;
        int status;
        QString token; // empty: must throw
    };
    const Case cases[] = {
        {"12345", 200, "64358"},
        {"0", 200, "52013"},
        {"-52013", 200, "0"},
        {"17\r\n", 200, "52030"},
        {"abc", 200, ""},
        {"", 200, ""},
        {"12.5", 200, ""},
        {"12a", 200, ""},
        {"9223372036854775807", 200, ""},
        {"<html>error</html>", 200, ""},
        {"12345", 500, ""},
    };
    HttpClient client(ClientProfile::remoteTable());
    for (const Case& c : cases) {
        RecordingPeer::Reply r;
        r.status = c.status;
        r.body = c.body;
        peer.setDefaultReply(r);
        if (c.token.isEmpty()) {
            EXPECT_THROW(get_token(client, g), RemoteError) << c.body.toStdString();
        } else {
            EXPECT_EQ(get_token(client, g), c.token) << c.body.toStdString();
        }
        // Every case, including those that throw, must have sent a GET with no body to the token
        // path.
        const auto req = peer.lastRequest();
        EXPECT_EQ(req.method, "GET");
        EXPECT_EQ(req.path, "/food_service/gettoken.php");
        EXPECT_TRUE(req.body.isEmpty());
    }
}
