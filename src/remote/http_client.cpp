/*
 * Sends blocking HTTP requests (a GET, or a multipart POST) by running a local event loop until
 * the reply finishes or a timer aborts it. ClientProfile presets supply the headers and time-outs.
 * send() returns the status, headers and body, and can hand the body to a sink piece by piece
 * instead of decoding it. Each call first clears the client's record of its last request (status,
 * network error, the first 256 body bytes, and whether the reply was lost), and lastFate() reads
 * that record afterwards. Cookies go through one jar shared by every client on the user-interface
 * thread. Failures are thrown as RemoteError with a Chinese message, and the network layer's own
 * text goes to the log.
 */
#include "http_client.h"

#include "platform/app_log.h"
#include "platform/gbk.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

ClientProfile ClientProfile::serviceContext()
{
    // The service preset: GBK, a closed connection after each request, cookies, and 1000 ms for
    // both the connect and the read time-outs.
    ClientProfile p;
    p.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
    p.accept = "text/html, */*";
    p.acceptCharset = "gbk";
    p.contentEncoding = "gbk";
    p.connectionClose = true;
    p.useCookies = true;
    p.connectTimeoutMs = 1000;
    p.readTimeoutMs = 1000;
    return p;
}

ClientProfile ClientProfile::remoteTable()
{
    ClientProfile p;
    p.userAgent = "Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:2.0b13pre) Gecko/20110307 Firefox/4.0b13pre";
    p.acceptCharset = "gbk";
    p.contentEncoding = "gbk";
    p.connectionClose = true;
    p.useCookies = true;
    p.connectTimeoutMs = 2000;
    p.readTimeoutMs = 2000;
    return p;
}

// Only the charset is set here. A time-out left at 0 falls back in send() to the client defaults
// of 30000 ms to connect and 60000 ms to read.
ClientProfile ClientProfile::plain(const QByteArray& charset)
{
    ClientProfile p;
    p.acceptCharset = charset;
    p.contentEncoding = charset;
    return p;
}

QByteArray HttpReply::header(const QByteArray& name) const
{
    // Returns the first header whose name matches in any case, and empty when there is none. Use
    // hasHeader to tell an empty value from a missing header.
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool HttpReply::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

HttpClient::Fate HttpClient::lastFate() const
{
    // A lost reply is checked first, because a request can be lost even though a status arrived.
    // Otherwise a nonzero status means an answer, and a status of 0 means nothing was sent.
    // Example: a refused connection never writes the request, so its status stays 0 and the result
    // is NotSent.
    if (m_lastReplyLost)
        return Fate::ReplyLost;
    return m_lastStatus != 0 ? Fate::Answered : Fate::NotSent;
}

QString transport_error_text(int networkError)
{
    switch (QNetworkReply::NetworkError(networkError)) {
    case QNetworkReply::NoError:
        return {};
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("连接被拒绝");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("连接中断");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("无法解析主机");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("连接超时");
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("请求已取消");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("安全连接握手失败");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return QStringLiteral("网络暂时不可用");
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("重定向错误");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return QStringLiteral("代理服务器连接失败");
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return QStringLiteral("通信协议错误");
    // Any error not listed falls through to the generic "连接失败".
    default:
        break;
    }
    // Content and server errors arrive with an HTTP status, which is reported instead.
    return QStringLiteral("连接失败");
}

QNetworkCookieJar* sharedCookieStore()
{
    // The mutex guards creation across threads. The QPointer turns null if the jar is deleted, so
    // the next call creates a new one.
    static QMutex lock;
    static QPointer<QNetworkCookieJar> jar;
    QMutexLocker guard(&lock);
    if (!jar) {
        jar = new QNetworkCookieJar;
        // The store belongs to the user-interface thread, whoever asks first.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            if (jar->thread() != app->thread())
                jar->moveToThread(app->thread());
            // As a child of the application, the jar lives until the application goes away.
            // Without an application, it has no parent and stays on the thread that created it.
            jar->setParent(app);
        }
    }
    return jar;
}

