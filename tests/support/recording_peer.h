#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

/**
 * A small HTTP server on a free loopback port, run in a background thread, that keeps every
 * request it receives (method, path, headers, raw body or multipart fields in order, bytes
 * exact) and answers with canned replies. Tests use it to see exactly what the client sends.
 */
class RecordingPeer
{
public:
    struct Field
    {
        QByteArray name;
        QByteArray value;                             ///< raw bytes of the part's body
        QList<QPair<QByteArray, QByteArray>> headers; ///< Content-Type, filename when sent
    };

    struct Request
    {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;     ///< raw body; empty for multipart bodies, which arrive as fields
        QList<Field> fields; ///< multipart parts in the order they arrived
        bool multipartOk = false;

        QByteArray header(const QByteArray& name) const; ///< case-insensitive; empty when absent
        bool hasHeader(const QByteArray& name) const;
        QByteArray field(const QByteArray& name) const; ///< first part of that name
        QList<QByteArray> fieldNames() const;
    };

    struct Reply
    {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray contentType = "text/html";
        int delayMs = 0; ///< wait before answering (time-out tests)
    };

    using Handler = std::function<Reply(const Request&)>;

    RecordingPeer();
    ~RecordingPeer();
    RecordingPeer(const RecordingPeer&) = delete;
    RecordingPeer& operator=(const RecordingPeer&) = delete;

    int port() const;
    /// "http://127.0.0.1:PORT/"
    QString baseUrl() const;
    QString url(const QString& path) const; ///< baseUrl() + path (path without leading "/")

    /// Reply to requests of one path ("/food_service/gettoken.php"); others get the default reply.
    void setReply(const QByteArray& path, const Reply& reply);
    void setDefaultReply(const Reply& reply);
    /// A handler that decides every reply (takes precedence over canned replies).
    void setHandler(Handler handler);

    QList<Request> requests() const;
    Request lastRequest() const;
    int requestCount() const;
    void clear();

    /// Splits a multipart/form-data body; false when it is malformed.
    static bool parseMultipart(const QByteArray& body, const QByteArray& contentType, QList<Field>& out);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
