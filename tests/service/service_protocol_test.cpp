// Protocol tests of the reference service, through a plain HTTP client against the test
// instance (scripts/service.sh start test) and its database, reloaded once per suite.
#include "service_client.h"
#include "testenv.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

using namespace svctest;
using nlohmann::ordered_json;

namespace {

class ServiceProtocol : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { testenv::resetServiceDb(); }
};

} // namespace

TEST_F(ServiceProtocol, GettokenGivesFreshDecimalSeeds)
{
    auto c = client();
    auto a = c.Get("/food_service/gettoken.php");
    auto b = c.Get("/food_service/gettoken.php");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->status, 200);
    EXPECT_FALSE(a->body.empty());
    EXPECT_EQ(a->body.find_first_not_of("0123456789"), std::string::npos) << a->body;
    EXPECT_NE(a->body, b->body);
}

// The page count header and the page contents for 0, 40 and 41 rows at 20 per page.
TEST_F(ServiceProtocol, SelectPagesAndTotalRecord)
{
    testenv::adminSql(
        QStringLiteral("food_service"),
        QStringLiteral("INSERT INTO help_article (title, catalog, content) "
                       "SELECT CONCAT('第', seq, '篇'), IF(seq <= 40, 'P40', 'P41'), NULL FROM seq_1_to_81;"));
    struct Case
    {
        const char* catalogs;
        int pageno;
        const char* pagenums;
        std::string total;
        size_t rows;
    };
    const Case cases[] = {
        {"'none'", 1, "20", "0", 0},   {"'P40'", 1, "20", "40", 20},
        {"'P40'", 2, "20", "40", 20},  {"'P40'", 3, "20", "40", 0},
        {"'P41'", 3, "20", "41", 1},   {"'P41'", 0, "20", "41", 20}, // page numbers below 1 count as 1
        {"'P41'", -5, "20", "41", 20}, {"'P41'", 1, "0", "41", 20},  // no page size: 20
        {"'P41'", 1, "50", "41", 41},
    };
    for (const auto& c : cases) {
        const std::string sql =
            " select id,title,sdate,catalog,content FROM  help_article where 1=1  and   catalog = " +
            std::string(c.catalogs) + "    order by id ASC ";
        auto r =
            table({{"action", "select"}, {"sql", sql}, {"pageno", std::to_string(c.pageno)}, {"pagenums", c.pagenums}});
        ASSERT_TRUE(r) << sql;
        ASSERT_EQ(r->status, 200) << r->body;
        EXPECT_EQ(r->get_header_value("total_record"), c.total) << c.catalogs << " page " << c.pageno;
        const auto rows = ordered_json::parse(r->body);
        ASSERT_TRUE(rows.is_array());
        EXPECT_EQ(rows.size(), c.rows) << c.catalogs << " page " << c.pageno;
    }
    // Page 3 of 41 holds the last row; members are strings in select-list order, NULL reads "null".
    auto r = table({{"action", "select"},
                    {"sql", "select id,title,content from help_article where catalog = 'P41' order by id"},
                    {"pageno", "3"},
                    {"pagenums", "20"}});
    ASSERT_TRUE(r);
    const auto rows = ordered_json::parse(r->body);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].begin().key(), "id");
    EXPECT_TRUE(rows[0]["id"].is_string());
    EXPECT_EQ(rows[0]["title"], "第81篇");
    EXPECT_EQ(rows[0]["content"], "null");
}

