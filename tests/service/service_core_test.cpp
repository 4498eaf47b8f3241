// Unit tests of the service's building blocks: the statement checker, the token store and
// the settings. No server or database involved.
#include "core/config.h"
#include "core/policy.h"
#include "core/sql_guard.h"
#include "core/token_store.h"
#include "corpus.h"
#include "guard_check.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

using namespace svc;

namespace {

const SchemaMap& schema()
{
    // Built once from the service schema file under NA_SOURCE_DIR and shared by every test that
    // calls schema().
    static const SchemaMap s =
        svctest::schemaFromFile(std::string(std::getenv("NA_SOURCE_DIR")) + "/db/service/10_schema.sql");
    return s;
}

ParseResult parse(std::string_view sql)
{
    // Each call builds a new SqlGuard over the shared schema.
    return SqlGuard(schema()).parse(sql);
}

} // namespace

// Statements of the forms the client's table engine and windows build are accepted, and the
// text that runs is generated from the tree: names quoted, literals escaped anew.
TEST(SqlGuard, AcceptsClientStatementsAndGeneratesTheirText)
{
    // Where generated is null, the case checks only acceptance, kind and properties, not the exact
    // output text.
    struct Case
    {
        const char* sql;
        StatementKind kind;
        const char* generated;
    };
    // The generated text normalizes the input. Keywords are upper-cased and names backquoted.
    // Table names are lower-cased while column names keep their case: School becomes `school`, ID
    // stays `ID`. != becomes <>, and "limit 10, 5" becomes "LIMIT 5 OFFSET 10". Strings are
    // re-escaped with backslashes: 'it''s' becomes 'it\'s', and a doubled double quote becomes a
    // plain one. A backslash before a quote keeps the rest of the text inside the literal, so the
    // apparent second statement stays string data.
    const Case cases[] = {
        {" select "
         "id,unitname,unitaddr,city,area,street,state,regdate,manager,manager_mob,manager_tel,doctor,doctor_tel "
         " FROM  school where 1=1  and   ent_type = '企业'    order by id ASC ",
         StatementKind::Select,
         "SELECT `id`, `unitname`, `unitaddr`, `city`, `area`, `street`, `state`, `regdate`, `manager`, `manager_mob`, "
         "`manager_tel`, `doctor`, `doctor_tel` FROM `school` WHERE 1 = 1 AND `ent_type` = '企业' ORDER BY `id` ASC"},
        // the "匹配" filter: quote_value escapes backslash, single and double quote
        {" select id,unitname FROM  school where 1=1  and   unitname like '%O\\'Neil\\\\%'    order by id DESC ",
         StatementKind::Select,
         // "\\%" and "\%" are the same two characters to the server
         "SELECT `id`, `unitname` FROM `school` WHERE 1 = 1 AND `unitname` LIKE '%O\\'Neil\\%' ORDER BY `id` DESC"},
        {" select id,unitname FROM  school where 1=1  and   city = '南\\\"京'   order by id ASC ",
         StatementKind::Select,
         "SELECT `id`, `unitname` FROM `school` WHERE 1 = 1 AND `city` = '南\"京' ORDER BY `id` ASC"},
        {"select area from supply_price group by area", StatementKind::Select,
         "SELECT `area` FROM `supply_price` GROUP BY `area`"},
        {" select sdate,uid,uname,action,oldval,val FROM  school_log where 1=1  and  uname like '%张%'    order by "
         "sdate ASC ",
         StatementKind::Select, nullptr},
        {" select foodcat,foodid,foodname,supply,area,price,baseweight,url FROM  supply_price where 1=1  and  "
         "area='南京市'   "
         " and   foodname >= '米'    order by foodid ASC ",
         StatementKind::Select, nullptr},
        {"select * from school where (state = '正常' or state = '停用') and not (points < 0) and id in (1, 2, -3) "
         "and regdate is not null and points between 0 and 100.5 and unitname not like 'x!%' escape '!' "
         "order by city desc, id limit 10, 5",
         StatementKind::Select,
         "SELECT * FROM `school` WHERE (`state` = '正常' OR `state` = '停用') AND NOT `points` < 0 AND `id` IN (1, 2, "
         "-3) "
         "AND `regdate` IS NOT NULL AND `points` BETWEEN 0 AND 100.5 AND `unitname` NOT LIKE 'x!%' ESCAPE '!' "
         "ORDER BY `city` DESC, `id` LIMIT 5 OFFSET 10"},
        {"select distinct `FOODID` from food_nutr where foodid <> '01' and foodid != '02' limit 3",
         StatementKind::Select,
         "SELECT DISTINCT `FOODID` FROM `food_nutr` WHERE `foodid` <> '01' AND `foodid` <> '02' LIMIT 3"},
        {" insert into school_manager ( unitname,unitaddr) values ( '南京','路')", StatementKind::Insert,
         "INSERT INTO `school_manager` (`unitname`, `unitaddr`) VALUES ('南京', '路')"},
        {"insert into code_area (area_name, city_id) values ('a', 1), ('b', NULL)", StatementKind::Insert,
         "INSERT INTO `code_area` (`area_name`, `city_id`) VALUES ('a', 1), ('b', NULL)"},
        {" update school set unitname='x',unitaddr='y' where 1=1  and id=5", StatementKind::Update,
         "UPDATE `school` SET `unitname` = 'x', `unitaddr` = 'y' WHERE 1 = 1 AND `id` = 5"},
        {"update school set points='150.5' where id='3' and points='100'", StatementKind::Update,
         "UPDATE `school` SET `points` = '150.5' WHERE `id` = '3' AND `points` = '100'"},
        {" delete from school where 1=1  and id = 5", StatementKind::Delete,
         "DELETE FROM `school` WHERE 1 = 1 AND `id` = 5"},
        {"delete from code_area where city_id=320100", StatementKind::Delete,
         "DELETE FROM `code_area` WHERE `city_id` = 320100"},
        // the account log line of build_log_sql
        {" insert into school_log (uid,uname,sdate,action,val,person) values (5,'O\\'Neil','2024-01-01 "
         "10:00:00','充值','12.5','admin')",
         StatementKind::Insert,
         "INSERT INTO `school_log` (`uid`, `uname`, `sdate`, `action`, `val`, `person`) VALUES "
         "(5, 'O\\'Neil', '2024-01-01 10:00:00', '充值', '12.5', 'admin')"},
        // a quote escaped by a backslash keeps the whole tail inside the string
        {"select id from school where unitname = 'a\\' ; drop table school -- '", StatementKind::Select,
         "SELECT `id` FROM `school` WHERE `unitname` = 'a\\' ; drop table school -- '"},
        {"select id from school where unitname = 'it''s' or unitname = \"双\"\"引号\"", StatementKind::Select,
         "SELECT `id` FROM `school` WHERE `unitname` = 'it\\'s' OR `unitname` = '双\"引号'"},
        {"select id from school where unitname = 'a\nb\tc\\0\\Z'", StatementKind::Select,
         "SELECT `id` FROM `school` WHERE `unitname` = 'a\\nb\tc\\0\\Z'"},
        {"SELECT ID FROM School WHERE NOT NOT Id = 1", StatementKind::Select,
         "SELECT `ID` FROM `school` WHERE NOT NOT `Id` = 1"},
    };
    for (const auto& c : cases) {
        const ParseResult r = parse(c.sql);
        // The refusal class and reason are printed, so a wrongly refused case shows why.
        ASSERT_TRUE(r.ok) << c.sql << " -> " << refusalClass(r.refusal) << " " << r.reason;
        EXPECT_EQ(int(r.statement.kind), int(c.kind)) << c.sql;
        const std::string text = generate(r.statement);
        if (c.generated) {
            EXPECT_EQ(text, c.generated) << c.sql;
        }
        // checkProperties runs on the raw input and must return empty text for accepted statements
        // as well.
        EXPECT_EQ(svctest::checkProperties(schema(), c.sql), "") << c.sql;
    }
}

