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
    m_perSecond = std::max(1, perMinute) / 60.0;
    m_burst = std::max(1, burst);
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
    m_recent.push_front(seed);
    m_seeds[seed] = Entry{now - age, lifetime.value_or(m_lifetime), m_recent.begin()};
    while (m_seeds.size() > m_capacity) {
        m_seeds.erase(m_recent.back());
        m_recent.pop_back();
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
    // Buckets of addresses that have been quiet long enough to be full again are forgotten,
    // so the table of addresses stays small.
    if (m_buckets.size() > 10000) {
        for (auto it = m_buckets.begin(); it != m_buckets.end();) {
            const double refill = std::chrono::duration<double>(now - it->second.last).count() * m_perSecond;
            it = it->second.available + refill >= m_burst ? m_buckets.erase(it) : std::next(it);
        }
    }
    auto [it, fresh] = m_buckets.try_emplace(address, Bucket{m_burst, now});
    Bucket& b = it->second;
    if (!fresh) {
        const double elapsed = std::chrono::duration<double>(now - b.last).count();
        b.available = std::min(m_burst, b.available + std::max(0.0, elapsed) * m_perSecond);
        b.last = now;
    }
    if (b.available < 1.0)
        return std::nullopt;
    b.available -= 1.0;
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
    if (now - it->second.lastUse > it->second.lifetime) {
        m_recent.erase(it->second.pos);
        m_seeds.erase(it);
        return Verdict::Expired;
    }
    it->second.lastUse = now;
    m_recent.splice(m_recent.begin(), m_recent, it->second.pos);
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
    // The least recently used seeds sit at the back: drop those past their lifetime.
    while (!m_recent.empty()) {
        auto it = m_seeds.find(m_recent.back());
        if (it != m_seeds.end() && now - it->second.lastUse <= it->second.lifetime)
            break;
        if (it != m_seeds.end())
            m_seeds.erase(it);
        m_recent.pop_back();
    }
}

} // namespace svc
