#pragma once

#include "parts/request_head.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace svc {

/**
 * What the service knows of the request being served on the calling thread, set up by the
 * front for every request before its handler runs and gone when the reply is written. The
 * database layer takes the request's time budget and its reply allowance from here, so every
 * endpoint is held to them without a copy in its handler.
 */
class RequestScope
{
public:
    using Clock = std::chrono::steady_clock;

    explicit RequestScope(std::string address);
    ~RequestScope();
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

    /// The scope of the calling thread; null outside a request.
    static RequestScope* current();

    const std::string& address() const { return m_address; }
    /// When the request was handed to a worker.
    Clock::time_point began() const { return m_began; }

    /// Starts the database time budget of the request: every statement from now on runs
    /// within it (and is stopped when it passes).
    void startBudget(std::chrono::milliseconds budget) { deadline = Clock::now() + budget; }
    /// Seconds of the budget left; nullopt without a budget.
    std::optional<double> remainingSeconds() const;

    /// Counts bytes of rows read for the reply; false once they pass the reply limit (the
    /// reply is then refused as too large).
    bool takeReplyBytes(size_t bytes);

    std::optional<Clock::time_point> deadline; ///< end of the database time budget
    size_t maxReplyBytes = SIZE_MAX;           ///< rows read for one reply, all statements together
    size_t replyBytes = 0;
    bool replyTooLarge = false;

    std::string hooks;                    ///< test-hook options of the path prefix ("" without)
    std::string rest;                     ///< a prefix route's path behind its prefix
    std::vector<parts::ByteRange> ranges; ///< Range header of a route that serves ranges
    bool tooManyRanges = false;
    std::string formError;   ///< why the multipart body could not be read ("" when it could)
    bool closeAfter = false; ///< close the connection after this reply

private:
    std::string m_address;
    Clock::time_point m_began = Clock::now();
    RequestScope* m_previous = nullptr;
};

} // namespace svc