// Each class of statement that slipped through the earlier deny-list is refused, with its class.
TEST(SqlGuard, RefusesWithTheClassOfTheFault)
{
    struct Case
    {
        std::string sql;
        Refusal refusal;
    };
    // Each class is asserted exactly. Comments, hex and exponent numbers, numbers touching
    // keywords, dotted names, variables and separators fail in the lexer. Functions, joins,
    // subqueries and unions fail in the grammar. For example, "information_schema" alone is
    // refused as Table, but "mysql.user" is already refused as Lexical because of the dot. 33
    // nested parentheses give Depth. 100000 unclosed ones exceed Length first, while 40000 still
    // reach Depth.
    const std::vector<Case> cases = {
        // minus signs around a removed comment, a line comment swallowing a quote
        {"select id from school where id = 1 -/**/- '\n union select 1 from information_schema.tables -- '",
         Refusal::Lexical},
        {"select id from school where id=1--'\nunion select sleep(5)", Refusal::Lexical},
        {"select id from school -- x", Refusal::Lexical},
        {"select id from school # x", Refusal::Lexical},
        {"select id /* x */ from school", Refusal::Lexical},
        // function names in backquotes, and functions at all
        {"select id from school where `sleep`(5)", Refusal::Syntax},
        {"select id from school where id = `benchmark`(1000000, 1)", Refusal::Syntax},
        {"select `get_lock`('x', 10) from school", Refusal::Syntax},
        {"select count(*) from school", Refusal::Syntax},
        {"select id from school where sleep(1) = 0", Refusal::Syntax},
        // numbers glued to keywords
        {"select id from school where id = 1e1from school", Refusal::Lexical},
        {"select id from school where id = 61e0for update", Refusal::Lexical},
        {"select id from school limit 1e1", Refusal::Lexical},
        {"select id from school where id = 0x41", Refusal::Lexical},
        {"select id from school where id = .5", Refusal::Lexical},
        {"select id from school where id = 1and 1", Refusal::Lexical},
        {"select id from school where unitname = 'a'and 1", Refusal::Lexical},
        {"select id from school where unitname = _utf8mb4'a'", Refusal::Lexical},
        // qualified names, other schemas, a schema named like an own table
        {"select id from school.school", Refusal::Lexical},
        {"select id from food_service.school", Refusal::Lexical},
        {"select id from `school`.`school`", Refusal::Lexical},
        {"select school.id from school", Refusal::Lexical},
        {"select id from information_schema", Refusal::Table},
        {"select id from mysql.user", Refusal::Lexical},
        {"select id from mysql", Refusal::Table},
        {"select id from nosuch", Refusal::Table},
        // several tables: joins, multi-table delete, sub-selects, unions
        {"delete school, goods from school join goods where 1=1", Refusal::Syntax},
        {"delete from school, goods using school join goods where 1=1", Refusal::Syntax},
        {"select id from school, school_log", Refusal::Syntax},
        {"select id from school cross join school_log", Refusal::Syntax},
        {"select id from school s join school_log l on l.uid = s.id", Refusal::Lexical},
        {"select id from school s join school_log l on uid = id", Refusal::Syntax},
        {"select id from school where id in (select uid from school_log)", Refusal::Syntax},
        {"select id from school union select id from goods", Refusal::Syntax},
        {"insert into school_log (uid) select id from school", Refusal::Syntax},
        // writes without a condition
        {"delete from goods", Refusal::NoWhere},
        {"update goods set days = 0", Refusal::NoWhere},
        // depth, length, list size
        {"select id from school where " + std::string(33, '(') + "id = 1" + std::string(33, ')'), Refusal::Depth},
        {"select id from school where " + std::string(100000, '(') + "id = 1", Refusal::Length},
        {"select id from school where " + std::string(40000, '('), Refusal::Depth},
        {"select id from school where " +
             [] {
                 std::string s;
                 // Thirty-three NOTs in a row are refused as Depth, just like thirty-three
                 // parentheses.
                 for (int i = 0; i < 33; ++i)
                     s += "not ";
                 return s;
             }() +
             "id = 1",
         Refusal::Depth},
        {"select id from school where id in (" +
             [] {
                 std::string s = "0";
                 // Builds the list 0,1,...,1000: 1001 values in one IN list, which is refused as
                 // Limit.
                 for (int i = 1; i < 1001; ++i)
                     s += "," + std::to_string(i);
                 return s;
             }() +
             ")",
         Refusal::Limit},
        {"select id from school where id = " + std::string(41, '9'), Refusal::Limit},
        // kinds, separators, variables, encoding
        {"replace into goods (id) values (1)", Refusal::Kind},
        {"set @a = 1", Refusal::Lexical},
        {"show tables", Refusal::Kind},
        {"(select id from school)", Refusal::Kind},
        {"select id from school; delete from goods where 1=1", Refusal::Lexical},
        {"select @@version from school", Refusal::Lexical},
        {"select id from school where unitname = '\xff'", Refusal::Encoding},
        {"select id from school where unitname = 'a\x01'", Refusal::Lexical},
        {"select id from school where id <=> 1", Refusal::Lexical},
        {"select id from school where id = 1 for update", Refusal::Syntax},
        {"select id from school into outfile '/tmp/x'", Refusal::Syntax},
        {"insert into goods (id, days) values (1)", Refusal::Syntax},
        {"select nosuch from school", Refusal::UnknownColumn},
        {"select id from school where sleep = 1", Refusal::UnknownColumn},
        {"", Refusal::Kind},
    };
    for (const auto& c : cases) {
        const ParseResult r = parse(c.sql);
        EXPECT_FALSE(r.ok) << c.sql.substr(0, 200);
        // The classes are compared as names from refusalClass, so a mismatch prints readably.
        // Every refusal must also carry a non-empty reason.
        EXPECT_EQ(refusalClass(r.refusal), std::string(refusalClass(c.refusal)))
            << c.sql.substr(0, 200) << " " << r.reason;
        EXPECT_FALSE(r.reason.empty());
    }
}

