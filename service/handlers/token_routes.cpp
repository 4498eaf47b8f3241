/*
 * Hands out token seeds from TokenStore::issueFor, keyed by the caller's remote address. Hooks may
 * set the new token's age and lifetime.
 */
#include "core/context.h"

namespace svc {

/** gettoken.php: hands out a fresh token seed as decimal text. */
void registerTokenRoutes(Routes& server, ServiceContext& ctx)
{
    server.Get(
        routePattern("/food_service/gettoken.php"),
        [&ctx](const httplib::Request& req, httplib::Response& res) {
            Hooks hooks;
            if (!readHooks(req, ctx, hooks)) {
                refuse(res, 404, "NOT_FOUND", "unknown path");
                return;
            }
            // Without the token_age hook the token starts at age 0.
            const auto age = std::chrono::seconds(hooks.number("token_age", 0));
            std::optional<std::chrono::seconds> lifetime;
            // A lifetime is passed only when the hook is present, and it is at least 1 second.
            if (hooks.has("token_life"))
                lifetime = std::chrono::seconds(std::max(1LL, hooks.number("token_life", 1)));
            const auto seed = ctx.tokens.issueFor(req.remote_addr, age, lifetime);
            // An empty result means the per-address limit was reached, answered with 429. A seed
            // of 0 stands for an unavailable store, so 0 is never sent as a seed.
            if (!seed) {
                ctx.log->warn("token rate limit reached for {}", req.remote_addr);
                refuse(res, 429, "RATE", "too many new tokens");
                return;
            }
            if (*seed == 0) {
                refuse(res, 503, "UNAVAILABLE", "token store unavailable");
                return;
            }
            replyText(res, 200, std::to_string(*seed));
            applyReplyHooks(hooks, res);
        },
        RouteCost::Light);
}

} // namespace svc
