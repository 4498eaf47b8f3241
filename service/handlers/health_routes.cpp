#include "core/context.h"

namespace svc {

/**
 * health: 200 "OK" only while this instance reaches its database and that database node takes
 * part in its cluster's writes (wsrep_local_state_comment "Synced"; a server without the
 * cluster's replication has no such status and counts as synced). Otherwise 503 with the reason,
 * so a balancer in front sends no request here. No token: it tells nothing but that.
 */
void registerHealthRoutes(Routes& server, ServiceContext& ctx)
{
    server.Get(
        routePattern("/food_service/health"),
        [&ctx](const httplib::Request&, httplib::Response& res) {
            Db& db = ctx.db();
            const DbResult on = db.query("SELECT @@global.wsrep_on", 1, 2.0);
            if (!on.ok || on.rows.empty()) {
                refuse(res, 503, "UNAVAILABLE", "database unreachable");
                return;
            }
            if (on.rows[0][0].value_or("0") == "0") {
                replyText(res, 200, "OK");
                return;
            }
            const DbResult r =
                db.query("SHOW GLOBAL STATUS WHERE Variable_name IN ('wsrep_local_state_comment', 'wsrep_ready')",
                         SIZE_MAX, 2.0);
            if (!r.ok) {
                refuse(res, 503, "UNAVAILABLE", "database unreachable");
                return;
            }
            for (const auto& row : r.rows) {
                const std::string name = row[0].value_or("");
                const std::string value = row[1].value_or("");
                if ((name == "wsrep_local_state_comment" && value != "Synced") ||
                    (name == "wsrep_ready" && value != "ON")) {
                    refuse(res, 503, "UNAVAILABLE", "database node not synced: " + value);
                    return;
                }
            }
            replyText(res, 200, "OK");
        },
        RouteCost::Light);
}

} // namespace svc
