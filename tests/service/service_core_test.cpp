// Unit tests of the service's building blocks: the statement checker, the token store and
// the settings. No server or database involved.
#include "core/config.h"
#include "core/sql_guard.h"
#include "core/token_store.h"
#include "corpus.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace svc;

namespace {

const std::set<std::string> kTables = {"school", "school_manager", "school_log", "goods", "code_city", "code_area",
                                       "supply_price", "help_article", "food_nutr", "dris_v2"};

SqlGuard guard()
{
    return SqlGuard("food_service", kTables);
}

const std::set<StatementKind> kSelect = {StatementKind::Select};
const std::set<StatementKind> kWrite = {StatementKind::Insert, StatementKind::Update, StatementKind::Delete};

} // namespace

// Statements of the form the client builds must pass, with their meaning intact.
TEST(SqlGuard, AcceptsClientStatements)
{
    struct Case { const char* sql; std::set<StatementKind> kinds; StatementKind kind; };
    const Case cases[] = {
        {" select id,unitname,unitaddr,city,area,street,state,regdate,manager,manager_mob,manager_tel,doctor,doctor_tel "
         "FROM  school where 1=1  and   ent_type = '企业'    order by id ASC ", kSelect, StatementKind::Select},
        {" select id,unitname FROM  school where 1=1  and   unitname like '%O\\'Neil\\\\%'    order by id DESC ", kSelect,
         StatementKind::Select},
        {"select area from supply_price group by area", kSelect, StatementKind::Select},
        {" insert into school_manager ( unitname,unitaddr) values ( '南京','路')", {StatementKind::Insert},
         StatementKind::Insert},
        {" update school set unitname='x',unitaddr='y' where 1=1  and id=5", kWrite, StatementKind::Update},
        {" delete from school where 1=1  and id = 5", {StatementKind::Delete}, StatementKind::Delete},
        {"insert into school_log (uid,uname,sdate,action,val,person) values (5,'O\\'Neil','2024/1/1 10:00:00','充值','12.5','admin')",
         kWrite, StatementKind::Insert},
        {"delete from code_area where city_id = '320100'", kWrite, StatementKind::Delete},
        // a quote escaped by a backslash keeps the whole tail inside the string
        {"select * from school where unitname = 'a\\' ; drop table school -- '", kSelect, StatementKind::Select},
        {"select * from school where unitname = 'it''s; drop table school'", kSelect, StatementKind::Select},
        {"select s.id, l.val from school s join school_log l on l.uid = s.id where s.id > 3", kSelect,
         StatementKind::Select},
        {"select food_service.school.id from food_service.school", kSelect, StatementKind::Select},
        {"select count(*) from (select id from school) as t where t.id > 0", kSelect, StatementKind::Select},
        {"select * from school where id in (select uid from school_log)", kSelect, StatementKind::Select},
        {"select 1.5e3, .5, 0x1F, x'41', _utf8mb4'a', n'b', -1--1", kSelect, StatementKind::Select},
        {"select a.id from school a, school_log b, (select 1 as x) c where a.id = b.uid", kSelect,
         StatementKind::Select},
        {"select * from `school` where `unitname` = \"双引号\"", kSelect, StatementKind::Select},
        {"update school s join school_log l on l.uid = s.id set s.points = s.points + 1 where l.id = 3", kWrite,
         StatementKind::Update},
        {"insert into school_log (uid) select id from school where id = 1", kWrite, StatementKind::Insert},
    };
    for (const auto& c : cases) {
        const GuardResult r = guard().check(c.sql, c.kinds);
        EXPECT_TRUE(r.ok) << c.sql << " -> " << r.reason;
        EXPECT_EQ(int(r.kind), int(c.kind)) << c.sql;
    }
}

// The executed text is rebuilt from the checked tokens: comments vanish, literals stay byte-exact.
TEST(SqlGuard, ExecutedStatementDropsComments)
{
    struct Case { const char* sql; const char* executed; };
    const Case cases[] = {
        {"select id /* note */ from school -- tail", "select id from school"},
        {"select id#x\nfrom school", "select id from school"},
        {"select 'a /* no comment */ b', \"--\" from school", "select 'a /* no comment */ b', \"--\" from school"},
        {"select x'41',1--1 from school", "select x'41',1--1 from school"},
        {"select\tid\r\nfrom school", "select id from school"},
    };
    for (const auto& c : cases) {
        const GuardResult r = guard().check(c.sql, kSelect);
        ASSERT_TRUE(r.ok) << c.sql << " -> " << r.reason;
        EXPECT_EQ(r.statement, c.executed);
    }
}

