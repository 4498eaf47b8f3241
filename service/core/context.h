#pragma once

#include "config.h"
#include "db.h"
#include "http/routes.h"
#include "request_scope.h"
#include "schema.h"
#include "sql_guard.h"
#include "token_store.h"

#include <httplib.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <spdlog/logger.h>
#include <string>
#include <utility>
#include <vector>

namespace svc {

/**
 * Bounds how many requests run at once: per client address and in all, so that slow requests
 * of one client never hold every worker thread and gettoken.php and the other light routes
 * stay answered. The front takes a place for every counted route. Thread-safe.
 */
class RequestLimiter
{
public:
    RequestLimiter(int perAddress, int total) : m_perAddress(perAddress), m_total(total) {}

    /** A place taken by one request, given back when it ends. */
    class Slot
    {
    public:
        Slot() = default;
        Slot(RequestLimiter* owner, std::string address) : m_owner(owner), m_address(std::move(address)) {}
        Slot(Slot&& o) noexcept : m_owner(std::exchange(o.m_owner, nullptr)), m_address(std::move(o.m_address)) {}
        Slot& operator=(Slot&&) = delete;
        ~Slot();
        explicit operator bool() const { return m_owner != nullptr; }

    private:
        RequestLimiter* m_owner = nullptr;
        std::string m_address;
    };

    /// A slot for a request of this address; an empty slot when the address or the service is at its limit.
    Slot acquire(const std::string& address);

private:
    std::mutex m_mutex;
    std::map<std::string, int> m_running;
    int m_all = 0;
    int m_perAddress;
    int m_total;
};

/** The database time left to one request: one budget for all its statements together. */
class Budget
{
public:
    explicit Budget(std::chrono::milliseconds total) : m_end(std::chrono::steady_clock::now() + total) {}
    double remainingSeconds() const
    {
        return std::chrono::duration<double>(m_end - std::chrono::steady_clock::now()).count();
    }

private:
    std::chrono::steady_clock::time_point m_end;
};

/** What every handler shares: settings, tokens, the schema cache, the log, the database. */
struct ServiceContext
{
    explicit ServiceContext(ServiceConfig c);

    ServiceConfig config;
    TokenStore tokens;
    SchemaCache schema;
    RequestLimiter limiter;
    std::shared_ptr<spdlog::logger> log;

    /// The database connection of the calling worker thread.
    Db& db();
    /// The checker's bounds from the settings.
    GuardLimits guardLimits() const;
    /// A fresh time budget for one request.
    Budget budget() const { return Budget(std::chrono::milliseconds(config.requestBudgetMs)); }
};

/**
 * Test hooks: a path prefix "/__test/<options>/" in front of an endpoint, honoured only when
 * the service runs with --test-hooks (otherwise such a path is unknown). Options are
 * comma-separated key=value pairs; see service/README.md.
 */
struct Hooks
{
    std::map<std::string, std::string> options;
    bool has(const std::string& k) const { return options.count(k) > 0; }
    long long number(const std::string& k, long long def) const;
};

/// The route of an endpoint path. The front takes the test-hook prefix off before it looks a
/// path up, so the route is the path itself.
std::string routePattern(const std::string& path);
/// Reads the hook options of the request (its "/__test/<options>/" prefix); false when hooks
/// were given but are switched off. Counted requests: the hook hold_ms keeps the request's
/// place in the limiter that long (limit tests).
bool readHooks(const httplib::Request& req, const ServiceContext& ctx, Hooks& hooks);
/// Applies the reply hooks (status, reply=truncated|garbage|empty|bad_utf8|cut|stall, stall_ms,
/// no_total_record, ok_number).
void applyReplyHooks(const Hooks& hooks, httplib::Response& res);

/**
 * The multipart fields of a request. A body that is not multipart/form-data, or that names
 * a field twice, is refused.
 */
class Form
{
public:
    bool parse(const httplib::Request& req, std::string& error);
    bool has(const std::string& name) const { return m_fields.count(name) > 0; }
    std::string get(const std::string& name) const;
    const std::map<std::string, std::string>& fields() const { return m_fields; }

private:
    std::map<std::string, std::string> m_fields;
};

/// The common start of a signed form endpoint: reads the hooks (refused as an unknown path
/// when they are switched off) and the multipart fields (refused as a bad request). False
/// when the reply is already set.
bool openFormRequest(const httplib::Request& req, httplib::Response& res, const ServiceContext& ctx, Hooks& hooks,
                     Form& form);

/// The common start of a signed endpoint of the table kind (table, report, recharge): the form
/// (openFormRequest), an action among `actions` and a valid token. False when the reply is set
/// already (and the request ends there).
bool openSignedRequest(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx, Hooks& hooks,
                       Form& form, const std::set<std::string>& actions);

/// Sets a plain-text reply (UTF-8).
void replyText(httplib::Response& res, int status, const std::string& text);
/// A refused request: the status and a short text naming the reason class, nothing more.
void refuse(httplib::Response& res, int status, const std::string& code, const std::string& text);

/// Rows as a JSON array of objects with string members; NULL becomes nullText.
std::string rowsToJson(const DbResult& r, const std::string& nullText);
/// Appends the objects of rows [from, to) as rowsToJson writes them inside the brackets (with
/// the separating comma in front of every row but row 0), for replies sent piece by piece.
void appendJsonRows(std::string& out, const DbResult& r, size_t from, size_t to, const std::string& nullText);

bool isPlainAscii(std::string_view s);
/// True for 1 to maxLen decimal digits and nothing else (ids and numbers taken into a statement).
bool plainDigits(std::string_view s, size_t maxLen);

/// The first of the column values that its column of the table cannot hold (too long, or a
/// number past its digits); empty when all fit, or when the table is not known (the database
/// then answers for itself).
std::string firstMisfit(const std::optional<TableInfo>& table,
                        const std::vector<std::pair<std::string, std::string>>& values);

// Endpoint groups, one file each. Every route goes through the front's limits (http/front.h).
void registerTokenRoutes(Routes& server, ServiceContext& ctx);
void registerHealthRoutes(Routes& server, ServiceContext& ctx);
void registerTableRoutes(Routes& server, ServiceContext& ctx);
void registerCodeRoutes(Routes& server, ServiceContext& ctx);
void registerUploadRoutes(Routes& server, ServiceContext& ctx);
void registerRechargeRoutes(Routes& server, ServiceContext& ctx);
/// Report rendering lives in the service_report library (it needs Qt's PDF writer).
void registerReportRoutes(Routes& server, ServiceContext& ctx);

} // namespace svc
