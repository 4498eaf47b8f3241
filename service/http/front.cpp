/*
 * A front end for the HTTP library's server. The listening thread hands each accepted socket to a
 * Hub, whose single epoll thread reads request heads and bodies without blocking. That thread
 * enforces limits on connections per address, head size, buffered body memory and deadlines, and
 * writes refusals itself. A complete request is queued to worker threads, which pass the buffered
 * head and body through FrontStream into the library's process_request, where route() picks the
 * service handler. Workers hand connections back through a mutex-guarded list and an eventfd
 * wake-up. The event thread then closes each connection or resets it for the next request, and it
 * owns every Connection except while a worker serves it.
 */
#include "http/front.h"

#include "core/context.h"
#include "core/request_scope.h"
#include "parts/multipart.h"
#include "parts/request_head.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace svc {

namespace {

using Clock = std::chrono::steady_clock;

/// Requests one connection may carry before it is closed.
constexpr int kRequestsPerConnection = 100;
/// How long, and how many bytes, a refused request's remaining body is read and dropped so
/// that the client reads the refusal instead of a reset connection.
constexpr auto kDrainTime = std::chrono::seconds(3);

/** The HTTP library's task queue: runs the hand-over of an accepted socket at once. */
class InlineQueue : public httplib::TaskQueue
{
public:
    // Runs the task on the calling thread. The task only reaches process_and_close_socket, which
    // queues the socket for the hub, so the listening thread never waits on a request.
    void enqueue(std::function<void()> fn) override { fn(); }
    // Nothing is ever held by this queue, so there is nothing to wait for.
    void shutdown() override {}
};

const char* reasonOf(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 417:
        return "Expectation Failed";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Error";
    }
}

// One complete HTTP/1.1 response, always with Connection: close because the hub shuts its write
// side after sending it. For example, 503 with BUSY gives the body "ERR_BUSY too many
// connections", and Content-Length counts bytes, not characters.
std::string refusalReply(int status, const std::string& code, const std::string& text)
{
    const std::string body = "ERR_" + code + " " + text;
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Empty text and port 0 come back when getpeername fails or the family is neither IPv4 nor IPv6.
// All such sockets then share the "" key in the per-address counts.
std::string peerAddress(int fd, int& port)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    port = 0;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    }
    return text;
}

/**
 * One request as the HTTP library reads it: the plain head from memory (the body is already
 * in the request), the reply straight to the socket within a deadline for the whole reply.
 */
class FrontStream : public httplib::Stream
{
public:
    // replyTime bounds the whole reply and starts counting at the first write, not at
    // construction.
    FrontStream(int fd, std::string head, std::string address, int port, std::chrono::milliseconds replyTime)
        : m_fd(fd), m_head(std::move(head)), m_address(std::move(address)), m_port(port), m_replyTime(replyTime)
    {
    }

    // The socket itself is never read here: the hub has already consumed the request, and only the
    // rebuilt head is served from memory.
    bool is_readable() const override { return m_pos < m_head.size(); }
    // Before the first write there is no deadline, so the stream counts as writable until a send
    // fails.
    bool is_writable() const override { return !m_failed && (!m_deadline || Clock::now() < *m_deadline); }

    // Returns 0 once the head is used up, which ends the input.
    ssize_t read(char* ptr, size_t size) override
    {
        const size_t n = std::min(size, m_head.size() - m_pos);
        std::memcpy(ptr, m_head.data() + m_pos, n);
        m_pos += n;
        return ssize_t(n);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        // The reply's deadline runs from its first byte: the handler's own time is bounded elsewhere.
        if (!m_deadline)
            m_deadline = Clock::now() + m_replyTime;
        size_t done = 0;
        while (done < size && !m_failed) {
            const ssize_t n = ::send(m_fd, ptr + done, size - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(*m_deadline - Clock::now()).count();
                pollfd p{m_fd, POLLOUT, 0};
                // A poll interrupted by a signal simply retries. Any other poll error, or an
                // expired deadline, fails the stream. Waits are capped at one second so the
                // deadline is checked again, e.g. 2500 ms left gives waits of 1000, 1000 and 500
                // ms.
                if (left <= 0 || ::poll(&p, 1, int(std::min<long long>(left, 1000))) < 0)
                    m_failed = left <= 0 || errno != EINTR;
                continue;
            }
            // send returning 0, or any other error, fails the stream. The call then reports -1
            // even if part of the data went out.
            m_failed = true;
        }
        return m_failed ? -1 : ssize_t(size);
    }

