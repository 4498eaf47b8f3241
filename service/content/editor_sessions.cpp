/*
 * Keeps editor sign-in sessions either in an in-process map guarded by m_mutex or, once
 * keepInDatabase() has set m_db, in the service_editor_session table; each public method checks
 * m_db and takes one path or the other. open() creates the csrf value, the upload key and a fresh
 * 32-hex id, after ending expired sessions and, when full, evicting some. find() checks both
 * lifetimes and restarts the idle clock. chargeUpload() adds to a per-session upload quota. In
 * memory, the upload keys of ended sessions collect in m_ended until takeEnded() hands them over;
 * the database path collects none.
 */
#include "content/editor_sessions.h"

#include "core/db.h"

#include <algorithm>
#include <stdexcept>
#include <sys/random.h>
#include <utility>

namespace svc {

// A capacity of 0 becomes 1, so the eviction in open() always leaves room for the new session.
EditorSessions::EditorSessions(std::chrono::seconds idleLifetime, size_t capacity, std::chrono::seconds maxLifetime)
    : m_idle(idleLifetime), m_max(maxLifetime), m_capacity(capacity ? capacity : 1)
{
}

std::string EditorSessions::randomHex()
{
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may return fewer bytes than asked, so the loop goes on filling from `got`; any
    // negative return throws instead of yielding an id.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0)
            throw std::runtime_error("no random source");
        got += size_t(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    // Each byte becomes two digits, high nibble first: 0xA3 gives "a3", so 16 bytes give the 32
    // characters isSessionId() expects.
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

void EditorSessions::keepInDatabase(std::function<Db&()> db)
{
    std::lock_guard lock(m_mutex);
    // Once m_db is set, every public method takes the database path instead of the map.
    m_db = std::move(db);
}

namespace {

/// 32 lower-case hex digits, as randomHex() writes them (safe inside a quoted SQL literal).
bool isSessionId(const std::string& id)
{
    return id.size() == 32 &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

std::string EditorSessions::openInDatabase(const std::string& unitId, EditorSession& out, const std::string& replaces)
{
    Db& db = m_db();
    // Times are epoch milliseconds, so the lifetimes in seconds are multiplied by 1000: with the
    // default 8 h idle, a row whose last_use is more than 28,800,000 ms old is purged, at most
    // 1000 rows per call.
    const int64_t now = epochMs();
    const std::string nowText = std::to_string(now);
    // Sessions past their lifetimes end; their temporary images go with them (ImageStore).
    db.query("DELETE FROM service_editor_session WHERE last_use < " +
             std::to_string(now - int64_t(m_idle.count()) * 1000) + " OR opened < " +
             std::to_string(now - int64_t(m_max.count()) * 1000) + " LIMIT 1000");
    // Counts start at zero unless a replaced session supplies them; they are kept as text because
    // they are bound as statement parameters.
    std::string uploadBytes = "0", uploadFiles = "0";
    bool replacing = false;
    // `replaces` must have the form of a session id before it is put into the query text;
    // otherwise nothing is replaced and the new session keeps its own upload key.
    if (isSessionId(replaces)) {
        const DbResult r =
            db.query("SELECT unit_id, upload_key, upload_bytes, upload_files FROM service_editor_session "
                     "WHERE id = '" +
                     replaces + "'");
        // Only a row of the same unit is taken over; a row of another unit leaves the new session
        // with its own key and zero counts.
        if (r.ok && !r.rows.empty() && r.rows[0][0].value_or("") == unitId) {
            // Signing in again: the old session ends, its upload folder and count carry over.
            out.uploadKey = r.rows[0][1].value_or(out.uploadKey);
            uploadBytes = r.rows[0][2].value_or("0");
            uploadFiles = r.rows[0][3].value_or("0");
            replacing = true;
        }
    }
    const DbResult count = db.query("SELECT COUNT(*) FROM service_editor_session");
    // Deletes count − capacity + 1 rows: with capacity 10000 and 10000 rows, one goes; with 10002
    // rows, three go. Ordering by used puts rows never found again (0) first.
    if (count.ok && !count.rows.empty() && std::stoull(count.rows[0][0].value_or("0")) >= m_capacity) {
        // Sessions nobody came back to give way first, then the one idle longest.
        db.query("DELETE FROM service_editor_session ORDER BY used, last_use LIMIT " +
                 std::to_string(std::stoull(count.rows[0][0].value_or("0")) - m_capacity + 1));
    }
    const std::string id = randomHex();
    const DbResult ins =
        db.execute("INSERT INTO service_editor_session (id, unit_id, csrf, upload_key, opened, last_use, "
                   "used, upload_bytes, upload_files) VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?)",
                   {id, unitId, out.csrf, out.uploadKey, nowText, nowText, uploadBytes, uploadFiles});
    // The empty id tells the caller the insert failed, and a replaced session then stays alive.
    if (!ins.ok)
        return {};
    // The old session ends only now, so its upload key always has a session (its images stay).
    if (replacing)
        db.execute("DELETE FROM service_editor_session WHERE id = ? AND unit_id = ?", {replaces, unitId});
    return id;
}

std::optional<EditorSession> EditorSessions::findInDatabase(const std::string& id)
{
    if (!isSessionId(id))
        return std::nullopt;
    Db& db = m_db();
    const DbResult r = db.query("SELECT unit_id, csrf, upload_key, opened, last_use, used FROM service_editor_session "
                                "WHERE id = '" +
                                    id + "'",
                                2);
    if (!r.ok || r.rows.empty())
        return std::nullopt;
    const auto& row = r.rows[0];
    const int64_t now = epochMs();
    const int64_t opened = std::stoll(row[3].value_or("0"));
    const int64_t lastUse = std::stoll(row[4].value_or("0"));
    // Both lifetimes are checked again here, because the purge in openInDatabase runs only when a
    // session opens; an expired row is deleted as soon as it is looked up.
    if (now - lastUse > int64_t(m_idle.count()) * 1000 || now - opened > int64_t(m_max.count()) * 1000) {
        db.query("DELETE FROM service_editor_session WHERE id = '" + id + "'");
        return std::nullopt;
    }
    // The time of last use is written again once a minute at most (a write costs a commit).
    if (row[5].value_or("0") == "0" || now - lastUse > std::min<int64_t>(60000, int64_t(m_idle.count()) * 1000 / 60))
        db.query("UPDATE service_editor_session SET last_use = " + std::to_string(now) + ", used = 1 WHERE id = '" +
                 id + "'");
    return EditorSession{row[0].value_or(""), row[1].value_or(""), row[2].value_or("")};
}

std::string EditorSessions::open(const std::string& unitId, EditorSession& out, const std::string& replaces)
{
    if (m_db) {
        // The csrf value and upload key are random on both paths; the upload key is overwritten
        // only when a session is replaced.
        out = EditorSession{unitId, randomHex(), randomHex()};
        return openInDatabase(unitId, out, replaces);
    }
    out = EditorSession{unitId, randomHex(), randomHex()};
    std::string id = randomHex();
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    expireLocked(now);
    Entry entry{out, now, now, false, 0, 0};
    // The empty check stops an empty `replaces` from matching a stored entry by accident.
    if (const auto old = m_sessions.find(replaces);
        !replaces.empty() && old != m_sessions.end() && old->second.session.unitId == unitId) {
        // Signing in again: the old session ends, its upload folder and count carry over.
        entry.session.uploadKey = old->second.session.uploadKey;
        entry.uploadBytes = old->second.uploadBytes;
        entry.uploadFiles = old->second.uploadFiles;
        out.uploadKey = entry.session.uploadKey;
        m_sessions.erase(old);
    }
    // The scan prefers an unused session to a used one and, among equals, the earliest lastUse: an
    // unused session last used at t=5 goes before an unused one at t=9 and before any used one.
    if (m_sessions.size() >= m_capacity) {
        // Sessions nobody came back to give way first, then the one idle longest.
        auto victim = m_sessions.end();
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
            if (victim == m_sessions.end() || (!it->second.used && victim->second.used) ||
                (it->second.used == victim->second.used && it->second.lastUse < victim->second.lastUse))
                victim = it;
        }
        // The evicted session's upload key goes to m_ended, so takeEnded() can report that its
        // folder may be removed.
        m_ended.push_back(victim->second.session.uploadKey);
        m_sessions.erase(victim);
    }
    m_sessions[id] = std::move(entry);
    return id;
}

std::optional<EditorSession> EditorSessions::find(const std::string& id)
{
    // An id that is not 32 characters long is rejected before the mutex or the database is
    // touched; findInDatabase also checks that every character is a hex digit.
    if (id.size() != 32)
        return std::nullopt;
    if (m_db)
        return findInDatabase(id);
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
    if (m_db) {
        // One statement: two uploads through two instances cannot both pass the quota.
        const DbResult r = m_db().execute(
            "UPDATE service_editor_session SET upload_bytes = upload_bytes + ?, upload_files = upload_files + 1 "
            "WHERE id = ? AND upload_bytes + ? <= ? AND upload_files + 1 <= ?",
            {std::to_string(bytes), id, std::to_string(bytes), std::to_string(maxBytes), std::to_string(maxFiles)});
        // affected == 1 only when the row exists and the quota limits in its WHERE clause held; a
        // missing session and a full quota both give 0.
        return r.ok && r.affected == 1;
    }
    std::lock_guard lock(m_mutex);
    auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return false;
    Entry& e = it->second;
    // The limits are checked before anything is added, so a refused upload leaves both counts
    // unchanged: with maxFiles 3 and 3 files already counted, the fourth upload is refused.
    if (e.uploadBytes + bytes > maxBytes || e.uploadFiles + 1 > maxFiles)
        return false;
    e.uploadBytes += bytes;
    e.uploadFiles += 1;
    return true;
}

std::vector<std::string> EditorSessions::takeEnded()
{
    if (m_db)
        return {}; // the temporary images of ended sessions are found by their missing session
    std::lock_guard lock(m_mutex);
    expireLocked(Clock::now());
    return std::exchange(m_ended, {});
}

size_t EditorSessions::size()
{
    if (m_db) {
        const DbResult r = m_db().query("SELECT COUNT(*) FROM service_editor_session");
        return r.ok && !r.rows.empty() ? size_t(std::stoull(r.rows[0][0].value_or("0"))) : 0;
    }
    std::lock_guard lock(m_mutex);
    return m_sessions.size();
}

void EditorSessions::expireLocked(Clock::time_point now)
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        // Either lifetime ends a session: with 8 h idle and 12 h max, a session used every hour
        // still ends 12 h after it opened.
        if (now - it->second.lastUse > m_idle || now - it->second.opened > m_max) {
            m_ended.push_back(it->second.session.uploadKey);
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace svc
