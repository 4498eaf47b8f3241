#pragma once

#include <functional>
#include <httplib.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace svc {

/**
 * What a route costs. Counted routes take a place of the request limiter (per client
 * address and in all) and run within the request's database time budget and reply limit;
 * light routes (token seeds, static files) take no place, so they stay answered while the
 * counted ones are busy.
 */
enum class RouteCost { Counted, Light };

/**
 * The endpoints of the service, looked up by their exact path (or a path prefix) without
 * regular expressions. The front takes an optional test-hook prefix "/__test/<options>" off
 * the path first (see readHooks). Registered before the server starts; read-only afterwards.
 */
class Routes
{
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    struct Route
    {
        Handler handler;
        RouteCost cost = RouteCost::Counted;
        bool ranges = false; ///< serves byte ranges of files (Range header honoured)
    };

    /// GET (and HEAD) of one path. Paths are plain: letters, digits and "/._-".
    Routes& Get(const std::string& path, Handler handler, RouteCost cost = RouteCost::Counted);
    /// POST of one path (multipart/form-data bodies, read by the front).
    Routes& Post(const std::string& path, Handler handler, RouteCost cost = RouteCost::Counted);
    /// GET of every path below a prefix; the handler finds the rest in RequestScope::rest.
    Routes& GetBelow(const std::string& prefix, Handler handler, RouteCost cost, bool ranges = false);

    /// The route of a method and path (without the hook prefix); rest is set for prefix routes.
    const Route* find(const std::string& method, const std::string& path, std::string& rest) const;

private:
    std::map<std::string, Route> m_get;
    std::map<std::string, Route> m_post;
    std::vector<std::pair<std::string, Route>> m_getBelow; ///< longest prefix first
};

} // namespace svc