    // Reports the address captured when the socket was taken over, without asking the socket
    // again.
    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = m_address;
        port = m_port;
    }

    // Only IPv4 local addresses are reported; for IPv6, ip stays empty and port stays 0.
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        ip.clear();
        port = 0;
        if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.ss_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
            inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
            ip = text;
            port = ntohs(a->sin_port);
        }
    }

    socket_t socket() const override { return m_fd; }
    // serve reads this so that a connection whose reply broke off is not kept alive.
    bool failed() const { return m_failed; }

private:
    int m_fd;
    std::string m_head;
    size_t m_pos = 0;
    std::string m_address;
    int m_port;
    std::chrono::milliseconds m_replyTime;
    std::optional<Clock::time_point> m_deadline;
    bool m_failed = false;
};

} // namespace

class HttpFront::Hub
{
public:
    Hub(HttpFront& front, ServiceContext& ctx) : m_front(front), m_ctx(ctx), m_cfg(ctx.config) {}
    ~Hub() { stop(); }

    void start();
    void stop();
    /// Takes over an accepted socket (called on the listening thread).
    void adopt(int fd);

private:
    // Phases: Head (reading the head), Body (reading the body), Busy (out of epoll and held by one
    // worker), Refusing (writing a refusal) and Draining (refusal sent, input dropped until close
    // or deadline).
    struct Connection
    {
        enum class Phase { Head, Body, Busy, Refusing, Draining };
        int fd = -1;
        std::string address;
        int port = 0;
        Phase phase = Phase::Head;
        std::string in;       ///< bytes received and not used yet
        size_t scanned = 0;   ///< how far the head's end was looked for
        bool started = false; ///< a byte of the current request has arrived
        Clock::time_point began;
        Clock::time_point deadline;
        parts::RequestHead head;
        parts::RequestPlan plan;
        std::string body;
        std::optional<parts::ChunkedDecoder> chunked;
        size_t reserved = 0; ///< bytes of the body memory held for this request
        // Requests completed on this connection, checked against kRequestsPerConnection in serve.
        int served = 0;
        std::string out; ///< a refusal still to be written
        // Bytes dropped after a refusal. Past the body limit plus 1 MiB, the connection is closed.
        size_t drained = 0;
        bool counted = true; ///< one of its address's connections (refused ones are not)
    };

    void loop();
    void takeIncoming();
    void onEvent(Connection& c, uint32_t events);
    void advance(Connection& c);
    bool headArrived(Connection& c);
    bool bodyArrived(Connection& c);
    void refuse(Connection& c, int status, const std::string& code, const std::string& text);
    void flush(Connection& c);
    void watch(Connection& c, uint32_t events, bool add = false);
    void closeConnection(int fd);
    void checkDeadlines();
    void dispatch(Connection& c);
    void worker();
    void serve(Connection& c);
    void finished(Connection* c, bool keep);
    bool reserve(const std::string& address, size_t bytes);
    void release(const std::string& address, size_t bytes);
    void logRefusal(const Connection& c, int status, const std::string& text);

    HttpFront& m_front;
    ServiceContext& m_ctx;
    const ServiceConfig& m_cfg;
    int m_epoll = -1;
    // eventfd that wakes the event thread for new sockets, returned connections and stop.
    int m_wake = -1;
    std::thread m_thread;
    std::vector<std::thread> m_workers;
    std::atomic<bool> m_stop{false};
    // Makes stop() run once, since both run() and the destructor call it.
    bool m_started = false;

    // event thread only
    std::unordered_map<int, std::unique_ptr<Connection>> m_connections;
    std::unordered_map<std::string, int> m_perAddress;

    // handed over to the event thread
    std::mutex m_inMutex;
    std::vector<int> m_newSockets;
    // Connections handed back by workers, each paired with whether it may stay open.
    std::vector<std::pair<Connection*, bool>> m_returned;

    // complete requests for the workers
    std::mutex m_jobMutex;
    std::condition_variable m_jobReady;
    std::deque<Connection*> m_jobs;
    bool m_workersStop = false;

    // memory of the bodies held
    std::mutex m_poolMutex;
    // Total body bytes reserved. m_pooledBy holds the same per address. Both are guarded by
    // m_poolMutex because workers release memory too.
    size_t m_pooled = 0;
    std::unordered_map<std::string, size_t> m_pooledBy;
};

