/*
 * Holds the state every endpoint handler shares and the helpers they run through. The constructor
 * feeds the settings into the token store, schema cache and request limiter, and db() gives each
 * worker thread its own connection. A handler usually starts with openSignedRequest or
 * openFormRequest. These read test hooks from the current RequestScope, parse the multipart form,
 * then check the action and token, and write the refusal themselves when a step fails. Rows leave
 * as JSON through appendJsonString, which escapes and repairs UTF-8 byte by byte, and
 * applyReplyHooks may reshape the finished reply.
 */
#include "context.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <thread>

namespace svc {

// Members are built in declaration order, so config is moved in first and the others read it, not
// the moved-from c. The limiter total is threads minus two but never below one: 8 threads allow 6
// counted requests at once, and 2 or fewer threads allow 1.
ServiceContext::ServiceContext(ServiceConfig c)
    : config(std::move(c)),
      tokens(config.tokenOffset, std::chrono::seconds(config.tokenLifetimeSeconds), config.tokenCapacity),
      schema(config.dbName),
      // two workers always stay free for the light endpoints
      limiter(config.addressLimit, std::max(1, config.threads - 2))
{
    // With sharedState the store reaches the database through db(), so each call uses the
    // connection of whichever thread makes it.
    tokens.setIssueRate(config.tokenRatePerMinute, config.tokenBurst);
    tokens.setGlobalIssueRate(config.tokenGlobalRatePerMinute, config.tokenGlobalBurst);
    if (config.sharedState)
        tokens.keepInDatabase([this]() -> Db& { return db(); });
}

// A default-constructed or moved-from slot has no owner and gives nothing back. Otherwise both
// counts drop, and the address entry is erased at zero so the map holds only addresses with
// requests running.
RequestLimiter::Slot::~Slot()
{
    if (!m_owner)
        return;
    std::lock_guard lock(m_owner->m_mutex);
    --m_owner->m_all;
    auto it = m_owner->m_running.find(m_address);
    if (it != m_owner->m_running.end() && --it->second <= 0)
        m_owner->m_running.erase(it);
}

// operator[] creates the address counter on first use, and a refused address with nothing running
// is erased again so refusals do not grow the map. With perAddress 2 and total 6, a third request
// from one address, or a seventh overall, gets an empty slot that tests false. The Slot move
// constructor clears its source, so only the final holder gives the place back.
RequestLimiter::Slot RequestLimiter::acquire(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    int& mine = m_running[address];
    if (mine >= m_perAddress || m_all >= m_total) {
        if (mine == 0)
            m_running.erase(address);
        return {};
    }
    ++mine;
    ++m_all;
    return Slot(this, address);
}

GuardLimits ServiceContext::guardLimits() const
{
    GuardLimits l;
    l.maxBytes = config.maxStatementBytes;
    l.maxLikeChars = config.maxLikeChars;
    l.maxLikeWildcards = config.maxLikeWildcards;
    return l;
}

// The options are rebuilt on every call, but Db::forThread uses them only on a thread's first
// call, so later settings do not reach an existing connection.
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

// A value std::stoll cannot read, or one out of range, yields def. A leading number is taken as it
// stands, so "250ms" reads as 250.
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
    return path;
}

// Options come from the current RequestScope, not from the request. No scope or no hook text
// succeeds with no options, and hook text while test hooks are off returns false. Items split on
// commas, then at the first '=': "reply=cut,stall_ms=500,x" gives reply=cut, stall_ms=500 and x=1,
// and "a=b=c" gives a="b=c". Empty items are skipped and a repeated key keeps its last value.
bool readHooks(const httplib::Request&, const ServiceContext& ctx, Hooks& hooks)
{
    hooks.options.clear();
    const RequestScope* scope = RequestScope::current();
    if (!scope || scope->hooks.empty())
        return true;
    if (!ctx.config.testHooks)
        return false;
    const std::string& text = scope->hooks;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(start, end - start);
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
    // "OK_UPD1" -> "OK_UPD<n>": a service that counts the rows of a write differently.
    if (hooks.has("ok_number") && res.body.rfind("OK_", 0) == 0) {
        // The kept prefix is OK_ plus the capital letters after it. For "OK_UPD1", digits moves
        // from 3 past U, P, D to 6, and the body becomes "OK_UPD" plus ok_number, or 0 when that
        // option is unreadable.
        size_t digits = 3;
        while (digits < res.body.size() && res.body[digits] >= 'A' && res.body[digits] <= 'Z')
            ++digits;
        res.body = res.body.substr(0, digits) + std::to_string(hooks.number("ok_number", 0));
    }
    // Only one reply mode applies and an unknown value changes nothing. bad_utf8 writes 0xFF, a
    // byte never valid in UTF-8, over the middle byte.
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
        // The body moves into a shared string owned by the provider lambda, since the provider
        // runs after this function returns. Content-Type is read before the body is cleared.
        auto body = std::make_shared<std::string>(std::move(res.body));
        const std::string type = res.get_header_value("Content-Type");
        res.body.clear();
        res.set_content_provider(body->size(), type.empty() ? "text/plain" : type,
                                 [body, stall, pauseMs](size_t offset, size_t, httplib::DataSink& sink) {
                                     // The announced length is the full size. Calls before the
                                     // half write up to it, and the call at the half either fails,
                                     // ending the reply short, or sleeps and sends the rest. For a
                                     // 10-byte body, bytes 0–4 go first and bytes 5–9 follow only
                                     // for stall.
                                     const size_t half = body->size() / 2;
                                     if (offset < half)
                                         return sink.write(body->data() + offset, half - offset);
                                     if (!stall)
                                         return false;
                                     std::this_thread::sleep_for(pauseMs);
                                     return sink.write(body->data() + offset, body->size() - offset);
                                 });
    }
    // The status is set last, so it overrides the handler's status; an unreadable value keeps the
    // current one.
    if (hooks.has("status"))
        res.status = int(hooks.number("status", res.status));
}

