// The service's bounds with settings of their own: seeds per address and the seed store under
// a flood, the number of requests of one address running at once, a port it cannot take. Each
// test starts a private instance of the service (PrivateService) so the shared test instance
// keeps its settings.
#include "private_service.h"
#include "raw_http.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <thread>

using namespace svctest;

namespace {

std::string signedToken(const httplib::Result& seed)
{
    return seed && seed->status == 200 ? std::to_string(std::stoll(seed->body) + offset()) : std::string();
}

Fields pageRequest(const std::string& token)
{
    return {{"token", token},
            {"action", "select"},
            {"sql", "select id,unitname from school order by id"},
            {"pageno", "1"},
            {"pagenums", "5"}};
}

} // namespace

// A flood of requests for new seeds from one address: most are refused (429 ERR_RATE), the
// store keeps its bound, and the seed a window is using still works afterwards.
TEST(ServiceLimits, SeedFloodLeavesTheTokensOfOpenWindowsWorking)
{
    PrivateService svc({"--token-capacity=50", "--token-burst=20", "--token-rate=60"});
    ASSERT_TRUE(svc.running());
    const std::string window = signedToken(svc.get("/food_service/gettoken.php"));
    ASSERT_FALSE(window.empty());
    auto first = svc.post("/food_service/tbljson.php", pageRequest(window));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200) << first->body;

    int issued = 0, refused = 0;
    const auto start = std::chrono::steady_clock::now();
    auto c = svc.client();
    for (int i = 0; i < 3000; ++i) {
        auto r = c.Get("/food_service/gettoken.php");
        ASSERT_TRUE(r);
        if (r->status == 200)
            ++issued;
        else if (r->status == 429 && r->body.rfind("ERR_RATE", 0) == 0)
            ++refused;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // the burst (19 left) plus one a second
    EXPECT_LE(issued, 19 + int(seconds) + 2) << "in " << seconds << " s";
    EXPECT_EQ(issued + refused, 3000);

    auto later = svc.post("/food_service/tbljson.php", pageRequest(window));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->status, 200) << later->body;
}

// Requests of one address beyond the limit are refused at once (503 ERR_BUSY) while the
// others run, whatever the endpoint; gettoken.php answers meanwhile, and so does the code
// endpoint for another address; the slots come back.
TEST(ServiceLimits, RequestsOfOneAddressBeyondTheLimitAreRefusedAtOnce)
{
    PrivateService svc({"--address-limit=2"});
    ASSERT_TRUE(svc.running());
    const std::string token = signedToken(svc.get("/food_service/gettoken.php"));
    std::vector<std::thread> slow;
    std::vector<int> statuses(2, 0);
    for (int i = 0; i < 2; ++i)
        slow.emplace_back([&, i] {
            auto r = svc.post("/__test/hold_ms=2500/food_service/tbljson.php", pageRequest(token));
            statuses[size_t(i)] = r ? r->status : -1;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    auto third = svc.post("/food_service/tbljson.php", pageRequest(token));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 503);
    EXPECT_EQ(third->body.rfind("ERR_BUSY", 0), 0u) << third->body;
    auto report = svc.post("/food_service/admin/report.php",
                           {{"token", token}, {"action", "report"}, {"table", "school"}, {"where", ""}});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->status, 503);
    auto seed = svc.get("/food_service/gettoken.php");
    ASSERT_TRUE(seed);
    EXPECT_EQ(seed->status, 200);
    auto codes = svc.post("/food_service/school/city_code.php",
                          {{"action", "get_last_code"}, {"last_download", "2999-01-01 00:00:00"}});
    ASSERT_TRUE(codes);
    EXPECT_EQ(codes->status, 503);
    const rawhttp::Reply otherCodes =
        rawhttp::request(svc.port(),
                         rawhttp::formPost("/food_service/school/city_code.php",
                                           {{"action", "get_last_code"}, {"last_download", "2999-01-01 00:00:00"}}),
                         "127.0.0.2");
    EXPECT_EQ(otherCodes.status, 200);
    for (auto& t : slow)
        t.join();
    EXPECT_EQ(statuses, (std::vector<int>{200, 200}));
    auto after = svc.post("/food_service/tbljson.php", pageRequest(token));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

// The request's time budget covers both statements of a page request; a statement that
// runs past it ends with the server's time-out answer (ERR_70100), not a held worker.
TEST(ServiceLimits, PageRequestStopsAtItsTimeBudget)
{
    // LIKE patterns far beyond the service's bound, to make a statement that runs long
    PrivateService svc({"--request-budget-ms=300", "--max-like-chars=100000", "--max-like-wildcards=100000"});
    ASSERT_TRUE(svc.running());
    testenv::adminSql(QStringLiteral("food_service"),
                      QStringLiteral("INSERT INTO school_log (uname, action, val) "
                                     "SELECT CONCAT('budget-', seq), 'x', 'y' FROM seq_1_to_100000;"));
    std::string slow = "select id from school_log where uname like '%a%b%c%d%e%f%g%h%i%j%k%l%m%n%o%p%q%r%s%t%u%v%w%z'";
    while (slow.size() < 30000)
        slow += " or uname like '%1%2%3%4%5%6%7%8%9%0%1%2%3%4%5%6%7%8%9%0%x'";
    const std::string token = signedToken(svc.get("/food_service/gettoken.php"));
    const auto start = std::chrono::steady_clock::now();
    auto r = svc.post("/food_service/tbljson.php", {{"token", token}, {"action", "select"}, {"sql", slow}});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    testenv::adminSql(QStringLiteral("food_service"),
                      QStringLiteral("DELETE FROM school_log WHERE uname LIKE 'budget-%';"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "ERR_70100") << "after " << seconds << " s";
}

// A service that cannot listen (its port is taken by another program) says so and ends with
// status 1, its background work stopped, instead of staying behind without serving.
TEST(ServiceLimits, TakenPortEndsTheServiceWithAnError)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    QProcess service;
    service.setProcessChannelMode(QProcess::MergedChannels);
    service.start(QCoreApplication::applicationDirPath() + QStringLiteral("/food_service_server"),
                  {QStringLiteral("--listen=127.0.0.1"), QStringLiteral("--port=%1").arg(holder.serverPort()),
                   QStringLiteral("--db-host=127.0.0.1"), QStringLiteral("--db-port=%1").arg(testenv::dbPort()),
                   QStringLiteral("--test-hooks"), QStringLiteral("--mode=test"),
                   QStringLiteral("--token-offset=%1").arg(offset())});
    ASSERT_TRUE(service.waitForStarted(10000));
    const bool ended = service.waitForFinished(60000);
    if (!ended) {
        service.kill();
        service.waitForFinished(5000);
    }
    const QString output = QString::fromUtf8(service.readAll());
    ASSERT_TRUE(ended) << "still running after the failed listen: " << output.toStdString();
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 1);
    EXPECT_TRUE(output.contains(QStringLiteral("cannot listen"))) << output.toStdString();
}