// The wake fd is registered before the event thread starts. At least one worker runs even when
// threads is zero or negative.
void HttpFront::Hub::start()
{
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = m_wake;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev);
    m_started = true;
    m_thread = std::thread([this] { loop(); });
    for (int i = 0; i < std::max(1, m_cfg.threads); ++i)
        m_workers.emplace_back([this] { worker(); });
}

// The event thread is joined first so no new job can be dispatched. Workers exit only once the job
// queue is empty, so queued requests are still served. The connections they return are then closed
// along with the rest of m_connections.
void HttpFront::Hub::stop()
{
    if (!m_started)
        return;
    m_started = false;
    m_stop = true;
    const uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    {
        std::lock_guard lock(m_jobMutex);
        m_workersStop = true;
    }
    m_jobReady.notify_all();
    for (auto& t : m_workers)
        t.join();
    m_workers.clear();
    for (auto& [fd, c] : m_connections)
        ::close(fd);
    m_connections.clear();
    for (int fd : m_newSockets)
        ::close(fd);
    m_newSockets.clear();
    ::close(m_epoll);
    ::close(m_wake);
}

// Runs on the listening thread. Eventfd writes add up, so one wake-up can cover several sockets,
// which takeIncoming swaps out together.
void HttpFront::Hub::adopt(int fd)
{
    // A reply goes out in more than one write (head, body): without this the second write
    // waits for the client's delayed acknowledgement of the first, about 40 ms on every
    // request of a kept-alive connection.
    const int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    {
        std::lock_guard lock(m_inMutex);
        m_newSockets.push_back(fd);
    }
    const uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
}

// Called by a worker. The Connection stays owned by m_connections, and the worker must not touch
// it after this call.
void HttpFront::Hub::finished(Connection* c, bool keep)
{
    {
        std::lock_guard lock(m_inMutex);
        m_returned.emplace_back(c, keep);
    }
    const uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
}

// By default this modifies an existing registration. add is needed for a new socket and for a
// connection coming back from a worker, because dispatch removed its fd from epoll.
void HttpFront::Hub::watch(Connection& c, uint32_t events, bool add)
{
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = c.fd;
    epoll_ctl(m_epoll, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c.fd, &ev);
}

// An unknown fd is ignored. Callers test m_connections.count(fd) afterwards to learn whether their
// Connection reference is still valid. Only counted connections lower their address's count, and
// entries that reach zero are erased.
void HttpFront::Hub::closeConnection(int fd)
{
    const auto it = m_connections.find(fd);
    if (it == m_connections.end())
        return;
    Connection& c = *it->second;
    if (c.reserved)
        release(c.address, c.reserved);
    if (c.counted && --m_perAddress[c.address] <= 0)
        m_perAddress.erase(c.address);
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    m_connections.erase(it);
}

void HttpFront::Hub::takeIncoming()
{
    std::vector<int> fresh;
    std::vector<std::pair<Connection*, bool>> back;
    {
        std::lock_guard lock(m_inMutex);
        fresh.swap(m_newSockets);
        back.swap(m_returned);
    }
    const auto now = Clock::now();
    for (int fd : fresh) {
        const int flags = fcntl(fd, F_GETFL, 0);
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        int port = 0;
        std::string address = peerAddress(fd, port);
        // Up to 63 sockets past maxConnections are still taken to receive a 503; beyond that they
        // are closed silently. With maxConnections 1000, a map of 1000 to 1063 connections means a
        // refusal, and 1064 or more means a silent close.
        if (int(m_connections.size()) >= m_cfg.maxConnections + 64) {
            // Far past every limit: no word, not even a refusal.
            ::close(fd);
            continue;
        }
        // count() first, so a new address gets no map entry from operator[] just by being looked
        // up.
        const int mine = m_perAddress.count(address) ? m_perAddress[address] : 0;
        const bool refused = int(m_connections.size()) >= m_cfg.maxConnections || mine >= m_cfg.connectionsPerAddress;
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->address = std::move(address);
        c->port = port;
        c->began = now;
        c->deadline = now + std::chrono::seconds(m_cfg.headTimeoutSeconds);
        c->counted = !refused;
        if (c->counted)
            ++m_perAddress[c->address];
        Connection& ref = *c;
        m_connections.emplace(fd, std::move(c));
        watch(ref, EPOLLIN | EPOLLRDHUP, true);
        if (refused) {
            // Told so with a short answer; what it sends meanwhile is read and dropped, so the
            // answer is not lost to a reset. It does not count as one of the address's connections.
            m_ctx.log->warn("busy: connection limit reached for {}", ref.address);
            refuse(ref, 503, "BUSY", "too many connections");
        }
    }
    // Per-request state is reset, but in is kept: it may already hold the next pipelined request,
    // hence the advance at the end. The keep-alive deadline with started false lets checkDeadlines
    // close an idle connection without a word.
    for (auto [c, keep] : back) {
        if (!keep || m_stop) {
            closeConnection(c->fd);
            continue;
        }
        // Ready for the next request on the same connection.
        c->phase = Connection::Phase::Head;
        c->scanned = 0;
        c->started = false;
        c->head = {};
        c->plan = {};
        c->body.clear();
        c->chunked.reset();
        ++c->served;
        c->deadline = now + std::chrono::seconds(m_cfg.keepAliveSeconds);
        watch(*c, EPOLLIN | EPOLLRDHUP, true);
        if (!c->in.empty())
            advance(*c);
    }
}

