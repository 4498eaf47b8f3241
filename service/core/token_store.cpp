#include "token_store.h"

#include <charconv>
#include <random>

namespace svc {

TokenStore::TokenStore(int64_t offset, std::chrono::seconds lifetime, size_t capacity)
    : m_offset(offset), m_lifetime(lifetime), m_capacity(capacity ? capacity : 1), m_now([] { return Clock::now(); })
{
}

int64_t TokenStore::issue(std::chrono::seconds age)
{
    // Seeds come from the operating system's random source; 9 digits keep them well inside
    // the client's 32-bit integer even with the offset added.
    static thread_local std::random_device rd;
    std::uniform_int_distribution<int64_t> dist(100000000, 999999999);
    std::lock_guard lock(m_mutex);
    const auto now = m_now();
    expireLocked(now);
    int64_t seed = 0;
    do {
        seed = dist(rd);
    } while (m_lastSeen.count(seed));
    m_lastSeen[seed] = now - age;
    m_order.push_back(seed);
    while (m_order.size() > m_capacity) {
        m_lastSeen.erase(m_order.front());
        m_order.pop_front();
    }
    return seed;
}

TokenStore::Verdict TokenStore::verify(std::string_view token)
{
    if (token.empty())
        return Verdict::Missing;
    // Plain decimal digits only: no sign, no blanks, no leading zeros, at most 18 digits.
    if (token.size() > 18 || (token.size() > 1 && token[0] == '0'))
        return Verdict::Malformed;
    for (char c : token)
        if (c < '0' || c > '9')
            return Verdict::Malformed;
    int64_t value = 0;
    std::from_chars(token.data(), token.data() + token.size(), value);
    const int64_t seed = value - m_offset;
    std::lock_guard lock(m_mutex);
    const auto now = m_now();
    auto it = m_lastSeen.find(seed);
    if (it == m_lastSeen.end())
        return Verdict::Unknown;
    if (now - it->second > m_lifetime) {
        m_lastSeen.erase(it);
        return Verdict::Expired;
    }
    it->second = now;
    return Verdict::Ok;
}

const char* TokenStore::describe(Verdict v)
{
    switch (v) {
    case Verdict::Ok: return "ok";
    case Verdict::Missing: return "missing token";
    case Verdict::Malformed: return "malformed token";
    case Verdict::Unknown: return "unknown token";
    case Verdict::Expired: return "expired token";
    }
    return "?";
}

void TokenStore::expireLocked(Clock::time_point now)
{
    // Drop expired seeds from the front of the issue order; seeds kept alive by use stay
    // until the capacity bound reaches them.
    while (!m_order.empty()) {
        auto it = m_lastSeen.find(m_order.front());
        if (it != m_lastSeen.end() && now - it->second <= m_lifetime)
            break;
        if (it != m_lastSeen.end())
            m_lastSeen.erase(it);
        m_order.pop_front();
    }
}

} // namespace svc
