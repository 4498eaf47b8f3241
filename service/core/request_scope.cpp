/*
 * Keeps a per-thread stack of request scopes. Each constructor makes itself current and remembers
 * the previous scope, and its destructor restores that one. Nested scopes must therefore end in
 * reverse order on the thread that made them.
 */
#include "request_scope.h"

namespace svc {

namespace {
thread_local RequestScope* t_current = nullptr;
}

RequestScope::RequestScope(std::string address) : m_address(std::move(address)), m_previous(t_current)
{
    t_current = this;
}

RequestScope::~RequestScope()
{
    t_current = m_previous;
}

RequestScope* RequestScope::current()
{
    return t_current;
}

std::optional<double> RequestScope::remainingSeconds() const
{
    if (!deadline)
        return std::nullopt;
    return std::chrono::duration<double>(*deadline - Clock::now()).count();
}

bool RequestScope::takeReplyBytes(size_t bytes)
{
    replyBytes += bytes;
    // Once the total passes the limit the flag stays set, so every later call also returns false.
    if (replyBytes > maxReplyBytes)
        replyTooLarge = true;
    return !replyTooLarge;
}

} // namespace svc