void HttpFront::Hub::loop()
{
    std::vector<epoll_event> events(128);
    auto lastCheck = Clock::now();
    while (!m_stop) {
        // The 50 ms timeout bounds both how soon a stop is noticed and how often deadlines are
        // checked, even under a steady stream of events.
        const int n = epoll_wait(m_epoll, events.data(), int(events.size()), 50);
        for (int i = 0; i < n; ++i) {
            const int fd = events[size_t(i)].data.fd;
            if (fd == m_wake) {
                uint64_t v = 0;
                (void)!::read(m_wake, &v, sizeof v);
                takeIncoming();
                continue;
            }
            // A connection closed earlier in this batch of events is no longer in the map and is
            // skipped.
            const auto it = m_connections.find(fd);
            if (it != m_connections.end())
                onEvent(*it->second, events[size_t(i)].events);
        }
        const auto now = Clock::now();
        if (now - lastCheck >= std::chrono::milliseconds(50)) {
            lastCheck = now;
            checkDeadlines();
        }
    }
}

void HttpFront::Hub::onEvent(Connection& c, uint32_t events)
{
    const int fd = c.fd;
    // A pending refusal is written first, and flush may close the connection.
    if (c.phase == Connection::Phase::Refusing && (events & EPOLLOUT)) {
        flush(c);
        if (!m_connections.count(fd))
            return;
    }
    // An event with only EPOLLOUT has nothing to read.
    if (!(events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
        return;
    char buf[64 * 1024];
    // A bounded share per event, so one fast sender cannot starve the others.
    for (int round = 0; round < 16; ++round) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            // During a refusal, incoming bytes are only counted and dropped.
            if (c.phase == Connection::Phase::Draining || c.phase == Connection::Phase::Refusing) {
                c.drained += size_t(n);
                if (c.drained > m_cfg.bodyLimitBytes + (1u << 20)) {
                    closeConnection(fd);
                    return;
                }
                continue;
            }
            // The first byte after a keep-alive wait replaces the idle deadline with the head
            // deadline.
            if (c.phase == Connection::Phase::Head && !c.started) {
                c.started = true;
                c.deadline = Clock::now() + std::chrono::seconds(m_cfg.headTimeoutSeconds);
            }
            c.in.append(buf, size_t(n));
            advance(c);
            // Reading stops once the connection is gone, or once it is Busy, because a worker now
            // owns it. epoll is level-triggered, so data left after 16 rounds of 64 KiB is
            // reported again.
            if (!m_connections.count(fd) || c.phase == Connection::Phase::Busy)
                return;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // closed by the client, or broken: a request not complete by now is abandoned
        closeConnection(fd);
        return;
    }
}

// The loop lets a head followed by body bytes in the same buffer go straight on to the body. A
// complete body is dispatched, and the other phases wait.
void HttpFront::Hub::advance(Connection& c)
{
    for (;;) {
        if (c.phase == Connection::Phase::Head) {
            if (!headArrived(c))
                return;
        } else if (c.phase == Connection::Phase::Body) {
            if (!bodyArrived(c))
                return;
            dispatch(c);
            return;
        } else {
            return;
        }
    }
}

bool HttpFront::Hub::headArrived(Connection& c)
{
    // Empty lines before a request line are skipped (some clients send one after a body).
    if (c.scanned == 0) {
        // Blank lines are only stripped before a scan begins, so a half-scanned head is never
        // shifted.
        size_t blank = 0;
        while (c.in.compare(blank, 2, "\r\n") == 0)
            blank += 2;
        c.in.erase(0, blank);
    }
    // Data already buffered from a previous request (the takeIncoming path) starts the head
    // deadline here, since onEvent never saw it arrive.
    if (!c.in.empty() && !c.started) {
        c.started = true;
        c.deadline = Clock::now() + std::chrono::seconds(m_cfg.headTimeoutSeconds);
    }
    // Scanning resumes at scanned, so bytes already searched are not searched again.
    const size_t end = parts::findHeadEnd(c.in, c.scanned);
    if (end == std::string::npos) {
        c.scanned = c.in.size();
        // This size check only covers a head still incomplete; a complete head is held to the
        // limits of parseHead.
        if (c.in.size() > m_cfg.maxHeadBytes)
            refuse(c, 431, "TOO_LARGE", "request head too large");
        return false;
    }
    parts::HeadLimits limits;
    limits.maxBytes = m_cfg.maxHeadBytes;
    limits.maxHeaders = size_t(m_cfg.maxHeaders);
    limits.maxTarget = m_cfg.maxTargetBytes;
    parts::HeadError e = parts::parseHead(std::string_view(c.in).substr(0, end), limits, c.head);
    c.in.erase(0, end);
    c.scanned = 0;
    parts::PlanLimits plan;
    plan.maxBody = m_cfg.bodyLimitBytes;
    plan.maxRanges = size_t(m_cfg.maxRanges);
    if (!e)
        e = parts::planRequest(c.head, plan, c.plan);
    if (e) {
        refuse(c, e.status, e.code, e.text);
        return false;
    }
    // The body's memory is held from now on: declared lengths at once, chunked bodies as they grow.
    if (c.plan.body == parts::RequestPlan::Body::Length) {
        if (!reserve(c.address, size_t(c.plan.length))) {
            refuse(c, 503, "BUSY", "too many request bodies at once");
            return false;
        }
        c.reserved = size_t(c.plan.length);
        // Capacity is capped at 1 MiB at first, so a large declared length is not allocated up
        // front, while the full length is already accounted for.
        c.body.reserve(size_t(std::min<uint64_t>(c.plan.length, 1u << 20)));
    } else if (c.plan.body == parts::RequestPlan::Body::Chunked) {
        c.chunked.emplace(m_cfg.bodyLimitBytes);
    }
    // 100 Continue is sent only after the head passed every limit, so a refused client is never
    // invited to send its body.
    if (c.plan.expectContinue) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        (void)!::send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL);
    }
    c.phase = Connection::Phase::Body;
    c.deadline = Clock::now() + std::chrono::seconds(m_cfg.bodyTimeoutSeconds);
    return true;
}

