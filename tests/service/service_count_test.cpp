#include "core/config.h"
#include "core/db.h"
#include "testenv.h"

#include <cstdlib>
#include <gtest/gtest.h>

// The remembered view counts of the service's database layer, against the test database: a
// count is given again from memory until a row of any table is written, by the service or by
// anyone else.

namespace {

svc::DbOptions options()
{
    const svc::ServiceConfig defaults;
    svc::DbOptions o;
    o.host = "127.0.0.1";
    o.port = testenv::dbPort();
    o.user = defaults.dbUser;
    o.password = std::getenv("NA_SERVICE_DB_PASSWORD") ? std::getenv("NA_SERVICE_DB_PASSWORD") : defaults.dbPassword;
    o.database = defaults.dbName;
    return o;
}

std::string count(svc::Db& db, const std::string& sql)
{
    const svc::DbResult r = db.queryCount(sql, 10);
    EXPECT_TRUE(r.ok) << r.error;
    return r.ok && !r.rows.empty() && r.rows[0][0] ? *r.rows[0][0] : std::string("?");
}

TEST(CountMemory, RemembersAViewCountUntilATableIsWritten)
{
    testenv::resetServiceDb();
    svc::Db service(options());
    svc::Db other(options()); // another client of the same database
    svc::Db::forgetCounts();
    const std::string kinder =
        "SELECT COUNT(*) FROM ( select id FROM  school where 1=1 and ent_type = '企业' ) AS `_view`";
    const std::string all = "SELECT COUNT(*) FROM ( select id FROM  school ) AS `_view`";

    const auto [hits0, runs0] = svc::Db::countStats();
    const std::string before = count(service, kinder);
    EXPECT_EQ(count(service, kinder), before);
    EXPECT_EQ(count(other, kinder), before) << "the memory is shared by every connection";
    auto [hits, runs] = svc::Db::countStats();
    EXPECT_EQ(runs - runs0, 1u);
    EXPECT_EQ(hits - hits0, 2u);

    // Another statement text is another entry.
    const std::string everything = count(service, all);
    EXPECT_EQ(svc::Db::countStats().second - runs0, 2u);

    struct Step
    {
        const char* name;
        std::string sql;
        int change; ///< of the kindergarten count
    };
    const Step steps[] = {
        {"insert by another client",
         "INSERT INTO school (unitname, ent_type, state) VALUES ('count-memory', '企业', '正常')", 1},
        {"update that moves the row out of the view",
         "UPDATE school SET ent_type = '个人' WHERE unitname = 'count-memory'", -1},
        {"delete", "DELETE FROM school WHERE unitname = 'count-memory'", 0},
    };
    long long expected = std::stoll(before);
    for (const Step& s : steps) {
        ASSERT_TRUE(other.query(s.sql).ok) << s.name;
        expected += s.change;
        EXPECT_EQ(count(service, kinder), std::to_string(expected)) << s.name;
        EXPECT_EQ(count(service, kinder), std::to_string(expected)) << s.name << " (again, from memory)";
    }
    EXPECT_EQ(count(service, all), everything);

    // A failing count is not remembered.
    EXPECT_FALSE(service.queryCount("SELECT COUNT(*) FROM (select nothing FROM school) AS `_view`", 10).ok);
    EXPECT_FALSE(service.queryCount("SELECT COUNT(*) FROM (select nothing FROM school) AS `_view`", 10).ok);
}

} // namespace
