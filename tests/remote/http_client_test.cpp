#include "fault_proxy.h"
#include "platform/app_log.h"
#include "platform/failure_text.h"
#include "platform/gbk.h"
#include "recording_peer.h"
#include "remote/http_client.h"

#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Reply = RecordingPeer::Reply;

// Builds a canned reply with the given status, body and headers. Headers may repeat, and none are
// sent by default.
Reply reply(int status, const QByteArray& body, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    Reply r;
    r.status = status;
    r.body = body;
    r.headers = std::move(headers);
    return r;
}

// Returns everything after "boundary=", or an empty array when it is absent. For example,
// "multipart/form-data; boundary=XYZ" gives XYZ. This relies on the boundary being the last
// parameter.
QByteArray boundaryOf(const QByteArray& contentType)
{
    const int i = contentType.indexOf("boundary=");
    return i < 0 ? QByteArray() : contentType.mid(i + 9);
}

/// A loopback port whose listen queue is full: new connections are never completed.
class StalledListener
{
public:
    // Binds to loopback with port 0, so the system picks the port, listens with a backlog of 0,
    // and reads the chosen port back. On any failure the constructor returns with m_port still 0,
    // which the tests reject with ASSERT_GT.
    StalledListener()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        // Fill the queue with connections nobody accepts.
        for (int i = 0; i < 4; ++i) {
            // Each filler socket is non-blocking, so connect returns at once and cannot hang the
            // constructor once the queue is full. Its result is deliberately ignored.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
            m_fillers.push_back(fd);
        }
    }
    // Closes the fillers and the listener, which releases the port.
    ~StalledListener()
    {
        for (int fd : m_fillers)
            ::close(fd);
        ::close(m_listener);
    }
    int port() const { return m_port; }

private:
    int m_listener = -1;
    // Stays 0 unless bind, listen and getsockname all succeed.
    int m_port = 0;
    std::vector<int> m_fillers;
};

} // namespace

TEST(HttpClient, MultipartFieldsArriveInOrderWithExactBytes)
{
    RecordingPeer peer;
    peer.setDefaultReply(reply(200, "OK_1"));
    // The list covers GBK and UTF-8 fields, an empty value, a value containing CRLF and a dash
    // line, and a repeated name. The repeated "action" checks that both copies arrive in their
    // sent order.
    const QList<FormField> fields{
        {"token", "52055", false},
        {"action", "select", false},
        {"sql", QStringLiteral("select * from food where name='餐点' and memo like '%\\\\%'"), false},
        {"content", QStringLiteral("<p>营养 “知识” ™</p>"), true},
        {"empty", QString(), false},
        {"lines", QStringLiteral("a\r\nb\r\n--x"), false},
        {"action", "again", false},
    };
    HttpClient client(ClientProfile::serviceContext());
    const HttpReply r = client.post(peer.url("food_service/tbljson.php"), fields, ReplyText::Utf8);
    EXPECT_EQ(r.text, "OK_1");

    const RecordingPeer::Request req = peer.lastRequest();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/food_service/tbljson.php");
    ASSERT_TRUE(req.multipartOk) << req.body.toStdString();
    ASSERT_EQ(req.fields.size(), fields.size());
    // Each received part must match its field's name and exact bytes. A field flagged utf8 is
    // encoded as UTF-8 and any other as GBK.
    for (int i = 0; i < fields.size(); ++i) {
        const FormField& f = fields[i];
        EXPECT_EQ(req.fields[i].name, f.name.toLatin1()) << i;
        const QByteArray expected = f.utf8 ? f.value.toUtf8() : gbk::encode(f.value);
        EXPECT_EQ(req.fields[i].value, expected) << "field " << f.name.toStdString();
    }
    // The Content-Encoding header is only a header: the body is not compressed.
    const QByteArray contentType = req.header("Content-Type");
    EXPECT_TRUE(contentType.startsWith("multipart/form-data; boundary="));
    // The length is compared with a body rebuilt by multipartBody using the boundary read from the
    // header. This ties the Content-Length to the exact bytes sent.
    EXPECT_EQ(req.header("Content-Length").toInt(), HttpClient::multipartBody(fields, boundaryOf(contentType)).size());
    EXPECT_EQ(req.header("Content-Encoding"), "gbk");
}

