#pragma once

// Plain-socket HTTP for tests and benchmarks that must send what no HTTP client would: a head
// byte by byte, a body without end, thousands of headers, or requests from another loopback
// address (127.0.0.2 and up act as other clients). Loopback only.
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace rawhttp {

/** One TCP connection to a loopback port, from a chosen loopback address. */
class Connection
{
public:
    explicit Connection(int port, const std::string& from = "127.0.0.1")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(m_fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Connection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& o) noexcept : m_fd(o.m_fd) { o.m_fd = -1; }

    bool ok() const { return m_fd >= 0; }

    /// Sends all bytes (blocking); false when the peer has gone.
    bool send(std::string_view bytes)
    {
        size_t done = 0;
        while (m_fd >= 0 && done < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return m_fd >= 0;
    }

    /// Reads until the peer closes, `until` has arrived (when given) or `seconds` pass.
    std::string read(double seconds, std::string_view until = {})
    {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (m_fd >= 0) {
            if (!until.empty() && out.find(until) != std::string::npos)
                break;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0)
                continue;
            char buf[65536];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                m_closed = true;
                break;
            }
            out.append(buf, size_t(n));
        }
        return out;
    }

    /// True when the peer closed the connection (seen by read()).
    bool closed() const { return m_closed; }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    bool m_closed = false;
};

/** A reply as read off the wire. */
struct Reply
{
    int status = 0;
    std::string head;
    std::string body;
};

inline Reply parse(const std::string& raw)
{
    Reply r;
    const size_t end = raw.find("\r\n\r\n");
    if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || end == std::string::npos)
        return r;
    r.status = std::atoi(raw.c_str() + 9);
    r.head = raw.substr(0, end);
    r.body = raw.substr(end + 4);
    return r;
}

/// One request on a connection of its own from a loopback address ("Connection: close").
inline Reply request(int port, const std::string& text, const std::string& from = "127.0.0.1", double seconds = 20)
{
    Connection c(port, from);
    if (!c.ok() || !c.send(text))
        return {};
    return parse(c.read(seconds));
}

inline Reply get(int port, const std::string& path, const std::string& from = "127.0.0.1", double seconds = 20)
{
    return request(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", from, seconds);
}

/// A multipart/form-data POST with the fields in order.
inline std::string formPost(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields,
                            const std::string& extraHeaders = {})
{
    std::string body;
    for (const auto& [name, value] : fields)
        body += "--bOuNdArY\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    body += "--bOuNdArY--\r\n";
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders +
           "Content-Type: multipart/form-data; boundary=bOuNdArY\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

} // namespace rawhttp
