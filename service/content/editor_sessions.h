#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace svc {

class Db;

/** One signed-in editor: its unit, the value of its request-forgery cookie and its upload folder key. */
struct EditorSession
{
    std::string unitId;
    std::string csrf;      ///< must come back in the X-CSRF-Token header of an upload
    std::string uploadKey; ///< names the session's temporary upload folder (never the session id)
};

/**
 * The editor sessions that food_service/admin/login.php opens. Ids are 128 random bits as hex
 * from the system's random source. A session ends after the idle lifetime, and after the
 * absolute lifetime whatever its use. At most `capacity` sessions: when full, sessions never
 * used since their sign-in give way first (the oldest of them), then the one idle longest.
 * Thread-safe.
 *
 * With keepInDatabase() the sessions live in the table service_editor_session of the service's
 * database (same lifetimes, bound and eviction order, the upload counts with them), so a
 * session opened through one instance of the service is known to every other one.
 */
class EditorSessions
{
public:
    using Clock = std::chrono::steady_clock;
    explicit EditorSessions(std::chrono::seconds idleLifetime = std::chrono::hours(8), size_t capacity = 10000,
                            std::chrono::seconds maxLifetime = std::chrono::hours(12));

    /// Keeps the sessions in the database (the calling thread's connection from `db`).
    void keepInDatabase(std::function<Db&()> db);
    bool inDatabase() const { return bool(m_db); }

    /// Opens a session for the unit; returns its id (empty when the database failed). When `replaces` names a live
    /// session of the same unit (the client signing in again), that session ends and the new one takes over its upload
    /// folder and its upload count.
    std::string open(const std::string& unitId, EditorSession& out, const std::string& replaces = {});
    /// The session of an id when it is known and alive (its idle time starts again).
    std::optional<EditorSession> find(const std::string& id);
    /// Counts an upload of the session against its quota; false (nothing counted) when the
    /// session is gone or the upload would pass maxBytes or maxFiles.
    bool chargeUpload(const std::string& id, size_t bytes, size_t maxBytes, size_t maxFiles);
    /// Upload keys of sessions that ended since the last call (their folders can go).
    std::vector<std::string> takeEnded();
    size_t size();

    /// 128 random bits as 32 lower-case hex digits.
    static std::string randomHex();

private:
    struct Entry
    {
        EditorSession session;
        Clock::time_point opened;
        Clock::time_point lastUse;
        bool used = false; ///< found again after its sign-in
        size_t uploadBytes = 0;
        size_t uploadFiles = 0;
    };
    void expireLocked(Clock::time_point now);
    std::string openInDatabase(const std::string& unitId, EditorSession& out, const std::string& replaces);
    std::optional<EditorSession> findInDatabase(const std::string& id);

    std::chrono::seconds m_idle;
    std::chrono::seconds m_max;
    size_t m_capacity;
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_sessions;
    std::vector<std::string> m_ended;
    std::function<Db&()> m_db; ///< set: the sessions live in the database
};

} // namespace svc
