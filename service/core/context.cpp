#include "context.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace svc {

ServiceContext::ServiceContext(ServiceConfig c)
    : config(std::move(c)),
      tokens(config.tokenOffset, std::chrono::seconds(config.tokenLifetimeSeconds)),
      schema(config.dbName)
{
}

Db& ServiceContext::db()
{
    DbOptions o;
    o.host = config.dbHost;
    o.port = config.dbPort;
    o.user = config.dbUser;
    o.password = config.dbPassword;
    o.database = config.dbName;
    o.statementTimeoutSeconds = config.statementTimeoutSeconds;
    return Db::forThread(o);
}

SqlGuard ServiceContext::guard()
{
    return SqlGuard(config.dbName, schema.tables(db()));
}

long long Hooks::number(const std::string& k, long long def) const
{
    auto it = options.find(k);
    if (it == options.end())
        return def;
    try {
        return std::stoll(it->second);
    } catch (...) {
        return def;
    }
}

std::string routePattern(const std::string& path)
{
    std::string escaped;
    for (char c : path) {
        if (c == '.')
            escaped += "\\.";
        else
            escaped += c;
    }
    return "(?:/__test/([A-Za-z0-9_=,.-]*))?" + escaped;
}

bool readHooks(const httplib::Request& req, const ServiceContext& ctx, Hooks& hooks)
{
    hooks.options.clear();
    if (req.matches.size() < 2 || !req.matches[1].matched)
        return true;
    if (!ctx.config.testHooks)
        return false;
    const std::string hooks_text = req.matches[1].str();
    size_t start = 0;
    while (start <= hooks_text.size()) {
        size_t end = hooks_text.find(',', start);
        if (end == std::string::npos)
            end = hooks_text.size();
        const std::string item = hooks_text.substr(start, end - start);
        const size_t eq = item.find('=');
        if (!item.empty())
            hooks.options[item.substr(0, eq)] = eq == std::string::npos ? "1" : item.substr(eq + 1);
        start = end + 1;
    }
    return true;
}

void applyReplyHooks(const Hooks& hooks, httplib::Response& res)
{
    if (hooks.has("no_total_record"))
        res.headers.erase("total_record");
    const std::string reply = hooks.options.count("reply") ? hooks.options.at("reply") : "";
    if (reply == "truncated")
        res.body = res.body.substr(0, res.body.size() / 2);
    else if (reply == "garbage")
        res.body = "<html><body>Internal Server Error</body></html>";
    else if (reply == "empty")
        res.body.clear();
    else if (reply == "bad_utf8" && !res.body.empty())
        res.body[res.body.size() / 2] = char(0xFF);
    else if (reply == "cut" || reply == "stall") {
        // The headers promise the whole body; half of it is sent, then the connection is
        // closed ("cut") or goes quiet for stall_ms before the rest follows ("stall").
        const bool stall = reply == "stall";
        const auto pauseMs = std::chrono::milliseconds(std::clamp(hooks.number("stall_ms", 3000), 0LL, 60000LL));
        auto body = std::make_shared<std::string>(std::move(res.body));
        const std::string type = res.get_header_value("Content-Type");
        res.body.clear();
        res.set_content_provider(body->size(), type.empty() ? "text/plain" : type,
                                 [body, stall, pauseMs](size_t offset, size_t, httplib::DataSink& sink) {
                                     const size_t half = body->size() / 2;
                                     if (offset < half)
                                         return sink.write(body->data() + offset, half - offset);
                                     if (!stall)
                                         return false;
                                     std::this_thread::sleep_for(pauseMs);
                                     return sink.write(body->data() + offset, body->size() - offset);
                                 });
    }
    if (hooks.has("status"))
        res.status = int(hooks.number("status", res.status));
}

bool Form::parse(const httplib::Request& req, std::string& error)
{
    m_fields.clear();
    if (!req.is_multipart_form_data()) {
        error = "the body must be multipart/form-data";
        return false;
    }
    for (const auto& [name, file] : req.files) {
        if (!m_fields.emplace(name, file.content).second) {
            error = "field given twice: " + name.substr(0, 40);
            return false;
        }
    }
    return true;
}

std::string Form::get(const std::string& name) const
{
    auto it = m_fields.find(name);
    return it == m_fields.end() ? std::string() : it->second;
}

void replyText(httplib::Response& res, int status, const std::string& text)
{
    res.status = status;
    res.set_content(text, "text/plain; charset=utf-8");
}

void refuse(httplib::Response& res, int status, const std::string& code, const std::string& text)
{
    replyText(res, status, "ERR_" + code + " " + text);
}

std::string rowsToJson(const DbResult& r, const std::string& nullText)
{
    nlohmann::ordered_json arr = nlohmann::ordered_json::array();
    for (const auto& row : r.rows) {
        nlohmann::ordered_json obj = nlohmann::ordered_json::object();
        for (size_t i = 0; i < r.columns.size(); ++i)
            obj[r.columns[i]] = row[i] ? *row[i] : nullText;
        arr.push_back(std::move(obj));
    }
    return arr.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool isPlainAscii(std::string_view s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

bool openFormRequest(const httplib::Request& req, httplib::Response& res, const ServiceContext& ctx, Hooks& hooks,
                     Form& form)
{
    if (!readHooks(req, ctx, hooks)) {
        refuse(res, 404, "NOT_FOUND", "unknown path");
        return false;
    }
    std::string error;
    if (!form.parse(req, error)) {
        refuse(res, 400, "BAD_REQUEST", error);
        return false;
    }
    return true;
}

} // namespace svc