bool HttpFront::Hub::bodyArrived(Connection& c)
{
    switch (c.plan.body) {
    case parts::RequestPlan::Body::None:
        return true;
    case parts::RequestPlan::Body::Length: {
        // Takes only the missing bytes and leaves the rest in in for the next request. For
        // example, with length 10, 4 bytes held and 9 buffered, 6 are taken and 3 remain.
        const size_t want = size_t(c.plan.length) - c.body.size();
        const size_t take = std::min(want, c.in.size());
        c.body.append(c.in, 0, take);
        c.in.erase(0, take);
        return c.body.size() == c.plan.length;
    }
    case parts::RequestPlan::Body::Chunked: {
        size_t used = 0;
        const size_t before = c.body.size();
        // Decoded growth is reserved after each feed, so chunked bodies are accounted for step by
        // step as chunks decode.
        const auto state = c.chunked->feed(c.in, c.body, used);
        c.in.erase(0, used);
        if (state == parts::ChunkedDecoder::State::Error) {
            const parts::HeadError& e = c.chunked->error();
            refuse(c, e.status, e.code, e.text);
            return false;
        }
        const size_t grown = c.body.size() - before;
        if (grown > 0) {
            if (!reserve(c.address, grown)) {
                refuse(c, 503, "BUSY", "too many request bodies at once");
                return false;
            }
            c.reserved += grown;
        }
        return state == parts::ChunkedDecoder::State::Done;
    }
    }
    return false;
}

void HttpFront::Hub::logRefusal(const Connection& c, int status, const std::string& text)
{
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - c.began).count();
    m_ctx.log->info("{} {} action=- status={} {:.1f}ms from {} ({})", c.head.method.empty() ? "-" : c.head.method,
                    c.head.method.empty() ? "-" : std::string(c.head.path().substr(0, 200)), status, ms, c.address,
                    text);
}

