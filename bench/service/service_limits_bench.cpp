// Cost bounds of the reference service, measured against a running instance over 100,000
// `school` rows (filled here, removed at the end):
//  1. a statement with 100,000 nested brackets is refused while page requests run beside it:
//     the refusal's time and the parallel pages' times;
//  2. eight requests from one address at once that hold their places for 3 s (test hook
//     hold_ms; a statement slow by itself runs into the LIKE bound and the budget), while
//     gettoken.php is asked every 20 ms: each request's status and time, and gettoken's times.
// Loopback only.
//
//   service_limits_bench [--service-port=N] [--db-port=N] [--rows=100000]
#include "service_bench_util.h"
#include "test_ports.h"

#include "core/config.h"
#include "core/db.h"
#include "core/schema.h"
#include "core/sql_guard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::intArg;
using bench::percentile;

using Clock = std::chrono::steady_clock;

// Milliseconds elapsed since t on the steady clock, which only moves forward, so a change to the
// system clock during a run does not bend the timings.
double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

/// This thread's processor time: the checker's own cost, whatever else the machine runs.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Seconds and nanoseconds become one millisecond value; for example, 2 s and 500,000 ns give
    // 2000.5 ms.
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Each call opens its own httplib client, so requests made through this struct never share a
// connection.
struct Service
{
    int port;
    long long offset;

    std::string token() const
    {
        httplib::Client c("127.0.0.1", port);
        auto r = c.Get("/food_service/gettoken.php");
        // The token is the integer from gettoken.php plus offset; a body of "1000" with an offset
        // of 5 sends "1005". When there is no reply or the status is not 200, the string "0" is
        // sent instead.
        return r && r->status == 200 ? std::to_string(std::stoll(r->body) + offset) : std::string("0");
    }
    httplib::Result select(const std::string& token, const std::string& sql, const std::string& prefix = {}) const
    {
        httplib::Client c("127.0.0.1", port);
        // A 60 s read time-out leaves room for refusals of very large statements and for requests
        // held 3 s, so their times are measured instead of cut short.
        c.set_read_timeout(60, 0);
        httplib::MultipartFormDataItems items = {{"token", token, "", ""},
                                                 {"action", "select", "", ""},
                                                 {"sql", sql, "", ""},
                                                 {"pageno", "3", "", ""},
                                                 {"pagenums", "22", "", ""}};
        // The prefix goes before the service path, so a test-hook segment such as
        // "/__test/hold_ms=3000" reaches the test instance; an empty prefix calls the plain
        // endpoint.
        return c.Post(prefix + "/food_service/tbljson.php", items);
    }
};

// The kindergarten list's statement ordered by id; part 1 uses it for the parallel pages and part
// 2 for the held requests.
const char* kPage =
    " select id,unitname,unitaddr,city,area,street,state,regdate,manager,manager_mob,manager_tel,doctor,"
    "doctor_tel FROM  school where 1=1  and   ent_type = '企业'    order by id ASC ";

} // namespace

