// Several instances of the service on one database with shared state (cluster.shared_state):
// what one instance hands out - a token seed, an editor session with its forgery value and
// upload count, an uploaded image - every other instance accepts and shows; and the health
// endpoint a balancer asks.
#include "editor_client.h"
#include "private_service.h"
#include "service_client.h"
#include "testenv.h"

#include "core/db.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <thread>

using namespace svctest;

namespace {

/** Three instances on the test database, sharing their state through it. */
class SharedState : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        testenv::resetServiceDb();
        for (auto& s : instances)
            s = std::make_unique<PrivateService>(
                std::vector<std::string>{"--shared-state", "--session-upload-files=2"});
    }
    static void TearDownTestSuite()
    {
        for (auto& s : instances)
            s.reset();
    }
    void SetUp() override
    {
        for (const auto& s : instances)
            ASSERT_TRUE(s && s->running());
    }

    static PrivateService& at(int i) { return *instances[size_t(i)]; }

    /// A signed token from the seed instance i hands out (a test-hook prefix may age it).
    static std::string tokenFrom(int i, const std::string& prefix = {})
    {
        auto r = at(i).get(prefix + "/food_service/gettoken.php");
        return r && r->status == 200 ? std::to_string(std::stoll(r->body) + offset()) : std::string("0");
    }

    static Editor signIn(int i)
    {
        const Editor e = loginAt(at(i), "1");
        EXPECT_EQ(e.session.size(), 32u);
        return e;
    }

    static httplib::Headers withCsrf(const Editor& e, bool csrf = true)
    {
        httplib::Headers h = e.headers();
        if (csrf)
            h.emplace("X-CSRF-Token", e.csrf);
        return h;
    }

    static httplib::Result upload(int i, const Editor& e, bool csrf = true)
    {
        auto c = at(i).client();
        return c.Post("/food_service/edit/upload.php", withCsrf(e, csrf),
                      httplib::MultipartFormDataItems{{"image", kPng, "a.png", "image/png"}});
    }

    static std::string urlOf(const httplib::Result& r)
    {
        static const std::regex re(R"re("url":"([^"]+)")re");
        std::smatch m;
        return r && std::regex_search(r->body, m, re) ? m[1].str() : std::string();
    }

    static inline std::unique_ptr<PrivateService> instances[3];
};

TEST_F(SharedState, TokensOfOneInstanceHoldOnEveryOther)
{
    struct Case
    {
        const char* what;
        std::string token;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"a fresh seed of A", tokenFrom(0), 200, "["},
        {"a seed of A issued past its lifetime", tokenFrom(0, "/__test/token_age=200000"), 403, "expired token"},
        {"a seed nobody issued", std::to_string(123456789 + offset()), 403, "unknown token"},
    };
    for (const Case& c : cases) {
        for (int i : {1, 2}) {
            auto r = at(i).post(
                "/food_service/tbljson.php",
                {{"token", c.token}, {"action", "simpleselect"}, {"sql", "select id from school where id = 61"}});
            ASSERT_TRUE(r) << c.what;
            EXPECT_EQ(r->status, c.status) << c.what << " on instance " << i;
            // An expired seed is forgotten where it was found expired: unknown after that.
            if (i == 1) {
                EXPECT_NE(r->body.find(c.says), std::string::npos) << c.what << ": " << r->body;
            }
        }
    }
}

TEST_F(SharedState, AnEditorSessionOfOneInstanceUploadsAndSavesThroughTheOthers)
{
    const Editor e = signIn(0);
    ASSERT_EQ(e.session.size(), 32u);

    // The forgery value is the session's wherever the upload arrives.
    auto refused = upload(1, e, false);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    const std::string url = urlOf(upload(1, e));
    ASSERT_FALSE(url.empty());
    auto tmp = at(2).get(url);
    ASSERT_TRUE(tmp);
    EXPECT_EQ(tmp->status, 200);
    EXPECT_EQ(tmp->body, kPng);

    // Saved through the third instance: the image is kept, and every instance shows it.
    auto c = at(2).client();
    const std::string content = "<p><img src=\"" + url + "\"></p>";
    auto saved = c.Post("/food_service/school/action.php", e.headers(),
                        httplib::MultipartFormDataItems{{"action", "devlop_help_artile", "", ""},
                                                        {"title", "shared", "", ""},
                                                        {"content", content, "", ""},
                                                        {"catlog", "P1", "", ""}});
    ASSERT_TRUE(saved);
    ASSERT_NE(saved->body.find("<code>0</code>"), std::string::npos) << saved->body;
    const std::string id =
        saved->body.substr(saved->body.find("<id>") + 4, saved->body.find("</id>") - saved->body.find("<id>") - 4);
    auto page = at(0).get("/food_service/help_show.php?help_id=" + id);
    ASSERT_TRUE(page);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(page->body, m, std::regex("/food_service/upload/files/[0-9a-f]{32}\\.png")))
        << page->body;
    for (int i : {0, 1, 2}) {
        auto kept = at(i).get(m[0].str());
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->status, 200) << "instance " << i;
        EXPECT_EQ(kept->body, kPng);
    }
    // The temporary address is gone on every instance once the image is kept.
    auto gone = at(1).get(url);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404);
}