// Reserved memory and buffers are freed before the refusal is written. kDrainTime bounds both the
// writing and the draining that follows. flush may close the connection.
void HttpFront::Hub::refuse(Connection& c, int status, const std::string& code, const std::string& text)
{
    logRefusal(c, status, text);
    if (c.reserved) {
        release(c.address, c.reserved);
        c.reserved = 0;
    }
    c.in.clear();
    c.in.shrink_to_fit();
    c.body.clear();
    c.body.shrink_to_fit();
    c.chunked.reset();
    c.out = refusalReply(status, code, text);
    c.phase = Connection::Phase::Refusing;
    c.deadline = Clock::now() + kDrainTime;
    flush(c);
}

// A partial send keeps the rest and waits for EPOLLOUT, and onEvent resumes it.
void HttpFront::Hub::flush(Connection& c)
{
    while (!c.out.empty()) {
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            c.out.erase(0, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            watch(c, EPOLLIN | EPOLLOUT | EPOLLRDHUP);
            return;
        }
        closeConnection(c.fd);
        return;
    }
    // Written: no more replies on this connection; what the client still sends is read and dropped.
    ::shutdown(c.fd, SHUT_WR);
    c.phase = Connection::Phase::Draining;
    watch(c, EPOLLIN | EPOLLRDHUP);
}

void HttpFront::Hub::checkDeadlines()
{
    const auto now = Clock::now();
    // Late connections are collected first, because refuse and closeConnection change the map.
    std::vector<int> late;
    for (const auto& [fd, c] : m_connections)
        if (c->phase != Connection::Phase::Busy && c->deadline <= now)
            late.push_back(fd);
    for (int fd : late) {
        const auto it = m_connections.find(fd);
        if (it == m_connections.end())
            continue;
        Connection& c = *it->second;
        switch (c.phase) {
        case Connection::Phase::Head:
            if (c.started)
                refuse(c, 408, "TIMEOUT", "request head not complete in time");
            else
                closeConnection(fd); // an idle connection: closed without a word
            break;
        case Connection::Phase::Body:
            refuse(c, 408, "TIMEOUT", "request body not complete in time");
            break;
        // Refusing or Draining past kDrainTime ends here.
        default:
            closeConnection(fd);
            break;
        }
    }
}

// The total is capped at max(bufferedBodyBytes, bodyLimitBytes), and one address at max(a quarter
// of bufferedBodyBytes, bodyLimitBytes). For example, with 64 MiB buffered and an 8 MiB body
// limit, an address holding 12 MiB cannot reserve 8 MiB more.
bool HttpFront::Hub::reserve(const std::string& address, size_t bytes)
{
    std::lock_guard lock(m_poolMutex);
    const size_t mine = m_pooledBy.count(address) ? m_pooledBy[address] : 0;
    // One address may hold a quarter of the memory for bodies, never less than one body.
    const size_t share = std::max(m_cfg.bufferedBodyBytes / 4, m_cfg.bodyLimitBytes);
    if (m_pooled + bytes > std::max(m_cfg.bufferedBodyBytes, m_cfg.bodyLimitBytes) || mine + bytes > share)
        return false;
    m_pooled += bytes;
    m_pooledBy[address] = mine + bytes;
    return true;
}

// Subtraction stops at zero so the counts never wrap, and emptied entries are erased.
void HttpFront::Hub::release(const std::string& address, size_t bytes)
{
    std::lock_guard lock(m_poolMutex);
    m_pooled -= std::min(m_pooled, bytes);
    const auto it = m_pooledBy.find(address);
    if (it != m_pooledBy.end()) {
        it->second -= std::min(it->second, bytes);
        if (it->second == 0)
            m_pooledBy.erase(it);
    }
}

void HttpFront::Hub::dispatch(Connection& c)
{
    c.phase = Connection::Phase::Busy;
    // The fd leaves epoll so the event thread never touches it while a worker writes. From here
    // the worker owns c until finished().
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.fd, nullptr);
    {
        std::lock_guard lock(m_jobMutex);
        m_jobs.push_back(&c);
    }
    m_jobReady.notify_one();
}