TEST(HttpClient, MultipartBodyLayout)
{
    // The same character is encoded two ways: as GBK in part a and as UTF-8 in part b. Each part
    // is a boundary line, a Content-Disposition line, a blank line and the value, and the body
    // closes with the boundary followed by two dashes. Parsing the body back yields both parts.
    const QByteArray body =
        HttpClient::multipartBody({{"a", QStringLiteral("餐"), false}, {"b", QStringLiteral("餐"), true}}, "XYZ");
    EXPECT_EQ(body, QByteArray("--XYZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n\xb2\xcd\r\n"
                               "--XYZ\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n\xe9\xa4\x90\r\n"
                               "--XYZ--\r\n"));
    QList<RecordingPeer::Field> parsed;
    ASSERT_TRUE(RecordingPeer::parseMultipart(body, "multipart/form-data; boundary=XYZ", parsed));
    ASSERT_EQ(parsed.size(), 2);
    EXPECT_EQ(parsed[1].value, QByteArray("\xe9\xa4\x90"));
}

TEST(HttpClient, ProfilesSendTheirHeaders)
{
    RecordingPeer peer;
    peer.setDefaultReply(reply(200, "1"));
    struct Case
    {
        const char* what;
        ClientProfile profile;
        QByteArray userAgent; // empty: not checked
        QByteArray accept;    // empty: must be absent
        QByteArray charset;   // empty: Accept-Charset and Content-Encoding absent
        bool close;
    };
    const Case cases[] = {
        {"service context", ClientProfile::serviceContext(), "Mozilla/3.0 (compatible; Indy Library)", "text/html, */*",
         "gbk", true},
        {"remote table",
         ClientProfile::remoteTable(),
         "Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:2.0b13pre) Gecko/20110307 Firefox/4.0b13pre",
         {},
         "gbk",
         true},
        {"plain utf8", ClientProfile::plain("utf8"), {}, {}, "utf8", false},
        {"plain default", ClientProfile::plain(), {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        HttpClient client(c.profile);
        // Each profile is checked on both GET and POST. Accept-Charset and Content-Encoding must
        // both carry the profile's charset, and neither may be sent when it is empty. Connection:
        // close is checked only for the two profiles that set close.
        for (const bool post : {false, true}) {
            if (post)
                client.post(peer.url("p"), {{"x", "1"}}, ReplyText::Utf8);
            else
                client.get(peer.url("g"), ReplyText::Utf8);
            const auto req = peer.lastRequest();
            const std::string where = std::string(c.what) + (post ? " POST" : " GET");
            if (!c.userAgent.isEmpty()) {
                EXPECT_EQ(req.header("User-Agent"), c.userAgent) << where;
            }
            if (c.accept.isEmpty()) {
                EXPECT_FALSE(req.header("Accept").contains("text/html")) << where;
            } else {
                EXPECT_EQ(req.header("Accept"), c.accept) << where;
            }
            EXPECT_EQ(req.hasHeader("Accept-Charset"), !c.charset.isEmpty()) << where;
            EXPECT_EQ(req.header("Accept-Charset"), c.charset) << where;
            EXPECT_EQ(req.header("Content-Encoding"), c.charset) << where;
            if (c.close) {
                EXPECT_EQ(req.header("Connection").toLower(), "close") << where;
            }
        }
    }
}

TEST(HttpClient, SharedCookieStoreOnlyWhenAsked)
{
    RecordingPeer peer;
    peer.setReply("/login", reply(200, "ok", {{"Set-Cookie", "h1session=abc123; Path=/"}}));
    peer.setDefaultReply(reply(200, "ok"));

    {
        HttpClient first(ClientProfile::serviceContext());
        first.get(peer.url("login"));
    }
    HttpClient table(ClientProfile::remoteTable());
    table.get(peer.url("next"));
    EXPECT_TRUE(peer.lastRequest().header("Cookie").contains("h1session=abc123"))
        << "a second client with the shared store sends the cookie";

    HttpClient plain(ClientProfile::plain());
    plain.get(peer.url("next"));
    EXPECT_FALSE(peer.lastRequest().hasHeader("Cookie"));
    // The store outlived the client that filled it.
    EXPECT_NE(sharedCookieStore(), nullptr);
}

TEST(HttpClient, ErrorsThrowWithAClearText)
{
    RecordingPeer peer;
    peer.setReply("/missing", reply(404, "no"));
    peer.setReply("/broken", reply(500, "boom"));
    // The slow reply waits 3000 ms, far beyond the 300 ms read time-out set below, so reading it
    // must time out.
    peer.setReply("/slow", [] {
        Reply r = reply(200, "late");
        r.delayMs = 3000;
        return r;
    }());
    peer.setReply("/redirect", reply(302, "moved", {{"Location", "/elsewhere"}}));

    struct Case
    {
        const char* path;
        int status;
        const char* textPart;
    };
    const Case cases[] = {
        {"missing", 404, "服务器返回错误 404"},
        {"broken", 500, "服务器返回错误 500"},
        {"slow", 0, "读取超时"},
    };
    ClientProfile p = ClientProfile::serviceContext();
    p.readTimeoutMs = 300;
    HttpClient client(p);
    // Each failing path must throw on both GET and POST. lastStatus keeps the HTTP code for 404
    // and 500, and it is 0 for the time-out, where no status arrived.
    for (const Case& c : cases) {
        for (const bool post : {false, true}) {
            try {
                if (post)
                    client.post(peer.url(c.path), {{"a", "b"}}, ReplyText::Utf8);
                else
                    client.get(peer.url(c.path));
                ADD_FAILURE() << c.path << " did not throw";
            } catch (const RemoteError& e) {
                EXPECT_TRUE(e.text().contains(QString::fromUtf8(c.textPart))) << e.text().toStdString();
                EXPECT_EQ(client.lastStatus(), c.status) << c.path;
            }
        }
    }
    // A redirect is returned as it is, not followed.
    const HttpReply r = client.get(peer.url("redirect"));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.header("location"), "/elsewhere");

    // Nothing listens on a closed server's port.
    int closedPort = 0;
    {
        RecordingPeer gone;
        closedPort = gone.port();
    }
    EXPECT_THROW(client.get(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort)), RemoteError);
    for (const char* bad : {"", "not a url", "ftp://127.0.0.1/x", "file:///etc/passwd"})
        EXPECT_THROW(client.get(QString::fromLatin1(bad)), RemoteError) << bad;
    // No override cursor may be left behind after all these failures.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "busy cursor restored after errors";
}

