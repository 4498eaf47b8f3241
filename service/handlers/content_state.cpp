/*
 * Holds the shared state of the content endpoints: where editor sessions and images are stored,
 * the sign-in rates, each unit's upload bytes, and a thread that sweeps kept images. The
 * constructor picks database storage when instances share state and a folder otherwise, then
 * starts the sweeper. The sweeper's callback fetches the database from the context on each pass.
 * Rate and quota checks share one mutex, so a sign-in is charged to both rates or to neither.
 */
#include "handlers/content_state.h"

#include "handlers/content_http.h"

#include <algorithm>
#include <cstdlib>

#ifndef NA_EDITOR_DIR
#define NA_EDITOR_DIR "service/editor"
#endif

namespace fs = std::filesystem;

namespace svc {

void KeptFilesSweeper::start(ImageStore& images, std::chrono::seconds every, std::function<Db&()> db)
{
    m_thread = std::thread([this, &images, every, db = std::move(db)] {
        // Young files are left alone: the save that moved them may not be committed yet.
        const auto minAge = std::min(every, std::chrono::seconds(60));
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            // The lock is released during the sweep so stop() can set m_stop meanwhile. The
            // predicate wait then returns at once if m_stop was set, otherwise after `every`.
            lock.unlock();
            images.sweepKept(db(), minAge);
            lock.lock();
            m_wake.wait_for(lock, every, [this] { return m_stop; });
        }
    });
}

void KeptFilesSweeper::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // The notify happens outside the lock. joinable() is false when the thread never started or
    // was already joined, so ContentState::stop() followed by the destructor's stop() is harmless.
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

ContentState::ContentState(ServiceContext& ctx)
    : sessions(std::chrono::seconds(ctx.config.sessionIdleSeconds), ctx.config.sessionCapacity,
               std::chrono::seconds(ctx.config.sessionMaxSeconds)),
      m_loginsByAddress(ctx.config.loginRatePerMinute, ctx.config.loginBurst),
      m_loginsByUnit(ctx.config.unitLoginRatePerMinute, ctx.config.unitLoginBurst)
{
    const char* editorEnv = std::getenv("FOOD_SERVICE_EDITOR_DIR");
    editorDir = editorEnv && *editorEnv ? fs::path(editorEnv) : fs::path(NA_EDITOR_DIR);
    const auto db = [&ctx]() -> Db& { return ctx.db(); };
    if (ctx.config.sharedState) {
        // Several instances: sessions and images in the database, which all of them share.
        sessions.keepInDatabase(db);
        images.keepInDatabase(db);
    } else {
        const char* uploadEnv = std::getenv("FOOD_SERVICE_UPLOAD_DIR");
        // The folder is the environment override if set, else uploads beside the log file, else a
        // temp folder named by port (port 8080 gives food_service_uploads_8080).
        if (uploadEnv && *uploadEnv)
            images.useFolder(uploadEnv);
        else if (!ctx.config.logFile.empty())
            images.useFolder(fs::path(ctx.config.logFile).parent_path() / "uploads");
        else
            images.useFolder(fs::temp_directory_path() / ("food_service_uploads_" + std::to_string(ctx.config.port)));
    }
    m_sweeper.start(images, std::chrono::seconds(ctx.config.keptFilesSweepSeconds), db);
}

std::string ContentState::sessionCookie(const httplib::Request& req)
{
    return cookieValue(req, kSessionCookie);
}

std::optional<EditorSession> ContentState::sessionOf(const httplib::Request& req)
{
    return sessions.find(sessionCookie(req));
}

bool ContentState::takeSignIn(const std::string& address, const std::string& unit)
{
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    // Both rates are checked before either is taken, so a refusal by the unit rate costs the
    // address nothing.
    if (!m_loginsByAddress.available(address, now) || !m_loginsByUnit.available(unit, now))
        return false;
    m_loginsByAddress.take(address);
    m_loginsByUnit.take(unit);
    return true;
}

bool ContentState::chargeUnit(const std::string& unit, size_t bytes, size_t quota)
{
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    auto& [start, used] = m_unitUploads[unit];
    // A new entry (used 0) starts its window here, and a window older than 24 hours restarts. With
    // quota 1000 and 900 used, 200 more bytes is refused and used stays at 900.
    if (used == 0 || now - start > std::chrono::hours(24)) {
        start = now;
        used = 0;
    }
    if (used + bytes > quota)
        return false;
    used += bytes;
    return true;
}

void ContentState::removeEndedUploads()
{
    images.removeEnded(sessions.takeEnded());
}

} // namespace svc
