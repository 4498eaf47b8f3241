#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace svc {

/** One signed-in editor: its unit, the value of its request-forgery cookie and its upload folder key. */
struct EditorSession
{
    std::string unitId;
    std::string csrf;      ///< must come back in the X-CSRF-Token header of an upload
    std::string uploadKey; ///< names the session's temporary upload folder (never the session id)
};

/**
 * The editor sessions that food_service/admin/login.php opens. Ids are 128 random bits as hex
 * from the system's random source; a session ends after the idle lifetime. Thread-safe.
 */
class EditorSessions
{
public:
    using Clock = std::chrono::steady_clock;
    explicit EditorSessions(std::chrono::seconds idleLifetime = std::chrono::hours(8), size_t capacity = 10000);

    /// Opens a session for the unit; returns its id.
    std::string open(const std::string& unitId, EditorSession& out);
    /// The session of an id when it is known and alive (its idle time starts again).
    std::optional<EditorSession> find(const std::string& id);
    /// Upload keys of sessions that ended since the last call (their folders can go).
    std::vector<std::string> takeEnded();

    /// 128 random bits as 32 lower-case hex digits.
    static std::string randomHex();

private:
    struct Entry
    {
        EditorSession session;
        Clock::time_point lastUse;
    };
    void expireLocked(Clock::time_point now);

    std::chrono::seconds m_idle;
    size_t m_capacity;
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_sessions;
    std::vector<std::string> m_ended;
};

} // namespace svc
