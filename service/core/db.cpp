#include "db.h"

#include <mutex>
#include <unordered_map>

#include <cstdio>
#include <cstring>
#include <errmsg.h>
#include <memory>
#include <mysql.h>

namespace svc {

Db::Db(DbOptions options) : m_options(std::move(options)) {}

Db::~Db()
{
    disconnect();
}

void Db::initLibrary()
{
    mysql_library_init(0, nullptr, nullptr);
}

Db& Db::forThread(const DbOptions& options)
{
    static thread_local std::unique_ptr<Db> db;
    if (!db)
        db = std::make_unique<Db>(options);
    return *db;
}

void Db::disconnect()
{
    if (m_conn) {
        mysql_close(m_conn);
        m_conn = nullptr;
    }
}

DbResult Db::failure(unsigned errnum, std::string sqlstate, std::string error)
{
    DbResult r;
    r.errnum = errnum;
    r.sqlstate = std::move(sqlstate);
    r.error = std::move(error);
    if (r.sqlstate.size() != 5 || r.sqlstate == "00000")
        r.sqlstate = "HY000";
    // A lost server means a fresh connection for the next request.
    if (r.errnum == CR_SERVER_GONE_ERROR || r.errnum == CR_SERVER_LOST || r.errnum == CR_CONN_HOST_ERROR)
        disconnect();
    return r;
}

DbResult Db::failFromConnection()
{
    return failure(mysql_errno(m_conn), mysql_sqlstate(m_conn), mysql_error(m_conn));
}

bool Db::ensureConnected(DbResult& failure)
{
    const auto now = std::chrono::steady_clock::now();
    // A connection idle for a while may have been closed by the server: check it first.
    if (m_conn && now - m_lastUse > std::chrono::seconds(30) && mysql_ping(m_conn) != 0)
        disconnect();
    m_lastUse = now;
    if (m_conn)
        return true;
    m_conn = mysql_init(nullptr);
    if (!m_conn) {
        failure.sqlstate = "HY000";
        failure.error = "out of memory";
        return false;
    }
    const unsigned timeout = 10;
    const unsigned rwTimeout = unsigned(m_options.statementTimeoutSeconds) + 10;
    const my_bool noInfile = 0;
    mysql_optionsv(m_conn, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    mysql_optionsv(m_conn, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_optionsv(m_conn, MYSQL_OPT_READ_TIMEOUT, &rwTimeout);
    mysql_optionsv(m_conn, MYSQL_OPT_WRITE_TIMEOUT, &rwTimeout);
    mysql_optionsv(m_conn, MYSQL_OPT_LOCAL_INFILE, &noInfile);
    const std::string init = "SET SESSION sql_mode='NO_ENGINE_SUBSTITUTION', max_statement_time=" +
                             std::to_string(m_options.statementTimeoutSeconds);
    mysql_optionsv(m_conn, MYSQL_INIT_COMMAND, init.c_str());
    // client flags 0: no CLIENT_MULTI_STATEMENTS, so one request runs one statement only
    if (!mysql_real_connect(m_conn, m_options.host.c_str(), m_options.user.c_str(), m_options.password.c_str(),
                            m_options.database.c_str(), unsigned(m_options.port), nullptr, 0)) {
        failure = failFromConnection();
        disconnect();
        return false;
    }
    return true;
}

DbResult Db::query(std::string_view sql, size_t maxRows)
{
    DbResult r;
    if (!ensureConnected(r))
        return r;
    if (mysql_real_query(m_conn, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
        return failFromConnection();
    MYSQL_RES* res = mysql_use_result(m_conn);
    if (!res) {
        if (mysql_field_count(m_conn) != 0)
            return failFromConnection();
        r.ok = true;
        r.affected = mysql_affected_rows(m_conn);
        r.insertId = mysql_insert_id(m_conn);
        return r;
    }
    const unsigned nf = mysql_num_fields(res);
    MYSQL_FIELD* fields = mysql_fetch_fields(res);
    for (unsigned i = 0; i < nf; ++i)
        r.columns.emplace_back(fields[i].name, fields[i].name_length);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        if (r.rows.size() >= maxRows) {
            r.truncated = true;
            break;
        }
        unsigned long* lengths = mysql_fetch_lengths(res);
        std::vector<DbValue> values;
        values.reserve(nf);
        for (unsigned i = 0; i < nf; ++i)
            values.push_back(row[i] ? DbValue(std::string(row[i], lengths[i])) : std::nullopt);
        r.rows.push_back(std::move(values));
    }
    // mysql_free_result reads and drops any rows left over
    const bool failed = mysql_errno(m_conn) != 0 && !r.truncated;
    mysql_free_result(res);
    if (failed)
        return failFromConnection();
    r.ok = true;
    return r;
}

DbResult Db::query(std::string_view sql, size_t maxRows, double seconds)
{
    if (seconds < 0.001) {
        DbResult r;
        r.sqlstate = "70100";
        r.errnum = 1969;
        r.error = "request time budget used up";
        return r;
    }
    char limit[64];
    std::snprintf(limit, sizeof limit, "SET STATEMENT max_statement_time=%.3f FOR ", seconds);
    std::string full = limit;
    full.append(sql);
    return query(full, maxRows);
}

namespace {

/** The remembered counts of every connection, with the write state they were taken at. */
struct CountMemory
{
    std::mutex lock;
    std::unordered_map<std::string, std::pair<std::string, DbResult>> entries; ///< sql -> (state, result)
    uint64_t hits = 0;
    uint64_t runs = 0;
};

CountMemory& countMemory()
{
    static CountMemory memory;
    return memory;
}

constexpr size_t kMaxRememberedCounts = 4096;

} // namespace

std::optional<std::string> Db::writeState()
{
    // Internal temporary tables have their own counters, so queries do not move these.
    const DbResult state = query("SHOW GLOBAL STATUS WHERE Variable_name IN ('Handler_write','Handler_update',"
                                 "'Handler_delete','Com_truncate','Com_drop_table','Com_create_table',"
                                 "'Com_alter_table','Com_rename_table','Com_load','Com_drop_db',"
                                 "'Com_create_db')");
    if (!state.ok)
        return std::nullopt;
    std::string key;
    for (const auto& row : state.rows)
        for (const auto& v : row)
            key += (v ? *v : std::string("-")) + ';';
    return key;
}

DbResult Db::queryCount(std::string_view sql, double seconds)
{
    const std::optional<std::string> state = writeState();
    if (state) {
        CountMemory& m = countMemory();
        std::lock_guard guard(m.lock);
        auto it = m.entries.find(std::string(sql));
        if (it != m.entries.end() && it->second.first == *state) {
            ++m.hits;
            return it->second.second;
        }
    }
    DbResult r = query(sql, SIZE_MAX, seconds);
    CountMemory& m = countMemory();
    std::lock_guard guard(m.lock);
    ++m.runs;
    // Taken after the state was read: a write in between moves the counters, so the next
    // request sees another state and counts again.
    if (state && r.ok) {
        if (m.entries.size() >= kMaxRememberedCounts)
            m.entries.clear();
        m.entries[std::string(sql)] = {*state, r};
    }
    return r;
}

void Db::forgetCounts()
{
    CountMemory& m = countMemory();
    std::lock_guard guard(m.lock);
    m.entries.clear();
}

std::pair<uint64_t, uint64_t> Db::countStats()
{
    CountMemory& m = countMemory();
    std::lock_guard guard(m.lock);
    return {m.hits, m.runs};
}

DbResult Db::execute(const std::string& sql, const std::vector<DbValue>& params)
{
    DbResult r;
    if (!ensureConnected(r))
        return r;
    MYSQL_STMT* stmt = mysql_stmt_init(m_conn);
    if (!stmt)
        return failFromConnection();
    auto fail = [&] {
        const unsigned errnum = mysql_stmt_errno(stmt);
        std::string sqlstate = mysql_stmt_sqlstate(stmt);
        std::string error = mysql_stmt_error(stmt);
        mysql_stmt_close(stmt);
        return failure(errnum, std::move(sqlstate), std::move(error));
    };
    if (mysql_stmt_prepare(stmt, sql.c_str(), static_cast<unsigned long>(sql.size())) != 0)
        return fail();
    std::vector<MYSQL_BIND> binds(params.size());
    std::vector<unsigned long> lengths(params.size());
    std::vector<my_bool> nulls(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        std::memset(&binds[i], 0, sizeof(MYSQL_BIND));
        nulls[i] = params[i] ? 0 : 1;
        lengths[i] = params[i] ? static_cast<unsigned long>(params[i]->size()) : 0;
        binds[i].buffer_type = MYSQL_TYPE_STRING;
        binds[i].buffer = params[i] ? const_cast<char*>(params[i]->data()) : nullptr;
        binds[i].buffer_length = lengths[i];
        binds[i].length = &lengths[i];
        binds[i].is_null = &nulls[i];
    }
    if ((!binds.empty() && mysql_stmt_bind_param(stmt, binds.data()) != 0) || mysql_stmt_execute(stmt) != 0)
        return fail();
    r.ok = true;
    r.affected = mysql_stmt_affected_rows(stmt);
    r.insertId = mysql_stmt_insert_id(stmt);
    mysql_stmt_close(stmt);
    return r;
}

} // namespace svc
