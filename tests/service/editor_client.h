#pragma once

// A signed-in editor of the test service and the named actions of school/action.php, for the
// tests of the content and notice endpoints.
#include "content/gbk_text.h"
#include "private_service.h"
#include "service_client.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace svctest {

/** One signed-in editor: the two cookies login.php set, sent back on every request. */
struct Editor
{
    std::string session;
    std::string csrf;
    std::vector<std::string> setCookies;

    httplib::Headers headers() const { return {{"Cookie", "FSSESSID=" + session + "; FSCSRF=" + csrf}}; }
};

inline std::string gbk(const std::string& utf8)
{
    return svc::gbk_text::fromUtf8(utf8).value();
}

inline std::string utf8(const std::string& gbkBytes)
{
    return svc::gbk_text::toUtf8(gbkBytes).value_or("<not gbk>");
}

inline Editor login(const std::string& unit = "1")
{
    Editor e;
    auto c = client();
    httplib::MultipartFormDataItems items{{"token", token(), "", ""}, {"unitid", unit, "", ""}};
    auto r = c.Post("/food_service/admin/login.php", items);
    if (!r || r->status != 200) {
        ADD_FAILURE() << "login failed";
        return e;
    }
    for (const auto& [k, v] : r->headers) {
        if (k != "Set-Cookie")
            continue;
        e.setCookies.push_back(v);
        const std::string pair = v.substr(0, v.find(';'));
        const std::string name = pair.substr(0, pair.find('='));
        (name == "FSSESSID" ? e.session : e.csrf) = pair.substr(pair.find('=') + 1);
    }
    return e;
}

inline httplib::Result action(const Editor* e, const Fields& fields)
{
    httplib::MultipartFormDataItems items;
    for (const auto& [name, value] : fields)
        items.push_back({name, value, "", ""});
    auto c = client();
    return e ? c.Post("/food_service/school/action.php", e->headers(), items)
             : c.Post("/food_service/school/action.php", items);
}

inline std::string tagOf(const std::string& text, const std::string& name)
{
    const size_t a = text.find("<" + name + ">");
    const size_t b = text.find("</" + name + ">");
    return a == std::string::npos || b == std::string::npos || b < a
               ? ""
               : text.substr(a + name.size() + 2, b - a - name.size() - 2);
}

/// A signed token from a seed of a private instance; empty when it hands out none.
inline std::string tokenOf(const PrivateService& svc)
{
    auto seed = svc.get("/food_service/gettoken.php");
    return seed && seed->status == 200 ? std::to_string(std::stoll(seed->body) + offset()) : std::string();
}

/// A signed-in editor of a private instance (the cookies it was given).
inline Editor loginAt(const PrivateService& svc, const std::string& unit, const std::string& cookie = {})
{
    Editor e;
    auto c = svc.client();
    httplib::Headers h;
    if (!cookie.empty())
        h.emplace("Cookie", cookie);
    auto r = c.Post("/food_service/admin/login.php", h,
                    httplib::MultipartFormDataItems{{"token", tokenOf(svc), "", ""}, {"unitid", unit, "", ""}});
    if (!r || r->status != 200)
        return e;
    for (const auto& [k, v] : r->headers) {
        if (k != "Set-Cookie")
            continue;
        const std::string pair = v.substr(0, v.find(';'));
        (pair.rfind("FSSESSID=", 0) == 0 ? e.session : e.csrf) = pair.substr(pair.find('=') + 1);
    }
    return e;
}

} // namespace svctest
