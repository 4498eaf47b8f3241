/*
 * Holds the reply and request helpers of the content endpoints: GBK tag replies, the security
 * headers of browser pages, one-line message pages, cookie lookup and the same-origin check.
 */
#include "handlers/content_http.h"

#include "content/gbk_text.h"
#include "content/html_sanitizer.h"
#include "handlers/school_actions.h"

namespace svc {

namespace {

std::string tag(const std::string& name, const std::string& value)
{
    return "<" + name + ">" + value + "</" + name + ">";
}

} // namespace

void replyGbk(httplib::Response& res, const SchoolActionReply& r)
{
    // The code comes first, then the extra tags in the reply's order, then msg. Tag values and msg
    // are HTML-escaped; the numeric code is not.
    std::string text = tag("code", std::to_string(r.code));
    for (const auto& [name, value] : r.tags)
        text += tag(name, HtmlSanitizer::escape(value));
    text += tag("msg", HtmlSanitizer::escape(r.msg));
    res.status = r.status;
    // If the text cannot be converted to GBK, the body becomes just the code-9 tag.
    res.set_content(gbk_text::fromUtf8(text).value_or("<code>9</code>"), "text/html; charset=GBK");
}

void securePage(httplib::Response& res, const std::string& csp)
{
    res.set_header("Content-Security-Policy", csp);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "same-origin");
}

void htmlMessage(httplib::Response& res, int status, const std::string& text)
{
    res.status = status;
    securePage(res, "default-src 'none'; style-src 'unsafe-inline'");
    res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><p>" +
                        HtmlSanitizer::escape(text) + "</p></body></html>",
                    "text/html; charset=utf-8");
}

std::string cookieValue(const httplib::Request& req, const std::string& name)
{
    const std::string header = req.get_header_value("Cookie");
    size_t i = 0;
    while (i < header.size()) {
        size_t j = header.find(';', i);
        if (j == std::string::npos)
            j = header.size();
        std::string item = header.substr(i, j - i);
        i = j + 1;
        while (!item.empty() && item.front() == ' ')
            item.erase(0, 1);
        // Comparing against "name=" keeps a cookie such as "sidx" from matching "sid". With header
        // "a=1; sid=xy" and name "sid", this returns "xy". The first match wins.
        if (item.compare(0, name.size() + 1, name + "=") == 0)
            return item.substr(name.size() + 1);
    }
    return {};
}

bool ownOrigin(const httplib::Request& req)
{
    const std::string origin = req.get_header_value("Origin");
    const std::string host = req.get_header_value("Host");
    // An empty Host never matches. The origin must equal the scheme plus Host exactly, so a
    // different port fails.
    return !host.empty() && (origin == "http://" + host || origin == "https://" + host);
}

} // namespace svc
