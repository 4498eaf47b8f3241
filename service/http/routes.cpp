/*
 * Keeps the route tables that registration fills and the front's lookup reads: exact maps for GET
 * and POST, plus a prefix list kept longest first so the most specific prefix wins. Each path or
 * prefix is checked as it is registered, so a bad one fails at startup, not at lookup.
 */
#include "routes.h"

#include <algorithm>
#include <stdexcept>

namespace svc {

namespace {

// Throws std::logic_error for an empty path, one not starting with '/', or any character besides
// letters, digits and "/._-".
void checkPath(const std::string& path)
{
    const bool plain = !path.empty() && path.front() == '/' && std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
               c == '_' || c == '-';
    });
    if (!plain)
        throw std::logic_error("route path must be a plain path: " + path);
}

} // namespace

Routes& Routes::Get(const std::string& path, Handler handler, RouteCost cost)
{
    checkPath(path);
    // Registering the same path again replaces the earlier route.
    m_get[path] = Route{std::move(handler), cost, false};
    return *this;
}

Routes& Routes::Post(const std::string& path, Handler handler, RouteCost cost)
{
    checkPath(path);
    m_post[path] = Route{std::move(handler), cost, false};
    return *this;
}

Routes& Routes::GetBelow(const std::string& prefix, Handler handler, RouteCost cost, bool ranges)
{
    checkPath(prefix);
    m_getBelow.emplace_back(prefix, Route{std::move(handler), cost, ranges});
    // The stable sort keeps prefixes of equal length in registration order; the first match is
    // taken.
    std::stable_sort(m_getBelow.begin(), m_getBelow.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return *this;
}

const Routes::Route* Routes::find(const std::string& method, const std::string& path, std::string& rest) const
{
    rest.clear();
    // POST matches only exactly; HEAD shares the GET tables.
    if (method == "POST") {
        const auto it = m_post.find(path);
        return it == m_post.end() ? nullptr : &it->second;
    }
    if (method != "GET" && method != "HEAD")
        return nullptr;
    if (const auto it = m_get.find(path); it != m_get.end())
        return &it->second;
    for (const auto& [prefix, route] : m_getBelow) {
        // The path must be strictly longer than the prefix, so rest is never empty: with prefix
        // "/files/", "/files/a.png" gives "a.png" while "/files/" itself finds nothing.
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) {
            rest = path.substr(prefix.size());
            return &route;
        }
    }
    return nullptr;
}

} // namespace svc