TEST(HttpClient, ConnectTimeOut)
{
    // The stalled port never completes a connection, so the 300 ms connect time-out has to fire.
    // lastStatus stays 0.
    StalledListener stalled;
    ASSERT_GT(stalled.port(), 0);
    ClientProfile p = ClientProfile::serviceContext();
    p.connectTimeoutMs = 300;
    HttpClient client(p);
    try {
        client.get(QStringLiteral("http://127.0.0.1:%1/food_service/gettoken.php").arg(stalled.port()));
        ADD_FAILURE() << "no time-out";
    } catch (const RemoteError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("连接超时"))) << e.text().toStdString();
    }
    EXPECT_EQ(client.lastStatus(), 0);
}

TEST(HttpClient, RepliesAreDecodedAndKeepAllHeaders)
{
    RecordingPeer peer;
    struct Case
    {
        const char* what;
        QByteArray body;
        ReplyText decode;
        bool throws;
        QString text;
    };
    // Each case gives a body, a decoding mode and the expected outcome. Bytes that are invalid in
    // the chosen encoding must throw. With None the text stays empty while the body is kept.
    const Case cases[] = {
        {"utf-8", "[{\"name\":\"\xe9\xa4\x90\"}]", ReplyText::Utf8, false, QStringLiteral("[{\"name\":\"餐\"}]")},
        {"gbk", "<code>0</code><msg>\xb2\xcd</msg>", ReplyText::Gbk, false,
         QStringLiteral("<code>0</code><msg>餐</msg>")},
        {"gbk read as utf-8", "\xb2\xcd", ReplyText::Utf8, true, {}},
        {"bad utf-8", "ok\xff\xfe", ReplyText::Utf8, true, {}},
        {"bad gbk", "ok\x81", ReplyText::Gbk, true, {}},
        {"binary kept", "%PDF\x00\xff", ReplyText::None, false, {}},
        {"empty", "", ReplyText::Utf8, false, {}},
    };
    HttpClient client(ClientProfile::remoteTable());
    for (const Case& c : cases) {
        // Header lookup ignores case, and the repeated X-Extra header is still reported as
        // present.
        peer.setDefaultReply(reply(200, c.body, {{"total_record", "42"}, {"X-Extra", "a"}, {"X-Extra", "b"}}));
        if (c.throws) {
            EXPECT_THROW(client.get(peer.url("r"), c.decode), RemoteError) << c.what;
            continue;
        }
        const HttpReply r = client.get(peer.url("r"), c.decode);
        EXPECT_EQ(r.text, c.text) << c.what;
        EXPECT_EQ(r.body, c.body) << c.what;
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("TOTAL_RECORD"), "42") << c.what;
        EXPECT_TRUE(r.hasHeader("x-extra"));
        EXPECT_FALSE(r.hasHeader("x-missing"));
    }
}

