/*
 * Keeps the random seeds behind request tokens, in memory or, once keepInDatabase() is called, in
 * the service_token table. issue() and issueFor() draw and remember a seed; verify() strips the
 * client offset from the decimal token, then refreshes the seed or says why it fails. In memory,
 * m_seeds holds each entry with an iterator into m_fresh or m_used. Both lists are ordered most
 * recent first, so expiry and eviction work from their backs, and m_mutex guards all three.
 */
#include "token_store.h"

#include "db.h"

#include <algorithm>
#include <charconv>
#include <random>

namespace svc {

// A capacity of 0 is raised to 1, so eviction in issueLocked always leaves room for the seed just
// issued.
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

namespace {

/// A seed from the operating system's random source; 9 digits keep it well inside the client's
/// 32-bit integer even with the offset added.
int64_t randomSeed()
{
    static thread_local std::random_device rd;
    std::uniform_int_distribution<int64_t> dist(100000000, 999999999);
    return dist(rd);
}

} // namespace

// Callers hold m_mutex. Expired seeds go first so they do not count against the capacity. Eviction
// takes from m_fresh only while it holds more than the new seed at its front, so the new seed is
// never evicted: with capacity 2, m_fresh = [new] and m_used = [a, b], b goes.
int64_t TokenStore::issueLocked(Clock::time_point now, std::chrono::seconds age,
                                std::optional<std::chrono::seconds> lifetime)
{
    expireLocked(now);
    int64_t seed = 0;
    do {
        seed = randomSeed();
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

void TokenStore::keepInDatabase(std::function<Db&()> db)
{
    std::lock_guard lock(m_mutex);
    m_db = std::move(db);
}

// Times here are epoch milliseconds. A duplicate key draws again, for nine inserts in all; any
// other failure, or a ninth duplicate, gives nullopt. Past capacity, surplus rows other than the
// new one are deleted, unaccepted first and then by oldest last_use; a failed count skips this
// trim.
std::optional<int64_t> TokenStore::issueInDatabase(std::chrono::seconds age,
                                                   std::optional<std::chrono::seconds> lifetime)
{
    Db& db = m_db();
    const int64_t now = epochMs();
    const int64_t lastUse = now - int64_t(age.count()) * 1000;
    const int64_t expires = lastUse + int64_t(lifetime.value_or(m_lifetime).count()) * 1000;
    db.query("DELETE FROM service_token WHERE expires < " + std::to_string(now) + " LIMIT 1000");
    int64_t seed = 0;
    for (int attempt = 0;; ++attempt) {
        seed = randomSeed();
        const DbResult r =
            db.execute("INSERT INTO service_token (seed, last_use, expires, accepted) VALUES (?, ?, ?, 0)",
                       {std::to_string(seed), std::to_string(lastUse), std::to_string(expires)});
        if (r.ok)
            break;
        if (r.errnum != 1062 || attempt >= 8) // 1062: that seed is taken, draw another
            return std::nullopt;
    }
    const DbResult count = db.query("SELECT COUNT(*) FROM service_token");
    if (count.ok && !count.rows.empty()) {
        const uint64_t kept = std::stoull(count.rows[0][0].value_or("0"));
        if (kept > m_capacity) {
            // Seeds nobody has used give way before any seed in use, the oldest first; the new one stays.
            db.query("DELETE FROM service_token WHERE seed <> " + std::to_string(seed) +
                     " ORDER BY accepted, last_use LIMIT " + std::to_string(kept - m_capacity));
        }
    }
    return seed;
}

TokenStore::Verdict TokenStore::verifyInDatabase(int64_t seed)
{
    // Issued seeds start at 100000000, so a non-positive seed is refused without a read.
    if (seed <= 0)
        return Verdict::Unknown;
    Db& db = m_db();
    const std::string key = std::to_string(seed);
    const DbResult r = db.query("SELECT last_use, expires, accepted FROM service_token WHERE seed = " + key, 2);
    if (!r.ok)
        return Verdict::Unavailable;
    if (r.rows.empty())
        return Verdict::Unknown;
    const int64_t lastUse = std::stoll(r.rows[0][0].value_or("0"));
    const int64_t expires = std::stoll(r.rows[0][1].value_or("0"));
    const bool accepted = r.rows[0][2].value_or("0") != "0";
    const int64_t now = epochMs();
    if (now > expires) {
        // The delete repeats the expires test, so a row another instance has just refreshed is
        // kept.
        db.query("DELETE FROM service_token WHERE seed = " + key + " AND expires < " + std::to_string(now));
        return Verdict::Expired;
    }
    const int64_t lifetime = expires - lastUse;
    // expires - last_use is the seed's lifetime, and a refresh keeps it. The write happens on
    // first acceptance or when the last use is older than lifetime/60 ms, capped at 60000: a 600 s
    // lifetime gives 10000 ms. The update's result is not checked.
    if (!accepted || now - lastUse > std::min<int64_t>(60000, lifetime / 60)) {
        // Not for every request: a write on every check would cost each request a commit.
        db.execute("UPDATE service_token SET last_use = ?, expires = ?, accepted = 1 WHERE seed = ?",
                   {std::to_string(now), std::to_string(now + lifetime), key});
    }
    return Verdict::Ok;
}

int64_t TokenStore::issue(std::chrono::seconds age, std::optional<std::chrono::seconds> lifetime)
{
    // With the database, a failed issue comes back as 0.
    if (m_db)
        return issueInDatabase(age, lifetime).value_or(0);
    std::lock_guard lock(m_mutex);
    return issueLocked(m_now(), age, lifetime);
}

std::optional<int64_t> TokenStore::issueFor(const std::string& address, std::chrono::seconds age,
                                            std::optional<std::chrono::seconds> lifetime)
{
    std::unique_lock lock(m_mutex);
    const auto now = m_now();
    // Both buckets are checked before either is taken from, so a refusal uses up nothing of the
    // other.
    if (!m_perAddress.available(address, now) || !m_global.available(std::string(), now))
        return std::nullopt;
    m_perAddress.take(address);
    m_global.take(std::string());
    if (m_db) {
        // The database round trip touches no memory state, so it runs without holding the lock.
        lock.unlock();
        return issueInDatabase(age, lifetime).value_or(0);
    }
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
    // At most 18 digits always fit int64_t. With offset 1000, the token 100001000 gives seed
    // 100000000.
    int64_t value = 0;
    std::from_chars(token.data(), token.data() + token.size(), value);
    const int64_t seed = value - m_offset;
    if (m_db)
        return verifyInDatabase(seed);
    std::lock_guard lock(m_mutex);
    const auto now = m_now();
    auto it = m_seeds.find(seed);
    if (it == m_seeds.end())
        return Verdict::Unknown;
    Entry& e = it->second;
    // Checked here too: expireList stops at the first live seed from the back, so an expired seed
    // with a shorter lifetime can sit in front of it.
    if (now - e.lastUse > e.lifetime) {
        (e.accepted ? m_used : m_fresh).erase(e.pos);
        m_seeds.erase(it);
        return Verdict::Expired;
    }
    e.lastUse = now;
    // Accepting moves the seed to the front of m_used, out of m_fresh on first use; splice keeps
    // pos valid.
    m_used.splice(m_used.begin(), e.accepted ? m_used : m_fresh, e.pos);
    e.accepted = true;
    return Verdict::Ok;
}

const char* TokenStore::describe(Verdict v)
{
    switch (v) {
    case Verdict::Ok:
        return "ok";
    case Verdict::Missing:
        return "missing token";
    case Verdict::Malformed:
        return "malformed token";
    case Verdict::Unknown:
        return "unknown token";
    case Verdict::Expired:
        return "expired token";
    case Verdict::Unavailable:
        return "token store unavailable";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

size_t TokenStore::size() const
{
    if (m_db) {
        const DbResult r = m_db().query("SELECT COUNT(*) FROM service_token");
        // A failed count reports 0.
        return r.ok && !r.rows.empty() ? size_t(std::stoull(r.rows[0][0].value_or("0"))) : 0;
    }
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
        // The lists are ordered by last use, not by when each seed expires, so this stops at the
        // first live seed.
        if (it != m_seeds.end() && now - it->second.lastUse <= it->second.lifetime)
            break;
        if (it != m_seeds.end())
            m_seeds.erase(it);
        list.pop_back();
    }
}

} // namespace svc