int main(int argc, char** argv)
{
    svc::ServiceConfig defaults;
    const Service service{intArg(argc, argv, "service-port", testports::servicePort()), testports::tokenOffset()};
    const int dbPort = intArg(argc, argv, "db-port", testports::dbPort());
    const int targetRows = intArg(argc, argv, "rows", 100000);

    // The 120 s statement time-out covers the filling inserts.
    const svc::DbOptions o = bench::serviceDb(dbPort, 120);
    svc::Db db(o);
    auto count = db.query("SELECT COUNT(*) FROM school");
    if (!count.ok) {
        std::fprintf(stderr, "cannot reach the database on port %d: %s\n", dbPort, count.error.c_str());
        return 1;
    }
    // Filling starts from the current row count and adds rows until targetRows. When the table
    // already holds that many, nothing is inserted. With 99,500 rows and a target of 100,000, one
    // batch of 500 rows is added, named from "bench-99500" on.
    for (long long n = std::stoll(*count.rows[0][0]); n < targetRows;) {
        std::string sql = "INSERT INTO school (unitname, unitaddr, city, area, street, state, ent_type) VALUES ";
        const long long batch = std::min<long long>(1000, targetRows - n);
        // n advances together with i, so the outer condition sees the rows already added; a comma
        // goes before every row but the first.
        for (long long i = 0; i < batch; ++i, ++n)
            sql += std::string(i ? "," : "") + "('bench-" + std::to_string(n) + " 测试幼儿园','测试路" +
                   std::to_string(n % 997) + "号','南京市','玄武区','新街口街道','正常','企业')";
        // A failed batch ends the run with status 1 before the cleanup, so rows inserted earlier
        // stay in the table.
        if (!db.query(sql).ok) {
            std::fprintf(stderr, "filling failed\n");
            return 1;
        }
    }
    std::printf("school rows: %s\n", db.query("SELECT COUNT(*) FROM school").rows[0][0]->c_str());
    // Any failed check sets this to 1, and it becomes the exit code.
    int status = 0;

    // 0. the checker alone, in this process: 64 KiB statements at the limits of the grammar
    {
        // Part 0 runs no HTTP: the checker is built over a schema snapshot read from the live
        // database.
        svc::SchemaCache cache(defaults.dbName);
        const auto schema = cache.snapshot(db);
        const svc::SqlGuard guard(*schema);
        // Clauses of about 60 bytes are appended while room for another remains, so the result
        // stays just below the requested size.
        auto wide = [](size_t bytes) {
            std::string s = "select id from school where id = 1";
            while (s.size() + 60 < bytes)
                s += " or (unitname like '%x\\'y%' and not points between 1 and 2)";
            return s;
        };
        // 32 opening brackets, IN clauses up to the size, then 32 closing brackets, so the
        // brackets balance.
        auto deep = [](size_t bytes) {
            std::string s = "select id from school where " + std::string(32, '(') + "id = 1";
            while (s.size() + 40 < bytes)
                s += " and id in (1, 2, 3, 'a', NULL)";
            return s + std::string(32, ')');
        };
        struct Case
        {
            std::string what;
            std::string sql;
        };
        std::vector<Case> cases;
        // Requested sizes are 16, 32 and 64 KiB minus 100 bytes; for 64 KiB that is 65,436 bytes.
        for (size_t kib : {16, 32, 64}) {
            cases.push_back({"accepted, OR/AND/NOT/LIKE/BETWEEN", wide(kib * 1024 - 100)});
            cases.push_back({"accepted, 32 levels deep, IN lists", deep(kib * 1024 - 100)});
        }
        cases.push_back({"refused, 65,000 brackets", "select id from school where " + std::string(65000, '(')});
        for (const auto& c : cases) {
            std::vector<double> times;
            bool ok = false;
            // Processor time of parse plus generate (generate only when accepted), 20 times; the
            // median is reported, and ok comes from the last run.
            for (int i = 0; i < 20; ++i) {
                const double t0 = cpuMs();
                const auto r = guard.parse(c.sql);
                if (r.ok)
                    svc::generate(r.statement);
                times.push_back(cpuMs() - t0);
                ok = r.ok;
            }
            std::printf("checker alone, %s (%zu bytes): %s, parse+generate %.2f ms processor time (median of 20)\n",
                        c.what.c_str(), c.sql.size(), ok ? "accepted" : "refused", percentile(times, 50));
        }
    }

    // 1. 100,000 nested brackets beside page requests
    {
        const std::string token = service.token();
        std::atomic<bool> stop{false};
        std::vector<double> pageMs;
        int pageFailures = 0;
        // Only this thread writes pageMs and pageFailures; the main thread reads them after the
        // join, so they need no lock.
        std::thread pages([&] {
            const std::string t = service.token();
            while (!stop) {
                const auto t0 = Clock::now();
                auto r = service.select(t, kPage);
                pageMs.push_back(msSince(t0));
                if (!r || r->status != 200)
                    ++pageFailures;
            }
        });
        // The 200 ms lead makes sure page requests are already running when the first large
        // statement arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        struct Case
        {
            const char* what;
            std::string sql;
        };
        const Case cases[] = {
            {"100,000 nested brackets (~100 kB)",
             "select id from school where " + std::string(100000, '(') + "id = 1" + std::string(100000, ')')},
            {"60,000 brackets (inside 64 KiB)", "select id from school where " + std::string(60000, '(') + "id = 1"},
            {"100,000 'not' (~400 kB)",
             [] {
                 std::string s = "select id from school where ";
                 for (int i = 0; i < 100000; ++i)
                     s += "not ";
                 return s + "id = 1";
             }()},
        };
        for (const auto& c : cases) {
            std::vector<double> times;
            std::string reply;
            // Each statement is sent five times; reply keeps only the last status and body.
            for (int i = 0; i < 5; ++i) {
                const auto t0 = Clock::now();
                auto r = service.select(token, c.sql);
                times.push_back(msSince(t0));
                reply = r ? std::to_string(r->status) + " " + r->body : "no reply";
            }
            std::printf("%s: refused in %.1f ms (median of 5, max %.1f) -> %s\n", c.what, percentile(times, 50),
                        percentile(times, 100), reply.c_str());
            // rfind at position 0 tests a prefix: every reply not starting with "403 ERR_DENIED"
            // fails the run.
            if (reply.rfind("403 ERR_DENIED", 0) != 0)
                status = 1;
        }
        stop = true;
        pages.join();
        std::printf("page requests beside them: %zu answered, %d failed, p50 %.1f ms, max %.1f ms\n", pageMs.size(),
                    pageFailures, percentile(pageMs, 50), percentile(pageMs, 100));
        if (pageFailures)
            status = 1;
    }

    // 2. eight requests holding their places at once, gettoken.php asked beside them
    {
        const std::string slow = kPage;
        const std::string token = service.token();
        std::atomic<bool> stop{false};
        std::vector<double> tokenMs;
        std::mutex tokenMutex;
        int tokenFailures = 0;
        // The probe reuses one client and pauses 20 ms between calls; tokenMs and tokenFailures
        // are shared with the main thread through tokenMutex.
        std::thread probe([&] {
            httplib::Client c("127.0.0.1", service.port);
            while (!stop) {
                const auto t0 = Clock::now();
                auto r = c.Get("/food_service/gettoken.php");
                std::lock_guard lock(tokenMutex);
                tokenMs.push_back(msSince(t0));
                if (!r || r->status != 200)
                    ++tokenFailures;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        // gettoken.php alone first, for comparison on this machine
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // quiet marks how many probe times came before the held requests, so the later split keeps
        // only the times taken while they ran.
        size_t quiet = 0;
        {
            std::lock_guard lock(tokenMutex);
            quiet = tokenMs.size();
            std::printf("gettoken.php alone: %zu answered, p50 %.1f ms, max %.1f ms\n", quiet, percentile(tokenMs, 50),
                        percentile(tokenMs, 100));
        }
        std::vector<std::thread> slowOnes;
        // Each thread writes only its own slot, and the slots are read after every join.
        std::vector<std::string> results(8);
        const auto start = Clock::now();
        for (int i = 0; i < 8; ++i)
            slowOnes.emplace_back([&, i] {
                const auto t0 = Clock::now();
                auto r = service.select(token, slow, "/__test/hold_ms=3000");
                char line[160];
                // The body is cut to 40 characters; snprintf shortens any longer line to fit the
                // 160-byte buffer.
                std::snprintf(line, sizeof line, "%.0f ms -> %s", msSince(t0),
                              r ? (std::to_string(r->status) + " " + r->body.substr(0, 40)).c_str() : "no reply");
                results[size_t(i)] = line;
            });
        for (auto& t : slowOnes)
            t.join();
        const double all = msSince(start);
        stop = true;
        probe.join();
        std::printf("eight requests holding their places 3 s (one address) ended after %.0f ms:\n", all);
        for (const auto& r : results)
            std::printf("  %s\n", r.c_str());
        // tokenFailures counts the whole probe run, including the quiet phase, while the times
        // cover only the held phase.
        const std::vector<double> during(tokenMs.begin() + long(quiet), tokenMs.end());
        std::printf("gettoken.php meanwhile: %zu answered, %d failed, p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                    during.size(), tokenFailures, percentile(during, 50), percentile(during, 99),
                    percentile(during, 100));
        if (tokenFailures)
            status = 1;
    }

    // Bench rows are found by their name prefix; this runs whatever the status, but is skipped by
    // the early returns.
    db.query("DELETE FROM school WHERE unitname LIKE 'bench-%'");
    return status;
}