TEST_F(SharedState, TheUploadQuotaOfASessionCountsOnEveryInstance)
{
    // Two files a session (the fixture's setting): one through each of two instances, and the
    // third is refused by the third instance.
    const Editor e = signIn(1);
    ASSERT_FALSE(urlOf(upload(0, e)).empty());
    ASSERT_FALSE(urlOf(upload(1, e)).empty());
    auto third = upload(2, e);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 429) << third->body;
}

TEST_F(SharedState, HealthAnswersWhileTheDatabaseAnswers)
{
    for (int i : {0, 1, 2}) {
        auto r = at(i).get("/food_service/health");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, "OK");
    }
    // An instance whose database is unreachable is not healthy.
    PrivateService lost({"--shared-state", "--db-port=1"});
    ASSERT_TRUE(lost.running());
    auto r = lost.get("/food_service/health");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
}

/// A connection of the service's account to the test database.
svc::DbOptions serviceAccount()
{
    svc::DbOptions o;
    o.port = testenv::dbPort();
    o.user = "food_service";
    o.password = "Fs7pLm2QxWv9";
    o.database = "food_service";
    o.watched = false;
    return o;
}

// A write transaction chosen as a deadlock victim (the answer a cluster node gives a write that
// another node's write beat at certification) runs again, up to the retries allowed, and is
// then either committed once or not applied at all.
TEST(WriteTransaction, ADeadlockVictimRunsAgainOrFailsWhole)
{
    svc::Db::initLibrary();
    testenv::adminSql("food_service", "DELETE FROM code_city WHERE city_name IN ('tx-a', 'tx-b');"
                                      "INSERT INTO code_city (city_name) VALUES ('tx-a'), ('tx-b')");
    struct Case
    {
        int retries;
        svc::TxEnd end;
        int attempts;
        int victimRows;
    };
    for (const Case c : {Case{0, svc::TxEnd::Conflict, 1, 0}, Case{1, svc::TxEnd::Committed, 2, 1}}) {
        testenv::adminSql("food_service",
                          "DELETE FROM code_city WHERE city_name LIKE 'tx-victim%' OR city_name LIKE 'tx-holder%'");
        svc::Db holder(serviceAccount());
        svc::Db victim(serviceAccount());
        ASSERT_TRUE(holder.query("START TRANSACTION").ok);
        // The holder has written more: of the two in the cycle the server rolls back the other.
        ASSERT_TRUE(
            holder.query("INSERT INTO code_city (city_name) VALUES ('tx-holder1'), ('tx-holder2'), ('tx-holder3')").ok);
        ASSERT_TRUE(holder.query("SELECT * FROM code_city WHERE city_name = 'tx-a' FOR UPDATE").ok);
        std::atomic<bool> victimHoldsB{false};
        std::thread other([&] {
            while (!victimHoldsB)
                std::this_thread::yield();
            // Waits for the victim's row; the victim's next lock closes the cycle.
            holder.query("SELECT * FROM code_city WHERE city_name = 'tx-b' FOR UPDATE");
            holder.query("COMMIT");
        });
        int attempts = 0;
        const svc::TxEnd end = svc::runWriteTransaction(victim, c.retries, [&] {
            ++attempts;
            victim.query("SELECT * FROM code_city WHERE city_name = 'tx-b' FOR UPDATE");
            if (attempts == 1) {
                victimHoldsB = true;
                // Until the holder waits for this transaction's row.
                for (int i = 0; i < 3000; ++i) {
                    const auto w =
                        testenv::adminSql("food_service", "SELECT COUNT(*) FROM information_schema.innodb_lock_waits");
                    if (w.trimmed().endsWith(QLatin1String("1")))
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            return victim.query("SELECT * FROM code_city WHERE city_name = 'tx-a' FOR UPDATE").ok &&
                   victim.query("INSERT INTO code_city (city_name) VALUES ('tx-victim')").ok;
        });
        other.join();
        EXPECT_EQ(end, c.end) << "retries " << c.retries;
        EXPECT_EQ(attempts, c.attempts) << "retries " << c.retries;
        EXPECT_EQ(testenv::adminSql("food_service", "SELECT COUNT(*) FROM code_city WHERE city_name = 'tx-victim'")
                      .trimmed()
                      .split('\n')
                      .last()
                      .toInt(),
                  c.victimRows)
            << "retries " << c.retries;
    }
}

} // namespace
