/*
 * Wraps one MariaDB client connection per worker thread and runs statements under a time limit
 * drawn from the request's budget. query() works out the seconds, then run() connects on demand,
 * prefixes row statements with a server-side limit, registers them with StatementWatchdog and
 * streams rows into a DbResult within the row cap and reply allowance; execute() does the same for
 * prepared statements. One process-wide watchdog thread kills overdue statements over its own
 * connection. queryCount shares count results across threads while the server's write counters
 * stay put, and runWriteTransaction retries after deadlocks.
 */
#include "db.h"

#include "db_handles.h"
#include "request_scope.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <cstdio>
#include <cstring>
#include <errmsg.h>
#include <memory>
#include <mysql.h>
#include <mysqld_error.h>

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

// One Db per thread, made on the thread's first call; options passed on later calls are ignored.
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

// Every error path ends here. A missing or all-zero SQLSTATE becomes HY000, and a deadlock bumps
// the counter runWriteTransaction watches. A lost server drops the connection, so the next
// ensureConnected opens a fresh one.
DbResult Db::failure(unsigned errnum, std::string sqlstate, std::string error)
{
    DbResult r;
    r.errnum = errnum;
    r.sqlstate = std::move(sqlstate);
    r.error = std::move(error);
    if (r.sqlstate.size() != 5 || r.sqlstate == "00000")
        r.sqlstate = "HY000";
    if (r.errnum == ER_LOCK_DEADLOCK)
        ++m_deadlocks;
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
    // Reads and writes wait statementTimeoutSeconds plus 10 (40 s for a 30 s limit), longer than
    // the server's own max_statement_time set below.
    const unsigned timeout = 10;
    const unsigned rwTimeout = unsigned(m_options.statementTimeoutSeconds) + 10;
    const my_bool noInfile = 0;
    mysql_optionsv(m_conn, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    mysql_optionsv(m_conn, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_optionsv(m_conn, MYSQL_OPT_READ_TIMEOUT, &rwTimeout);
    mysql_optionsv(m_conn, MYSQL_OPT_WRITE_TIMEOUT, &rwTimeout);
    mysql_optionsv(m_conn, MYSQL_OPT_LOCAL_INFILE, &noInfile);
    // The init command runs on every new connection, so strict SQL mode and the session limit also
    // hold after a reconnect.
    const std::string init = "SET SESSION "
                             "sql_mode='STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ZERO_IN_DATE,NO_ZERO_DATE,NO_"
                             "ENGINE_SUBSTITUTION', max_statement_time=" +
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

namespace {

// Skips blanks and opening parentheses, compares case-insensitively and needs no letter or digit
// after the word: "(select 1" matches SELECT, "SELECTED" does not. Only the SQL side is folded, so
// the word must be upper case.
bool startsWithWord(std::string_view sql, std::string_view word)
{
    size_t i = 0;
    while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\n' || sql[i] == '\r' || sql[i] == '('))
        ++i;
    if (sql.size() - i < word.size())
        return false;
    for (size_t k = 0; k < word.size(); ++k) {
        char c = sql[i + k];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != word[k])
            return false;
    }
    return sql.size() == i + word.size() || !std::isalnum(static_cast<unsigned char>(sql[i + word.size()]));
}

/// Statements that read or write rows: these carry their time limit to the server.
bool isRowStatement(std::string_view sql)
{
    for (std::string_view w : {"SELECT", "INSERT", "UPDATE", "DELETE", "REPLACE"})
        if (startsWithWord(sql, w))
            return true;
    return false;
}

/// The service's own transaction statements: they always run, whatever the budget left.
bool isTransactionControl(std::string_view sql)
{
    return startsWithWord(sql, "START") || startsWithWord(sql, "COMMIT") || startsWithWord(sql, "ROLLBACK");
}

// A failed result, with ok left false, returned without touching the server.
DbResult budgetUsedUp()
{
    DbResult r;
    r.sqlstate = "70100";
    r.errnum = 1969;
    r.error = "request time budget used up";
    return r;
}

// At millisecond precision, 2.5 gives "SET STATEMENT max_statement_time=2.500 FOR " followed by
// the statement.
std::string limited(std::string_view sql, double seconds)
{
    char limit[64];
    std::snprintf(limit, sizeof limit, "SET STATEMENT max_statement_time=%.3f FOR ", seconds);
    std::string full = limit;
    full.append(sql);
    return full;
}

} // namespace

/** A statement's registration with the watchdog, ended when the statement is. */
class WatchTicket
{
public:
    // Registers nothing when watching is off, when seconds is 0 (as for transaction control) or
    // when there is no connection. The server thread id is what the watchdog will KILL.
    WatchTicket(const DbOptions& options, MYSQL* conn, double seconds)
    {
        if (!options.watched || seconds <= 0 || !conn)
            return;
        m_dog = &StatementWatchdog::instance(options);
        const auto deadline =
            StatementWatchdog::Clock::now() +
            std::chrono::duration_cast<StatementWatchdog::Clock::duration>(std::chrono::duration<double>(seconds));
        m_ticket = m_dog->begin(mysql_thread_id(conn), deadline);
    }
    ~WatchTicket() { end(); }
    // A second call does nothing, because the first clears m_dog. StatementWatchdog::end blocks
    // while a KILL for this ticket is in flight.
    void end()
    {
        if (m_dog)
            m_dog->end(m_ticket);
        m_dog = nullptr;
    }

private:
    StatementWatchdog* m_dog = nullptr;
    uint64_t m_ticket = 0;
};

// Takes the asked or configured limit and shortens it to the request's remaining time: a 30 s
// default with 0.4 s left gives 0.4. Less than a millisecond, negative included, means no time is
// left.
std::optional<double> Db::statementSeconds(std::optional<double> asked) const
{
    double seconds = asked.value_or(double(m_options.statementTimeoutSeconds));
    if (const RequestScope* scope = RequestScope::current())
        if (const auto left = scope->remainingSeconds())
            seconds = std::min(seconds, *left);
    if (seconds < 0.001)
        return std::nullopt;
    return seconds;
}

// START, COMMIT and ROLLBACK run with seconds 0: no prefix, no watchdog and no budget check, so a
// transaction can always be closed.
DbResult Db::query(std::string_view sql, size_t maxRows)
{
    if (isTransactionControl(sql))
        return run(sql, maxRows, 0);
    const auto seconds = statementSeconds(std::nullopt);
    return seconds ? run(sql, maxRows, *seconds) : budgetUsedUp();
}

DbResult Db::query(std::string_view sql, size_t maxRows, double seconds)
{
    const auto s = statementSeconds(seconds);
    return s ? run(sql, maxRows, *s) : budgetUsedUp();
}

DbResult Db::run(std::string_view sql, size_t maxRows, double seconds)
{
    DbResult r;
    if (!ensureConnected(r))
        return r;
    std::string full;
    // full keeps the prefixed text alive while sql points into it.
    if (seconds > 0 && m_options.serverTimeLimit && isRowStatement(sql)) {
        full = limited(sql, seconds);
        sql = full;
    }
    WatchTicket ticket(m_options, m_conn, seconds);
    if (mysql_real_query(m_conn, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
        return failFromConnection();
    // Rows are streamed rather than stored, so each can be counted and dropped as it arrives. No
    // result with field count 0 is a statement without rows; no result when fields were expected
    // is an error.
    ResultHandle res(mysql_use_result(m_conn));
    if (!res) {
        if (mysql_field_count(m_conn) != 0)
            return failFromConnection();
        r.ok = true;
        r.affected = mysql_affected_rows(m_conn);
        r.insertId = mysql_insert_id(m_conn);
        return r;
    }
    RequestScope* scope = RequestScope::current();
    const unsigned nf = mysql_num_fields(res.get());
    MYSQL_FIELD* fields = mysql_fetch_fields(res.get());
    for (unsigned i = 0; i < nf; ++i)
        r.columns.emplace_back(fields[i].name, fields[i].name_length);
    bool tooLarge = false;
    // The cap is checked when a row past it arrives: with maxRows 100, the 101st row sets
    // truncated and is not kept. Each row charges its value lengths plus one byte per column.
    while (MYSQL_ROW row = mysql_fetch_row(res.get())) {
        if (r.rows.size() >= maxRows) {
            r.truncated = true;
            break;
        }
        unsigned long* lengths = mysql_fetch_lengths(res.get());
        size_t bytes = 0;
        for (unsigned i = 0; i < nf; ++i)
            bytes += lengths[i] + 1;
        // The reply's allowance: rows past it are not kept (nor read).
        if (scope && !scope->takeReplyBytes(bytes)) {
            tooLarge = true;
            break;
        }
        std::vector<DbValue> values;
        values.reserve(nf);
        for (unsigned i = 0; i < nf; ++i)
            values.push_back(row[i] ? DbValue(std::string(row[i], lengths[i])) : std::nullopt);
        r.rows.push_back(std::move(values));
    }
    // The watchdog ticket ends before the cancel and disconnect, taking the statement off its list
    // first.
    if (tooLarge) {
        // Drop the rest unread: the connection is cut and opened again for the next statement.
        ticket.end();
        mariadb_cancel(m_conn);
        res.reset(); // before the connection it belongs to is closed
        disconnect();
        DbResult big;
        big.sqlstate = "HY001";
        big.error = "reply larger than the reply limit";
        return big;
    }
    // Freeing the result (mysql_free_result) reads and drops any rows left over.
    const bool failed = mysql_errno(m_conn) != 0 && !r.truncated;
    res.reset();
    // A truncated read stopped on purpose, so an error code then is ignored. Otherwise an error
    // that ended fetching early fails the whole result.
    if (failed)
        return failFromConnection();
    r.ok = true;
    return r;
}

namespace {

/** The remembered counts of every connection, with the write state they were taken at. */
struct CountMemory
{
    // One map under one lock for all threads, keyed by SQL text. hits counts answers from memory
    // and runs counts counts actually run.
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
    // Internal temporary tables have their own counters, so queries do not move these. On a
    // cluster node the number of the last write set committed moves with every write of any
    // node, also those applied here by replication.
    const DbResult state = query("SHOW GLOBAL STATUS WHERE Variable_name IN ('Handler_write','Handler_update',"
                                 "'Handler_delete','Com_truncate','Com_drop_table','Com_create_table',"
                                 "'Com_alter_table','Com_rename_table','Com_load','Com_drop_db',"
                                 "'Com_create_db','wsrep_last_committed')");
    if (!state.ok)
        return std::nullopt;
    // The key joins the counter values with ';', NULL as '-', so any moved counter gives a
    // different key.
    std::string key;
    for (const auto& row : state.rows)
        for (const auto& v : row)
            key += (v ? *v : std::string("-")) + ';';
    return key;
}

// A remembered result is used only for the same SQL text under an identical write state. The lock
// is released while counting, so two threads may count the same statement and the later store
// wins. When the state cannot be read, the count runs and is not kept.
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
        // At 4096 entries the whole map is dropped, not a single entry.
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

// Every parameter is bound as a string, NULL through is_null, under the same budget and prefix as
// query(). Only affected rows and insert id are read.
DbResult Db::execute(const std::string& sql, const std::vector<DbValue>& params)
{
    const auto seconds = statementSeconds(std::nullopt);
    if (!seconds)
        return budgetUsedUp();
    DbResult r;
    if (!ensureConnected(r))
        return r;
    const std::string text = m_options.serverTimeLimit && isRowStatement(sql) ? limited(sql, *seconds) : sql;
    StatementHandle stmt(mysql_stmt_init(m_conn));
    if (!stmt)
        return failFromConnection();
    auto fail = [&] {
        const unsigned errnum = mysql_stmt_errno(stmt.get());
        std::string sqlstate = mysql_stmt_sqlstate(stmt.get());
        std::string error = mysql_stmt_error(stmt.get());
        stmt.reset(); // closed before failure() may close the connection
        return failure(errnum, std::move(sqlstate), std::move(error));
    };
    if (mysql_stmt_prepare(stmt.get(), text.c_str(), static_cast<unsigned long>(text.size())) != 0)
        return fail();
    // The bind entries point into lengths, nulls and params, which must outlive
    // mysql_stmt_execute.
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
    if (!binds.empty() && mysql_stmt_bind_param(stmt.get(), binds.data()) != 0)
        return fail();
    {
        WatchTicket ticket(m_options, m_conn, *seconds);
        if (mysql_stmt_execute(stmt.get()) != 0)
            return fail();
    }
    r.ok = true;
    r.affected = mysql_stmt_affected_rows(stmt.get());
    r.insertId = mysql_stmt_insert_id(stmt.get());
    return r;
}

struct StatementWatchdog::Entry
{
    unsigned long connectionId = 0;
    Clock::time_point deadline;
    bool killing = false;
    bool done = false; ///< killed, or found to need no kill
};

struct StatementWatchdog::State
{
    DbOptions options;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<uint64_t, Entry> entries;
    uint64_t next = 1;
    uint64_t kills = 0;
    bool stop = false;
    std::thread thread;
};

StatementWatchdog& StatementWatchdog::instance(const DbOptions& options)
{
    static StatementWatchdog dog(options);
    return dog;
}

// The first caller's options fix the killer connection. Its queries are not watched, so a KILL
// never registers with the watchdog that sends it, and each gets a 5 s limit. The thread starts
// last, after the state is filled.
StatementWatchdog::StatementWatchdog(const DbOptions& options) : m_state(std::make_unique<State>())
{
    m_state->options = options;
    m_state->options.watched = false;
    m_state->options.statementTimeoutSeconds = 5;
    m_state->thread = std::thread([this] { loop(); });
}

StatementWatchdog::~StatementWatchdog()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->changed.notify_all();
    if (m_state->thread.joinable())
        m_state->thread.join();
}

uint64_t StatementWatchdog::begin(unsigned long connectionId, Clock::time_point deadline)
{
    std::lock_guard lock(m_state->mutex);
    const uint64_t ticket = m_state->next++;
    m_state->entries[ticket] = Entry{connectionId, deadline, false, false};
    m_state->changed.notify_all();
    return ticket;
}

// Once this returns, no KILL QUERY for the ticket is still running, so none can hit the
// connection's next statement.
void StatementWatchdog::end(uint64_t ticket)
{
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [&] {
        const auto it = m_state->entries.find(ticket);
        return it == m_state->entries.end() || !it->second.killing;
    });
    m_state->entries.erase(ticket);
}

uint64_t StatementWatchdog::kills() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->kills;
}

void StatementWatchdog::loop()
{
    // The server's own limit gets a moment first; the kill follows when it has not ended it.
    constexpr auto kGrace = std::chrono::milliseconds(100);
    Db killer(m_state->options);
    std::unique_lock lock(m_state->mutex);
    while (!m_state->stop) {
        // Picks the earliest deadline among entries neither done nor being killed. With none, the
        // thread sleeps until begin, end or stop notifies.
        auto due = m_state->entries.end();
        for (auto it = m_state->entries.begin(); it != m_state->entries.end(); ++it)
            if (!it->second.done && !it->second.killing &&
                (due == m_state->entries.end() || it->second.deadline < due->second.deadline))
                due = it;
        if (due == m_state->entries.end()) {
            m_state->changed.wait(lock);
            continue;
        }
        // A kill comes no sooner than the deadline plus 100 ms. Any notify wakes the thread to
        // re-scan, since the earliest entry may have changed.
        const auto when = due->second.deadline + kGrace;
        if (Clock::now() < when) {
            m_state->changed.wait_until(lock, when);
            continue;
        }
        const uint64_t ticket = due->first;
        const unsigned long id = due->second.connectionId;
        // Unlocked around the KILL so begin and end for other tickets go on meanwhile; end for
        // this ticket waits on the flag.
        due->second.killing = true;
        lock.unlock();
        const DbResult r = killer.query("KILL QUERY " + std::to_string(id));
        lock.lock();
        const auto it = m_state->entries.find(ticket);
        // Marked done whether or not the KILL worked, so an entry is never tried twice; kills
        // counts only successful ones.
        if (it != m_state->entries.end()) {
            it->second.killing = false;
            it->second.done = true;
        }
        if (r.ok)
            ++m_state->kills;
        m_state->changed.notify_all();
    }
}

} // namespace svc

namespace svc {

int64_t epochMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TxEnd runWriteTransaction(Db& db, int retries, const std::function<bool()>& body)
{
    return runWriteTransaction(db, retries, std::string(), body);
}

// retries counts extra attempts: with 2, the body may run three times, so it must be safe to
// repeat. A deadlock shows as the deadlock counter moving during the body, whatever the body
// returned. Isolation is set before each START because it applies to the next transaction only.
TxEnd runWriteTransaction(Db& db, int retries, const std::string& isolation, const std::function<bool()>& body)
{
    for (int attempt = 0;; ++attempt) {
        const bool last = attempt >= retries;
        const uint64_t deadlocksBefore = db.deadlocks();
        if (!isolation.empty() && !db.query("SET TRANSACTION ISOLATION LEVEL " + isolation).ok)
            return TxEnd::Failed;
        if (!db.query("START TRANSACTION").ok)
            return TxEnd::Failed;
        const bool commit = body();
        if (db.deadlocks() != deadlocksBefore) {
            // The server rolled the whole transaction back: nothing of it stands.
            db.query("ROLLBACK");
            if (last)
                return TxEnd::Conflict;
            continue;
        }
        if (!commit) {
            db.query("ROLLBACK");
            return TxEnd::RolledBack;
        }
        const DbResult done = db.query("COMMIT");
        if (done.ok)
            return TxEnd::Committed;
        // A deadlock at COMMIT is retried without ROLLBACK.
        if (done.errnum == ER_LOCK_DEADLOCK) {
            if (last)
                return TxEnd::Conflict;
            continue;
        }
        // A connection lost at COMMIT leaves unknown whether it took effect, hence Unknown rather
        // than Failed.
        if (done.errnum == CR_SERVER_GONE_ERROR || done.errnum == CR_SERVER_LOST)
            return TxEnd::Unknown;
        db.query("ROLLBACK");
        return TxEnd::Failed;
    }
}

} // namespace svc
