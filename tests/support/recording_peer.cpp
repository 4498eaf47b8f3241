/*
 * Runs an httplib server on a loopback port in a thread of its own and records each request routed
 * to it under a Qt mutex before answering. GET, DELETE, POST and PUT all lead into Impl::serve,
 * which copies the method, path, headers and either the body or the multipart parts into a
 * Request. It appends that Request, then picks the reply from the handler, the per-path table or
 * the default reply, in that order. The test thread's setters and readers share the same lock with
 * the server thread. parseMultipart is a static splitter that never touches the server.
 */
#include "recording_peer.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <thread>

// requests, replies, defaultReply and handler are guarded by lock; stopping is guarded by stopLock
// and is read by the delay wait in serve().
struct RecordingPeer::Impl
{
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable QMutex lock;
    QList<Request> requests;
    QMap<QByteArray, Reply> replies;
    Reply defaultReply;
    Handler handler;

    std::mutex stopLock;
    std::condition_variable stopCv;
    bool stopping = false;

    // fields is non-null only for multipart bodies; body then stays empty, and multipartOk is
    // false when a reader callback refused data.
    void serve(const httplib::Request& req, httplib::Response& res, const QByteArray& body,
               const QList<Field>* fields = nullptr, bool fieldsOk = false)
    {
        Request r;
        r.method = QByteArray::fromStdString(req.method);
        r.path = QByteArray::fromStdString(req.path);
        for (const auto& h : req.headers)
            r.headers.append({QByteArray::fromStdString(h.first), QByteArray::fromStdString(h.second)});
        r.body = body;
        if (fields) {
            r.fields = *fields;
            r.multipartOk = fieldsOk;
        }

        Reply reply;
        {
            // The handler runs while lock is held, so a handler must not call the peer's own
            // locking methods such as requests() or setReply(): a QMutex does not allow a thread
            // to lock it twice.
            QMutexLocker guard(&lock);
            requests.append(r);
            if (handler)
                reply = handler(r);
            else
                reply = replies.value(r.path, defaultReply);
        }
        // The delay runs outside lock, so other requests and test reads go on meanwhile; the
        // stopping predicate lets the destructor end a wait early, e.g. a 5000 ms delay ends as
        // soon as the peer is destroyed.
        if (reply.delayMs > 0) {
            std::unique_lock<std::mutex> g(stopLock);
            stopCv.wait_for(g, std::chrono::milliseconds(reply.delayMs), [this] { return stopping; });
        }
        res.status = reply.status;
        for (const auto& h : reply.headers)
            res.set_header(h.first.toStdString(), h.second.toStdString());
        res.set_content(reply.body.toStdString(), reply.contentType.toStdString());
    }
};

RecordingPeer::RecordingPeer() : d(std::make_unique<Impl>())
{
    // GET and DELETE have no content reader, so the body is taken from req.body as httplib read
    // it.
    auto plain = [this](const httplib::Request& req, httplib::Response& res) {
        d->serve(req, res, QByteArray::fromStdString(req.body));
    };
    // POST and PUT use the content-reader overload so that multipart bodies arrive part by part
    // instead of as one block.
    auto withBody = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        QByteArray body;
        if (req.is_multipart_form_data()) {
            // The parser hands the parts over in the order they arrive, each value bytes exact.
            QList<Field> fields;
            const bool ok = reader(
                [&](const httplib::MultipartFormData& part) {
                    Field f;
                    f.name = QByteArray::fromStdString(part.name);
                    // A content type and a filename become pseudo-headers only when non-empty, so
                    // a plain field has no headers.
                    if (!part.content_type.empty())
                        f.headers.append({"Content-Type", QByteArray::fromStdString(part.content_type)});
                    if (!part.filename.empty())
                        f.headers.append({"filename", QByteArray::fromStdString(part.filename)});
                    fields.append(f);
                    return true;
                },
                [&](const char* data, size_t len) {
                    // Data arriving before any part header has no field to go to; returning false
                    // stops the reader, and ok becomes false.
                    if (fields.isEmpty())
                        return false;
                    fields.last().value.append(data, qsizetype(len));
                    return true;
                });
            d->serve(req, res, body, &fields, ok);
            return;
        }
        // The reader's result is not checked here, so a body cut short is recorded as far as it
        // arrived.
        reader([&](const char* data, size_t len) {
            body.append(data, qsizetype(len));
            return true;
        });
        d->serve(req, res, body);
    };
    // The ".*" patterns send every path of these methods to the same recorder, so tests never
    // register routes.
    d->server.Get(".*", plain);
    d->server.Delete(".*", plain);
    d->server.Post(".*", withBody);
    d->server.Put(".*", withBody);
    // The socket listens from here on: connections made before the loop runs wait in the backlog.
    d->port = d->server.bind_to_any_port("127.0.0.1");
    // A port of 0 or less means binding failed; no thread starts, and the destructor skips the
    // join because thread is not joinable.
    if (d->port <= 0)
        return; // requests then fail with a connection error
    // The thread uses d through this, so d must outlive it; the destructor joins before d is
    // released.
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    // stop() only reaches a server whose loop has started.
    while (!d->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stopping is set under stopLock and the condition variable notified before the server stops, so a
// serve() call sitting in a reply delay returns at once instead of holding up the join.
RecordingPeer::~RecordingPeer()
{
    {
        std::lock_guard<std::mutex> g(d->stopLock);
        d->stopping = true;
    }
    d->stopCv.notify_all();
    d->server.stop();
    if (d->thread.joinable())
        d->thread.join();
}

int RecordingPeer::port() const
{
    return d->port;
}

QString RecordingPeer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(d->port);
}

