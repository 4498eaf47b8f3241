// One hostile client against the service's data paths: numbers that once crashed it, values
// longer than their columns, LIKE patterns, statements the time budget must stop, endpoints
// that ran outside the limiter, replies built from huge rows, decompression-bomb images,
// upload quotas and kept files, and floods of token seeds and sign-ins. Private instances with
// limits of their own, or the shared test instance where its defaults are what is tested.
#include "core/config.h"
#include "core/db.h"
#include "core/request_scope.h"
#include "editor_client.h"
#include "private_service.h"
#include "raw_http.h"
#include "service_client.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace svctest;

namespace {

std::string signedToken(const httplib::Result& seed)
{
    return seed && seed->status == 200 ? std::to_string(std::stoll(seed->body) + offset()) : std::string();
}

/// Waits (at most `seconds`) until the condition holds.
template <typename Condition> bool waitUntil(Condition condition, double seconds = 20)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

int editorPage(const PrivateService& svc, const Editor& e, const std::string& unit)
{
    auto c = svc.client();
    auto r = c.Get("/food_service/edit/index.php?unitid=" + unit, e.headers());
    return r ? r->status : -1;
}

httplib::Result uploadAt(const PrivateService& svc, const Editor& e, const std::string& bytes)
{
    httplib::Headers h = e.headers();
    h.emplace("X-CSRF-Token", e.csrf);
    auto c = svc.client();
    return c.Post("/food_service/edit/upload.php", h,
                  httplib::MultipartFormDataItems{{"image", bytes, "a.png", "image/png"}});
}

std::string be32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string pngOf(uint32_t width, uint32_t height)
{
    return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + be32(width) + be32(height) +
           std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0') +
           std::string("\0\0\0\0IEND\xae"
                       "B`\x82",
                       12);
}

std::string foodRow(const std::string& id, const std::string& energy)
{
    return R"({"FOODID":")" + id + R"(","FOODNAME":"边界测试)" + id + R"(","ENERGY":")" + energy + R"("})";
}

} // namespace

// Numbers of tens of thousands of digits: the process survives (a recursive regular expression
// once overflowed its stack) and the value is refused as too long for its column.
TEST(ServiceBounds, HugeNumbersInUploadsAreRefusedAndTheServiceLives)
{
    const std::string before = checksums();
    auto food = post("/food_service/admin/code_upload.php",
                     {{"action", "upload_code"},
                      {"token", token()},
                      {"food_nutr", "[" + foodRow("990001", std::string(30000, '7')) + "]"},
                      {"code_city", ""},
                      {"code_area", ""},
                      {"code_street", ""},
                      {"log_delete", ""},
                      {"last", ""}});
    ASSERT_TRUE(food) << "no reply: the service died";
    EXPECT_EQ(tagOf(food->body, "code"), "2") << food->body;
    EXPECT_NE(food->body.find("ENERGY"), std::string::npos) << food->body;
    auto price =
        post("/food_service/admin/upload_price.php",
             {{"action", "upload_base_price"},
              {"token", token()},
              {"unitid", "1"},
              {"food_price", R"([{"foodid":"101001","area":"南京","price":")" + std::string(40000, '3') + R"("}])"}});
    ASSERT_TRUE(price) << "no reply: the service died";
    EXPECT_EQ(tagOf(price->body, "code"), "2") << price->body;
    // a nesting of eight million brackets is no row
    auto nested = post("/food_service/admin/code_upload.php", {{"action", "upload_code"},
                                                               {"token", token()},
                                                               {"food_nutr", std::string(8000000, '[')},
                                                               {"code_city", ""},
                                                               {"code_area", ""},
                                                               {"code_street", ""},
                                                               {"log_delete", ""},
                                                               {"last", ""}});
    ASSERT_TRUE(nested);
    EXPECT_EQ(tagOf(nested->body, "code"), "2");
    EXPECT_EQ(seed() > 0, true);
    EXPECT_EQ(checksums(), before);
}

