// Page requests against a running service instance: fills `school` up to 100,000 rows,
// then 4 parallel clients send 1,000 select requests in all (random pages of 22 rows, the
// kindergarten list's statement by id, then by city, a column without an index) and the latency
// per page is reported as p50/p99; each also without the remembered page keys (a test hook: the
// service as it was before them).
// Loopback only. The bench rows are removed again at the end.
//
//   service_page_bench [--service-port=N] [--db-port=N] [--rows=100000] [--requests=1000] [--clients=4]
#include "service_bench_util.h"
#include "test_ports.h"

#include "core/config.h"
#include "core/db.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <httplib.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

using bench::intArg;
using bench::loadAverage;
using bench::percentile;

int main(int argc, char** argv)
{
    const int servicePort = intArg(argc, argv, "service-port", testports::servicePort());
    const int dbPort = intArg(argc, argv, "db-port", testports::dbPort());
    const int targetRows = intArg(argc, argv, "rows", 100000);
    const int requests = intArg(argc, argv, "requests", 1000);
    const int clients = std::max(1, intArg(argc, argv, "clients", 4));
    const int pageSize = 22;

    const svc::DbOptions o = bench::serviceDb(dbPort, 120);
    svc::Db db(o);

    auto count = db.query("SELECT COUNT(*) FROM school");
    if (!count.ok) {
        std::fprintf(stderr, "cannot reach the database on port %d: %s\n", dbPort, count.error.c_str());
        return 1;
    }
    const long long existing = std::stoll(*count.rows[0][0]);
    const auto fillStart = std::chrono::steady_clock::now();
    for (long long n = existing; n < targetRows;) {
        std::string sql = "INSERT INTO school (unitname, unitaddr, city, area, street, state, manager, manager_mob, "
                          "manager_tel, doctor, doctor_tel, ent_type) VALUES ";
        const long long batch = std::min<long long>(1000, targetRows - n);
        for (long long i = 0; i < batch; ++i, ++n) {
            if (i)
                sql += ",";
            sql += "('bench-" + std::to_string(n) + " 测试幼儿园','测试路" + std::to_string(n % 997) +
                   "号','南京市','玄武区','新街口街道','" + (n % 3 ? "正常" : "停用") +
                   "','张三','13800000000','025-12345678','李四','13900000000','企业')";
        }
        auto r = db.query(sql);
        if (!r.ok) {
            std::fprintf(stderr, "filling failed: %s\n", r.error.c_str());
            return 1;
        }
    }
    const double fillSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - fillStart).count();
    count = db.query("SELECT COUNT(*) FROM school WHERE ent_type = '企业'");
    const long long total = std::stoll(*count.rows[0][0]);
    const long long pages = (total + pageSize - 1) / pageSize;
    std::printf("school rows: %lld kindergarten rows (%lld added in %.1f s), %lld pages of %d\n", total,
                std::max(0LL, targetRows - existing), fillSeconds, pages, pageSize);

    const std::string view = " select id,unitname,unitaddr,city,area,street,state,regdate,manager,manager_mob,"
                             "manager_tel,doctor,doctor_tel FROM  school where 1=1  and   ent_type = '企业'    ";
    const std::string sql = view + "order by id ASC ";
    const std::string byCity = view + "order by city ASC ";
    // One round of page requests from the clients; `prefix` is a test-hook path prefix.
    auto round = [&](const char* name, const std::string& prefix, const std::string& sql, int requests) {
        std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
        std::atomic<int> failures{0};
        std::atomic<int> next{0};
        const std::string loadBefore = loadAverage();
        const auto runStart = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                std::mt19937 rng(unsigned(1234 + c));
                std::uniform_int_distribution<long long> pick(1, std::max(1LL, pages));
                httplib::Client http("127.0.0.1", servicePort);
                http.set_read_timeout(30, 0);
                auto tok = http.Get("/food_service/gettoken.php");
                if (!tok || tok->status != 200) {
                    failures += 1;
                    return;
                }
                const std::string token = std::to_string(std::stoll(tok->body) + testports::tokenOffset());
                while (next.fetch_add(1) < requests) {
                    const long long page = pick(rng);
                    httplib::MultipartFormDataItems items = {{"token", token, "", ""},
                                                             {"action", "select", "", ""},
                                                             {"sql", sql, "", ""},
                                                             {"pageno", std::to_string(page), "", ""},
                                                             {"pagenums", std::to_string(pageSize), "", ""}};
                    const auto t0 = std::chrono::steady_clock::now();
                    auto r = http.Post(prefix + "/food_service/tbljson.php", items);
                    const double ms =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                    if (!r || r->status != 200 || r->get_header_value("total_record") != std::to_string(total))
                        failures += 1;
                    else
                        latencies[size_t(c)].push_back(ms);
                }
            });
        }
        for (auto& t : threads)
            t.join();
        const double runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();
        std::vector<double> all;
        for (const auto& v : latencies)
            all.insert(all.end(), v.begin(), v.end());
        double sum = 0;
        for (double v : all)
            sum += v;
        std::printf("%s: %d requests from %d clients in %.2f s (%.0f pages/s), %d failed, load %s .. %s\n", name,
                    requests, clients, runSeconds, double(all.size()) / runSeconds, failures.load(), loadBefore.c_str(),
                    loadAverage().c_str());
        std::printf("  per page: p50 %.2f ms, p99 %.2f ms, mean %.2f ms, max %.2f ms\n", percentile(all, 50),
                    percentile(all, 99), all.empty() ? 0.0 : sum / double(all.size()), percentile(all, 100));
        return failures.load();
    };
    int failures =
        round("by id, as configured (remembered page keys, deep pages as a deferred join)", "", sql, requests);
    // The same requests without the remembered keys, as the service was before them (needs the
    // test hooks of the test instance).
    failures += round("by id, without remembered keys", "/__test/page_keys_from=0", sql, requests);
    // Sorted by a column without an index.
    failures += round("by city, as configured", "", byCity, requests);
    failures += round("by city, without remembered keys", "/__test/page_keys_from=0", byCity, requests / 4);

    // The bare database time of the same page statements on one direct connection, in the same
    // run: the page alone, and the page with the view's row count that each request would need
    // if nothing were remembered.
    {
        std::mt19937 rng(99);
        std::uniform_int_distribution<long long> pick(1, std::max(1LL, pages));
        std::vector<double> pageOnly, withCount;
        for (int i = 0; i < 200; ++i) {
            const long long page = pick(rng);
            const std::string pageSql =
                sql + " LIMIT " + std::to_string((page - 1) * pageSize) + "," + std::to_string(pageSize);
            auto t0 = std::chrono::steady_clock::now();
            db.query(pageSql);
            const double a = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            t0 = std::chrono::steady_clock::now();
            db.query("SELECT COUNT(*) FROM (" + sql + ") AS `_view`");
            const double b = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            pageOnly.push_back(a);
            withCount.push_back(a + b);
        }
        std::printf("bare database, one connection: page query p50 %.2f ms, p99 %.2f ms; page + count p50 %.2f ms\n",
                    percentile(pageOnly, 50), percentile(pageOnly, 99), percentile(withCount, 50));
    }

    db.query("DELETE FROM school WHERE unitname LIKE 'bench-%'");
    return failures == 0 ? 0 : 1;
}