TEST_F(ServiceProtocol, SimpleselectAnswersEveryRow)
{
    auto r = table({{"action", "simpleselect"},
                    {"sql", "select area from supply_price group by area"},
                    {"pageno", "0"},
                    {"pagenums", "0"}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const auto rows = ordered_json::parse(r->body);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["area"], "南京市");
}

// add, update, update_column and delete with their reply forms, and the duplicate-key answer.
TEST_F(ServiceProtocol, WritesAnswerWithStatusPrefixes)
{
    // add (a new city of the city tree): "OK_" + two characters + the new id
    auto add =
        table({{"action", "add"}, {"sql", " insert into code_city ( city_name) values ( 'O\\'Neil 路\\\\1号')"}});
    ASSERT_TRUE(add);
    ASSERT_EQ(add->body.rfind("OK_", 0), 0u) << add->body;
    const std::string id = add->body.substr(5);
    EXPECT_EQ(countRows("code_city", "city_id = " + id + " AND city_name = 'O''Neil 路\\\\1号'"), 1);

    // the same unique name again: the SQLSTATE only, never the server's message
    auto dup =
        table({{"action", "add"}, {"sql", " insert into code_city ( city_name) values ( 'O\\'Neil 路\\\\1号')"}});
    ASSERT_TRUE(dup);
    EXPECT_EQ(dup->status, 200);
    EXPECT_EQ(dup->body, "ERR_23000");

    struct Case
    {
        const char* sql;
        std::string reply;
    };
    const Case updates[] = {
        {" update school_manager set linker='李',linkertel='1' where 1=1  and id=", "OK_UPD1"},
        {" update school_manager set linker='李',linkertel='1' where 1=1  and id=0", "OK_UPD0"},
        {"delete from goods where id = 999999", "OK_UPD0"},
        {" update school_manager set nosuchcolumn=1 where id=1", "ERR_42S22"},
        {" update school_manager set unitname='南京市妇幼保健所一' where id=", "ERR_23000"},
    };
    const std::string unit = "11"; // a management unit of the known data
    for (const auto& c : updates) {
        std::string sql = c.sql;
        if (sql.back() == '=')
            sql += unit;
        auto r = table({{"action", "update"}, {"sql", sql}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, c.reply) << sql;
    }
    // an insert through "update" answers the new id after three characters
    auto log = table({{"action", "update"},
                      {"sql", "insert into school_log (uid,uname,sdate,action,val,person) values (61,'x','2024/1/1 "
                              "1:00:00','充值','5','t')"}});
    ASSERT_TRUE(log);
    ASSERT_EQ(log->body.rfind("OK_UPD", 0), 0u) << log->body;
    EXPECT_EQ(countRows("school_log", "id = " + log->body.substr(6) + " AND val = '5'"), 1);

    // update_column binds its values: text that looks like SQL is stored as written
    const std::string odd = "x'; delete from goods; -- 食谱 \\";
    auto uc = table({{"action", "update_column"},
                     {"table", "goods"},
                     {"column", "xml"},
                     {"key_id", "id"},
                     {"key_value", "5"},
                     {"column_value", odd}});
    ASSERT_TRUE(uc);
    EXPECT_EQ(uc->body, "OK_UPD1");
    auto back = table({{"action", "simpleselect"}, {"sql", "select xml from goods where id = 5"}});
    ASSERT_TRUE(back);
    EXPECT_EQ(ordered_json::parse(back->body)[0]["xml"], odd);
    EXPECT_EQ(countRows("goods"), 7);
    struct Bad
    {
        const char* table;
        const char* column;
        const char* key;
    };
    for (const Bad& b : {Bad{"nosuch", "xml", "id"}, Bad{"goods", "nosuch", "id"}, Bad{"goods", "xml", "nosuch"},
                         Bad{"goods`; drop table goods", "xml", "id"}, Bad{"mysql.user", "xml", "id"},
                         // the key must be the table's whole primary key
                         Bad{"goods", "xml", "days"}, Bad{"supply_price", "price", "foodid"}}) {
        auto r = table({{"action", "update_column"},
                        {"table", b.table},
                        {"column", b.column},
                        {"key_id", b.key},
                        {"key_value", "5"},
                        {"column_value", "v"}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 403) << b.table << "." << b.column;
    }

    // a number key takes a plain number only; column_value must be given
    for (const char* kv : {"5 or 1=1", "5'", "", "0x5", "5e0"}) {
        auto r = table({{"action", "update_column"},
                        {"table", "goods"},
                        {"column", "xml"},
                        {"key_id", "id"},
                        {"key_value", kv},
                        {"column_value", "v"}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 403) << kv;
    }
    auto noValue = table(
        {{"action", "update_column"}, {"table", "goods"}, {"column", "xml"}, {"key_id", "id"}, {"key_value", "5"}});
    ASSERT_TRUE(noValue);
    EXPECT_EQ(noValue->status, 400);
    EXPECT_EQ(ordered_json::parse(
                  table({{"action", "simpleselect"}, {"sql", "select xml from goods where id = 5"}})->body)[0]["xml"],
              odd);

    // delete: "OK" and the number of rows, and the row is gone
    auto del = table({{"action", "delete"}, {"sql", " delete from code_city where 1=1  and city_id = " + id}});
    ASSERT_TRUE(del);
    EXPECT_EQ(del->body, "OK_DEL1");
    EXPECT_EQ(countRows("code_city", "city_id = " + id), 0);
}

TEST_F(ServiceProtocol, ReportIsPdfWithEmbeddedChineseFont)
{
    struct Case
    {
        const char* table;
        const char* where;
        int status;
    };
    const Case cases[] = {
        {"school", " ent_type = '企业'", 200},
        {"school", " ent_type='个人' and  city = '南京市'", 200},
        {"school_manager", "", 200},
        {"food_nutr", "FOODID like '01%'", 200},
        {"nosuch", "", 403},
        {"school", "1=1 union select * from mysql.user", 403},
        {"school", "1=1) union (select 1", 403},
        {"school", "1=1 order by id", 403},
    };
    for (const auto& c : cases) {
        auto r = post("/food_service/admin/report.php",
                      {{"token", token()}, {"action", "report"}, {"table", c.table}, {"where", c.where}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << c.table << " " << c.where;
        if (c.status == 200) {
            EXPECT_EQ(r->body.rfind("%PDF", 0), 0u);
            EXPECT_NE(r->body.find("NotoSansCJK"), std::string::npos) << "CJK font not embedded";
            EXPECT_NE(r->body.find("/FontFile"), std::string::npos);
        }
    }
}

TEST_F(ServiceProtocol, CodeDownloadsSendTaggedJsonArrays)
{
    auto r = post("/food_service/school/city_code.php",
                  {{"action", "get_last_code"}, {"last_download", "1970-10-10 01:01:01"}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(extractTag(r->body, "code"), "0");
    struct Tag
    {
        const char* name;
        size_t rows;
        const char* member;
    };
    for (const Tag& t :
         {Tag{"city_code", 5, "city_name"}, Tag{"area_code", 19, "area_name"}, Tag{"street_code", 13, "street_name"},
          Tag{"food_nutr_code", 127, "FOODNAME"}, Tag{"log_delete_code", 1, "keyid"}}) {
        const auto arr = ordered_json::parse(extractTag(r->body, t.name));
        ASSERT_TRUE(arr.is_array()) << t.name;
        EXPECT_EQ(arr.size(), t.rows) << t.name;
        ASSERT_FALSE(arr.empty());
        EXPECT_TRUE(arr[0][t.member].is_string());
    }
    // rows changed since a later time only
    auto later = post("/food_service/school/city_code.php",
                      {{"action", "get_last_code"}, {"last_download", "2999-01-01 00:00:00"}});
    ASSERT_TRUE(later);
    EXPECT_EQ(extractTag(later->body, "city_code"), "[]");
    auto bad =
        post("/food_service/school/city_code.php", {{"action", "get_last_code"}, {"last_download", "1970' or '1"}});
    ASSERT_TRUE(bad);
    EXPECT_EQ(extractTag(bad->body, "code"), "1");

    // food table: 41 members in the client's order, as strings
    auto food = post("/food_service/school/city_code.php", {{"action", "get_food_nutr"}});
    ASSERT_TRUE(food);
    EXPECT_EQ(extractTag(food->body, "code"), "0");
    const auto foods = ordered_json::parse(extractTag(food->body, "food_nutr_code"));
    ASSERT_EQ(foods.size(), 127u);
    ASSERT_EQ(foods[0].size(), 41u);
    EXPECT_EQ(foods[0].begin().key(), "FOODID");
    EXPECT_EQ(std::prev(foods[0].end()).key(), "xiancat");
    bool rice = false;
    for (const auto& f : foods) {
        EXPECT_EQ(f["FOODID"].get<std::string>().size(), 6u);
        rice = rice || (f["FOODID"] == "012001" && f["FOODNAME"] == "大米");
    }
    EXPECT_TRUE(rice) << "the demo foods of db/data are served";

    auto unknown = post("/food_service/school/city_code.php", {{"action", "drop_everything"}});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 400);
}

// The test hooks of the test instance: generated food rows, broken replies, expired tokens.
TEST_F(ServiceProtocol, TestHooksShapeReplies)
{
    auto many = post("/__test/food_rows=250/food_service/school/city_code.php", {{"action", "get_food_nutr"}});
    ASSERT_TRUE(many);
    const auto rows = ordered_json::parse(extractTag(many->body, "food_nutr_code"));
    EXPECT_EQ(rows.size(), 250u);
    EXPECT_EQ(rows[249]["FOODID"], "900249");

    auto bad =
        post("/__test/food_rows=3,bad_row_at=1/food_service/school/city_code.php", {{"action", "get_food_nutr"}});
    ASSERT_TRUE(bad);
    const auto badRows = ordered_json::parse(extractTag(bad->body, "food_nutr_code"));
    EXPECT_EQ(badRows[1]["ENERGY"], "not-a-number");

    auto code = post("/__test/code=1/food_service/school/city_code.php",
                     {{"action", "get_last_code"}, {"last_download", "1970-10-10 01:01:01"}});
    ASSERT_TRUE(code);
    EXPECT_EQ(extractTag(code->body, "code"), "1");

    auto cut = post("/__test/reply=truncated/food_service/school/city_code.php", {{"action", "get_food_nutr"}});
    ASSERT_TRUE(cut);
    EXPECT_EQ(extractTag(cut->body, "food_nutr_code"), "");
    EXPECT_FALSE(cut->body.empty());

    auto status = post("/__test/status=500/food_service/school/city_code.php", {{"action", "get_food_nutr"}});
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 500);

    const long long old = seed("/__test/token_age=100000");
    auto expired =
        post("/food_service/tbljson.php",
             {{"token", std::to_string(old + offset())}, {"action", "select"}, {"sql", "select id from school"}});
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->status, 403);
    EXPECT_EQ(expired->body.rfind("ERR_TOKEN", 0), 0u);

    auto noHeader = post("/__test/no_total_record/food_service/tbljson.php",
                         {{"token", token()}, {"action", "select"}, {"sql", "select id from school"}});
    ASSERT_TRUE(noHeader);
    EXPECT_FALSE(noHeader->has_header("total_record"));
}

// Requests that are not what the protocol allows get a clear refusal and change nothing.
TEST_F(ServiceProtocol, MalformedRequestsAreRefused)
{
    const std::string before = checksums();
    auto c = client();
    struct Case
    {
        std::string what;
        httplib::Result result;
        int status;
    };
    std::vector<Case> cases;
    cases.push_back({"unknown path", c.Get("/food_service/nothing.php"), 404});
    cases.push_back({"unknown path post", post("/food_service/admin/nothing.php", {{"action", "x"}}), 404});
    cases.push_back({"unknown action", table({{"action", "drop"}, {"sql", "select 1"}}), 400});
    cases.push_back({"no action", table({{"sql", "select 1"}}), 400});
    cases.push_back(
        {"urlencoded body",
         c.Post("/food_service/tbljson.php", "action=select&sql=select+1", "application/x-www-form-urlencoded"), 400});
    cases.push_back(
        {"broken multipart",
         c.Post("/food_service/tbljson.php", "--xyz\r\nContent-Disposition: form-data; name=\"action\"\r\n\r\nsel",
                "multipart/form-data; boundary=xyz"),
         400});
    cases.push_back({"field twice",
                     table({{"action", "delete"},
                            {"sql", "delete from goods where id = 1"},
                            {"sql", "delete from goods where id = 2"}}),
                     400});
    cases.push_back(
        {"bad pageno", table({{"action", "select"}, {"sql", "select id from school"}, {"pageno", "1; drop"}}), 400});
    cases.push_back({"hook prefix outside the hooks",
                     post("/__test/x/food_service/nothing.php", {{"action", "get_food_nutr"}}), 404});
    // a body above the limit (8 MiB by default) is refused before it is read
    const std::string big(9 * 1024 * 1024, 'a');
    cases.push_back(
        {"body too large", table({{"action", "update"}, {"sql", "update goods set goods_desc = '" + big + "'"}}), 413});
    for (const auto& cs : cases) {
        ASSERT_TRUE(cs.result) << cs.what;
        EXPECT_EQ(cs.result->status, cs.status) << cs.what << ": " << cs.result->body;
        EXPECT_EQ(cs.result->body.rfind("ERR_", 0), 0u) << cs.what << ": " << cs.result->body;
    }
    EXPECT_EQ(checksums(), before);
}

// Several clients at once: every insert lands once, every page reads consistently.
TEST_F(ServiceProtocol, ParallelClientsDoNotInterfere)
{
    const long long before = countRows("school_log");
    constexpr int kThreads = 4, kEach = 15;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            const std::string tok = token();
            for (int i = 0; i < kEach; ++i) {
                auto w = post("/food_service/tbljson.php",
                              {{"token", tok},
                               {"action", "update"},
                               {"sql", "insert into school_log (uid,uname,action,val) values (" + std::to_string(t) +
                                           ",'并发','充值','" + std::to_string(i) + "')"}});
                auto r = post("/food_service/tbljson.php", {{"token", tok},
                                                            {"action", "select"},
                                                            {"sql", "select id,uname from school_log order by id"},
                                                            {"pageno", "1"},
                                                            {"pagenums", "5"}});
                if (!w || w->body.rfind("OK_UPD", 0) != 0 || !r || r->status != 200 ||
                    ordered_json::parse(r->body).size() != 5)
                    ++failures;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(countRows("school_log"), before + kThreads * kEach);
}

// The request log names method, path, action and status, never a token or a statement.
TEST_F(ServiceProtocol, RequestLogHoldsNoTokensOrStatements)
{
    const std::string path = testenv::sourceDir().toStdString() + "/.run/service-test-" +
                             std::to_string(testenv::servicePort()) + "/service.log";
    if (!std::ifstream(path).good())
        GTEST_SKIP() << "service started elsewhere; no log at " << path;
    const std::string tok = token();
    const std::string marker = "Qx7LogMarker";
    auto ok = post(
        "/food_service/tbljson.php",
        {{"token", tok}, {"action", "select"}, {"sql", "select id from school where unitname = '" + marker + "'"}});
    auto refused = post("/food_service/tbljson.php",
                        {{"token", tok}, {"action", "select"}, {"sql", "select '" + marker + "' from mysql.user"}});
    ASSERT_TRUE(ok && refused);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(refused->status, 403);
    std::ifstream in(path);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("POST /food_service/tbljson.php action=select status=403"), std::string::npos);
    EXPECT_EQ(log.find(tok), std::string::npos) << "token in the log";
    EXPECT_EQ(log.find(marker), std::string::npos) << "statement text in the log";
}
