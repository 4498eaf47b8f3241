#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace svc {

/**
 * The request tokens of the service. gettoken hands out a fresh random seed; a signed request
 * carries the seed plus the client offset. A seed stays valid for the lifetime after it was
 * issued or last accepted (a client keeps one seed for as long as a window is open). At most
 * `capacity` seeds are kept: when full, the least recently used one is dropped, and one address
 * may only ask for new seeds at a bounded rate, so a flood of requests for seeds cannot push
 * out the seeds of windows in use. Thread-safe.
 */
class TokenStore
{
public:
    using Clock = std::chrono::steady_clock;

    TokenStore(int64_t offset, std::chrono::seconds lifetime, size_t capacity = 100000);

    /// New seeds per address: `burst` at once, then `perMinute` a minute.
    void setIssueRate(int perMinute, int burst);

    /// A new seed, remembered as issued `age` ago (test hooks hand out already expired seeds);
    /// `lifetime` overrides the store's lifetime for this seed (test hooks).
    int64_t issue(std::chrono::seconds age = std::chrono::seconds(0),
                  std::optional<std::chrono::seconds> lifetime = std::nullopt);
    /// issue() for a client address, nullopt when that address asks for seeds too often.
    std::optional<int64_t> issueFor(const std::string& address, std::chrono::seconds age = std::chrono::seconds(0),
                                    std::optional<std::chrono::seconds> lifetime = std::nullopt);

    enum class Verdict { Ok, Missing, Malformed, Unknown, Expired };
    /// Checks the decimal text of a token; an accepted seed's lifetime starts again.
    Verdict verify(std::string_view token);

    static const char* describe(Verdict v);

    size_t size() const;

    /// Replaces the clock (unit tests).
    void setClockForTests(std::function<Clock::time_point()> now) { m_now = std::move(now); }

private:
    struct Entry
    {
        Clock::time_point lastUse;
        std::chrono::seconds lifetime;
        std::list<int64_t>::iterator pos;
    };
    struct Bucket
    {
        double available = 0;
        Clock::time_point last;
    };

    int64_t issueLocked(Clock::time_point now, std::chrono::seconds age, std::optional<std::chrono::seconds> lifetime);
    void expireLocked(Clock::time_point now);

    int64_t m_offset;
    std::chrono::seconds m_lifetime;
    size_t m_capacity;
    double m_perSecond = 0.5;
    double m_burst = 60;
    mutable std::mutex m_mutex;
    std::unordered_map<int64_t, Entry> m_seeds;
    std::list<int64_t> m_recent; // most recently issued or used first
    std::unordered_map<std::string, Bucket> m_buckets;
    std::function<Clock::time_point()> m_now;
};

} // namespace svc
