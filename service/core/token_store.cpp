#include "token_store.h"

#include <algorithm>
#include <charconv>
#include <random>

namespace svc {

TokenStore::TokenStore(int64_t offset, std::chrono::seconds lifetime, size_t capacity)
    : m_offset(offset), m_lifetime(lifetime), m_capacity(capacity ? capacity : 1), m_now([] { return Clock::now(); })
{
}

void TokenStore::setIssueRate(int perMinute, int burst)
{
    std::lock_guard lock(m_mutex);
    m_perAddress.set(perMinute, burst);
}

void TokenStore::setGlobalIssueRate(int perMinute, int burst)
{
    std::lock_guard lock(m_mutex);
    m_global.set(perMinute, burst);
}

int64_t TokenStore::issueLocked(Clock::time_point now, std::chrono::seconds age,
                                std::optional<std::chrono::seconds> lifetime)
{
    // Seeds come from the operating system's random source; 9 digits keep them well inside
    // the client's 32-bit integer even with the offset added.
    static thread_local std::random_device rd;
    std::uniform_int_distribution<int64_t> dist(100000000, 999999999);
    expireLocked(now);
    int64_t seed = 0;
    do {
        seed = dist(rd);
    } while (m_seeds.count(seed));
    m_fresh.push_front(seed);
    m_seeds[seed] = Entry{now - age, lifetime.value_or(m_lifetime), false, m_fresh.begin()};
    while (m_seeds.size() > m_capacity) {
        // Seeds nobody has used give way before any seed in use.
        std::list<int64_t>& from = m_fresh.size() > 1 || m_used.empty() ? m_fresh : m_used;
        m_seeds.erase(from.back());
        from.pop_back();
    }
    return seed;
}

int64_t TokenStore::issue(std::chrono::seconds age, std::optional<std::chrono::seconds> lifetime)
{
    std::lock_guard lock(m_mutex);
    return issueLocked(m_now(), age, lifetime);
}

std::optional<int64_t> TokenStore::issueFor(const std::string& address, std::chrono::seconds age,
                                            std::optional<std::chrono::seconds> lifetime)
{
    std::lock_guard lock(m_mutex);
    const auto now = m_now();
    if (!m_perAddress.available(address, now) || !m_global.available(std::string(), now))
        return std::nullopt;
    m_perAddress.take(address);
    m_global.take(std::string());
    return issueLocked(now, age, lifetime);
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
    auto it = m_seeds.find(seed);
    if (it == m_seeds.end())
        return Verdict::Unknown;
    Entry& e = it->second;
    if (now - e.lastUse > e.lifetime) {
        (e.accepted ? m_used : m_fresh).erase(e.pos);
        m_seeds.erase(it);
        return Verdict::Expired;
    }
    e.lastUse = now;
    m_used.splice(m_used.begin(), e.accepted ? m_used : m_fresh, e.pos);
    e.accepted = true;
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

size_t TokenStore::size() const
{
    std::lock_guard lock(m_mutex);
    return m_seeds.size();
}

void TokenStore::expireLocked(Clock::time_point now)
{
    expireList(m_fresh, now);
    expireList(m_used, now);
}

void TokenStore::expireList(std::list<int64_t>& list, Clock::time_point now)
{
    // The least recently issued or used seeds sit at the back: drop those past their lifetime.
    while (!list.empty()) {
        auto it = m_seeds.find(list.back());
        if (it != m_seeds.end() && now - it->second.lastUse <= it->second.lifetime)
            break;
        if (it != m_seeds.end())
            m_seeds.erase(it);
        list.pop_back();
    }
}

} // namespace svc