// A value longer than its column (or a number past its digits) gets the database's own answer
// instead of being cut short silently.
TEST(ServiceBounds, StoredValuesAreBoundByTheirColumns)
{
    const std::string before = checksums();
    struct Case
    {
        const char* what;
        Fields fields;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"update_column past VARCHAR(100)",
         {{"action", "update_column"},
          {"table", "school"},
          {"column", "unitname"},
          {"key_id", "id"},
          {"key_value", "1"},
          {"column_value", std::string(101, 'x')}},
         "ERR_22001"},
        {"update_column of a million bytes into VARCHAR(1000)",
         {{"action", "update_column"},
          {"table", "school_manager"},
          {"column", "scope"},
          {"key_id", "id"},
          {"key_value", "1"},
          {"column_value", std::string(1000000, 'y')}},
         "ERR_22001"},
        {"update past VARCHAR(50) in characters",
         {{"action", "update"},
          {"sql", "update school set city='" +
                      [] {
                          std::string s;
                          for (int i = 0; i < 51; ++i)
                              s += "市";
                          return s;
                      }() +
                      "' where id=1"}},
         "ERR_22001"},
        {"insert of a number past DECIMAL(14,2)",
         {{"action", "add"}, {"sql", "insert into school (unitname, points) values ('x', 1000000000000)"}},
         "ERR_22003"},
        {"update of a quoted number past DECIMAL(14,2)",
         {{"action", "update"}, {"sql", "update school set points='99999999999999' where id=1"}},
         "ERR_22003"},
    };
    for (const Case& c : cases) {
        auto r = table(c.fields);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->body, c.answer) << c.what;
    }
    EXPECT_EQ(checksums(), before);
    // a value as long as its column is taken
    testenv::adminSql(QStringLiteral("food_service"),
                      QStringLiteral("INSERT INTO goods (goods_name) VALUES ('bounds-fit');"));
    const std::string id = testenv::adminSql(QStringLiteral("food_service"),
                                             QStringLiteral("SELECT id FROM goods WHERE goods_name = 'bounds-fit';"))
                               .section(QLatin1Char('\n'), 1, 1)
                               .toStdString();
    auto fits = table({{"action", "update_column"},
                       {"table", "goods"},
                       {"column", "goods_name"},
                       {"key_id", "id"},
                       {"key_value", id},
                       {"column_value", std::string(100, 'z')}});
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->body, "OK_UPD1");
    testenv::adminSql(QStringLiteral("food_service"),
                      QStringLiteral("DELETE FROM goods WHERE id = %1;").arg(QString::fromStdString(id)));
}

