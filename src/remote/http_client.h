#pragma once

#include "platform/app_error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkCookieJar;

/** An error raised by a request: network failure, time-out, HTTP error status, bad reply. */
class RemoteError : public AppError
{
public:
    using AppError::AppError;
};

/** One field of a multipart/form-data body: sent as GBK bytes, or UTF-8 when utf8 is set. */
struct FormField
{
    QString name;
    QString value;
    bool utf8 = false;
};

/** How the body of a reply is decoded into text. */
enum class ReplyText { Utf8, Gbk, None };

/** The settings of one kind of client (headers, time-outs, cookies). */
struct ClientProfile
{
    QByteArray userAgent;         ///< empty: the client default
    QByteArray accept;            ///< empty: not sent
    QByteArray acceptCharset;     ///< empty: not sent
    QByteArray contentEncoding;   ///< empty: not sent
    bool connectionClose = false; ///< "Connection: close"
    bool useCookies = false;      ///< use the shared cookie store
    int connectTimeoutMs = 0;     ///< 0: client default
    int readTimeoutMs = 0;        ///< 0: client default

    /// `http` and `httpclient` of the service context.
    static ClientProfile serviceContext();
    /// The own client of a remote table.
    static ClientProfile remoteTable();
    /// A fresh client with default settings (downloads); Accept-Charset/Content-Encoding given.
    static ClientProfile plain(const QByteArray& charset = {});
};

struct HttpReply
{
    int status = 0;                                  ///< HTTP status, 0 when none arrived
    QList<QPair<QByteArray, QByteArray>> headers;    ///< reply headers as received
    QByteArray body;                                 ///< raw body
    QString text;                                    ///< decoded body (see ReplyText)
    QByteArray header(const QByteArray& name) const; ///< case-insensitive; empty when absent
    bool hasHeader(const QByteArray& name) const;
};

/// The user's (Chinese) text of a transport failure of the network layer, given its code
/// (a QNetworkReply::NetworkError); every request failure passes through here.
QString transport_error_text(int networkError);

/// The cookie store `cokman`, shared by every client of the user-interface thread.
QNetworkCookieJar* sharedCookieStore();

/**
 * A synchronous HTTP client. A request waits in a local event loop that excludes user
 * input and shows a busy cursor while it runs (when a GUI application exists). Works on
 * any thread that has an event loop dispatcher (the download worker has its own client).
 *
 * Failures (network error, time-out, HTTP status >= 400, undecodable text) throw RemoteError.
 */
class HttpClient
{
public:
    explicit HttpClient(ClientProfile profile = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    ClientProfile& profile() { return m_profile; }
    const ClientProfile& profile() const { return m_profile; }

    HttpReply get(const QString& url, ReplyText decode = ReplyText::Utf8);
    /// Multipart POST of the fields in the given order.
    HttpReply post(const QString& url, const QList<FormField>& fields, ReplyText decode);

    /// Receives the body of a streamed reply piece by piece, as it arrives.
    using BodySink = std::function<void(const char* data, qsizetype size)>;
    /// Multipart POST whose reply body goes to sink while it arrives instead of into the reply
    /// (body and text stay empty); fails as post() does. Every byte reaches sink before the
    /// call returns or throws.
    HttpReply postStreamed(const QString& url, const QList<FormField>& fields, const BodySink& sink);

    /// The last reply's status (also when the request threw), 0 when none arrived.
    int lastStatus() const { return m_lastStatus; }

    /// What became of the last request, for a caller that must know whether the peer may have
    /// acted on a request that failed.
    enum class Fate {
        NotSent, ///< it never went out whole (refused, no such host, no connection in time): the peer cannot have acted
                 ///< on it
        Answered,  ///< a status came back (an error status too): the peer said what it did
        ReplyLost, ///< it went out whole but no whole reply came back: the outcome is unknown
    };
    Fate lastFate() const;
    /// The start of the last reply's body (also when the request threw), at most 256 bytes.
    const QByteArray& lastBodyStart() const { return m_lastBodyStart; }
    /// The network layer's error code of the last request (a QNetworkReply::NetworkError; 0 none).
    int lastNetworkError() const { return m_lastNetworkError; }

    /// Builds the multipart body exactly as post() sends it (boundary given).
    static QByteArray multipartBody(const QList<FormField>& fields, const QByteArray& boundary);

private:
    HttpReply postStreamed(const QString& url, const QList<FormField>& fields, ReplyText decode, const BodySink* sink);
    HttpReply send(const QString& method, const QString& url, const QByteArray& body, const QByteArray& contentType,
                   ReplyText decode, const BodySink* sink = nullptr);

    ClientProfile m_profile;
    QNetworkAccessManager* m_nam = nullptr;
    int m_lastStatus = 0;
    int m_lastNetworkError = 0;
    bool m_lastReplyLost = false;
    QByteArray m_lastBodyStart;
};