QString RecordingPeer::url(const QString& path) const
{
    return baseUrl() + path;
}

// Keys are compared with the request path exactly; a second setReply on the same path replaces the
// first.
void RecordingPeer::setReply(const QByteArray& path, const Reply& reply)
{
    QMutexLocker guard(&d->lock);
    d->replies.insert(path, reply);
}

void RecordingPeer::setDefaultReply(const Reply& reply)
{
    QMutexLocker guard(&d->lock);
    d->defaultReply = reply;
}

void RecordingPeer::setHandler(Handler handler)
{
    QMutexLocker guard(&d->lock);
    d->handler = std::move(handler);
}

// Returns a copy taken under lock, so the list stays fixed while the server thread keeps
// appending.
QList<RecordingPeer::Request> RecordingPeer::requests() const
{
    QMutexLocker guard(&d->lock);
    return d->requests;
}

RecordingPeer::Request RecordingPeer::lastRequest() const
{
    QMutexLocker guard(&d->lock);
    // With no request recorded, an empty Request comes back: no fields and multipartOk false.
    return d->requests.isEmpty() ? Request{} : d->requests.constLast();
}

int RecordingPeer::requestCount() const
{
    QMutexLocker guard(&d->lock);
    return int(d->requests.size());
}

// Only the recorded requests are dropped; replies, the default reply and the handler stay.
void RecordingPeer::clear()
{
    QMutexLocker guard(&d->lock);
    d->requests.clear();
}

// Linear search; with repeated header names the first one recorded wins.
QByteArray RecordingPeer::Request::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool RecordingPeer::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Names compare case-sensitively, unlike header(); an absent field and an empty value both give an
// empty array.
QByteArray RecordingPeer::Request::field(const QByteArray& name) const
{
    for (const Field& f : fields)
        if (f.name == name)
            return f.value;
    return {};
}

QList<QByteArray> RecordingPeer::Request::fieldNames() const
{
    QList<QByteArray> out;
    for (const Field& f : fields)
        out.append(f.name);
    return out;
}

// The boundary is the text after "boundary=", cut at ';', trimmed and unquoted. Each part's head
// ends at a blank line and its value at CRLF, "--" and the boundary. For example, boundary b with
// body "--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n1\r\n--b--\r\n" gives one field x
// with value "1".
bool RecordingPeer::parseMultipart(const QByteArray& body, const QByteArray& contentType, QList<Field>& out)
{
    out.clear();
    const int b = contentType.indexOf("boundary=");
    if (b < 0)
        return false;
    QByteArray boundary = contentType.mid(b + 9);
    const int semi = boundary.indexOf(';');
    if (semi >= 0)
        boundary = boundary.left(semi);
    boundary = boundary.trimmed();
    // A lone quote passes both startsWith and endsWith; the size check keeps it from being cut to
    // mid(1, -1).
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2)
        boundary = boundary.mid(1, boundary.size() - 2);
    if (boundary.isEmpty())
        return false;

    const QByteArray first = "--" + boundary + "\r\n";
    // The delimiter begins with the CRLF, so the line break that ends a value is not kept in the
    // value.
    const QByteArray delimiter = "\r\n--" + boundary;
    if (!body.startsWith(first))
        return false;
    qsizetype pos = first.size();
    for (;;) {
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            return false;
        Field f;
        // Lines are split on '\n' and trimmed, which drops the '\r'; a line without a colon at
        // position 1 or later makes the whole body malformed.
        for (const QByteArray& line : body.mid(pos, headEnd - pos).split('\n')) {
            const QByteArray l = line.trimmed();
            const int colon = l.indexOf(':');
            if (colon <= 0)
                return false;
            f.headers.append({l.left(colon).trimmed(), l.mid(colon + 1).trimmed()});
            if (l.left(colon).trimmed().compare("Content-Disposition", Qt::CaseInsensitive) == 0) {
                // The name is the text from name=" up to the next quote.
                const int n = l.indexOf("name=\"");
                if (n < 0)
                    return false;
                const int e = l.indexOf('"', n + 6);
                if (e < 0)
                    return false;
                f.name = l.mid(n + 6, e - n - 6);
            }
        }
        const qsizetype valueStart = headEnd + 4;
        const qsizetype end = body.indexOf(delimiter, valueStart);
        if (end < 0)
            return false;
        f.value = body.mid(valueStart, end - valueStart);
        out.append(f);
        // After a delimiter, "--" marks the last part and must be followed by CRLF or the end of
        // the body; CRLF starts the next part; anything else is malformed.
        pos = end + delimiter.size();
        if (body.mid(pos, 2) == "--")
            return body.mid(pos + 2) == "\r\n" || pos + 2 == body.size();
        if (body.mid(pos, 2) != "\r\n")
            return false;
        pos += 2;
    }
}