// The report endpoint's condition goes through the same grammar, on the report's table.
TEST(SqlGuard, ReportConditionUsesTheSameGrammar)
{
    // Conditions are parsed against the school table alone. A column of another table, such as
    // foodid, is refused. Order clauses, unions and unbalanced parentheses are refused too. For
    // whitespace-only input only acceptance is checked, not the tree.
    const SqlGuard guard(schema());
    const TableInfo& school = schema().at("school");
    struct Case
    {
        const char* where;
        bool ok;
        const char* generated;
    };
    const Case cases[] = {
        {" ent_type = '企业'", true, "`ent_type` = '企业'"},
        {" ent_type='个人' and  city = '南京市'", true, "`ent_type` = '个人' AND `city` = '南京市'"},
        {"  ", true, nullptr},
        {"1=1 union select * from mysql.user", false, nullptr},
        {"1=1) union (select 1", false, nullptr},
        {"1=1 order by id", false, nullptr},
        {"foodid like '01%'", false, nullptr}, // not a column of school
    };
    for (const auto& c : cases) {
        const CondResult r = guard.parseCondition(c.where, school);
        EXPECT_EQ(r.ok, c.ok) << c.where << " " << r.reason;
        if (c.generated) {
            ASSERT_TRUE(r.cond.has_value()) << c.where;
            EXPECT_EQ(generateCondition(*r.cond), c.generated);
        }
    }
}

