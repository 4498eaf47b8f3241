#include "core/sql_guard.h"
#include "service_client.h"
#include "testenv.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

// Paging through the test service over rows with many equal sort values: every row of the
// view shows on exactly one page, in the order asked for, and the pages are the same whether
// the service reads a page directly, as a deferred join on the key or by the remembered keys
// of its view and order, and the remembered keys follow every write.

using nlohmann::ordered_json;

namespace {

/** Pages of one statement as the service sends them. */
struct Paged
{
    std::vector<std::string> bodies;
    std::vector<std::string> keys; ///< the key member of every row, in page order
    long long total = -1;
};

/// Every page of a select; `prefix` is a test-hook path prefix ("" or "/__test/.../").
Paged pageThrough(const std::string& prefix, const std::string& token, const std::string& sql, int size,
                  const std::string& keyMember)
{
    Paged out;
    for (int pageno = 1;; ++pageno) {
        auto r = svctest::post(prefix + "food_service/tbljson.php", {{"token", token},
                                                                     {"action", "select"},
                                                                     {"sql", sql},
                                                                     {"pageno", std::to_string(pageno)},
                                                                     {"pagenums", std::to_string(size)}});
        if (!r || r->status != 200) {
            ADD_FAILURE() << "page " << pageno << ": " << (r ? std::to_string(r->status) + " " + r->body : "no reply");
            return out;
        }
        out.total = std::stoll(r->get_header_value("total_record"));
        out.bodies.push_back(r->body);
        const auto rows = ordered_json::parse(r->body);
        if (!keyMember.empty())
            for (const auto& row : rows)
                out.keys.push_back(row.at(keyMember).get<std::string>());
        if (rows.empty() || qint64(pageno) * size >= out.total || pageno > 1000)
            return out;
    }
}

/// The first column of an admin query, one value a line (the header line left out).
std::vector<std::string> column(const QString& sql)
{
    QStringList lines =
        testenv::adminSql(QStringLiteral("food_service"), sql).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    std::vector<std::string> out;
    for (int i = 1; i < lines.size(); ++i)
        out.push_back(lines[i].toStdString());
    return out;
}

class ServicePages : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        testenv::resetServiceDb();
        // 500 kindergartens whose names, cities, districts and states repeat many times; the
        // ids are written out of order so that the table's order is not the insertion order.
        testenv::adminSql(QStringLiteral("food_service"),
                          QStringLiteral("DELETE FROM school;"
                                         "INSERT INTO school (id, unitname, city, area, state, ent_type) "
                                         "SELECT (seq * 7919) % 1000 + 1, CONCAT('园', seq % 23), "
                                         "ELT(1 + seq % 3, '南京市', '苏州市', '无锡市'), "
                                         "ELT(1 + seq % 4, '鼓楼区', '玄武区', '秦淮区', '江宁区'), "
                                         "ELT(1 + seq % 2, '正常', '停用'), IF(seq % 5 = 0, '个人', '企业') "
                                         "FROM seq_0_to_499;"));
    }
    static void TearDownTestSuite() { testenv::resetServiceDb(); }
};

/// The ways the service can read a page, as test-hook prefixes; the first has every mechanism off.
const std::vector<std::pair<const char*, std::string>>& pageReaders()
{
    static const std::vector<std::pair<const char*, std::string>> readers = {
        {"every page read directly", "/__test/deferred_from=0,page_keys_from=0/"},
        {"deferred join", "/__test/deferred_from=1,page_keys_from=0/"},
        {"remembered keys", "/__test/deferred_from=0,page_keys_from=1/"},
        {"remembered keys and deferred join", "/__test/deferred_from=1,page_keys_from=1/"},
        {"as configured", "/"},
    };
    return readers;
}