namespace {

/// Client defaults when a profile leaves a time-out at 0.
constexpr int kDefaultConnectTimeoutMs = 30000;
constexpr int kDefaultReadTimeoutMs = 60000;

/// Shows the busy cursor while a request runs on the user-interface thread.
class BusyCursor
{
public:
    BusyCursor()
    {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        // The cursor changes only on the user-interface thread of a GUI application. The
        // destructor restores it on every way out of send(), including a throw.
        m_active = app && QThread::currentThread() == app->thread();
        if (m_active)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~BusyCursor()
    {
        if (m_active)
            QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool m_active = false;
};

QString decodeBody(const QByteArray& body, ReplyText decode, const QString& url)
{
    bool ok = true;
    QString text;
    switch (decode) {
    // None skips decoding completely. Invalid UTF-8 or GBK throws, and the message names the URL.
    case ReplyText::None:
        return {};
    case ReplyText::Utf8:
        text = gbk::decodeUtf8(body, &ok);
        if (!ok)
            throw RemoteError(QStringLiteral("服务器返回的内容不是有效的 UTF-8 文本: %1").arg(url));
        return text;
    case ReplyText::Gbk:
        text = gbk::decode(body, &ok);
        if (!ok)
            throw RemoteError(QStringLiteral("服务器返回的内容不是有效的 GBK 文本: %1").arg(url));
        return text;
    }
    return text;
}

} // namespace

// The client owns m_nam by a raw pointer, and the destructor deletes it.
HttpClient::HttpClient(ClientProfile profile) : m_profile(std::move(profile)), m_nam(new QNetworkAccessManager)
{
    // Redirects are not followed, so a reply always comes from the URL that was asked.
    m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpClient::~HttpClient()
{
    // The shared store belongs to the application, not to this client.
    QNetworkCookieJar* jar = m_nam->cookieJar();
    // If the shared jar still has m_nam as its parent, it is detached first, because deleting
    // m_nam would otherwise delete the jar for every client.
    if (jar && jar->parent() == m_nam && jar == sharedCookieStore())
        jar->setParent(nullptr);
    delete m_nam;
}

HttpReply HttpClient::get(const QString& url, ReplyText decode)
{
    return send(QStringLiteral("GET"), url, {}, {}, decode);
}

HttpReply HttpClient::post(const QString& url, const QList<FormField>& fields, ReplyText decode)
{
    return postStreamed(url, fields, decode, nullptr);
}

HttpReply HttpClient::postStreamed(const QString& url, const QList<FormField>& fields, const BodySink& sink)
{
    // With a sink the body is never decoded: it goes to the sink as it arrives.
    return postStreamed(url, fields, ReplyText::None, &sink);
}

HttpReply HttpClient::postStreamed(const QString& url, const QList<FormField>& fields, ReplyText decode,
                                   const BodySink* sink)
{
    QByteArray boundary = "--------" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    // The boundary must not occur in any value.
    QByteArray body = multipartBody(fields, boundary);
    // A body with n fields holds the boundary exactly n + 1 times: once per part, plus the closing
    // line. Example: 3 fields give 4. Any extra occurrence means a name or value contains the
    // boundary, so a longer one is drawn from two random numbers until the count fits.
    while (body.count(boundary) != fields.size() + 1) {
        boundary = "--------" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) +
                   QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        body = multipartBody(fields, boundary);
    }
    return send(QStringLiteral("POST"), url, body, "multipart/form-data; boundary=" + boundary, decode, sink);
}

QByteArray HttpClient::multipartBody(const QList<FormField>& fields, const QByteArray& boundary)
{
    QByteArray body;
    for (const FormField& f : fields) {
        body += "--" + boundary + "\r\n";
        // Field names are always GBK. Each value is UTF-8 or GBK as its field asks. The parts
        // carry no file name or content type.
        body += "Content-Disposition: form-data; name=\"" + gbk::encode(f.name) + "\"\r\n";
        body += "\r\n";
        body += f.utf8 ? f.value.toUtf8() : gbk::encode(f.value);
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

HttpReply HttpClient::send(const QString& method, const QString& url, const QByteArray& body,
                           const QByteArray& contentType, ReplyText decode, const BodySink* sink)
{
    // The record is cleared before validation, so a request that throws here reports NotSent.
    m_lastStatus = 0;
    m_lastNetworkError = QNetworkReply::NoError;
    m_lastBodyStart.clear();
    m_lastReplyLost = false;
    const QUrl target(url);
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        target.host().isEmpty()) {
        // Only absolute http or https URLs with a host are sent.
        m_lastNetworkError = QNetworkReply::HostNotFoundError; // nothing left the program
        throw RemoteError(QStringLiteral("无效的网址: %1").arg(url));
    }

    // The shared store lives on the user-interface thread; a client on another thread sends
    // and keeps no cookies.
    QNetworkCookieJar* jar = m_profile.useCookies ? sharedCookieStore() : nullptr;
    // A client on another thread gets Manual cookie control below, so it neither sends nor stores
    // cookies.
    const bool cookies = jar && jar->thread() == QThread::currentThread();
    if (cookies && m_nam->cookieJar() != jar) {
        QObject* owner = jar->parent();
        // setCookieJar makes m_nam the jar's parent; the next line gives the jar back to its
        // earlier owner.
        m_nam->setCookieJar(jar);
        // setCookieJar adopts the store; give it back so that it outlives this client.
        jar->setParent(owner);
    }

    QNetworkRequest req(target);
    if (!m_profile.userAgent.isEmpty())
        req.setRawHeader("User-Agent", m_profile.userAgent);
    if (!m_profile.accept.isEmpty())
        req.setRawHeader("Accept", m_profile.accept);
    if (!m_profile.acceptCharset.isEmpty())
        req.setRawHeader("Accept-Charset", m_profile.acceptCharset);
    if (!m_profile.contentEncoding.isEmpty())
        req.setRawHeader("Content-Encoding", m_profile.contentEncoding);
    if (m_profile.connectionClose)
        req.setRawHeader("Connection", "close");
    // Replies come uncompressed: Qt would otherwise offer brotli and zstd, whose slow
    // compression on the service side costs far more than the transfer it saves.
    req.setRawHeader("Accept-Encoding", "identity");
    if (!contentType.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    const auto cookieControl = cookies ? QNetworkRequest::Automatic : QNetworkRequest::Manual;
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, cookieControl);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, cookieControl);
    // HTTP/2 is off, the cache is bypassed and not written, and Qt's own transfer time-out is
    // disabled, so only the timer below ends a slow request.
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setTransferTimeout(0);

    // A time-out of 0 or less in the profile means the client default.
    const int connectMs = m_profile.connectTimeoutMs > 0 ? m_profile.connectTimeoutMs : kDefaultConnectTimeoutMs;
    const int readMs = m_profile.readTimeoutMs > 0 ? m_profile.readTimeoutMs : kDefaultReadTimeoutMs;

    BusyCursor busy;
    // Any method other than "POST" is sent as a GET.
    QNetworkReply* reply = method == QLatin1String("POST") ? m_nam->post(req, body) : m_nam->get(req);

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    bool connected = false;
    bool requestSent = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        // timedOut is set before abort(), so that the signals abort() emits are ignored by
        // onActivity.
        timedOut = true;
        reply->abort();
    });
    // Until the request is written the connect time-out runs; afterwards every pause in the
    // reply may last the read time-out. Signals that abort() itself emits change nothing.
    auto onActivity = [&] {
        if (timedOut)
            return;
        // Example with a 1000 ms connect and a 2000 ms read time-out: the request is written at
        // 300 ms, so the timer restarts at 2000 ms. Every later header or body chunk restarts it
        // again.
        connected = true;
        timer.start(readMs);
    };
    QObject::connect(reply, &QNetworkReply::requestSent, &loop, [&] {
        requestSent = true;
        onActivity();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, onActivity);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, onActivity);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, [&](qint64 sent, qint64) {
        // An upload report of 0 bytes is not counted as activity.
        if (sent > 0)
            onActivity();
    });
    if (sink)
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
            // Each chunk is read as it arrives, so a streamed body does not pile up in the reply.
            // The first 256 bytes are kept for lastFate's record.
            const QByteArray piece = reply->readAll();
            if (m_lastBodyStart.size() < 256)
                m_lastBodyStart += piece.left(256 - m_lastBodyStart.size());
            if (!piece.isEmpty())
                (*sink)(piece.constData(), piece.size());
        });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(connectMs);
    // Network events and timers still run while the loop waits, but user input does not. A reply
    // that has already finished skips the loop.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();

    HttpReply out;
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status of 0 means no HTTP status line arrived.
    out.status = statusAttr.isValid() ? statusAttr.toInt() : 0;
    m_lastStatus = out.status;
    for (const auto& h : reply->rawHeaderPairs())
        out.headers.append(h);
    // For a sink, whatever the readyRead handler has not read yet is passed on here, and then the
    // body is cleared.
    if (reply->isOpen())
        out.body = reply->readAll();
    if (!sink)
        m_lastBodyStart = out.body.left(256);
    if (sink && !out.body.isEmpty()) {
        if (m_lastBodyStart.size() < 256)
            m_lastBodyStart += out.body.left(256 - m_lastBodyStart.size());
        (*sink)(out.body.constData(), out.body.size());
        out.body.clear();
    }
    // The error details are read before the reply is deleted.
    const QNetworkReply::NetworkError error = reply->error();
    m_lastNetworkError = int(error);
    const QString errorText = reply->errorString();
    const QByteArray reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    delete reply;

    // Once the whole request went out, a reply that does not arrive whole leaves the outcome
    // open: the peer may have acted on it. A status that arrived is an answer.
    m_lastReplyLost =
        requestSent && (out.status == 0 || (out.status < 400 && (timedOut || error != QNetworkReply::NoError)));
    // Whether the connect or the read time-out applies follows from whether any activity was seen.
    if (timedOut)
        throw RemoteError(connected ? QStringLiteral("读取超时 (%1 ms): %2").arg(readMs).arg(url)
                                    : QStringLiteral("连接超时 (%1 ms): %2").arg(connectMs).arg(url));
    // The user reads Chinese; the network layer's own (English) words go to the log.
    if (out.status >= 400) {
        program_log::write(
            QStringLiteral(" 网络错误 "),
            QStringLiteral("HTTP %1 %2 %3 %4").arg(out.status).arg(QString::fromLatin1(reason), method, url));
        throw RemoteError(QStringLiteral("服务器返回错误 %1: %2").arg(out.status).arg(url));
    }
    if (error != QNetworkReply::NoError) {
        program_log::write(QStringLiteral(" 网络错误 "), QStringLiteral("%1 %2: %3").arg(method, url, errorText));
        throw RemoteError(QStringLiteral("网络错误: %1 (%2)").arg(transport_error_text(error), url));
    }
    // No status and no network error is still treated as a failure.
    if (out.status == 0)
        throw RemoteError(QStringLiteral("服务器没有回应: %1").arg(url));

    // Decoding can still throw here after a complete reply, when the text is not valid in the
    // chosen charset.
    if (!sink)
        out.text = decodeBody(out.body, decode, url);
    return out;
}