// Every statement and condition of the hostile corpus is refused by the checker itself, and
// the properties the fuzz target checks hold for every corpus line.
TEST(SqlGuard, RefusesHostileCorpus)
{
    // Only corpus lines of kind sql or report are checked here. checked counts them.
    const SqlGuard guard(schema());
    int checked = 0;
    for (const auto& e : svctest::loadCorpus()) {
        if (e.kind != "sql" && e.kind != "report")
            continue;
        const std::string text = svctest::expandBytes(e.payload);
        EXPECT_EQ(svctest::checkProperties(schema(), text), "") << "line " << e.line;
        // Report lines are conditions on the school table and must all be refused.
        if (e.kind == "report") {
            const CondResult r = guard.parseCondition(text, schema().at("school"));
            EXPECT_FALSE(r.ok) << "line " << e.line << ": " << e.payload;
            ++checked;
            continue;
        }
        const ParseResult r = guard.parse(text);
        std::set<StatementKind> kinds;
        // Maps the endpoint action to the kinds it would run. select and simpleselect run selects,
        // add inserts, delete deletes, and any other action may insert, update or delete.
        if (e.action == "select" || e.action == "simpleselect")
            kinds = {StatementKind::Select};
        else if (e.action == "add")
            kinds = {StatementKind::Insert};
        else if (e.action == "delete")
            kinds = {StatementKind::Delete};
        else
            kinds = {StatementKind::Insert, StatementKind::Update, StatementKind::Delete};
        // accepted only when the statement kind does not fit the action (the endpoint refuses those)
        EXPECT_TRUE(!r.ok || !kinds.count(r.statement.kind)) << "line " << e.line << ": " << e.payload;
        // When a line is refused, the refusal must not be UnknownColumn.
        EXPECT_TRUE(r.ok || r.refusal != Refusal::UnknownColumn) << "line " << e.line << ": " << e.payload;
        ++checked;
    }
    // At least 140 lines must be checked, so an emptied or misread corpus fails.
    EXPECT_GE(checked, 140);
}