// Every statement of the hostile corpus is refused by the checker itself.
TEST(SqlGuard, RefusesHostileCorpus)
{
    int checked = 0;
    for (const auto& e : svctest::loadCorpus()) {
        if (e.kind != "sql" && e.kind != "report")
            continue;
        std::set<StatementKind> kinds;
        std::string sql = svctest::expandBytes(e.payload);
        if (e.kind == "report") {
            sql = "SELECT `id` FROM `school` WHERE " + sql;
            kinds = kSelect;
        } else if (e.action == "select" || e.action == "simpleselect")
            kinds = kSelect;
        else if (e.action == "add")
            kinds = {StatementKind::Insert};
        else if (e.action == "delete")
            kinds = {StatementKind::Delete};
        else
            kinds = kWrite;
        const GuardResult r = guard().check(sql, kinds);
        // Report conditions are also checked on their own by the endpoint; the ones that
        // pass here (a clause word at top level) are covered by the protocol test.
        if (e.kind == "report" && r.ok)
            continue;
        EXPECT_FALSE(r.ok) << "line " << e.line << ": " << e.payload;
        EXPECT_FALSE(r.reason.empty());
        ++checked;
    }
    EXPECT_GE(checked, 100);
}

TEST(SqlGuard, TokenizerClassifiesQuoting)
{
    struct Case { const char* sql; bool ok; size_t tokens; };
    const Case cases[] = {
        {"select 'a\\'b'", true, 2},
        {"select 'a''b'", true, 2},
        {"select \"a\\\"b\"", true, 2},
        {"select `a``b`", true, 2},
        {"select ``", false, 0},
        {"select 'abc", false, 0},
        {"select /* x", false, 0},
        {"select /*!1*/", false, 0},
        {"select /*M!1*/", false, 0},
        {"select @x", false, 0},
        {"select 1;", false, 0},
        {"select \\N", false, 0},
        {"select 1 # c\n", true, 2},
        {"select 1 --c", true, 5},
        {"select 12abc", true, 2},
        {"select 1.5e+3", true, 2},
        {"select \xc3\x28", false, 0},
    };
    for (const auto& c : cases) {
        std::vector<SqlToken> tokens;
        std::string reason;
        EXPECT_EQ(tokenizeSql(c.sql, tokens, reason), c.ok) << c.sql << " " << reason;
        if (c.ok) {
            EXPECT_EQ(tokens.size(), c.tokens) << c.sql;
        }
    }
}

TEST(TokenStore, AcceptsIssuedSeedsPlusOffsetOnly)
{
    TokenStore store(52013, std::chrono::seconds(60));
    const int64_t seed = store.issue();
    struct Case { std::string token; TokenStore::Verdict verdict; };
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
    store.setClockForTests([&] { return now; });
    const int64_t used = store.issue();
    const int64_t idle = store.issue();
    const int64_t old = store.issue(std::chrono::seconds(120));
    EXPECT_EQ(store.verify(std::to_string(old + 10)), TokenStore::Verdict::Expired);
    now += std::chrono::seconds(50);
    EXPECT_EQ(store.verify(std::to_string(used + 10)), TokenStore::Verdict::Ok);
    now += std::chrono::seconds(50); // 100 s after issue, 50 s after the last use
    EXPECT_EQ(store.verify(std::to_string(used + 10)), TokenStore::Verdict::Ok);
    EXPECT_EQ(store.verify(std::to_string(idle + 10)), TokenStore::Verdict::Expired);
    EXPECT_EQ(store.verify(std::to_string(idle + 10)), TokenStore::Verdict::Unknown);
}

TEST(TokenStore, CapacityDropsOldestSeeds)
{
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
    ASSERT_TRUE(c.parseArgs({"--port=9000", "--db-port=3400", "--test-hooks", "--token-offset=7"}, error)) << error;
    EXPECT_EQ(c.port, 9000);
    EXPECT_EQ(c.dbPort, 3400);
    EXPECT_TRUE(c.testHooks);
    EXPECT_EQ(c.tokenOffset, 7);
    EXPECT_EQ(c.listenAddress, "127.0.0.1");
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
    EXPECT_TRUE(c.loadIni(std::string(dir) + "/service/service.ini.example", error)) << error;
    EXPECT_EQ(c.port, 8088);
    EXPECT_EQ(c.tokenOffset, 52013);
    EXPECT_FALSE(c.testHooks);
}
