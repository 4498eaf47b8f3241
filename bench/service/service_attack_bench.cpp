// The reference service under one hostile client: each case of the attacks the service is
// bounded against, run on an instance of its own with the default settings (the binary next to
// this one) over the test database. For every case: what the attack got back, how long it ran,
// the service's peak memory during it (VmHWM, reset before each case), and the answer times of
// gettoken.php (127.0.0.2, every 20 ms) and of a page request (127.0.0.3, every 200 ms) while it
// ran. Loopback only; the rows it adds are removed at the end.
//
//   service_attack_bench [--db-port=N] [--case=NAME]
#include "raw_http.h"
#include "service_bench_util.h"
#include "test_ports.h"

#include "core/config.h"
#include "core/db.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

using Clock = std::chrono::steady_clock;
using bench::percentile;

// Milliseconds since t on the monotonic clock, as a fraction.
double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The first field of /proc/loadavg, the one-minute load average. It stays 0 when the file cannot
// be read.
double loadAverage()
{
    double l = 0;
    std::ifstream("/proc/loadavg") >> l;
    return l;
}

// Binds a socket to port 0 on loopback, so the kernel picks an unused port. It reads the port back
// with getsockname, closes the socket and returns the number for the service to listen on.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

/** The service under attack: a process of its own. */
class Service
{
public:
    // The child redirects standard error to /dev/null, sets the offscreen Qt platform and execs
    // the binary. The arguments set a loopback listen address, test mode, the chosen port, the
    // database port and a log file named after the port. _exit(127) runs only if exec fails.
    Service(const std::string& binary, int dbPort) : port(freePort())
    {
        m_pid = fork();
        if (m_pid == 0) {
            const std::string p = "--port=" + std::to_string(port), d = "--db-port=" + std::to_string(dbPort);
            const std::string log = "--log-file=/tmp/service_attack_bench_" + std::to_string(port) + ".log";
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            freopen("/dev/null", "w", stderr);
            execl(binary.c_str(), binary.c_str(), "--listen=127.0.0.1", "--mode=test", p.c_str(), "--db-host=127.0.0.1",
                  d.c_str(), log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Polls every 50 ms, up to 200 times (about 10 s). It stops as soon as /food_service/ready
        // answers 404, which proves the server is listening and replying. No reply, or any other
        // status, keeps it waiting.
        for (int i = 0; i < 200 && rawhttp::get(port, "/food_service/ready", "127.0.0.1", 1).status != 404; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // SIGTERM, then waitpid, so the child is reaped before the object goes away.
    ~Service()
    {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    // kill with signal 0 succeeds for a process that has exited but not been reaped. So waitpid
    // with WNOHANG must also return 0, meaning the child has not exited, before the service counts
    // as alive.
    bool alive() const { return kill(m_pid, 0) == 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }
    /// The peak resident memory (MB) since the last reset.
    double peakMb() const
    {
        // VmHWM is given in kB, so a line "VmHWM:  51200 kB" gives 50 MB. stod skips the leading
        // blanks and stops at " kB". It returns 0 when the line is missing.
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmHWM:", 0) == 0)
                return std::stod(line.substr(6)) / 1024.0;
        return 0;
    }
    // Writing 5 to clear_refs makes Linux reset the process's peak resident size, so VmHWM then
    // measures from this point.
    void resetPeak() const { std::ofstream("/proc/" + std::to_string(m_pid) + "/clear_refs") << "5"; }
    std::string token(const std::string& from = "127.0.0.1") const
    {
        const rawhttp::Reply r = rawhttp::get(port, "/food_service/gettoken.php", from);
        // The token is the number gettoken.php returns plus the tokenOffset of the default config.
        // Any reply other than 200 gives "0".
        return r.status == 200 ? std::to_string(std::stoll(r.body) + svc::ServiceConfig{}.tokenOffset)
                               : std::string("0");
    }

    const int port;

private:
    pid_t m_pid = -1;
};

/** gettoken.php and a page of another address, asked all along a case. */
class Probes
{
public:
    explicit Probes(const Service& s) : m_s(s), m_pageToken(s.token("127.0.0.3"))
    {
        m_threads.emplace_back([this] {
            while (!m_stop) {
                const auto t = Clock::now();
                const int status = rawhttp::get(m_s.port, "/food_service/gettoken.php", "127.0.0.2", 5).status;
                record(m_token, msSince(t), status == 200 || status == 429);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        m_threads.emplace_back([this] {
            while (!m_stop) {
                const auto t = Clock::now();
                const rawhttp::Reply r =
                    rawhttp::request(m_s.port,
                                     rawhttp::formPost("/food_service/tbljson.php",
                                                       {{"token", m_pageToken},
                                                        {"action", "select"},
                                                        {"sql", "select id,unitname,city from school order by id"},
                                                        {"pageno", "2"},
                                                        {"pagenums", "20"}}),
                                     "127.0.0.3", 10);
                record(m_page, msSince(t), r.status == 200);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    }
    ~Probes() { stop(); }
    // Both summary and the destructor call this. The joinable check makes a second call harmless.
    void stop()
    {
        m_stop = true;
        for (auto& t : m_threads)
            if (t.joinable())
                t.join();
    }
    // Stops the probes first, so neither series changes while it is read. Percentile 100 is the
    // largest value.
    std::string summary()
    {
        stop();
        char line[256];
        std::snprintf(
            line, sizeof line,
            "gettoken.php p50 %.1f ms, p99 %.1f ms, max %.1f ms, %d failed of %zu; page (other address) p50 %.0f ms, "
            "max %.0f ms, %d failed of %zu",
            percentile(m_token.ms, 50), percentile(m_token.ms, 99), percentile(m_token.ms, 100), m_token.failed,
            m_token.ms.size(), percentile(m_page.ms, 50), percentile(m_page.ms, 100), m_page.failed, m_page.ms.size());
        return line;
    }

private:
    struct Series
    {
        std::vector<double> ms;
        int failed = 0;
    };
    // Both probe threads call this, so the mutex guards both series.
    void record(Series& s, double ms, bool ok)
    {
        std::lock_guard lock(m_mutex);
        s.ms.push_back(ms);
        s.failed += ok ? 0 : 1;
    }
    const Service& m_s;
    std::string m_pageToken;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    Series m_token, m_page;
    std::vector<std::thread> m_threads;
};

// The text up to the first newline, capped at 90 characters. With no newline, find returns npos
// and the cap applies.
std::string firstLine(const std::string& s)
{
    return s.substr(0, std::min(s.find('\n'), size_t(90)));
}

// The text between the first <name> and the first </name>, or empty if either is missing. For
// "code" the content starts at a + 6 and is b - a - 6 characters long.
std::string tag(const std::string& text, const std::string& name)
{
    const size_t a = text.find("<" + name + ">");
    const size_t b = text.find("</" + name + ">");
    return a == std::string::npos || b == std::string::npos ? std::string()
                                                            : text.substr(a + name.size() + 2, b - a - name.size() - 2);
}

// Status 0 is read as no reply at all. Otherwise the status is shown with the first line of the
// body.
std::string statusText(const rawhttp::Reply& r)
{
    return r.status ? std::to_string(r.status) + " " + firstLine(r.body) : std::string("no reply");
}

/// Sends the head, then the body piece again and again (up to `total` bytes) while the service
/// reads, and returns its answer.
std::string flood(const Service& s, const std::string& head, const std::string& piece, size_t total,
                  const std::string& from = "127.0.0.1")
{
    // One thread writes the head and then the piece over and over. The main thread reads the
    // reply, with up to 120 s allowed.
    rawhttp::Connection c(s.port, from);
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        if (!c.send(head))
            return;
        // Stops at total bytes, when the reply arrives, or on the first failed send. An empty
        // piece sends only the head.
        for (size_t sent = 0; !piece.empty() && !stop && sent < total; sent += piece.size())
            if (!c.send(piece))
                return;
    });
    // Once the reply arrives, the sender is told to stop. Shutting down the socket both ways makes
    // any send still blocked return, so the join cannot hang.
    const rawhttp::Reply r = rawhttp::parse(c.read(120, "ERR_"));
    stop = true;
    ::shutdown(c.fd(), SHUT_RDWR);
    sender.join();
    return statusText(r);
}

std::string gzipOfZeros(size_t bytes)
{
    z_stream z{};
    // Window bits 16 + 15 ask zlib for a gzip wrapper instead of zlib's own; level 9 is the
    // highest compression.
    deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY);
    // One output buffer of bytes / 500 + 4096; for 256 MiB that is 540,966 bytes. It is never
    // grown.
    std::string out(bytes / 500 + 4096, '\0');
    std::vector<char> zeros(1 << 20, 0);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    for (size_t done = 0; done < bytes; done += zeros.size()) {
        z.next_in = reinterpret_cast<Bytef*>(zeros.data());
        z.avail_in = uInt(zeros.size());
        // Input is fed in whole 1 MiB blocks of zeros, so it comes to bytes rounded up to a MiB,
        // with Z_FINISH on the last block. 256 MiB takes 256 blocks.
        deflate(&z, done + zeros.size() >= bytes ? Z_FINISH : Z_NO_FLUSH);
    }
    // Trim to what deflate actually wrote.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A form POST built by rawhttp::formPost. The cases below use it for their uploads.
std::string upload(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields)
{
    return rawhttp::formPost(path, fields);
}

} // namespace

int main(int argc, char** argv)
{
    // --db-port defaults to the test port. --case=NAME runs that case alone.
    const int dbPort = bench::intArg(argc, argv, "db-port", testports::dbPort());
    std::string only;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--case=", 0) == 0)
            only = argv[i] + 7;
    const std::string self = argv[0];
    // The server binary is taken from the directory of argv[0]. With no slash in argv[0], rfind
    // gives npos, npos + 1 is 0, and the bare name is used relative to the current directory,
    // since execl does not search PATH.
    const std::string binary = self.substr(0, self.rfind('/') + 1) + "food_service_server";

    // The service account, with a 300 s statement limit for the large inserts the cases make.
    const svc::DbOptions o = bench::serviceDb(dbPort, 300);
    svc::Db db(o);
    if (!db.query("SELECT 1").ok) {
        std::fprintf(stderr, "cannot reach the database on port %d\n", dbPort);
        return 1;
    }
    // Deletes every row the cases add, all marked by an 'attack-' name or title. Recipients go
    // before their notices, because the first delete finds them through the notice titles.
    auto cleanUp = [&] {
        db.query("DELETE FROM school WHERE unitname LIKE 'attack-%'");
        db.query("DELETE FROM help_article WHERE title LIKE 'attack-%'");
        db.query("DELETE FROM goods WHERE goods_name LIKE 'attack-%'");
        db.query("DELETE FROM food_nutr WHERE FOODNAME LIKE 'attack-%'");
        db.query("DELETE FROM system_notice_recipient WHERE notice_id IN (SELECT id FROM system_notice WHERE title "
                 "LIKE 'attack-%')");
        db.query("DELETE FROM system_notice WHERE title LIKE 'attack-%'");
    };
    // Running the cleanup before the service starts also removes rows left by an earlier run that
    // stopped halfway.
    cleanUp();

    Service s(binary, dbPort);
    if (!s.alive()) {
        std::fprintf(stderr, "the service %s did not start\n", binary.c_str());
        return 1;
    }
    std::printf("service on port %d, default settings; load average %.2f at the start\n", s.port, loadAverage());
    // Resets the peak and reads it back, giving the resident size of the idle service.
    s.resetPeak();
    std::printf("service at rest: %.0f MB\n", s.peakMb());
    // Set to 1 once any case peaks at 300 MB or more or leaves the process dead; returned at the
    // end.
    int status = 0;

    // A case pairs its name and description with a function that runs it and returns what it got
    // back.
    struct Case
    {
        const char* name;
        const char* what;
        std::function<std::string()> run;
    };
    std::vector<Case> cases;

    // Eight connections each send one byte, then again 9 s later. Each is then read for up to 5 s,
    // counting the ones that ended with 408.
    cases.push_back({"slow8", "8 connections sending one byte every 9 s (12 s)", [&] {
                         std::vector<rawhttp::Connection> c;
                         for (int i = 0; i < 8; ++i)
                             c.emplace_back(s.port, "127.0.0.1");
                         for (int t = 0; t < 2; ++t) {
                             for (auto& x : c)
                                 x.send("P");
                             std::this_thread::sleep_for(std::chrono::seconds(9));
                         }
                         int timedOut = 0;
                         for (auto& x : c)
                             timedOut += rawhttp::parse(x.read(5)).status == 408;
                         return std::to_string(timedOut) + " of 8 ended with 408 at the head deadline";
                     }});
    cases.push_back({"slow50", "50 connections (5 addresses) sending one byte a second (12 s)", [&] {
                         std::vector<rawhttp::Connection> c;
                         for (int i = 0; i < 50; ++i)
                             c.emplace_back(s.port, "127.0.1." + std::to_string(1 + i % 5));
                         for (int t = 0; t < 12; ++t) {
                             for (auto& x : c)
                                 x.send("G");
                             std::this_thread::sleep_for(std::chrono::seconds(1));
                         }
                         int timedOut = 0;
                         for (auto& x : c)
                             timedOut += rawhttp::parse(x.read(5)).status == 408;
                         return std::to_string(timedOut) + " of 50 ended with 408 at the head deadline";
                     }});
    cases.push_back({"chunked", "a 256 MB chunked body", [&] {
                         return flood(s,
                                      "POST /food_service/tbljson.php HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
                                      "10000\r\n" + std::string(65536, 'a') + "\r\n", 256u << 20);
                     }});
    cases.push_back(
        {"gzip", "261 KB of gzip that inflate to 256 MB", [&] {
             // The compressed body is built before timing begins, and its size is part of the
             // outcome.
             const std::string bomb = gzipOfZeros(256u << 20);
             // Content-Length is the exact compressed size, and the whole body goes out as a
             // single piece.
             return std::to_string(bomb.size() / 1024) + " KB sent -> " +
                    flood(s,
                          "POST /food_service/tbljson.php HTTP/1.1\r\nContent-Encoding: gzip\r\nContent-Type: "
                          "multipart/form-data; boundary=b\r\nContent-Length: " +
                              std::to_string(bomb.size()) + "\r\n\r\n",
                          bomb, bomb.size());
         }});
    cases.push_back(
        {"ranges", "one Range header with 2,700 ranges, on a page and on a file", [&] {
             std::string many = "bytes=";
             // Range i runs from i % 50 to 200000 + i, so they overlap. The first is "0-200000"
             // and the next ",1-200001".
             for (int i = 0; i < 2700; ++i)
                 many += (i ? "," : "") + std::to_string(i % 50) + "-" + std::to_string(200000 + i);
             // The same header is sent on a tbljson page request and on a static file, and the
             // outcome gives both statuses.
             const rawhttp::Reply page = rawhttp::request(
                 s.port,
                 rawhttp::formPost(
                     "/food_service/tbljson.php",
                     {{"token", s.token()}, {"action", "select"}, {"sql", "select id from school"}, {"pageno", "1"}},
                     "Range: " + many + "\r\n"));
             const rawhttp::Reply file =
                 rawhttp::request(s.port, "GET /food_service/edit/assets/editor.js HTTP/1.1\r\nRange: " + many +
                                              "\r\nConnection: close\r\n\r\n");
             return "page " + std::to_string(page.status) + " (" + std::to_string(page.body.size()) + " bytes), file " +
                    statusText(file);
         }});
    // A GET head of 20,000 filler lines of more than 4 KB each. flood with an empty piece sends
    // only this head.
    cases.push_back({"headers", "20,000 headers of 4 KB", [&] {
                         std::string lines;
                         for (int i = 0; i < 20000; ++i)
                             lines += "X-Filler-" + std::to_string(i) + ": " + std::string(4096, 'h') + "\r\n";
                         return flood(s, "GET /food_service/gettoken.php HTTP/1.1\r\n" + lines + "\r\n", "", 0);
                     }});
    // The food rows field is 8,000,000 '[' characters. The outcome is the code and msg tags of the
    // reply.
    cases.push_back(
        {"brackets", "8 MB of '[' as the food rows of code_upload.php", [&] {
             const rawhttp::Reply r = rawhttp::request(
                 s.port,
                 upload("/food_service/admin/code_upload.php",
                        {{"action", "upload_code"}, {"token", s.token()}, {"food_nutr", std::string(8000000, '[')}}));
             return "code " + tag(r.body, "code") + " " + tag(r.body, "msg");
         }});
    // The outcome reports each reply's code and whether the service process survived both uploads.
    cases.push_back({"digits", "a food value of 30,000 digits, a price of 40,000 digits", [&] {
                         const rawhttp::Reply food = rawhttp::request(
                             s.port, upload("/food_service/admin/code_upload.php",
                                            {{"action", "upload_code"},
                                             {"token", s.token()},
                                             {"food_nutr", R"([{"FOODID":"990001","FOODNAME":"attack-1","ENERGY":")" +
                                                               std::string(30000, '9') + "\"}]"}}));
                         const rawhttp::Reply price = rawhttp::request(
                             s.port, upload("/food_service/admin/upload_price.php",
                                            {{"action", "upload_base_price"},
                                             {"token", s.token()},
                                             {"unitid", "1"},
                                             {"food_price", R"([{"foodid":"101001","area":"attack","price":")" +
                                                                std::string(40000, '9') + "\"}]"}}));
                         return "food code " + tag(food.body, "code") + ", price code " + tag(price.body, "code") +
                                (s.alive() ? ", process alive" : ", PROCESS GONE");
                     }});
    // Written where the policy lets a token write a large text: a goods row's recipe package
    // (goods.xml, tied to its id), as the shop window does.
    cases.push_back(
        {"bigrows", "200 rows of 1 MB written through update_column, then one 21-byte select of them", [&] {
             // 200 goods rows named attack-1..attack-200 are inserted directly, then written one
             // by one through the service.
             db.query(
                 "INSERT INTO goods (goods_type, goods_name) SELECT 'x', CONCAT('attack-', seq) FROM seq_1_to_200");
             const auto ids = db.query("SELECT id FROM goods WHERE goods_name LIKE 'attack-%'");
             const std::string mb(1000000, 'm');
             const std::string token = s.token();
             int written = 0;
             for (const auto& row : ids.rows) {
                 const rawhttp::Reply w =
                     rawhttp::request(s.port, upload("/food_service/tbljson.php", {{"token", token},
                                                                                   {"action", "update_column"},
                                                                                   {"table", "goods"},
                                                                                   {"column", "xml"},
                                                                                   {"key_id", "id"},
                                                                                   {"key_value", *row[0]},
                                                                                   {"column_value", mb}}));
                 // A row counts as written only when the reply body is exactly OK_UPD1.
                 written += w.body == "OK_UPD1";
             }
             // A single select of the xml column of every goods row, including the 200 rows of
             // 1,000,000 bytes just written.
             const rawhttp::Reply r = rawhttp::request(
                 s.port, upload("/food_service/tbljson.php",
                                {{"token", token}, {"action", "simpleselect"}, {"sql", "select xml from goods"}}));
             return std::to_string(written) + " rows written; select -> " + statusText(r);
         }});
    cases.push_back(
        {"png", "a 30000x30000 PNG (a few bytes that decode to 900 MB)", [&] {
             // Signs in for unit 1 so the upload can carry a session cookie and a CSRF token.
             const rawhttp::Reply login = rawhttp::request(
                 s.port, upload("/food_service/admin/login.php", {{"token", s.token()}, {"unitid", "1"}}));
             // The 32 characters after "name=" in the reply head, or empty when that cookie is
             // missing.
             auto cookie = [&](const std::string& name) {
                 const size_t a = login.head.find(name + "=");
                 return a == std::string::npos ? std::string() : login.head.substr(a + name.size() + 1, 32);
             };
             const std::string png =
                 std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x75\x30\0\0\x75\x30\x08\x06\0\0\0", 29);
             // A multipart body holding the PNG head bytes, then 854 KiB of zeros as the rest of
             // the file.
             std::string body = "--b\r\nContent-Disposition: form-data; name=\"image\"; filename=\"a.png\"\r\n\r\n" +
                                png + std::string(854 * 1024, '\0') + "\r\n--b--\r\n";
             const rawhttp::Reply r = rawhttp::request(
                 s.port, "POST /food_service/edit/upload.php HTTP/1.1\r\nConnection: close\r\nCookie: FSSESSID=" +
                             cookie("FSSESSID") + "\r\nX-CSRF-Token: " + cookie("FSCSRF") +
                             "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body);
             return statusText(r);
         }});
    cases.push_back(
        {"like", "7 LIKEs of 30,000 characters over a 300 KB article at once", [&] {
             // REPEAT('ab', 150000) gives one article of 300,000 characters for the patterns to
             // scan.
             db.query("INSERT INTO help_article (title, catalog, content) VALUES ('attack-like', 'x', REPEAT('ab', "
                      "150000))");
             const std::string token = s.token();
             std::vector<std::thread> t;
             std::vector<std::string> out(7);
             // Seven threads send the same simpleselect at once, each with a 30,000-character LIKE
             // pattern. Each keeps its status and time.
             for (int i = 0; i < 7; ++i)
                 t.emplace_back([&, i] {
                     const auto start = Clock::now();
                     const rawhttp::Reply r =
                         rawhttp::request(s.port, upload("/food_service/tbljson.php",
                                                         {{"token", token},
                                                          {"action", "simpleselect"},
                                                          {"sql", "select id from help_article where content like '%" +
                                                                      std::string(30000, 'a') + "%'"}}));
                     char line[120];
                     std::snprintf(line, sizeof line, "%s in %.0f ms", statusText(r).c_str(), msSince(start));
                     out[size_t(i)] = line;
                 });
             for (auto& x : t)
                 x.join();
             // Only the first result is shown in full. The others are checked against it on their
             // first 20 characters.
             return out[0] + " (all 7 alike: " +
                    (std::all_of(out.begin(), out.end(),
                                 [&](const std::string& x) { return x.substr(0, 20) == out[0].substr(0, 20); })
                         ? "yes"
                         : "no") +
                    ")";
         }});
    cases.push_back(
        {"notice", "a notice to 120 classes over 50,000 units", [&] {
             // Ten batches of 5,000 give 50,000 schools named attack-1..attack-50000, since each
             // batch adds n to the sequence.
             for (int n = 0; n < 50000; n += 5000)
                 db.query("INSERT INTO school (unitname, city, area, state, ent_type) SELECT CONCAT('attack-', seq + " +
                          std::to_string(n) + "), '南京市', '玄武区', '正常', '企业' FROM seq_1_to_5000");
             const rawhttp::Reply login = rawhttp::request(
                 s.port, upload("/food_service/admin/login.php", {{"token", s.token()}, {"unitid", "1"}}));
             const size_t a = login.head.find("FSSESSID=");
             // 9 is the length of "FSSESSID="; an empty session remains when the head has no such
             // cookie.
             const std::string session = a == std::string::npos ? std::string() : login.head.substr(a + 9, 32);
             // Posts one notice with the session cookie and a 120 s limit, then counts in the
             // database the recipients stored under its title. A reply with a code tag shows the
             // code; otherwise the status line is shown.
             auto send = [&](const std::string& title, const std::string& list) {
                 const auto start = Clock::now();
                 const rawhttp::Reply r = rawhttp::request(s.port,
                                                           rawhttp::formPost("/food_service/school/action.php",
                                                                             {{"action", "devlop_sys_artile"},
                                                                              {"unit_id", "1"},
                                                                              {"unit_name", ""},
                                                                              {"id", ""},
                                                                              {"title", title},
                                                                              {"catlog", "\xcf\xb5\xcd\xb3"},
                                                                              {"content", "<p>x</p>"},
                                                                              {"to_user_list", list}},
                                                                             "Cookie: FSSESSID=" + session + "\r\n"),
                                                           "127.0.0.1", 120);
                 const double ms = msSince(start);
                 const auto stored = db.query("SELECT COUNT(*) FROM system_notice_recipient WHERE notice_id IN "
                                              "(SELECT id FROM system_notice WHERE title = '" +
                                              title + "')");
                 char line[300];
                 std::snprintf(line, sizeof line, "%s after %.0f ms, %s recipients stored",
                               r.body.find("<code>") != std::string::npos ? ("code " + tag(r.body, "code")).c_str()
                                                                          : statusText(r).c_str(),
                               ms, stored.ok && !stored.rows.empty() ? stored.rows[0][0]->c_str() : "?");
                 return std::string(line);
             };
             const std::string all = "(@)\xcb\xf9\xd3\xd0\xd3\xc3\xbb\xa7,"; // (@)所有用户 in GBK
             std::string classes;
             // 120 copies of the entry, each ending with a comma.
             for (int i = 0; i < 120; ++i)
                 classes += all;
             // First the 120-entry list, then one notice with a single entry.
             return "120 classes: " + send("attack-notice", classes) +
                    "; one notice to every unit: " + send("attack-all", all);
         }});
    cases.push_back({"rows20000", "a code upload of 20,000 rows", [&] {
                         std::string rows = "[";
                         // FOODIDs 900000..919999 and names attack-0..attack-19999, so cleanUp
                         // removes them.
                         for (int i = 0; i < 20000; ++i)
                             rows += std::string(i ? "," : "") + R"({"FOODID":")" + std::to_string(900000 + i) +
                                     R"(","FOODNAME":"attack-)" + std::to_string(i) +
                                     R"(","ENERGY":"1.5","PROTEIN":"2"})";
                         rows += "]";
                         const auto start = Clock::now();
                         const rawhttp::Reply r = rawhttp::request(
                             s.port,
                             upload("/food_service/admin/code_upload.php",
                                    {{"action", "upload_code"}, {"token", s.token()}, {"food_nutr", rows}}),
                             "127.0.0.1", 120);
                         const double ms = msSince(start);
                         // Counts the rows that reached the table, whatever code the reply gave.
                         const auto stored = db.query("SELECT COUNT(*) FROM food_nutr WHERE FOODNAME LIKE 'attack-%'");
                         char line[200];
                         std::snprintf(line, sizeof line, "code %s after %.0f ms, %s rows stored",
                                       tag(r.body, "code").c_str(), ms, stored.ok ? stored.rows[0][0]->c_str() : "?");
                         return std::string(line);
                     }});
    cases.push_back({"report", "a report of 50 rows of 30,000 combining accents, two at once", [&] {
                         // Fifty notices whose to_user_list is 'a' followed by 30,000 copies of
                         // the UTF-8 bytes CC81.
                         db.query("INSERT INTO system_notice (title, to_user_list) SELECT CONCAT('attack-', seq), "
                                  "CONCAT('a', REPEAT(_utf8mb4 X'CC81', 30000)) FROM seq_1_to_50");
                         std::vector<std::string> out(2);
                         std::vector<std::thread> t;
                         for (int i = 0; i < 2; ++i)
                             t.emplace_back([&, i] {
                                 const auto start = Clock::now();
                                 const std::string from = "127.0.0." + std::to_string(10 + i);
                                 const rawhttp::Reply r = rawhttp::request(
                                     s.port,
                                     upload("/food_service/admin/report.php", {{"token", s.token(from)},
                                                                               {"action", "report"},
                                                                               {"table", "system_notice"},
                                                                               {"where", "title like 'attack-%'"}}),
                                     from, 120);
                                 char line[120];
                                 std::snprintf(line, sizeof line, "%d (%zu bytes) in %.0f ms", r.status, r.body.size(),
                                               msSince(start));
                                 out[size_t(i)] = line;
                             });
                         for (auto& x : t)
                             x.join();
                         return out[0] + "; " + out[1];
                     }});
    cases.push_back(
        {"tokens", "102,000 seed requests from 1,700 addresses, a window's seed in use", [&] {
             const std::string window = s.token("127.0.0.4");
             auto use = [&] {
                 return rawhttp::request(s.port,
                                         upload("/food_service/tbljson.php", {{"token", window},
                                                                              {"action", "select"},
                                                                              {"sql", "select id from school"},
                                                                              {"pageno", "1"}}),
                                         "127.0.0.4")
                     .status;
             };
             const int before = use();
             int issued = 0;
             std::string sixty;
             // Sixty pipelined gettoken requests on one connection. Only the last asks to close,
             // so the server ends the connection after it.
             for (int i = 0; i < 59; ++i)
                 sixty += "GET /food_service/gettoken.php HTTP/1.1\r\n\r\n";
             sixty += "GET /food_service/gettoken.php HTTP/1.1\r\nConnection: close\r\n\r\n";
             // Addresses 127.1.x.y with x = a / 250 (0..6) and y = 1 + a % 250; a = 251, for
             // example, gives 127.1.1.2. 1,700 × 60 makes 102,000 requests.
             for (int a = 0; a < 1700; ++a) {
                 rawhttp::Connection c(s.port, "127.1." + std::to_string(a / 250) + "." + std::to_string(1 + a % 250));
                 c.send(sixty);
                 const std::string replies = c.read(10);
                 // Every "HTTP/1.1 200" in the replies read within 10 s counts as one seed issued.
                 for (size_t at = replies.find("HTTP/1.1 200"); at != std::string::npos;
                      at = replies.find("HTTP/1.1 200", at + 1))
                     ++issued;
             }
             return "window's page " + std::to_string(before) + " before, " + std::to_string(use()) + " after; " +
                    std::to_string(issued) + " seeds issued";
         }});
    cases.push_back(
        {"logins", "10,050 sign-ins reusing one token, another unit's session in use", [&] {
             // Unit 2 signs in from 127.0.0.5. Its editor page is fetched with that session before
             // and after the sign-ins.
             const rawhttp::Reply other = rawhttp::request(
                 s.port, upload("/food_service/admin/login.php", {{"token", s.token("127.0.0.5")}, {"unitid", "2"}}),
                 "127.0.0.5");
             const size_t a = other.head.find("FSSESSID=");
             const std::string session = a == std::string::npos ? std::string() : other.head.substr(a + 9, 32);
             auto page = [&] {
                 return rawhttp::request(s.port,
                                         "GET /food_service/edit/index.php?unitid=2 HTTP/1.1\r\nConnection: "
                                         "close\r\nCookie: FSSESSID=" +
                                             session + "\r\n\r\n",
                                         "127.0.0.5")
                     .status;
             };
             const int before = page();
             const std::string token = s.token();
             int opened = 0;
             // 10,050 sign-ins for units 100..10149 all reuse a single token. Only 200 replies
             // count as accepted.
             for (int i = 0; i < 10050; ++i)
                 opened += rawhttp::request(s.port, upload("/food_service/admin/login.php",
                                                           {{"token", token}, {"unitid", std::to_string(100 + i)}}))
                               .status == 200;
             return "other unit's editor page " + std::to_string(before) + " before, " + std::to_string(page()) +
                    " after; " + std::to_string(opened) + " sign-ins accepted";
         }});

    for (const Case& c : cases) {
        // With --case, every case with another name is skipped.
        if (!only.empty() && only != c.name)
            continue;
        // Peak reset and probes first, then 300 ms of quiet, so the probe series begin before the
        // case does.
        s.resetPeak();
        Probes probes(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto start = Clock::now();
        const double load = loadAverage();
        const std::string outcome = c.run();
        const double ms = msSince(start);
        // Another 300 ms lets the probes see how the service recovers before they are stopped.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string answers = probes.summary();
        // Read after the case and the probes, so the peak covers the whole case.
        const double peak = s.peakMb();
        std::printf("\n== %s: %s\n   -> %s\n   %.0f ms; service peak %.0f MB%s; load %.2f\n   %s\n", c.name, c.what,
                    outcome.c_str(), ms, peak, peak >= 300 ? " (OVER 300 MB)" : "", load, answers.c_str());
        std::fflush(stdout);
        // 300 MB is the single memory limit; a dead process also fails the run.
        if (peak >= 300 || !s.alive())
            status = 1;
    }
    // Removes the added rows once more, so the test database ends as it began.
    cleanUp();
    return status;
}
