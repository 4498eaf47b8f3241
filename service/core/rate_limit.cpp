/*
 * Token buckets per key. Each bucket refills at perMinute/60 tokens a second up to burst, and a
 * request spends one whole token. refilled brings a bucket up to date and creates unseen keys
 * full; available, take and tryTake build on it. take spends without refilling, so it must follow
 * available for the same key.
 */
#include "rate_limit.h"

#include <algorithm>

namespace svc {

void RateLimit::set(int perMinute, int burst)
{
    // Both values are clamped to at least 1, so 30 a minute gives 0.5 tokens a second.
    m_perSecond = std::max(1, perMinute) / 60.0;
    m_burst = std::max(1, burst);
}

RateLimit::Bucket& RateLimit::refilled(const std::string& key, Clock::time_point now)
{
    // Past 10000 keys, buckets that would be full by now are dropped. A dropped key starts full on
    // its next use, which is what it would have held anyway.
    if (m_buckets.size() > 10000) {
        for (auto it = m_buckets.begin(); it != m_buckets.end();) {
            const double refill = std::chrono::duration<double>(now - it->second.last).count() * m_perSecond;
            it = it->second.available + refill >= m_burst ? m_buckets.erase(it) : std::next(it);
        }
    }
    auto [it, fresh] = m_buckets.try_emplace(key, Bucket{m_burst, now});
    Bucket& b = it->second;
    if (!fresh) {
        const double elapsed = std::chrono::duration<double>(now - b.last).count();
        // A clock step backwards adds nothing, because negative elapsed time is treated as zero.
        b.available = std::min(m_burst, b.available + std::max(0.0, elapsed) * m_perSecond);
        b.last = now;
    }
    return b;
}

bool RateLimit::available(const std::string& key, Clock::time_point now)
{
    return refilled(key, now).available >= 1.0;
}

void RateLimit::take(const std::string& key)
{
    auto it = m_buckets.find(key);
    if (it != m_buckets.end())
        it->second.available -= 1.0;
}

bool RateLimit::tryTake(const std::string& key, Clock::time_point now)
{
    if (!available(key, now))
        return false;
    take(key);
    return true;
}

} // namespace svc
