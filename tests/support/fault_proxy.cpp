/*
 * Implements FaultProxy. An acceptor thread polls a loopback listening socket and gives each
 * accepted connection its own worker thread. The worker reads one whole HTTP request, counts it
 * and takes at most one matching rule, then forwards the request to the upstream port on loopback
 * and relays the reply. The test thread shares the rule list, worker list, upstream port and
 * counter with these threads: the mutex guards both lists, and the rest are atomics. The
 * destructor stops accepting before it joins the workers, so a rule's action may still run until
 * destruction ends.
 */
#include "fault_proxy.h"

#include <QList>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Both sockets get this bound. When a silent peer reaches it, recv fails and readMessage treats
// the message as not received whole.
constexpr int kIoTimeoutSeconds = 90;

void setTimeouts(int fd)
{
    timeval tv{kIoTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL makes a write to a closed peer
// return failure instead of raising SIGPIPE.
bool sendAll(int fd, const QByteArray& data)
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

/// The length the head announces (Content-Length), -1 when it announces none.
qsizetype contentLength(const QByteArray& head)
{
    // Lines are split on '\n' only; trimmed() removes the leftover '\r'. The first matching line
    // wins, and a value that is not a number parses as 0.
    for (const QByteArray& line : head.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            return line.mid(colon + 1).trimmed().toLongLong();
    }
    return -1;
}

/// Reads one HTTP message: the head, then the body by its length, or to the end when the head
/// gives none and untilClose is set. Empty when the peer sent nothing whole.
QByteArray readMessage(int fd, bool untilClose)
{
    QByteArray data;
    char buf[16384];
    qsizetype headEnd = -1;
    qsizetype want = -1;
    for (;;) {
        // Once the head ends, the target size is fixed. Example: a head ending at offset 100 with
        // Content-Length 20 gives want = 124. With no length, a request is the head alone, while a
        // reply (untilClose) keeps want at -1 and reads until the peer closes.
        if (headEnd < 0) {
            headEnd = data.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                const qsizetype length = contentLength(data.left(headEnd));
                if (length >= 0)
                    want = headEnd + 4 + length;
                else if (!untilClose)
                    want = headEnd + 4;
            }
        }
        if (want >= 0 && data.size() >= want)
            return data;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // A reply read up to the peer's close is kept once its head was seen. A request cut short
        // returns empty, and serve closes it without counting it.
        if (n <= 0)
            return (untilClose && headEnd >= 0) ? data : QByteArray();
        data.append(buf, n);
    }
}

} // namespace

struct FaultProxy::Impl
{
    struct Rule
    {
        QByteArray marker;
        Fault fault;
        std::function<void()> action;
    };

    int listenFd = -1;
    int port = 0;
    // Atomic because setUpstream writes it on the test thread while workers read it.
    std::atomic<int> upstream{0};
    std::atomic<bool> stopping{false};
    // Counts every request read whole, whether matched, dropped or forwarded.
    std::atomic<int> requests{0};
    std::mutex lock;
    std::vector<Rule> rules;
    std::vector<std::thread> workers;
    std::thread acceptor;

    /// The first rule the request matches, taken out of the list.
    std::optional<Rule> takeRule(const QByteArray& request)
    {
        // Removing the rule under the lock makes it fire once, even when two workers match it at
        // the same time. Rules are tried in the order failNext added them.
        std::lock_guard guard(lock);
        for (auto it = rules.begin(); it != rules.end(); ++it) {
            if (request.contains(it->marker)) {
                Rule r = std::move(*it);
                rules.erase(it);
                return r;
            }
        }
        return std::nullopt;
    }

    void serve(int client)
    {
        setTimeouts(client);
        const QByteArray request = readMessage(client, false);
        if (request.isEmpty()) {
            ::close(client);
            return;
        }
        ++requests;
        const std::optional<Rule> rule = takeRule(request);
        // For Before and DropBefore the action runs before anything is forwarded. For DropAfter it
        // waits until the reply has been read.
        if (rule && rule->fault != Fault::DropAfter && rule->action)
            rule->action();
        if (rule && rule->fault == Fault::DropBefore) {
            ::close(client);
            return;
        }
        // Each request gets a fresh upstream connection. If connecting fails, the reply stays
        // empty and the client is closed with nothing sent.
        const int up = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(quint16(upstream.load()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QByteArray reply;
        if (up >= 0 && ::connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            setTimeouts(up);
            if (sendAll(up, request))
                reply = readMessage(up, true);
        }
        if (up >= 0)
            ::close(up);
        // DropAfter discards the reply the service already produced and closes the client after
        // the action.
        if (rule && rule->fault == Fault::DropAfter) {
            if (rule->action)
                rule->action();
        } else if (!reply.isEmpty()) {
            sendAll(client, reply);
        }
        ::close(client);
    }

    void acceptLoop()
    {
        while (!stopping) {
            // The 100 ms poll bounds how long the loop takes to notice stopping, since a blocking
            // accept would never return.
            pollfd p{listenFd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int client = ::accept(listenFd, nullptr, nullptr);
            if (client < 0)
                continue;
            std::lock_guard guard(lock);
            workers.emplace_back([this, client] { serve(client); });
        }
    }
};

// Port 0 lets the kernel choose a free port, which getsockname then reads. If bind or listen
// fails, port stays 0.
FaultProxy::FaultProxy(int upstream_port) : d(std::make_unique<Impl>())
{
    d->upstream = upstream_port;
    d->listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(d->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(d->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(d->listenFd, 64) == 0) {
        socklen_t len = sizeof addr;
        ::getsockname(d->listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
        d->port = ntohs(addr.sin_port);
    }
    d->acceptor = std::thread([this] { d->acceptLoop(); });
}

FaultProxy::~FaultProxy()
{
    // Joining the acceptor first means no new worker can be added. The workers are joined outside
    // the lock because serve takes the same lock in takeRule.
    d->stopping = true;
    d->acceptor.join();
    ::close(d->listenFd);
    std::vector<std::thread> workers;
    {
        std::lock_guard guard(d->lock);
        workers.swap(d->workers);
    }
    for (std::thread& t : workers)
        t.join();
}

int FaultProxy::port() const
{
    return d->port;
}

QString FaultProxy::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(d->port);
}

void FaultProxy::setUpstream(int port)
{
    d->upstream = port;
}

void FaultProxy::failNext(const QByteArray& marker, Fault fault, std::function<void()> action)
{
    std::lock_guard guard(d->lock);
    d->rules.push_back({marker, fault, std::move(action)});
}

int FaultProxy::requestCount() const
{
    // Includes requests whose connection a rule dropped.
    return d->requests;
}
