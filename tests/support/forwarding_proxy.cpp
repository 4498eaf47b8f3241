/*
 * Implements ForwardingProxy. An acceptor thread polls a loopback listener and starts one thread
 * per connection. Each thread reads one request, records it, rewrites it to close the connection
 * and forwards it to the upstream port. It then reads the reply until the service closes. If the
 * request contains the current drop marker, the reply is counted and discarded; otherwise it is
 * written back, and the client is shut down and closed. The mutex guards the recorded requests,
 * marker, dropped count and thread list, which the test thread reads through forwarded and
 * dropped.
 */
#include "forwarding_proxy.h"

#include <QList>
#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

/// Reads one request: its head and as many body bytes as Content-Length says.
QByteArray readRequest(int fd)
{
    QByteArray in;
    char buf[65536];
    qsizetype headEnd = -1;
    qsizetype total = -1;
    // Runs until the expected size is known and reached, or until the peer closes, which returns
    // what arrived so far. Example: a head ending at offset 200 with Content-Length 50 gives total
    // = 254. A missing header means a body of 0. If the header appears twice, the last one counts.
    while (total < 0 || in.size() < total) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        in.append(buf, n);
        if (headEnd < 0 && (headEnd = in.indexOf("\r\n\r\n")) >= 0) {
            qsizetype length = 0;
            for (const QByteArray& line : in.left(headEnd).split('\n'))
                if (line.trimmed().toLower().startsWith("content-length:"))
                    length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            total = headEnd + 4 + length;
        }
    }
    return in;
}

/// The request with "Connection: close", so that the service ends the reply by closing.
QByteArray closingRequest(const QByteArray& request)
{
    // Input with no complete head is forwarded as it is.
    const qsizetype headEnd = request.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return request;
    // Splitting on '\n' leaves a '\r' on each line; it is chopped and re-added. Any existing
    // Connection header is left out, so only the closing one remains.
    QList<QByteArray> lines = request.left(headEnd).split('\n');
    QByteArray head;
    // Every line ends in CRLF again (the last one of the head came without its end).
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.trimmed().toLower().startsWith("connection:"))
            head += line + "\r\n";
    }
    // serve reads the reply until recv returns 0. A kept-alive upstream connection would leave
    // that loop waiting.
    head += "Connection: close\r\n\r\n";
    return head + request.mid(headEnd + 4);
}

} // namespace

struct ForwardingProxy::Impl
{
    // Set only in the constructor, before the acceptor starts.
    int upstream = 0;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptor;

    // Mutable so that the const forwarded and dropped can lock it.
    mutable std::mutex lock;
    std::vector<std::thread> connections;
    // Holds every request, including empty or partial ones and those whose reply was dropped, for
    // the proxy's lifetime.
    std::vector<QByteArray> requests;
    QByteArray dropMarker;
    int droppedReplies = 0;

    void serve(int client)
    {
        const QByteArray request = readRequest(client);
        bool drop = false;
        {
            std::lock_guard<std::mutex> g(lock);
            requests.push_back(request);
            // The marker current when the request arrives decides. An empty marker drops nothing.
            drop = !dropMarker.isEmpty() && request.contains(dropMarker);
        }
        QByteArray reply;
        const int up = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(quint16(upstream));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (up >= 0 && ::connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            writeAll(up, closingRequest(request))) {
            char buf[65536];
            ssize_t n;
            // No timeouts are set here, so a service that never closes holds this thread.
            while ((n = ::recv(up, buf, sizeof buf, 0)) > 0)
                reply.append(buf, n);
        }
        if (up >= 0)
            ::close(up);
        if (drop) {
            std::lock_guard<std::mutex> g(lock);
            ++droppedReplies;
        } else {
            writeAll(client, reply);
        }
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
    }

    void acceptLoop()
    {
        while (!stopping) {
            pollfd p{listener, POLLIN, 0};
            // The 50 ms poll bounds how long the loop takes to notice stopping.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept(listener, nullptr, nullptr);
            if (client < 0)
                continue;
            std::lock_guard<std::mutex> g(lock);
            connections.emplace_back([this, client] { serve(client); });
        }
    }
};

// Port 0 lets the kernel choose a free port, which getsockname then reads.
ForwardingProxy::ForwardingProxy(int upstreamPort) : d(std::make_unique<Impl>())
{
    d->upstream = upstreamPort;
    d->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(d->listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(d->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(d->listener, 16);
    socklen_t len = sizeof addr;
    ::getsockname(d->listener, reinterpret_cast<sockaddr*>(&addr), &len);
    d->port = ntohs(addr.sin_port);
    d->acceptor = std::thread([this] { d->acceptLoop(); });
}

ForwardingProxy::~ForwardingProxy()
{
    d->stopping = true;
    // The acceptor is joined first so no new connection threads appear. They are joined outside
    // the lock because serve takes the same lock.
    d->acceptor.join();
    ::close(d->listener);
    std::vector<std::thread> running;
    {
        std::lock_guard<std::mutex> g(d->lock);
        running.swap(d->connections);
    }
    for (std::thread& t : running)
        t.join();
}

int ForwardingProxy::port() const
{
    return d->port;
}

QString ForwardingProxy::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(d->port);
}

void ForwardingProxy::dropRepliesTo(const QByteArray& marker)
{
    std::lock_guard<std::mutex> g(d->lock);
    d->dropMarker = marker;
}

int ForwardingProxy::forwarded(const QByteArray& marker) const
{
    std::lock_guard<std::mutex> g(d->lock);
    int n = 0;
    // contains() is a bool, so a request counts once however often the marker appears. Requests
    // with dropped replies count too.
    for (const QByteArray& r : d->requests)
        n += r.contains(marker);
    return n;
}

int ForwardingProxy::dropped() const
{
    std::lock_guard<std::mutex> g(d->lock);
    return d->droppedReplies;
}
