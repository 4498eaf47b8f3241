#pragma once

#include "config.h"
#include "db.h"
#include "schema.h"
#include "sql_guard.h"
#include "token_store.h"

#include <httplib.h>
#include <map>
#include <memory>
#include <spdlog/logger.h>
#include <string>
#include <vector>

namespace svc {

/** What every handler shares: settings, tokens, the schema cache, the log, the database. */
struct ServiceContext
{
    explicit ServiceContext(ServiceConfig c);

    ServiceConfig config;
    TokenStore tokens;
    SchemaCache schema;
    std::shared_ptr<spdlog::logger> log;

    /// The database connection of the calling worker thread.
    Db& db();
    /// A statement checker over the current own tables.
    SqlGuard guard();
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

/// The route pattern of an endpoint path, with the optional test-hook prefix in front.
std::string routePattern(const std::string& path);
/// Reads the hook options of a request; false when hooks were given but are switched off.
bool readHooks(const httplib::Request& req, const ServiceContext& ctx, Hooks& hooks);
/// Applies the reply hooks (status, reply=truncated|garbage|empty|bad_utf8|cut|stall, stall_ms,
/// no_total_record).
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

// Endpoint groups, one file each.
void registerTokenRoutes(httplib::Server& server, ServiceContext& ctx);
void registerTableRoutes(httplib::Server& server, ServiceContext& ctx);
void registerCodeRoutes(httplib::Server& server, ServiceContext& ctx);
/// Report rendering lives in the service_report library (it needs Qt's PDF writer).
void registerReportRoutes(httplib::Server& server, ServiceContext& ctx);

} // namespace svc