TEST_F(ServicePages, EveryRowOnceInOrderWhicheverWayAPageIsRead)
{
    struct Case
    {
        const char* name;
        std::string sql;
        int size;
        std::string keyMember; ///< empty: rows are not checked one by one
        QString expected;      ///< admin query giving the keys in the order the pages must show
    };
    const std::vector<Case> cases = {
        {"ties on a column without an index", "select id, unitname, city from school order by city", 22, "id",
         "SELECT id FROM school ORDER BY city, id"},
        {"ties on an indexed column, descending", "select id, unitname from school order by unitname desc", 22, "id",
         "SELECT id FROM school ORDER BY unitname DESC, id DESC"},
        {"two columns, a condition, select *",
         "select * from school where ent_type = '企业' order by state asc, area desc", 17, "id",
         "SELECT id FROM school WHERE ent_type = '企业' ORDER BY state, area DESC, id DESC"},
        {"the key already in the order", "select id, city from school order by city, id desc", 22, "id",
         "SELECT id FROM school ORDER BY city, id DESC"},
        {"the key spelt in another case", "select ID, City from school order by City desc", 22, "ID",
         "SELECT id FROM school ORDER BY city DESC, id DESC"},
        {"the statement's own limit and offset", "select id, city from school order by area limit 100 offset 250", 22,
         "id", "SELECT id FROM school ORDER BY area, id LIMIT 100 OFFSET 250"},
        {"a text key", "select FOODID, FOODNAME from food_nutr order by FOODISH", 10, "FOODID",
         "SELECT FOODID FROM food_nutr ORDER BY FOODISH, FOODID"},
        {"a key of two columns (sent as it is)",
         "select area_id, street_id from code_street order by area_id, street_id",
         4,
         "",
         {}},
        {"distinct (sent as it is)", "select distinct city from school order by city", 2, "", {}},
    };
    const std::string token = svctest::token();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Paged direct = pageThrough(pageReaders().front().second, token, c.sql, c.size, c.keyMember);
        ASSERT_GT(direct.bodies.size(), 1u) << "more than one page";
        for (const auto& [name, prefix] : pageReaders()) {
            SCOPED_TRACE(name);
            // Remembered keys twice: read by the first pass, served to the second.
            const int passes = prefix.find("page_keys_from=1") != std::string::npos ? 2 : 1;
            for (int pass = 0; pass < passes; ++pass) {
                const Paged other = pageThrough(prefix, token, c.sql, c.size, c.keyMember);
                EXPECT_EQ(other.total, direct.total);
                EXPECT_EQ(other.bodies, direct.bodies);
            }
        }
        if (c.keyMember.empty())
            continue;
        EXPECT_EQ(direct.keys, column(c.expected));
        EXPECT_EQ(std::set<std::string>(direct.keys.begin(), direct.keys.end()).size(), direct.keys.size())
            << "a row shown twice";
    }
}

TEST_F(ServicePages, RememberedKeysFollowEveryWrite)
{
    // Pages by city read through remembered keys; then rows change their city, one of them
    // through the service and the others behind its back, directly in the database.
    const std::string token = svctest::token();
    const std::string sql = "select id, unitname, city from school order by city desc";
    const std::string keys = "/__test/page_keys_from=1/";
    const QString expected = QStringLiteral("SELECT id FROM school ORDER BY city DESC, id DESC");
    const Paged before = pageThrough(keys, token, sql, 22, "id");
    EXPECT_EQ(before.keys, column(expected));

    // A write by key, as the account editor sends it.
    const std::string id = column(QStringLiteral("SELECT id FROM school WHERE unitname = '园5'")).front();
    auto r = svctest::post("/food_service/tbljson.php",
                           {{"token", token},
                            {"action", "update"},
                            {"sql", "update school set city = '常州市' where 1=1 and id = " + id}});
    ASSERT_TRUE(r && r->body.rfind("OK_", 0) == 0) << (r ? r->body : "no reply");
    const Paged updated = pageThrough(keys, token, sql, 22, "id");
    EXPECT_EQ(updated.keys, column(expected));
    EXPECT_NE(updated.keys, before.keys);

    // 龥 sorts after every other city, so its rows come first, descending.
    testenv::adminSql(QStringLiteral("food_service"),
                      QStringLiteral("UPDATE school SET city = '龥市' ORDER BY id LIMIT 3"));
    const Paged behind = pageThrough(keys, token, sql, 22, "id");
    EXPECT_EQ(behind.keys, column(expected));
    EXPECT_EQ(behind.keys.front(), column(QStringLiteral("SELECT MAX(id) FROM school WHERE city = '龥市'")).front());

    testenv::adminSql(QStringLiteral("food_service"), QStringLiteral("DELETE FROM school ORDER BY id LIMIT 1"));
    const Paged deleted = pageThrough(keys, token, sql, 22, "id");
    EXPECT_EQ(deleted.keys, column(expected));
    EXPECT_EQ(deleted.total, 499);
}