void HttpFront::Hub::worker()
{
    for (;;) {
        Connection* c = nullptr;
        {
            std::unique_lock lock(m_jobMutex);
            // A worker exits only when stopping and the queue is empty.
            m_jobReady.wait(lock, [&] { return m_workersStop || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            c = m_jobs.front();
            m_jobs.pop_front();
        }
        serve(*c);
    }
}

void HttpFront::Hub::serve(Connection& c)
{
    const std::string boundary = [&] {
        const std::string* type = c.head.find("Content-Type");
        // "-" marks a body that is not a multipart form.
        return type && parts::isMultipartForm(*type) ? parts::multipartBoundary(*type) : std::string("-");
    }();
    FrontStream stream(c.fd, parts::plainHead(c.head, c.body.size()), c.address, c.port,
                       std::chrono::seconds(m_cfg.replyTimeoutSeconds));
    RequestScope scope(c.address);
    scope.ranges = c.plan.ranges;
    scope.tooManyRanges = c.plan.tooManyRanges;
    // The connection closes when the client did not ask for keep-alive, when this is its 100th
    // request (served 99 gives 99 + 1 >= 100), or when stopping.
    const bool closeAfter = !c.plan.keepAlive || c.served + 1 >= kRequestsPerConnection || m_stop;
    bool closed = false;
    std::string body = std::move(c.body);
    c.body = std::string();
    parts::MultipartLimits formLimits;
    formLimits.maxParts = size_t(m_cfg.maxFormFields);
    // The callback fills the request before routing. A form that fails to parse leaves its error
    // in the scope, and route() answers it with 400. A parsed form becomes req.files and leaves
    // req.body empty.
    const bool ok = m_front.process_request(stream, closeAfter, closed, [&](httplib::Request& req) {
        if (boundary != "-") {
            // The service's own reader of the form; the fields go where handlers look for them.
            std::vector<parts::FormPart> fields;
            std::string error;
            if (!parts::parseMultipart(body, boundary, formLimits, fields, error)) {
                scope.formError = error;
            } else {
                for (auto& f : fields)
                    req.files.emplace(f.name,
                                      httplib::MultipartFormData{f.name, std::move(f.data), std::move(f.filename),
                                                                 std::move(f.contentType)});
            }
            body = std::string();
        }
        req.body = std::move(body);
    });
    // Body memory stays reserved until the reply is done.
    if (c.reserved) {
        release(c.address, c.reserved);
        c.reserved = 0;
    }
    finished(&c, ok && !closed && !closeAfter && !scope.closeAfter && !stream.failed());
}

HttpFront::HttpFront(ServiceContext& ctx) : m_ctx(ctx), m_hub(std::make_unique<Hub>(*this, ctx))
{
    new_task_queue = [] { return new InlineQueue; };
    set_keep_alive_timeout(ctx.config.keepAliveSeconds);
    set_keep_alive_max_count(size_t(kRequestsPerConnection));
    // Every request goes through route(), which always returns Handled.
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return route(req, res); });
}

HttpFront::~HttpFront() = default;

bool HttpFront::bindTo(const std::string& host, int port)
{
    if (!bind_to_port(host, port))
        return false;
    // A longer queue of connections not yet accepted than the library's: a burst of new
    // connections must not delay others by a dropped handshake.
    ::listen(svr_sock_, 256);
    return true;
}

void HttpFront::run()
{
    m_hub->start();
    // Blocks until the server is stopped; the hub stops afterwards.
    listen_after_bind();
    m_hub->stop();
}

bool HttpFront::process_and_close_socket(socket_t sock)
{
    // The socket now belongs to the hub, which closes it.
    m_hub->adopt(sock);
    return true;
}

