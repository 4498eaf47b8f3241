// The service's recharge action (admin/recharge.php) against the test instance: the balance and
// its log line in one transaction, one application per request id however often and however
// concurrently it arrives, and refusals that store nothing.
#include "service_client.h"
#include "testenv.h"

#include <QStringList>

#include <gtest/gtest.h>
#include <thread>

using namespace svctest;

namespace {

std::string value(const std::string& sql)
{
    return testenv::adminSql(QStringLiteral("food_service"), QString::fromStdString(sql))
        .split(QLatin1Char('\n'))
        .value(1)
        .toStdString();
}

class ServiceRecharge : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { testenv::resetServiceDb(); }
    void SetUp() override
    {
        testenv::adminSql("food_service",
                          "DELETE FROM school_log WHERE uid >= 900; DELETE FROM school WHERE id >= 900;"
                          "INSERT INTO school (id, unitname, points, ent_type) VALUES "
                          "(901, '张三', 100, '个人'), (902, '李四', 0.1, '个人'), (905, '某园', 5, '企业');");
    }

    static httplib::Result recharge(const std::string& requestId, const std::string& id, const std::string& amount,
                                    const std::string& tok = token())
    {
        return post("/food_service/admin/recharge.php", {{"token", tok},
                                                         {"action", "recharge"},
                                                         {"request_id", requestId},
                                                         {"id", id},
                                                         {"amount", amount},
                                                         {"sdate", "2026/03/04 05:06:07"},
                                                         {"person", "管理员"}});
    }
    static std::string code(const httplib::Result& r) { return r ? extractTag(r->body, "code") : "no reply"; }
};

} // namespace

TEST_F(ServiceRecharge, AppliesOnceWithItsLogLine)
{
    auto r = recharge("req-0000-0001", "901", "12.5");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(code(r), "0") << r->body;
    EXPECT_EQ(extractTag(r->body, "old"), "100");
    EXPECT_EQ(extractTag(r->body, "new"), "112.5");
    EXPECT_EQ(extractTag(r->body, "points"), "112.5");
    EXPECT_EQ(value("SELECT points FROM school WHERE id=901"), "112.50");
    EXPECT_EQ(value("SELECT CONCAT_WS('|', sdate, uid, uname, action, oldval, val, person, request_id) FROM school_log "
                    "WHERE uid=901"),
              "2026/03/04 05:06:07|901|张三|充值|100|12.5|管理员|req-0000-0001");

    // The same request again (a repeat after a lost reply): nothing changes, the first figures.
    testenv::adminSql("food_service", "UPDATE school SET points = points + 1 WHERE id=901;"); // someone else since
    r = recharge("req-0000-0001", "901", "12.5");
    EXPECT_EQ(code(r), "5") << r->body;
    EXPECT_EQ(extractTag(r->body, "old"), "100");
    EXPECT_EQ(extractTag(r->body, "new"), "112.5");
    EXPECT_EQ(extractTag(r->body, "points"), "113.5");
    EXPECT_EQ(value("SELECT points FROM school WHERE id=901"), "113.50");
    EXPECT_EQ(value("SELECT COUNT(*) FROM school_log WHERE uid=901"), "1");
}

TEST_F(ServiceRecharge, RefusalsStoreNothing)
{
    struct Case
    {
        std::string requestId, id, amount, code;
    };
    const Case cases[] = {
        {"req-0000-0002", "999", "1", "1"},      // no such account
        {"req-0000-0003", "905", "1", "1"},      // not a personal account
        {"short", "901", "1", "2"},              // request id too short
        {"req-0000-0004'", "901", "1", "2"},     // a quote in the request id
        {"req-0000-0005", "901 or 1", "1", "2"}, // id not a number
        {"req-0000-0006", "901", "-1", "2"},     // negative amount
        {"req-0000-0007", "901", "1.001", "2"},  // a third decimal
        {"req-0000-0008", "901", "1e3", "2"},
        {"req-0000-0009", "901", "", "2"},
        {"req-0000-0010", "901", "99999999999999", "2"}, // more than 13 whole digits
        {"req-0000-0011", "901", "9999999999999", "3"},  // the column cannot hold the sum
    };
    const std::string before = checksums();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requestId + " " + c.id + " " + c.amount);
        auto r = recharge(c.requestId, c.id, c.amount);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(code(r), c.code) << r->body;
    }
    EXPECT_EQ(checksums(), before);

    // A request id used before for another account or amount: refused, nothing stored.
    EXPECT_EQ(code(recharge("req-0000-0012", "901", "1")), "0");
    EXPECT_EQ(code(recharge("req-0000-0012", "902", "1")), "6");
    EXPECT_EQ(code(recharge("req-0000-0012", "901", "2")), "6");
    EXPECT_EQ(value("SELECT points FROM school WHERE id=901"), "101.00");
    EXPECT_EQ(value("SELECT points FROM school WHERE id=902"), "0.10");

    // A bad token is refused as on the table endpoint; the action name is checked.
    auto r = recharge("req-0000-0013", "901", "1", "123");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ(r->body.rfind("ERR_TOKEN", 0), 0u) << r->body;
    r = post("/food_service/admin/recharge.php", {{"token", token()}, {"action", "update"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(value("SELECT points FROM school WHERE id=901"), "101.00");
}

// Copies of one request arriving at once (a client's repeat beside the first copy that waited
// in the service) apply once; different requests of one account all apply, one after the other.
TEST_F(ServiceRecharge, ConcurrentCopiesApplyOnce)
{
    // Four at once: as many table requests as one address may run together.
    constexpr int kThreads = 2;
    std::vector<std::thread> threads;
    std::vector<std::string> codes(kThreads * 2);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&codes, t] { codes[size_t(t)] = code(recharge("req-same-copy", "902", "1.25")); });
        threads.emplace_back([&codes, t] {
            codes[size_t(kThreads + t)] = code(recharge("req-own-" + std::to_string(t) + "-x", "902", "0.05"));
        });
    }
    for (auto& th : threads)
        th.join();
    int applied = 0, repeated = 0;
    for (int t = 0; t < kThreads; ++t) {
        applied += codes[size_t(t)] == "0";
        repeated += codes[size_t(t)] == "5";
        EXPECT_EQ(codes[size_t(kThreads + t)], "0");
    }
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(repeated, kThreads - 1);
    EXPECT_EQ(value("SELECT points FROM school WHERE id=902"), "1.45"); // 0.1 + 1.25 + 2 * 0.05
    EXPECT_EQ(value("SELECT COUNT(*) FROM school_log WHERE uid=902"), std::to_string(1 + kThreads));
}