/** The statement texts of pages, from the parse tree. */
TEST(PageStatement, KeyTieBreakAndDeferredJoinText)
{
    svc::SchemaMap schema;
    svc::TableInfo& t = schema["school"];
    t.name = "school";
    for (const char* col : {"id", "unitname", "city"})
        t.addColumn(col, std::string(col) == "id");
    t.key = {"id"};
    svc::TableInfo& two = schema["code_street"];
    two.name = "code_street";
    two.addColumn("area_id", true);
    two.addColumn("street_id", true);
    two.key = {"area_id", "street_id"};

    struct Case
    {
        const char* sql;
        uint64_t offset;
        uint64_t deferFrom;
        const char* expected;
    };
    const Case cases[] = {
        {"select id, city from school order by city", 0, 200,
         "SELECT `id`, `city` FROM `school` ORDER BY `city`, `id` LIMIT 22 OFFSET 0"},
        {"select id, city from school order by city desc", 199, 200,
         "SELECT `id`, `city` FROM `school` ORDER BY `city` DESC, `id` DESC LIMIT 22 OFFSET 199"},
        {"select city from school where city like '南%' order by city desc", 200, 200,
         "SELECT `school`.`city` FROM `school` JOIN (SELECT `id` FROM `school` WHERE `city` LIKE '南%' ORDER BY "
         "`city` DESC, `id` DESC LIMIT 22 OFFSET 200) AS `_page` USING (`id`) ORDER BY `school`.`city` DESC, "
         "`school`.`id` DESC"},
        {"select * from school order by ID desc", 5000, 200,
         "SELECT `school`.* FROM `school` JOIN (SELECT `id` FROM `school` ORDER BY `ID` DESC LIMIT 22 OFFSET 5000) "
         "AS `_page` USING (`id`) ORDER BY `school`.`ID` DESC"},
        {"select id, city from school order by city", 5000, 0,
         "SELECT `id`, `city` FROM `school` ORDER BY `city`, `id` LIMIT 22 OFFSET 5000"},
        {"select id, city from school", 5000, 200, "SELECT `id`, `city` FROM `school` LIMIT 22 OFFSET 5000"},
        {"select distinct city from school order by city", 5000, 200,
         "SELECT DISTINCT `city` FROM `school` ORDER BY `city` LIMIT 22 OFFSET 5000"},
        {"select city from school group by city order by city", 5000, 200,
         "SELECT `city` FROM `school` GROUP BY `city` ORDER BY `city` LIMIT 22 OFFSET 5000"},
        {"select * from code_street order by area_id", 5000, 200,
         "SELECT * FROM `code_street` ORDER BY `area_id` LIMIT 22 OFFSET 5000"},
    };
    const svc::SqlGuard guard(schema);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        svc::ParseResult parsed = guard.parse(c.sql);
        ASSERT_TRUE(parsed.ok) << parsed.reason;
        const svc::TableInfo* table = svc::findTable(schema, parsed.statement.table);
        ASSERT_NE(table, nullptr);
        svc::Statement page = svc::withKeyTieBreak(parsed.statement, *table);
        page.limit = 22;
        page.offset = c.offset;
        EXPECT_EQ(svc::generatePage(page, *table, c.deferFrom), c.expected);
    }
}

} // namespace
