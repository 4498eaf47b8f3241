#pragma once

// Reply and request helpers of the content endpoints: GBK tag replies, HTML pages with their
// security headers, cookies and the request's origin.
#include <httplib.h>
#include <string>

namespace svc {

struct SchoolActionReply;

/// The code tag, the further tags and the msg tag, as GBK (the client's encoding).
void replyGbk(httplib::Response& res, const SchoolActionReply& r);
/// The headers of a page shown in a browser: the content security policy and no caching.
void securePage(httplib::Response& res, const std::string& csp);
/// A small HTML page with one line of text.
void htmlMessage(httplib::Response& res, int status, const std::string& text);
/// The value of a cookie the request carries; empty when it carries none of that name.
std::string cookieValue(const httplib::Request& req, const std::string& name);
/// True when the request's Origin is this service's own address (as the request reached it, over
/// HTTP or through a TLS proxy in front).
bool ownOrigin(const httplib::Request& req);

} // namespace svc
