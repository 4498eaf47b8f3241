// One hostile client against the service's front, over plain sockets: heads and bodies that
// never end, too many connections, bodies past the limit in every framing, compressed bodies,
// ranges, thousands of headers. Each test starts a private instance with limits of its own;
// honest requests (from the same or another loopback address) are answered meanwhile.
#include "private_service.h"
#include "raw_http.h"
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

std::string pageRequest(const std::string& token, const std::string& extraHeaders = {})
{
    return rawhttp::formPost("/food_service/tbljson.php",
                             {{"token", token},
                              {"action", "select"},
                              {"sql", "select id,unitname from school order by id"},
                              {"pageno", "1"},
                              {"pagenums", "5"}},
                             extraHeaders);
}

} // namespace

// A head or a body sent a byte at a time ends at its total deadline (the read time-out used to
// start again with every byte), and the service answers others meanwhile: no worker waits for it.
TEST(ServiceFront, SlowHeadsAndBodiesEndAtTheirDeadline)
{
    PrivateService svc({"--head-timeout=1", "--body-timeout=1", "--threads=2"});
    ASSERT_TRUE(svc.running());
    std::vector<rawhttp::Connection> slow;
    for (int i = 0; i < 20; ++i) {
        slow.emplace_back(svc.port(), "127.0.0." + std::to_string(2 + i % 10));
        ASSERT_TRUE(slow.back().ok());
        slow.back().send("G");
    }
    rawhttp::Connection body(svc.port());
    body.send("POST /food_service/tbljson.php HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\n"
              "Content-Length: 1000\r\n\r\n--b");
    // two workers, twenty slow connections: the light and the counted routes answer
    for (int i = 0; i < 3; ++i) {
        auto seed = svc.get("/food_service/gettoken.php");
        ASSERT_TRUE(seed);
        EXPECT_EQ(seed->status, 200);
    }
    auto codes = svc.post("/food_service/school/city_code.php",
                          {{"action", "get_last_code"}, {"last_download", "2999-01-01 00:00:00"}});
    ASSERT_TRUE(codes);
    EXPECT_EQ(codes->status, 200);

    // one more byte every 200 ms: refused once a second has passed, long before 60 bytes
    std::string seen;
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        for (int i = 0; i < 60 && !done; ++i) {
            slow[0].send("E");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    seen = slow[0].read(15, "\r\n\r\n");
    done = true;
    feeder.join();
    const rawhttp::Reply r = rawhttp::parse(seen + slow[0].read(2));
    EXPECT_EQ(r.status, 408) << seen;
    EXPECT_EQ(r.body.rfind("ERR_TIMEOUT", 0), 0u) << r.body;
    const rawhttp::Reply b = rawhttp::parse(body.read(15));
    EXPECT_EQ(b.status, 408);
}

// Connections of one address are capped; another address is still served.
TEST(ServiceFront, ConnectionsOfOneAddressAreCapped)
{
    PrivateService svc({"--connections-per-address=3"});
    ASSERT_TRUE(svc.running());
    std::vector<rawhttp::Connection> held;
    for (int i = 0; i < 3; ++i)
        held.emplace_back(svc.port(), "127.0.0.5");
    // the fourth of that address: told so, and closed
    const rawhttp::Reply refused = rawhttp::get(svc.port(), "/food_service/gettoken.php", "127.0.0.5");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, "ERR_BUSY too many connections");
    const rawhttp::Reply other = rawhttp::get(svc.port(), "/food_service/gettoken.php", "127.0.0.6");
    EXPECT_EQ(other.status, 200);
    held.clear();
    // the places come back when the connections go
    rawhttp::Reply again;
    for (int i = 0; i < 50 && again.status != 200; ++i) {
        again = rawhttp::get(svc.port(), "/food_service/gettoken.php", "127.0.0.5");
        if (again.status != 200)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(again.status, 200);
}

// The body limit holds for every framing (a chunked body once went through whole), request
// bodies are never decompressed, and a head is bounded in size and header count.
TEST(ServiceFront, BodiesAndHeadsAreBoundedWhateverTheirForm)
{
    PrivateService svc({"--body-limit=65536", "--max-head-bytes=8192", "--max-headers=32"});
    ASSERT_TRUE(svc.running());
    const std::string token = signedToken(svc.get("/food_service/gettoken.php"));

    struct Case
    {
        const char* what;
        std::string head;
        std::string body; ///< sent after the head, repeated up to 4 MB while the service reads
        int status;
        const char* code;
    };
    std::string manyHeaders;
    for (int i = 0; i < 20000; ++i)
        manyHeaders += "X-Filler-" + std::to_string(i) + ": " + std::string(200, 'a') + "\r\n";
    const std::string post = "POST /food_service/tbljson.php HTTP/1.1\r\nHost: x\r\n";
    const std::vector<Case> cases = {
        {"chunked past the limit", post + "Transfer-Encoding: chunked\r\n\r\n",
         "1000\r\n" + std::string(4096, 'a') + "\r\n", 413, "ERR_TOO_LARGE"},
        {"declared length past the limit", post + "Content-Length: 268435456\r\n\r\n", std::string(4096, 'a'), 413,
         "ERR_TOO_LARGE"},
        {"gzip body", post + "Content-Encoding: gzip\r\nContent-Length: 20\r\n\r\n", "", 415, "ERR_ENCODING"},
        {"20,000 headers", post + manyHeaders, "", 431, "ERR_TOO_LARGE"},
        {"33 headers",
         post +
             [] {
                 std::string h;
                 for (int i = 0; i < 33; ++i)
                     h += "X-" + std::to_string(i) + ": 1\r\n";
                 return h + "\r\n";
             }(),
         "", 431, "ERR_TOO_LARGE"},
    };
    for (const Case& c : cases) {
        rawhttp::Connection conn(svc.port());
        ASSERT_TRUE(conn.ok());
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            if (!conn.send(c.head))
                return;
            for (size_t sent = 0; !c.body.empty() && !stop && sent < (4u << 20); sent += c.body.size())
                if (!conn.send(c.body))
                    return;
        });
        const rawhttp::Reply r = rawhttp::parse(conn.read(20, "ERR_"));
        stop = true;
        ::shutdown(conn.fd(), SHUT_RDWR);
        sender.join();
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.body.rfind(c.code, 0), 0u) << c.what << ": " << r.body;
    }

    // what the client itself sends is taken: a charset label as content coding, a chunked body
    // within the limit, an expectation of "100 Continue", two requests on one connection
    const rawhttp::Reply gbk = rawhttp::request(svc.port(), pageRequest(token, "Content-Encoding: gbk\r\n"));
    EXPECT_EQ(gbk.status, 200) << gbk.body;
    std::string form = pageRequest(token);
    const size_t split = form.find("\r\n\r\n") + 4;
    const std::string formBody = form.substr(split);
    std::string chunkedHead = form.substr(0, split);
    chunkedHead.replace(chunkedHead.find("Content-Length: "),
                        chunkedHead.find("\r\n", chunkedHead.find("Content-Length: ")) -
                            chunkedHead.find("Content-Length: "),
                        "Transfer-Encoding: chunked");
    char size[16];
    std::snprintf(size, sizeof size, "%zx", formBody.size() - 10);
    const std::string chunked = chunkedHead + size + "\r\n" + formBody.substr(0, formBody.size() - 10) + "\r\na\r\n" +
                                formBody.substr(formBody.size() - 10) + "\r\n0\r\n\r\n";
    const rawhttp::Reply c = rawhttp::request(svc.port(), chunked);
    EXPECT_EQ(c.status, 200) << c.body;
    {
        rawhttp::Connection conn(svc.port());
        std::string head = form.substr(0, split);
        head.insert(head.size() - 2, "Expect: 100-continue\r\n");
        conn.send(head);
        EXPECT_EQ(conn.read(5, "\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
        conn.send(formBody);
        EXPECT_EQ(rawhttp::parse(conn.read(10)).status, 200);
    }
    {
        rawhttp::Connection conn(svc.port());
        std::string kept = pageRequest(token);
        kept.replace(kept.find("Connection: close"), 17, "Connection: keep-alive");
        conn.send(kept + pageRequest(token));
        const std::string both = conn.read(10);
        size_t replies = 0;
        for (size_t at = both.find("HTTP/1.1 200"); at != std::string::npos; at = both.find("HTTP/1.1 200", at + 1))
            ++replies;
        EXPECT_EQ(replies, 2u) << both.substr(0, 300);
    }
}

// Ranges only where files are served, merged into one range and capped in number: 2,700 ranges
// on any endpoint once made a reply of hundreds of megabytes.
TEST(ServiceFront, RangesOnlyOnFilesAndFewOfThem)
{
    PrivateService svc({"--max-ranges=4"});
    ASSERT_TRUE(svc.running());
    std::string many = "bytes=";
    for (int i = 0; i < 2700; ++i)
        many += (i ? "," : "") + std::to_string(i % 7) + "-" + std::to_string(100000 + i);
    const std::string token = signedToken(svc.get("/food_service/gettoken.php"));
    const rawhttp::Reply page = rawhttp::request(svc.port(), pageRequest(token, "Range: " + many + "\r\n"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body.front(), '[');

    auto asset = [&](const std::string& range) {
        return rawhttp::request(svc.port(),
                                "GET /food_service/edit/assets/editor.css HTTP/1.1\r\nConnection: close\r\n" +
                                    (range.empty() ? std::string() : "Range: " + range + "\r\n") + "\r\n");
    };
    const rawhttp::Reply whole = asset("");
    ASSERT_EQ(whole.status, 200);
    ASSERT_GT(whole.body.size(), 20u);
    const rawhttp::Reply part = asset("bytes=2-5, 10-12");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, whole.body.substr(2, 11));
    EXPECT_NE(part.head.find("Content-Range: bytes 2-12/" + std::to_string(whole.body.size())), std::string::npos);
    EXPECT_EQ(asset(many).status, 416);
    EXPECT_EQ(asset("bytes=100000000-").status, 416);
}

// Forms the service cannot read are refused as such (the service reads multipart itself).
TEST(ServiceFront, MalformedFormsAreRefused)
{
    PrivateService svc({});
    ASSERT_TRUE(svc.running());
    const std::string body = "--b\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\n1";
    const rawhttp::Reply r = rawhttp::request(
        svc.port(),
        "POST /food_service/tbljson.php HTTP/1.1\r\nConnection: close\r\nContent-Type: multipart/form-data; "
        "boundary=b\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "ERR_BAD_REQUEST form field not closed");
    // a test-hook prefix on a service without hooks is an unknown path
    PrivateService plain({"--test-hooks=false"});
    ASSERT_TRUE(plain.running());
    EXPECT_EQ(rawhttp::get(plain.port(), "/__test/code=1/food_service/gettoken.php").status, 404);
    EXPECT_EQ(rawhttp::get(plain.port(), "/food_service/gettoken.php").status, 200);
}