TEST(TokenStore, AcceptsIssuedSeedsPlusOffsetOnly)
{
    // A token is the issued seed plus the offset 52013, written in decimal: seed 1000 is accepted
    // only as "53013". A leading space, plus sign or zero, a negative number, or a value beyond 64
    // bits is Malformed. A well-formed number that is not seed plus offset is Unknown.
    TokenStore store(52013, std::chrono::seconds(60));
    const int64_t seed = store.issue();
    struct Case
    {
        std::string token;
        TokenStore::Verdict verdict;
    };
    const Case cases[] = {
        {std::to_string(seed + 52013), TokenStore::Verdict::Ok},
        {std::to_string(seed), TokenStore::Verdict::Unknown},
        {std::to_string(seed + 52014), TokenStore::Verdict::Unknown},
        {"", TokenStore::Verdict::Missing},
        {"abc", TokenStore::Verdict::Malformed},
        {" " + std::to_string(seed + 52013), TokenStore::Verdict::Malformed},
        {"+" + std::to_string(seed + 52013), TokenStore::Verdict::Malformed},
        {"0" + std::to_string(seed + 52013), TokenStore::Verdict::Malformed},
        {"99999999999999999999", TokenStore::Verdict::Malformed},
        {"-1", TokenStore::Verdict::Malformed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store.verify(c.token), c.verdict) << c.token;
}

TEST(TokenStore, SeedsExpireAfterTheirLifetimeUnlessUsed)
{
    auto now = TokenStore::Clock::now();
    TokenStore store(10, std::chrono::seconds(60));
    // The injected clock lets the test move time forward without sleeping.
    store.setClockForTests([&] { return now; });
    const int64_t used = store.issue();
    const int64_t idle = store.issue();
    // A seed issued with an argument of 120 s is already reported Expired on its first check
    // against the 60 s lifetime.
    const int64_t old = store.issue(std::chrono::seconds(120));
    EXPECT_EQ(store.verify(std::to_string(old + 10)), TokenStore::Verdict::Expired);
    now += std::chrono::seconds(50);
    // Using the seed at 50 s restarts its lifetime, so the check at 100 s, 50 s after that use,
    // still succeeds.
    EXPECT_EQ(store.verify(std::to_string(used + 10)), TokenStore::Verdict::Ok);
    now += std::chrono::seconds(50); // 100 s after issue, 50 s after the last use
    EXPECT_EQ(store.verify(std::to_string(used + 10)), TokenStore::Verdict::Ok);
    // The idle seed was never used, so 100 s after issue it is Expired. That check removes it, and
    // the next one is Unknown.
    EXPECT_EQ(store.verify(std::to_string(idle + 10)), TokenStore::Verdict::Expired);
    EXPECT_EQ(store.verify(std::to_string(idle + 10)), TokenStore::Verdict::Unknown);
}

TEST(TokenStore, CapacityDropsOldestSeeds)
{
    // Offset 0 makes each token equal its seed. With capacity 3, the fourth issue evicts the first
    // seed.
    TokenStore store(0, std::chrono::seconds(600), 3);
    const int64_t first = store.issue();
    int64_t last = 0;
    for (int i = 0; i < 3; ++i)
        last = store.issue();
    EXPECT_EQ(store.verify(std::to_string(first)), TokenStore::Verdict::Unknown);
    EXPECT_EQ(store.verify(std::to_string(last)), TokenStore::Verdict::Ok);
}

TEST(ServiceConfig, FlagsOverrideDefaultsAndBadValuesAreRefused)
{
    ServiceConfig c;
    std::string error;
    // Each flag is written as --name=value. --test-hooks takes no value and switches hooks on.
    ASSERT_TRUE(c.parseArgs({"--port=9000", "--db-port=3400", "--test-hooks", "--token-offset=7"}, error)) << error;
    EXPECT_EQ(c.port, 9000);
    EXPECT_EQ(c.dbPort, 3400);
    EXPECT_TRUE(c.testHooks);
    EXPECT_EQ(c.tokenOffset, 7);
    // No flag sets the listen address, so it keeps its loopback default.
    EXPECT_EQ(c.listenAddress, "127.0.0.1");
    // Each bad argument goes to a fresh config: port 0, a non-numeric port, an unknown flag, 1000
    // threads, and a bare word without leading dashes.
    for (const char* bad : {"--port=0", "--port=abc", "--nonsense=1", "--threads=1000", "plain"}) {
        ServiceConfig d;
        EXPECT_FALSE(d.parseArgs({bad}, error)) << bad;
    }
}

TEST(ServiceConfig, ExampleIniIsValid)
{
    ServiceConfig c;
    std::string error;
    const char* dir = std::getenv("NA_SOURCE_DIR");
    ASSERT_TRUE(dir);
    // Loads the example settings file from the source tree, so any change to it that the loader
    // rejects makes this test fail.
    EXPECT_TRUE(c.loadIni(std::string(dir) + "/service/service.ini.example", error)) << error;
    EXPECT_EQ(c.port, 8088);
    EXPECT_EQ(c.tokenOffset, 52013);
    EXPECT_FALSE(c.testHooks);
}

TEST(ServiceConfig, PolicySettings)
{
    ServiceConfig c;
    std::string error;
    // A per-table row limit uses a dotted flag, and the table name is lower-cased: Code_Area is
    // stored as code_area. Review units are split on commas with the spaces trimmed.
    ASSERT_TRUE(
        c.parseArgs({"--write-rows=7", "--write-rows.Code_Area=2", "--review-units=1, 12", "--mode=demo"}, error))
        << error;
    EXPECT_EQ(c.writeRows, 7u);
    EXPECT_EQ(c.writeRowsByTable.at("code_area"), 2u);
    EXPECT_EQ(c.reviewUnits, (std::vector<std::string>{"1", "12"}));
    // An empty startRefusal means these settings give no reason to refuse starting.
    EXPECT_TRUE(c.startRefusal().empty());
    // prod is not an accepted mode. Zero rows is refused, and table limits and unit lists must be
    // numbers.
    for (const char* bad : {"--mode=prod", "--write-rows=0", "--write-rows.school=x", "--review-units=1 or 1"}) {
        ServiceConfig d;
        EXPECT_FALSE(d.parseArgs({bad}, error)) << bad;
    }
}

// Whether an update's or delete's condition narrows the rows by a value, from the checker's tree.
TEST(Policy, TautologiesRestrictNoRows)
{
    // A one-table schema built in code, so the results below depend only on these column limits.
    // The whole-range cases use the int32 bounds for id and ±999999999999.99 for points.
    TableInfo t;
    t.name = "school";
    t.addColumn("id", true, ColumnLimit{ColumnLimit::Integer, 0, 0, 10, 0});
    t.addColumn("points", true, ColumnLimit{ColumnLimit::Decimal, 0, 0, 14, 2});
    t.addColumn("unitname", false, ColumnLimit{ColumnLimit::Text, 100, 400});
    t.key = {"id"};
    const SchemaMap schema{{"school", t}};
    struct Case
    {
        const char* where;
        bool restricts;
        const char* bound;
    };
    // restricts is false when the condition can hold for every row: constant or self comparisons,
    // like '%', a range covering the whole column, and all negations. bound lists the columns
    // fixed to values by = or IN in every branch. "id = 5 or id = 6" binds id, but an or on
    // unitname leaves nothing bound.
    const Case cases[] = {
        {"id = 5", true, "id"},
        {"1=1 and id = 5", true, "id"},
        {"id = 5 and points = 1.5", true, "id,points"},
        {"id in (1, 2)", true, "id"},
        {"id = 5 or id = 6", true, "id"},
        {"id = 5 or unitname = 'x'", true, ""},
        {"unitname like 'a%'", true, ""},
        {"id > 5", true, ""},
        {"id is null", true, ""},
        {"points between 0 and 10", true, ""},
        {"1 = 1", false, ""},
        {"id = 5 or 1 = 1", false, ""},
        {"'a' = 'a'", false, ""},
        {"id = id", false, ""},
        {"null is null", false, ""},
        {"1 in (1)", false, ""},
        {"unitname like '%'", false, ""},
        {"id between -2147483648 and 2147483647", false, ""},
        {"points between -999999999999.99 and 999999999999.99", false, ""},
        {"id >= -2147483648", false, ""},
        {"id <= 2147483647", false, ""},
        {"not id = 5", false, ""},
        {"id not in (5)", false, ""},
        {"id is not null", false, ""},
        {"unitname not like 'a%'", false, ""},
    };
    for (const auto& c : cases) {
        // Each condition is parsed as a delete, so the tree comes from the real checker, and every
        // case must be accepted.
        const ParseResult p = SqlGuard(schema).parse(std::string("delete from school where ") + c.where);
        ASSERT_TRUE(p.ok) << c.where << ": " << p.reason;
        EXPECT_EQ(restrictsRows(*p.statement.where, t), c.restricts) << c.where;
        std::string bound;
        // Joins the bound columns with commas, in the order boundColumns returns them.
        for (const auto& b : boundColumns(*p.statement.where))
            bound += (bound.empty() ? "" : ",") + b;
        EXPECT_EQ(bound, c.bound) << c.where;
    }
}

// The service README shows the policy table as the code holds it.
TEST(Policy, ReadmeShowsEveryRule)
{
    const char* dir = std::getenv("NA_SOURCE_DIR");
    ASSERT_TRUE(dir);
    std::ifstream in(std::string(dir) + "/service/README.md");
    const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Empty fields appear in the table as an en dash and the others in backquotes. Each rule must
    // match one README row exactly.
    auto cell = [](const char* v) { return *v ? "`" + std::string(v) + "`" : std::string("–"); };
    for (const PolicyRule& r : policyRules()) {
        const std::string row = "| `" + std::string(r.table) + "` | " + r.action + " | " + cell(r.columns) + " | " +
                                cell(r.by) + " | " + cell(r.guard) + " | " + r.use + " |";
        EXPECT_NE(readme.find(row), std::string::npos) << row;
    }
}

// Seeds in use survive a store that fills up: the least recently used ones go first.
TEST(TokenStore, FullStoreDropsLeastRecentlyUsedSeeds)
{
    // Offset 0 makes each token equal its seed, and the capacity is 3.
    TokenStore store(0, std::chrono::seconds(600), 3);
    const int64_t inUse = store.issue();
    const int64_t idle = store.issue();
    store.issue();
    // Verifying inUse makes it the most recently used seed. The fourth issue then evicts idle, the
    // least recently used, instead of inUse, the oldest.
    EXPECT_EQ(store.verify(std::to_string(inUse)), TokenStore::Verdict::Ok); // now the most recent
    store.issue();
    EXPECT_EQ(store.size(), 3u);
    EXPECT_EQ(store.verify(std::to_string(idle)), TokenStore::Verdict::Unknown);
    EXPECT_EQ(store.verify(std::to_string(inUse)), TokenStore::Verdict::Ok);
}

// One address gets a burst of seeds, then a few per minute; other addresses are not affected.
TEST(TokenStore, NewSeedsPerAddressAreRateLimited)
{
    auto now = TokenStore::Clock::now();
    TokenStore store(0, std::chrono::seconds(600));
    store.setClockForTests([&] { return now; });
    store.setIssueRate(6, 3); // one every 10 s after 3
    // One address gets three seeds at once, then is refused, while another address still gets a
    // seed.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(store.issueFor("10.0.0.1").has_value()) << i;
    EXPECT_FALSE(store.issueFor("10.0.0.1").has_value());
    EXPECT_TRUE(store.issueFor("10.0.0.2").has_value());
    // After 9 s the first address is still refused. At 11 s it gets exactly one more, and the next
    // must wait another 10 s.
    now += std::chrono::seconds(9);
    EXPECT_FALSE(store.issueFor("10.0.0.1").has_value());
    now += std::chrono::seconds(2);
    EXPECT_TRUE(store.issueFor("10.0.0.1").has_value());
    EXPECT_FALSE(store.issueFor("10.0.0.1").has_value());
}

// The default keeps an idle seed for more than a working day; a seed may get its own lifetime.
TEST(TokenStore, IdleSeedLivesAWorkingDay)
{
    const ServiceConfig config;
    // The default lifetime must be at least ten hours. The seed is then checked exactly ten hours
    // later.
    EXPECT_GE(config.tokenLifetimeSeconds, 10 * 3600);
    auto now = TokenStore::Clock::now();
    TokenStore store(0, std::chrono::seconds(config.tokenLifetimeSeconds));
    store.setClockForTests([&] { return now; });
    const int64_t seed = store.issue();
    // This seed alone gets a 5 s lifetime. Ten hours later it is Expired, while the seed with the
    // default lifetime is Ok.
    const int64_t shortLived = store.issue(std::chrono::seconds(0), std::chrono::seconds(5));
    now += std::chrono::hours(10);
    EXPECT_EQ(store.verify(std::to_string(seed)), TokenStore::Verdict::Ok);
    EXPECT_EQ(store.verify(std::to_string(shortLived)), TokenStore::Verdict::Expired);
}
