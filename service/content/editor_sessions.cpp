#include "content/editor_sessions.h"

#include <stdexcept>
#include <utility>
#include <sys/random.h>

namespace svc {

EditorSessions::EditorSessions(std::chrono::seconds idleLifetime, size_t capacity)
    : m_idle(idleLifetime), m_capacity(capacity)
{
}

std::string EditorSessions::randomHex()
{
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0)
            throw std::runtime_error("no random source");
        got += size_t(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string EditorSessions::open(const std::string& unitId, EditorSession& out)
{
    out = EditorSession{unitId, randomHex(), randomHex()};
    std::string id = randomHex();
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    expireLocked(now);
    if (m_sessions.size() >= m_capacity) {
        // The least recently used session gives way.
        auto oldest = m_sessions.begin();
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse)
                oldest = it;
        m_ended.push_back(oldest->second.session.uploadKey);
        m_sessions.erase(oldest);
    }
    m_sessions[id] = Entry{out, now};
    return id;
}

std::optional<EditorSession> EditorSessions::find(const std::string& id)
{
    if (id.size() != 32)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    expireLocked(now);
    auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return std::nullopt;
    it->second.lastUse = now;
    return it->second.session;
}

std::vector<std::string> EditorSessions::takeEnded()
{
    std::lock_guard lock(m_mutex);
    expireLocked(Clock::now());
    return std::exchange(m_ended, {});
}

void EditorSessions::expireLocked(Clock::time_point now)
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (now - it->second.lastUse > m_idle) {
            m_ended.push_back(it->second.session.uploadKey);
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace svc