TEST(HttpClient, WorksOnAWorkerThread)
{
    RecordingPeer peer;
    peer.setReply("/login", reply(200, "ok", {{"Set-Cookie", "h1worker=1; Path=/"}}));
    peer.setDefaultReply(reply(200, "from worker"));
    // This login runs on the main thread and stores a cookie there. The requests made afterwards
    // on worker threads must not send that cookie.
    HttpClient(ClientProfile::serviceContext()).get(peer.url("login"));

    // Even a client that asks for cookies leaves the store of the user-interface thread alone.
    for (const ClientProfile& profile : {ClientProfile::plain("utf8"), ClientProfile::remoteTable()}) {
        QString text;
        QString error;
        // Errors are caught inside the thread, because an exception must not escape a QThread
        // body. The wait is bounded at 30 s so a hang fails the test rather than blocking it.
        QThread* worker = QThread::create([&] {
            try {
                HttpClient client(profile);
                text = client.get(peer.url("w")).text;
            } catch (const RemoteError& e) {
                error = e.text();
            }
        });
        worker->start();
        ASSERT_TRUE(worker->wait(30000));
        delete worker;
        EXPECT_EQ(error, QString());
        EXPECT_EQ(text, "from worker");
        EXPECT_FALSE(peer.lastRequest().header("Cookie").contains("h1worker"));
    }
}

TEST(HttpClient, BusyCursorWhileWaiting)
{
    RecordingPeer peer;
    // The reply is held for 500 ms, and the 20 ms timer fires while get is still waiting inside
    // its own event loop. The timer checks that the wait cursor is set then, and the cursor must
    // be gone after get returns.
    Reply slow = reply(200, "done");
    slow.delayMs = 500;
    peer.setDefaultReply(slow);
    HttpClient client(ClientProfile::remoteTable());
    bool busyDuring = false;
    bool timerRan = false;
    // Timers still run in the request's event loop; only user input waits.
    QTimer::singleShot(20, [&] {
        timerRan = true;
        const QCursor* c = QGuiApplication::overrideCursor();
        busyDuring = c && c->shape() == Qt::WaitCursor;
    });
    EXPECT_EQ(client.get(peer.url("s")).text, "done");
    ASSERT_TRUE(timerRan);
    EXPECT_TRUE(busyDuring);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The user reads transport failures in Chinese; the network layer's English goes to app.log.
TEST(HttpClient, RefusedConnectionIsReportedInChineseAndLoggedInEnglish)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.path() + "/app.log";
    // Log output goes to a temporary file. Opening an empty path afterwards detaches the log
    // before the file is read back.
    program_log::open(log);

    int closedPort = 0;
    {
        RecordingPeer gone;
        closedPort = gone.port();
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/food_service/gettoken.php").arg(closedPort);
    HttpClient client(ClientProfile::serviceContext());
    for (const bool post : {false, true}) {
        try {
            if (post)
                client.post(url, {{"action", "get_last_code"}}, ReplyText::Utf8);
            else
                client.get(url);
            ADD_FAILURE() << "no error";
        } catch (const RemoteError& e) {
            // GET and POST must produce the same Chinese text with the URL in parentheses, and
            // each adds one English line to the log, making two in all.
            EXPECT_EQ(e.text(), QStringLiteral("网络错误: 连接被拒绝 (%1)").arg(url));
        }
    }
    program_log::open({});
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(f.readAll());
    EXPECT_EQ(written.count("Connection refused"), 2) << written.toStdString();
    EXPECT_TRUE(written.contains(url));
}

TEST(HttpClient, TransportErrorsHaveChineseTexts)
{
    // Each listed network error maps to its Chinese text. An unlisted kind falls back to the
    // generic text, and NoError gives an empty string.
    const struct
    {
        QNetworkReply::NetworkError error;
        const char* text;
    } cases[] = {
        {QNetworkReply::ConnectionRefusedError, "连接被拒绝"},
        {QNetworkReply::TimeoutError, "连接超时"},
        {QNetworkReply::HostNotFoundError, "无法解析主机"},
        {QNetworkReply::RemoteHostClosedError, "连接中断"},
        {QNetworkReply::SslHandshakeFailedError, "安全连接握手失败"},
        {QNetworkReply::ProxyNotFoundError, "代理服务器连接失败"},
        {QNetworkReply::ProtocolFailure, "通信协议错误"},
        {QNetworkReply::UnknownNetworkError, "连接失败"},
        {QNetworkReply::NoError, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transport_error_text(c.error), QString::fromUtf8(c.text)) << c.text;
}

TEST(HttpClient, UnknownHostIsReportedInChinese)
{
    HttpClient client(ClientProfile::serviceContext());
    try {
        // The .invalid top-level domain is reserved and never resolves. Whatever the failure path,
        // no English "not found" may reach the user's text.
        client.get(QStringLiteral("http://no-such-host.invalid/x"));
        ADD_FAILURE() << "no error";
    } catch (const RemoteError& e) {
        // Without a name server the lookup may also run into the connect time-out.
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("网络错误: 无法解析主机")) ||
                    e.text().startsWith(QStringLiteral("连接超时")))
            << e.text().toStdString();
        EXPECT_FALSE(e.text().contains("not found", Qt::CaseInsensitive)) << e.text().toStdString();
    }
}

