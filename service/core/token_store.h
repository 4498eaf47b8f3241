#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace svc {

/**
 * The request tokens of the service. gettoken hands out a fresh random seed; a signed request
 * carries the seed plus the client offset. A seed stays valid for the lifetime after it was
 * issued or last accepted (a client keeps one seed for as long as a window is open), and at most
 * `capacity` seeds are kept; the oldest are dropped first. Thread-safe.
 */
class TokenStore
{
public:
    using Clock = std::chrono::steady_clock;

    TokenStore(int64_t offset, std::chrono::seconds lifetime, size_t capacity = 100000);

    /// A new seed, remembered as issued `age` ago (test hooks hand out already expired seeds).
    int64_t issue(std::chrono::seconds age = std::chrono::seconds(0));

    enum class Verdict { Ok, Missing, Malformed, Unknown, Expired };
    /// Checks the decimal text of a token; an accepted seed's lifetime starts again.
    Verdict verify(std::string_view token);

    static const char* describe(Verdict v);

    /// Replaces the clock (unit tests).
    void setClockForTests(std::function<Clock::time_point()> now) { m_now = std::move(now); }

private:
    void expireLocked(Clock::time_point now);

    int64_t m_offset;
    std::chrono::seconds m_lifetime;
    size_t m_capacity;
    std::mutex m_mutex;
    std::unordered_map<int64_t, Clock::time_point> m_lastSeen; // seed -> issued or last used
    std::deque<int64_t> m_order;                               // issue order, for the capacity bound
    std::function<Clock::time_point()> m_now;
};

} // namespace svc