// Fields are cleared first, so a reused Form never keeps an earlier request's values. A part name
// seen twice fails, quoting at most 40 of its characters.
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

namespace {

/// Appends text as a JSON string literal: quotes, backslashes and control characters escaped,
/// UTF-8 kept as it is, every byte that is not part of valid UTF-8 replaced by U+FFFD.
void appendJsonString(std::string& out, std::string_view s)
{
    static const char* const hex = "0123456789abcdef";
    out += '"';
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        // A run of printable ASCII without quote or backslash is appended in one piece instead of
        // byte by byte.
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            size_t j = i + 1;
            while (j < n) {
                const auto d = static_cast<unsigned char>(s[j]);
                if (d < 0x20 || d >= 0x80 || d == '"' || d == '\\')
                    break;
                ++j;
            }
            out.append(s.data() + i, j - i);
            i = j;
            continue;
        }
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            }
            ++i;
            continue;
        }
        // A multi-byte sequence: lead byte, length, range of the first continuation byte.
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        // C0, C1 and F5–FF leads leave len at 0. The bounds refuse E0 below A0 and F0 below 90
        // (overlong forms), ED above 9F (surrogates) and F4 above 8F (past U+10FFFF).
        if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        }
        // A sequence cut off by the end of the text also fails. Only the lead byte is replaced and
        // scanning resumes at the next byte, so a trailing E2 82 yields two U+FFFD.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            ok = k == 1 ? (d >= lo && d <= hi) : (d >= 0x80 && d <= 0xBF);
        }
        if (ok) {
            out.append(s.data() + i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    out += '"';
}

} // namespace

// Column names are escaped once, colon included, and reused for every row; each row must hold one
// value per column. The comma precedes every row but row 0, so pieces [0, 50) and [50, 100) join
// into the text a single [0, 100) call gives. to is clipped to the row count.
void appendJsonRows(std::string& out, const DbResult& r, size_t from, size_t to, const std::string& nullText)
{
    std::vector<std::string> names;
    names.reserve(r.columns.size());
    for (const auto& c : r.columns) {
        std::string quoted;
        appendJsonString(quoted, c);
        quoted += ':';
        names.push_back(std::move(quoted));
    }
    to = std::min(to, r.rows.size());
    for (size_t k = from; k < to; ++k) {
        const auto& row = r.rows[k];
        out += k == 0 ? "{" : ",{";
        for (size_t i = 0; i < r.columns.size(); ++i) {
            if (i)
                out += ',';
            out += names[i];
            appendJsonString(out, row[i] ? std::string_view(*row[i]) : std::string_view(nullText));
        }
        out += '}';
    }
}

std::string rowsToJson(const DbResult& r, const std::string& nullText)
{
    // Written directly: a JSON document object per row cost the food download most of its time.
    std::string out;
    // The reserve guesses 64 bytes per value for the rows plus one: 3 columns and 99 rows reserve
    // 19200 bytes.
    out.reserve(64 * r.columns.size() * (r.rows.size() + 1));
    out += '[';
    appendJsonRows(out, r, 0, r.rows.size(), nullText);
    out += ']';
    return out;
}

// Values are checked in the order given. Columns the table does not know, and empty values, are
// skipped.
std::string firstMisfit(const std::optional<TableInfo>& table,
                        const std::vector<std::pair<std::string, std::string>>& values)
{
    if (!table)
        return {};
    for (const auto& [column, value] : values) {
        const int at = table->find(column);
        if (at >= 0 && !value.empty() && fitsColumn(table->limit(size_t(at)), value) != Fit::Ok)
            return column;
    }
    return {};
}

bool isPlainAscii(std::string_view s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

bool plainDigits(std::string_view s, size_t maxLen)
{
    return !s.empty() && s.size() <= maxLen &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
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

// Checks run form, then action, then token, so a bad action gets 400 before the token is looked
// at. A missing action reads as empty. A store that cannot answer gives 503 without logging; any
// other failed verdict is logged and gives 403.
bool openSignedRequest(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx, Hooks& hooks,
                       Form& form, const std::set<std::string>& actions)
{
    if (!openFormRequest(req, res, ctx, hooks, form))
        return false;
    const std::string action = form.get("action");
    if (!actions.count(action)) {
        refuse(res, 400, "BAD_ACTION", "unknown action");
        return false;
    }
    const auto verdict = ctx.tokens.verify(form.get("token"));
    if (verdict == TokenStore::Verdict::Unavailable) {
        refuse(res, 503, "UNAVAILABLE", TokenStore::describe(verdict));
        return false;
    }
    if (verdict != TokenStore::Verdict::Ok) {
        ctx.log->info("refused action={} reason={}", action, TokenStore::describe(verdict));
        refuse(res, 403, "TOKEN", TokenStore::describe(verdict));
        return false;
    }
    return true;
}

} // namespace svc