// All LIKE patterns of a statement together are bounded: one pattern of 30,000 characters over a
// large text once ran in the database long after the service had given up on it.
TEST(ServiceBounds, LikePatternsAreBounded)
{
    struct Case
    {
        std::string where;
        int status;
    };
    const std::vector<Case> cases = {
        {"unitname like '%阳光%'", 200},
        {"unitname like '%" + std::string(120, 'a') + "%'", 200},
        {"unitname like '%" + std::string(200, 'a') + "%'", 403},
        {"unitname like '%" + std::string(30000, 'a') + "%'", 403},
        {"unitname like '%a%b%c%d%' and unitaddr like '%e%f%g%h%i%'", 403},
        {"unitname like '" + std::string(70, 'a') + "%' or unitaddr like '" + std::string(70, 'b') + "%'", 403},
    };
    for (const Case& c : cases) {
        auto r = table({{"action", "select"},
                        {"sql", "select id from school where " + c.where},
                        {"pageno", "1"},
                        {"pagenums", "5"}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << c.where.substr(0, 80);
        if (c.status == 403) {
            EXPECT_EQ(r->body, "ERR_DENIED limit");
        }
    }
    auto report =
        post("/food_service/admin/report.php", {{"token", token()},
                                                {"action", "report"},
                                                {"table", "school"},
                                                {"where", "unitname like '%" + std::string(300, 'a') + "%'"}});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->body, "ERR_DENIED limit");
}

// The watchdog ends a statement at the request's budget from outside, with the server's own
// time limit left off: a row lock held elsewhere makes the statement wait (for 50 s otherwise).
TEST(ServiceBounds, WatchdogStopsAStatementAtTheBudget)
{
    const svc::ServiceConfig defaults;
    svc::DbOptions o;
    o.port = testenv::dbPort();
    o.user = defaults.dbUser;
    o.password = defaults.dbPassword;
    o.database = defaults.dbName;
    svc::Db holder(o);
    ASSERT_TRUE(holder.query("START TRANSACTION").ok);
    ASSERT_TRUE(holder.query("SELECT id FROM school WHERE id = 1 FOR UPDATE").ok);

    // Nothing else ends it early: no time limit sent with the statement, and a session limit
    // far past the lock wait's own 50 s.
    o.serverTimeLimit = false;
    o.statementTimeoutSeconds = 300;
    svc::Db waiting(o);
    svc::DbResult r;
    const auto start = std::chrono::steady_clock::now();
    {
        svc::RequestScope scope("test");
        scope.startBudget(std::chrono::milliseconds(500));
        r = waiting.execute("UPDATE school SET points = points WHERE id = ?", {std::string("1")});
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    holder.query("ROLLBACK");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.sqlstate, "70100") << r.error << " after " << seconds << " s";
    EXPECT_GE(svc::StatementWatchdog::instance(o).kills(), 1u);
    // the connection serves the next statement at once
    EXPECT_TRUE(waiting.query("SELECT 1").ok);
}

// Every endpoint goes through the limiter and the budget: the named actions, the uploads and
// the code download as much as the table endpoint; and a write stopped by the budget leaves
// nothing behind.
TEST(ServiceBounds, EveryEndpointIsLimitedAndBudgeted)
{
    {
        PrivateService svc({"--address-limit=1"});
        ASSERT_TRUE(svc.running());
        // a request of the address holds its place (again, if a probe had the place when it came)
        std::atomic<bool> holding{true};
        std::thread held([&] {
            for (int i = 0; i < 50 && holding; ++i) {
                auto r =
                    svc.post("/__test/hold_ms=5000/food_service/school/action.php", {{"action", "no_such_action"}});
                if (r && r->status != 503)
                    return;
            }
        });
        const std::string token = tokenOf(svc);
        const bool busy = waitUntil(
            [&] {
                auto r = svc.post("/food_service/admin/code_upload.php", {{"action", "upload_code"}, {"token", token}});
                return r && r->status == 503;
            },
            10);
        holding = false;
        EXPECT_TRUE(busy) << "code_upload.php was not held to the address's limit";
        auto action = svc.post("/food_service/school/action.php", {{"action", "no_such_action"}});
        ASSERT_TRUE(action);
        EXPECT_EQ(action->status, 503);
        EXPECT_EQ(action->body.rfind("ERR_BUSY", 0), 0u);
        // another address meanwhile
        const rawhttp::Reply other =
            rawhttp::request(svc.port(),
                             rawhttp::formPost("/food_service/school/city_code.php",
                                               {{"action", "get_last_code"}, {"last_download", "2999-01-01 00:00:00"}}),
                             "127.0.0.3");
        EXPECT_EQ(other.status, 200);
        held.join();
    }
    {
        // the budget is spent while the request holds its place (hook hold_ms)
        PrivateService svc({"--request-budget-ms=10"});
        ASSERT_TRUE(svc.running());
        const long long notices = countRows("system_notice");
        const long long recipients = countRows("system_notice_recipient");
        const Editor e = loginAt(svc, "1");
        ASSERT_FALSE(e.session.empty());
        auto c = svc.client();
        std::string list;
        for (int i = 0; i < 40; ++i)
            list += "(@)所有用户,";
        auto r = c.Post("/__test/hold_ms=50/food_service/school/action.php", e.headers(),
                        httplib::MultipartFormDataItems{{"action", "devlop_sys_artile", "", ""},
                                                        {"unit_id", "1", "", ""},
                                                        {"unit_name", "", "", ""},
                                                        {"id", "", "", ""},
                                                        {"title", "预算", "", ""},
                                                        {"catlog", gbk("系统管理"), "", ""},
                                                        {"content", gbk("<p>内容</p>"), "", ""},
                                                        {"to_user_list", gbk(list), "", ""}});
        ASSERT_TRUE(r);
        EXPECT_EQ(tagOf(utf8(r->body), "code"), "4") << utf8(r->body);
        EXPECT_EQ(countRows("system_notice"), notices);
        EXPECT_EQ(countRows("system_notice_recipient"), recipients);
    }
}

// A reply is bounded: rows of a megabyte each are refused with a clear error instead of being
// gathered into hundreds of megabytes.
TEST(ServiceBounds, RepliesAreBounded)
{
    testenv::adminSql(
        QStringLiteral("food_service"),
        QStringLiteral("INSERT INTO help_article (title, catalog, content) SELECT CONCAT('big-', seq), 'x', "
                       "REPEAT('a', 1000000) FROM seq_1_to_20;"));
    PrivateService svc({"--max-reply-bytes=4000000"});
    ASSERT_TRUE(svc.running());
    auto r =
        svc.post("/food_service/tbljson.php",
                 {{"token", tokenOf(svc)}, {"action", "simpleselect"}, {"sql", "select content from help_article"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    EXPECT_EQ(r->body, "ERR_TOO_LARGE reply larger than the limit of 4000000 bytes");
    auto small = svc.post("/food_service/tbljson.php", {{"token", tokenOf(svc)},
                                                        {"action", "select"},
                                                        {"sql", "select id, title from help_article"},
                                                        {"pageno", "1"}});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->status, 200);
    testenv::adminSql(QStringLiteral("food_service"),
                      QStringLiteral("DELETE FROM help_article WHERE title LIKE 'big-%';"));
}

// Images whose declared size passes the limit are refused; a session and a unit have upload
// quotas; kept images that no article refers to any more are removed.
TEST(ServiceBounds, UploadsAreBoundedAndKeptFilesFollowTheirArticles)
{
    PrivateService svc({"--session-upload-files=3", "--unit-upload-bytes=100000", "--kept-files-sweep=1"});
    ASSERT_TRUE(svc.running());
    const Editor e = loginAt(svc, "1");
    ASSERT_FALSE(e.session.empty());
    auto bomb = uploadAt(svc, e, pngOf(30000, 30000));
    ASSERT_TRUE(bomb);
    EXPECT_EQ(bomb->status, 400);
    EXPECT_NE(bomb->body.find("30000"), std::string::npos) << bomb->body;

    auto urlOf = [](const httplib::Result& r) {
        return r && r->status == 200 ? r->body.substr(8, r->body.size() - 10) : std::string();
    };
    const std::string image1 = urlOf(uploadAt(svc, e, pngOf(4, 4)));
    const std::string image2 = urlOf(uploadAt(svc, e, pngOf(4, 4)));
    ASSERT_FALSE(image1.empty());
    ASSERT_FALSE(image2.empty());
    EXPECT_EQ(uploadAt(svc, e, pngOf(4, 4))->status, 200);
    EXPECT_EQ(uploadAt(svc, e, pngOf(4, 4))->status, 429); // the session's fourth file
    // the unit's bytes across sessions
    const Editor again = loginAt(svc, "1");
    EXPECT_EQ(uploadAt(svc, again, pngOf(4, 4) + std::string(60000, '\0'))->status, 200);
    EXPECT_EQ(uploadAt(svc, again, pngOf(4, 4) + std::string(60000, '\0'))->status, 429);

    // saved with an image: kept; saved again without it: the file goes, another article's stays
    auto c = svc.client();
    auto save = [&](const std::string& id, const std::string& html) {
        auto r = c.Post("/food_service/school/action.php", e.headers(),
                        httplib::MultipartFormDataItems{{"action", "devlop_help_artile", "", ""},
                                                        {"unit_id", "1", "", ""},
                                                        {"id", id, "", ""},
                                                        {"title", gbk("图片"), "", ""},
                                                        {"catlog", gbk("系统使用"), "", ""},
                                                        {"content", gbk(html), "", ""}});
        return r ? utf8(r->body) : std::string();
    };
    auto keptUrlOf = [&](const std::string& id) {
        const std::string page = svc.get("/food_service/help_show.php?help_id=" + id)->body;
        const size_t at = page.find("/food_service/upload/files/");
        return at == std::string::npos ? std::string() : page.substr(at, 27 + 36);
    };
    const std::string other = tagOf(save("", "<p><img src=\"" + image2 + "\"></p>"), "id");
    const std::string saved = save("", "<p><img src=\"" + image1 + "\"></p>");
    ASSERT_EQ(tagOf(saved, "code"), "0") << saved;
    const std::string id = tagOf(saved, "id");
    const std::string kept = keptUrlOf(id);
    const std::string otherKept = keptUrlOf(other);
    ASSERT_FALSE(kept.empty());
    ASSERT_FALSE(otherKept.empty());
    EXPECT_EQ(svc.get(kept)->status, 200);
    ASSERT_EQ(tagOf(save(id, "<p>没有图片了</p>"), "code"), "0");
    EXPECT_TRUE(waitUntil([&] { return svc.get(kept)->status == 404; })) << kept;
    // swept at least once after it was old enough, and kept: its article refers to it
    EXPECT_EQ(svc.get(otherKept)->status, 200);
    testenv::adminSql(QStringLiteral("food_service"),
                      QStringLiteral("DELETE FROM help_article WHERE id IN (%1, %2);")
                          .arg(QString::fromStdString(id), QString::fromStdString(other)));
}

// A flood of seed requests from 1,700 addresses keeps the seed an open window uses; all
// addresses together are held to one issue rate.
TEST(ServiceBounds, SeedFloodFromManyAddressesKeepsTheSeedsInUse)
{
    PrivateService svc(
        {"--token-capacity=200", "--token-burst=10", "--token-global-rate=1000000", "--token-global-burst=1000000"});
    ASSERT_TRUE(svc.running());
    const std::string window = tokenOf(svc);
    auto use = [&] {
        return svc.post("/food_service/tbljson.php", {{"token", window},
                                                      {"action", "select"},
                                                      {"sql", "select id from school"},
                                                      {"pageno", "1"},
                                                      {"pagenums", "1"}});
    };
    ASSERT_EQ(use()->status, 200);
    int issued = 0;
    for (int a = 0; a < 1700; ++a) {
        const std::string from = "127.0." + std::to_string(1 + a / 250) + "." + std::to_string(1 + a % 250);
        for (int i = 0; i < 2; ++i)
            issued += rawhttp::get(svc.port(), "/food_service/gettoken.php", from).status == 200;
    }
    EXPECT_GT(issued, 3000);
    auto later = use();
    ASSERT_TRUE(later);
    EXPECT_EQ(later->status, 200) << later->body;

    PrivateService global({"--token-global-rate=1", "--token-global-burst=20"});
    ASSERT_TRUE(global.running());
    int granted = 0;
    for (int a = 0; a < 40; ++a)
        granted +=
            rawhttp::get(global.port(), "/food_service/gettoken.php", "127.0.3." + std::to_string(a + 1)).status == 200;
    EXPECT_LE(granted, 21);
    EXPECT_GE(granted, 20);
}

// Sign-ins are rate-limited per address and per unit; a flood of sign-ins leaves the sessions
// in use; a session ends after its absolute lifetime however busy; signing in again with the
// session's cookie replaces it.
TEST(ServiceBounds, SignInFloodsAndSessionLifetimes)
{
    {
        PrivateService svc({"--session-capacity=5", "--login-burst=1000000", "--login-rate=1000000",
                            "--unit-login-burst=1000000", "--unit-login-rate=1000000"});
        ASSERT_TRUE(svc.running());
        const Editor other = loginAt(svc, "2");
        ASSERT_EQ(editorPage(svc, other, "2"), 200);
        const std::string token = tokenOf(svc);
        auto c = svc.client();
        for (int i = 0; i < 60; ++i)
            c.Post("/food_service/admin/login.php",
                   httplib::MultipartFormDataItems{{"token", token, "", ""}, {"unitid", "1", "", ""}});
        EXPECT_EQ(editorPage(svc, other, "2"), 200) << "another unit's session was pushed out";

        // signing in again from the same client replaces the session
        const Editor renewed = loginAt(svc, "2", "FSSESSID=" + other.session);
        ASSERT_FALSE(renewed.session.empty());
        EXPECT_EQ(editorPage(svc, renewed, "2"), 200);
        EXPECT_EQ(editorPage(svc, other, "2"), 403);
    }
    {
        PrivateService svc({"--login-burst=3", "--unit-login-burst=4", "--session-max=2"});
        ASSERT_TRUE(svc.running());
        const Editor busy = loginAt(svc, "8");
        ASSERT_FALSE(busy.session.empty());
        std::vector<int> statuses;
        const std::string token = tokenOf(svc);
        for (int i = 0; i < 4; ++i) {
            const rawhttp::Reply r = rawhttp::request(
                svc.port(), rawhttp::formPost("/food_service/admin/login.php", {{"token", token}, {"unitid", "7"}}),
                "127.0.0.1");
            statuses.push_back(r.status);
        }
        EXPECT_EQ(statuses, (std::vector<int>{200, 200, 429, 429})); // the address's third sign-in was unit 8's
        // unit 7 has two sign-ins left: from another address, then refused for the unit
        const std::string token2 = signedToken(svc.client().Get("/food_service/gettoken.php"));
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(rawhttp::request(
                          svc.port(),
                          rawhttp::formPost("/food_service/admin/login.php", {{"token", token2}, {"unitid", "7"}}),
                          "127.0.0.9")
                          .status,
                      200);
        EXPECT_EQ(
            rawhttp::request(svc.port(),
                             rawhttp::formPost("/food_service/admin/login.php", {{"token", token2}, {"unitid", "7"}}),
                             "127.0.0.9")
                .status,
            429);
        EXPECT_TRUE(waitUntil([&] { return editorPage(svc, busy, "8") == 403; }, 10))
            << "the session outlived its lifetime";
    }
}

// Report rendering: cells of thousands of combining marks are cut before they are laid out,
// two reports render at the same time, and a listing that takes too long is refused.
TEST(ServiceBounds, ReportsRenderWithinTheirBudget)
{
    testenv::adminSql(QStringLiteral("food_service"),
                      QStringLiteral("INSERT INTO system_notice (title, to_user_list) SELECT CONCAT('重音-', seq), "
                                     "CONCAT('a', REPEAT(_utf8mb4 X'CC81', 30000)) FROM seq_1_to_50;"));
    PrivateService svc({});
    ASSERT_TRUE(svc.running());
    auto report = [&](const std::string& from) {
        return rawhttp::request(
            svc.port(),
            rawhttp::formPost(
                "/food_service/admin/report.php",
                {{"token", tokenOf(svc)}, {"action", "report"}, {"table", "system_notice"}, {"where", ""}}),
            from, 60);
    };
    rawhttp::Reply a, b;
    std::thread ta([&] { a = report("127.0.0.1"); });
    std::thread tb([&] { b = report("127.0.0.2"); });
    ta.join();
    tb.join();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(b.status, 200);
    EXPECT_EQ(a.body.rfind("%PDF", 0), 0u);

    PrivateService tight({"--render-budget-ms=10"});
    ASSERT_TRUE(tight.running());
    testenv::adminSql(QStringLiteral("food_service"),
                      QStringLiteral("INSERT INTO school (unitname) SELECT CONCAT('多行-', seq) FROM seq_1_to_4000;"));
    auto r = tight.post("/food_service/admin/report.php",
                        {{"token", tokenOf(tight)}, {"action", "report"}, {"table", "school"}, {"where", ""}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(r->body, "ERR_BUSY report took too long; narrow the selection");
    testenv::adminSql(QStringLiteral("food_service"),
                      QStringLiteral("DELETE FROM system_notice WHERE title LIKE '重音-%'; "
                                     "DELETE FROM school WHERE unitname LIKE '多行-%';"));
}
