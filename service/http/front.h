#pragma once

#include "http/routes.h"

#include <filesystem>
#include <httplib.h>
#include <memory>
#include <string>

namespace svc {

struct ServiceContext;

/**
 * The service's HTTP front. The HTTP library accepts connections and writes replies; what
 * comes in is read here first, by one event thread that owns every connection while it waits
 * for bytes: the request head within its total deadline and size, header count and target
 * length; then the body, whatever its framing, within its deadline and the body limit, and
 * within the memory all connections may hold for bodies at once. Connections are bounded per
 * client address and in all. Only a complete request goes to a worker, so a slow or silent
 * client never holds one: the worker hands the library a plain head (no transfer or content
 * coding, no expectation, no range) and the body, routes it by exact path (no regular
 * expression sees a client's bytes), takes the request limiter's place for counted routes
 * and starts the request's database budget and reply allowance. A kept-alive connection goes
 * back to the event thread between requests.
 */
class HttpFront : public httplib::Server
{
public:
    explicit HttpFront(ServiceContext& ctx);
    ~HttpFront() override;

    Routes& routes() { return m_routes; }

    /// Binds the listening socket; false when the address cannot be used.
    bool bindTo(const std::string& host, int port);
    /// Serves until stop() (blocks); then closes every connection and ends the workers.
    void run();

private:
    bool process_and_close_socket(socket_t sock) override;
    httplib::Server::HandlerResponse route(const httplib::Request& req, httplib::Response& res);

    class Hub;
    ServiceContext& m_ctx;
    Routes m_routes;
    std::unique_ptr<Hub> m_hub;
};

/// Sets a reply that sends a file (read in pieces, never whole), honouring the byte ranges of
/// a route that serves them: the ranges asked for are sent as the one range that covers them
/// (206), a range outside the file gets 416. False when the file cannot be read.
bool sendFile(httplib::Response& res, const std::filesystem::path& file, const std::string& mimeType);

} // namespace svc
