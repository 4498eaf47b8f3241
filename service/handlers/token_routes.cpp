#include "core/context.h"

namespace svc {

/** gettoken.php: hands out a fresh token seed as decimal text. */
void registerTokenRoutes(httplib::Server& server, ServiceContext& ctx)
{
    server.Get(routePattern("/food_service/gettoken.php"), [&ctx](const httplib::Request& req, httplib::Response& res) {
        Hooks hooks;
        if (!readHooks(req, ctx, hooks)) {
            refuse(res, 404, "NOT_FOUND", "unknown path");
            return;
        }
        const auto age = std::chrono::seconds(hooks.number("token_age", 0));
        replyText(res, 200, std::to_string(ctx.tokens.issue(age)));
        applyReplyHooks(hooks, res);
    });
}

} // namespace svc