// Whether a request whose reply did not arrive may have been acted on: only when it went out
// whole and no answer came back; a request that never went out whole cannot have been. A caller that puts its own word
// in front of the error's text says it once.
TEST(HttpClient, AReplyLostAfterTheRequestWentOutLeavesTheOutcomeOpen)
{
    RecordingPeer peer;
    peer.setReply("/ok", reply(200, "fine"));
    peer.setReply("/broken", reply(500, "boom"));
    peer.setReply("/slow", [] {
        Reply r = reply(200, "late");
        r.delayMs = 3000;
        return r;
    }());
    // The proxy forwards to the peer but drops the reply for any request whose URL contains
    // lose-me. The closed port and the stalled listener supply two kinds of failure before
    // anything is sent.
    FaultProxy proxy(peer.port());
    proxy.dropRepliesTo("lose-me");
    StalledListener stalled;
    int closedPort = 0;
    {
        RecordingPeer gone;
        closedPort = gone.port();
    }
    const struct
    {
        const char* name;
        QString url;
        bool throws;
        HttpClient::Fate fate;
    } cases[] = {
        {"answered", proxy.baseUrl() + "ok", false, HttpClient::Fate::Answered},
        {"reply dropped after the peer answered", proxy.baseUrl() + "ok?lose-me", true, HttpClient::Fate::ReplyLost},
        {"error status", proxy.baseUrl() + "broken", true, HttpClient::Fate::Answered},
        {"read time-out after sending", peer.url("slow"), true, HttpClient::Fate::ReplyLost},
        {"connection refused", QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort), true,
         HttpClient::Fate::NotSent},
        {"connect time-out", QStringLiteral("http://127.0.0.1:%1/x").arg(stalled.port()), true,
         HttpClient::Fate::NotSent},
        {"no such address", QStringLiteral("ftp://127.0.0.1/x"), true, HttpClient::Fate::NotSent},
    };
    // Both time-outs are 500 ms, well under the slow reply's 3000 ms delay.
    ClientProfile p = ClientProfile::serviceContext();
    p.readTimeoutMs = 500;
    p.connectTimeoutMs = 500;
    HttpClient client(p);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            client.post(c.url, {{"action", "x"}}, ReplyText::Utf8);
            EXPECT_FALSE(c.throws);
        } catch (const RemoteError& e) {
            EXPECT_TRUE(c.throws) << e.text().toStdString();
            // The prefix is added only when the error's text does not already carry it, so the
            // word appears exactly once.
            const QString shown = failure_text::prefixed(QStringLiteral("网络错误: "), e.text());
            EXPECT_EQ(shown.count(QStringLiteral("网络错误")), 1) << shown.toStdString();
        }
        EXPECT_EQ(client.lastFate(), c.fate);
    }
    // Checks that the proxy really dropped a reply, so the ReplyLost case was not answered some
    // other way.
    EXPECT_GE(proxy.dropped(), 1);
}
