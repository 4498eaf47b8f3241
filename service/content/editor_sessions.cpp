#include "content/editor_sessions.h"

#include <stdexcept>
#include <sys/random.h>
#include <utility>

namespace svc {

EditorSessions::EditorSessions(std::chrono::seconds idleLifetime, size_t capacity, std::chrono::seconds maxLifetime)
    : m_idle(idleLifetime), m_max(maxLifetime), m_capacity(capacity ? capacity : 1)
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

std::string EditorSessions::open(const std::string& unitId, EditorSession& out, const std::string& replaces)
{
    out = EditorSession{unitId, randomHex(), randomHex()};
    std::string id = randomHex();
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    expireLocked(now);
    Entry entry{out, now, now, false, 0, 0};
    if (const auto old = m_sessions.find(replaces); !replaces.empty() && old != m_sessions.end() &&
                                                      old->second.session.unitId == unitId) {
        // Signing in again: the old session ends, its upload folder and count carry over.
        entry.session.uploadKey = old->second.session.uploadKey;
        entry.uploadBytes = old->second.uploadBytes;
        entry.uploadFiles = old->second.uploadFiles;
        out.uploadKey = entry.session.uploadKey;
        m_sessions.erase(old);
    }
    if (m_sessions.size() >= m_capacity) {
        // Sessions nobody came back to give way first, then the one idle longest.
        auto victim = m_sessions.end();
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
            if (victim == m_sessions.end() || (!it->second.used && victim->second.used) ||
                (it->second.used == victim->second.used && it->second.lastUse < victim->second.lastUse))
                victim = it;
        }
        m_ended.push_back(victim->second.session.uploadKey);
        m_sessions.erase(victim);
    }
    m_sessions[id] = std::move(entry);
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
    it->second.used = true;
    return it->second.session;
}

bool EditorSessions::chargeUpload(const std::string& id, size_t bytes, size_t maxBytes, size_t maxFiles)
{
    std::lock_guard lock(m_mutex);
    auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return false;
    Entry& e = it->second;
    if (e.uploadBytes + bytes > maxBytes || e.uploadFiles + 1 > maxFiles)
        return false;
    e.uploadBytes += bytes;
    e.uploadFiles += 1;
    return true;
}

std::vector<std::string> EditorSessions::takeEnded()
{
    std::lock_guard lock(m_mutex);
    expireLocked(Clock::now());
    return std::exchange(m_ended, {});
}

size_t EditorSessions::size()
{
    std::lock_guard lock(m_mutex);
    return m_sessions.size();
}

void EditorSessions::expireLocked(Clock::time_point now)
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (now - it->second.lastUse > m_idle || now - it->second.opened > m_max) {
            m_ended.push_back(it->second.session.uploadKey);
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace svc
