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

#include "rate_limit.h"

namespace svc {

class Db;

/**
 * The request tokens of the service. gettoken hands out a fresh random seed; a signed request
 * carries the seed plus the client offset. A seed stays valid for the lifetime after it was
 * issued or last accepted (a client keeps one seed for as long as a window is open). At most
 * `capacity` seeds are kept: when full, seeds never accepted go first (the oldest of them),
 * and only when there are none the least recently used accepted seed, so a window's seed stays
 * while it is in use. New seeds are rate-limited per address and for all addresses together,
 * so a flood of requests for seeds from many addresses cannot churn the store either.
 * Thread-safe.
 *
 * With keepInDatabase() the seeds live in the table service_token of the service's database
 * instead (same lifetime, same bound, same order of eviction), so every instance of the service
 * on that database, or on any node of its cluster, accepts a seed another one handed out. A
 * seed's time of last use is written again only when it is older than a sixtieth of its
 * lifetime (at most a minute), so a check is one read by key. The issue rates stay per process.
 */
class TokenStore
{
public:
    using Clock = std::chrono::steady_clock;

    TokenStore(int64_t offset, std::chrono::seconds lifetime, size_t capacity = 100000);

    /// New seeds per address: `burst` at once, then `perMinute` a minute.
    void setIssueRate(int perMinute, int burst);
    /// New seeds of all addresses together: `burst` at once, then `perMinute` a minute.
    void setGlobalIssueRate(int perMinute, int burst);

    /// A new seed (0 when the database keeping the seeds failed), remembered as issued `age` ago (test hooks hand out
    /// already expired seeds); `lifetime` overrides the store's lifetime for this seed (test hooks).
    int64_t issue(std::chrono::seconds age = std::chrono::seconds(0),
                  std::optional<std::chrono::seconds> lifetime = std::nullopt);
    /// issue() for a client address, nullopt when that address (or everyone together) asks for
    /// seeds too often; 0 when the database keeping the seeds failed.
    std::optional<int64_t> issueFor(const std::string& address, std::chrono::seconds age = std::chrono::seconds(0),
                                    std::optional<std::chrono::seconds> lifetime = std::nullopt);

    /// Keeps the seeds in the database (the calling thread's connection from `db`).
    void keepInDatabase(std::function<Db&()> db);

    enum class Verdict { Ok, Missing, Malformed, Unknown, Expired, Unavailable };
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
        bool accepted = false; ///< accepted at least once: in m_used, else in m_fresh
        std::list<int64_t>::iterator pos;
    };

    std::optional<int64_t> issueInDatabase(std::chrono::seconds age, std::optional<std::chrono::seconds> lifetime);
    Verdict verifyInDatabase(int64_t seed);
    int64_t issueLocked(Clock::time_point now, std::chrono::seconds age, std::optional<std::chrono::seconds> lifetime);
    void expireLocked(Clock::time_point now);
    void expireList(std::list<int64_t>& list, Clock::time_point now);

    int64_t m_offset;
    std::chrono::seconds m_lifetime;
    size_t m_capacity;
    mutable std::mutex m_mutex;
    std::unordered_map<int64_t, Entry> m_seeds;
    std::list<int64_t> m_fresh; // never accepted, most recently issued first
    std::list<int64_t> m_used;  // accepted, most recently used first
    RateLimit m_perAddress;
    RateLimit m_global{1200, 600};
    std::function<Clock::time_point()> m_now;
    std::function<Db&()> m_db; ///< set: the seeds live in the database
};

} // namespace svc