httplib::Server::HandlerResponse HttpFront::route(const httplib::Request& req, httplib::Response& res)
{
    RequestScope* scope = RequestScope::current();
    const ServiceConfig& cfg = m_ctx.config;
    // "/__test/<options>/path": the options go to the scope (honoured with --test-hooks only).
    std::string path = req.path;
    std::string hooks;
    // For example, "/__test/hold_ms=200/foods" gives hooks "hold_ms=200" and path "/foods"; with
    // no second slash, the path is empty. Without testHooks, or with other characters, the answer
    // is the same 404 as for an unknown path. Empty options become "," so a test prefix still
    // leaves hooks non-empty.
    if (path.compare(0, 8, "/__test/") == 0) {
        const size_t end = path.find('/', 8);
        hooks = path.substr(8, end == std::string::npos ? std::string::npos : end - 8);
        path = end == std::string::npos ? std::string() : path.substr(end);
        const bool plain = std::all_of(hooks.begin(), hooks.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '=' ||
                   c == ',' || c == '.' || c == '-';
        });
        if (!cfg.testHooks || !plain) {
            refuse(res, 404, "NOT_FOUND", "unknown path");
            return HandlerResponse::Handled;
        }
        if (hooks.empty())
            hooks = ",";
    }
    std::string rest;
    const Routes::Route* route = m_routes.find(req.method, path, rest);
    if (!route) {
        refuse(res, 404, "NOT_FOUND", "unknown path");
        return HandlerResponse::Handled;
    }
    if (scope) {
        scope->hooks = hooks;
        scope->rest = rest;
        // A route that takes no ranges has them cleared, so too many ranges is refused only on
        // routes that serve ranges.
        if (!route->ranges) {
            scope->ranges.clear();
            scope->tooManyRanges = false;
        } else if (scope->tooManyRanges) {
            refuse(res, 416, "RANGE", "too many ranges");
            return HandlerResponse::Handled;
        }
        if (!scope->formError.empty()) {
            refuse(res, 400, "BAD_REQUEST", scope->formError);
            return HandlerResponse::Handled;
        }
    }
    // The slot lives until route() returns, covering the handler.
    std::optional<RequestLimiter::Slot> slot;
    if (route->cost == RouteCost::Counted) {
        slot.emplace(m_ctx.limiter.acquire(req.remote_addr));
        if (!*slot) {
            m_ctx.log->warn("busy: request limit reached for {}", req.remote_addr);
            refuse(res, 503, "BUSY", "too many requests at once");
            // A request refused for load also ends its connection, through both the header and
            // scope->closeAfter.
            res.set_header("Connection", "close");
            if (scope)
                scope->closeAfter = true;
            return HandlerResponse::Handled;
        }
        if (scope) {
            scope->startBudget(std::chrono::milliseconds(cfg.requestBudgetMs));
            scope->maxReplyBytes = cfg.maxReplyBytes;
        }
        Hooks h;
        // The sleep is clamped to 0–10000 ms and happens while the slot is held, e.g.
        // hold_ms=50000 waits 10 s.
        if (readHooks(req, m_ctx, h) && h.has("hold_ms"))
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::clamp<long long>(h.number("hold_ms", 0), 0, 10000)));
    }
    route->handler(req, res);
    if (scope && (scope->replyTooLarge || res.body.size() > cfg.maxReplyBytes)) {
        m_ctx.log->warn("reply over the limit of {} bytes for {}", cfg.maxReplyBytes, req.remote_addr);
        // Headers are cleared so none set by the handler go out with the 413.
        res.headers.clear();
        refuse(res, 413, "TOO_LARGE", "reply larger than the limit of " + std::to_string(cfg.maxReplyBytes) + " bytes");
    }
    // A Connection: close set by a handler reaches serve, which then does not keep the connection.
    if (scope && res.get_header_value("Connection") == "close")
        scope->closeAfter = true;
    return HandlerResponse::Handled;
}

bool sendFile(httplib::Response& res, const std::filesystem::path& file, const std::string& mimeType)
{
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(file, ec);
    if (!*in || ec)
        return false;
    uint64_t from = 0, length = size;
    res.status = 200;
    if (const RequestScope* scope = RequestScope::current(); scope && !scope->ranges.empty()) {
        const auto cover = parts::coveringRange(scope->ranges, size);
        if (!cover) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            res.set_content("ERR_RANGE range outside the file", "text/plain; charset=utf-8");
            return true;
        }
        from = cover->first;
        // The pair is inclusive: 100 to 199 of a 1000-byte file gives from 100, length 100 and
        // "bytes 100-199/1000".
        length = cover->second - cover->first + 1;
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(cover->first) + "-" + std::to_string(cover->second) +
                                            "/" + std::to_string(size));
    }
    // The shared stream outlives this function inside the provider. Each call clears earlier eof
    // or fail flags, seeks to from + offset and reads at most 64 KiB. A zero-byte read or a failed
    // sink write ends the reply.
    res.set_content_provider(size_t(length), mimeType, [in, from](size_t offset, size_t len, httplib::DataSink& sink) {
        char buf[64 * 1024];
        in->clear();
        in->seekg(std::streamoff(from + offset));
        in->read(buf, std::streamsize(std::min(len, sizeof buf)));
        const auto n = in->gcount();
        return n > 0 && sink.write(buf, size_t(n));
    });
    return true;
}

} // namespace svc
