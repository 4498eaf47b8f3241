#pragma once

// What the content endpoints keep while the service runs: the editor sessions, the uploaded
// images and the folder of the editor page, the sign-in rates and the units' upload counts, the
// named actions, and the sweep of kept images. One object, owned by the program and handed to the
// route registration.
#include "content/editor_sessions.h"
#include "content/image_store.h"
#include "core/context.h"
#include "core/rate_limit.h"
#include "handlers/school_actions.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace svc {

/** Removes, now and then, kept images that no stored article or notice refers to any more. */
class KeptFilesSweeper
{
public:
    ~KeptFilesSweeper() { stop(); }
    void start(ImageStore& images, std::chrono::seconds every, std::function<Db&()> db);
    void stop();

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};

class ContentState
{
public:
    /// Sets up where sessions and images are kept (the database when several instances share
    /// them, a folder otherwise) and starts the sweep of kept images.
    explicit ContentState(ServiceContext& ctx);
    ContentState(const ContentState&) = delete;
    ContentState& operator=(const ContentState&) = delete;
    /// Ends the background work (the sweep); call before the context goes away.
    void stop() { m_sweeper.stop(); }

    /// The editor session whose cookie the request carries.
    std::optional<EditorSession> sessionOf(const httplib::Request& req);
    /// The session id the request's cookie names (possibly unknown or ended).
    static std::string sessionCookie(const httplib::Request& req);
    /// Takes a sign-in of the address for the unit from both rates; false when either is used up.
    bool takeSignIn(const std::string& address, const std::string& unit);
    /// Counts an upload against the unit's bytes of the last 24 hours; false when it would pass them.
    bool chargeUnit(const std::string& unit, size_t bytes, size_t quota);
    /// Removes the temporary images of sessions that have ended.
    void removeEndedUploads();

    static constexpr const char* kSessionCookie = "FSSESSID";
    static constexpr const char* kCsrfCookie = "FSCSRF";

    EditorSessions sessions;
    std::filesystem::path editorDir;
    ImageStore images; ///< tmp/<upload key>/ while an article is written, files/ once saved
    SchoolActions actions;

private:
    std::mutex m_mutex; ///< for the rates and the units' upload counts
    RateLimit m_loginsByAddress;
    RateLimit m_loginsByUnit;
    /// Bytes each unit uploaded in its current 24-hour window (window start, bytes).
    std::map<std::string, std::pair<std::chrono::steady_clock::time_point, size_t>> m_unitUploads;
    KeptFilesSweeper m_sweeper; ///< last: stops first, before the images it sweeps go
};

} // namespace svc
