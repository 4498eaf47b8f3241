#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct st_mysql MYSQL;

namespace svc {

/** Connection parameters of the service's database account. */
struct DbOptions
{
    std::string host = "127.0.0.1";
    int port = 3307;
    std::string user;
    std::string password;
    std::string database;
    int statementTimeoutSeconds = 20;
    /// Statements carry their time limit to the server (max_statement_time) besides the
    /// watchdog; off only where a test shows the watchdog alone.
    bool serverTimeLimit = true;
    /// Running statements are registered with the watchdog (off for the watchdog's own connection).
    bool watched = true;
};

using DbValue = std::optional<std::string>; ///< a column value as text; nullopt is SQL NULL

/** The outcome of one statement. On failure only the SQLSTATE goes back to a client. */
struct DbResult
{
    bool ok = false;
    std::string sqlstate; ///< five characters on failure
    unsigned errnum = 0;
    std::string error; ///< the server's message: for the service log only
    std::vector<std::string> columns;
    std::vector<std::vector<DbValue>> rows;
    bool truncated = false; ///< more rows than asked for were available
    uint64_t affected = 0;
    uint64_t insertId = 0;
};

/**
 * One MariaDB connection (one per worker thread): utf8mb4, no multi-statements, no local
 * infile, a fixed session sql_mode (backslash escapes on, no ANSI quotes: the statement
 * checker relies on both) and a statement time limit. Reconnects on the next use after the
 * connection was lost.
 */
class Db
{
public:
    explicit Db(DbOptions options);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    /// Runs a statement over the text protocol; keeps at most maxRows rows. Inside a request
    /// (RequestScope) the statement runs within the request's time budget and its rows count
    /// against the request's reply allowance; transaction control always runs.
    DbResult query(std::string_view sql, size_t maxRows = SIZE_MAX);
    /// Runs a statement that is stopped after `seconds` (SQLSTATE 70100 then), or earlier when
    /// the request's budget ends first.
    DbResult query(std::string_view sql, size_t maxRows, double seconds);
    /**
     * Runs a row count of a view (a statement giving one row), or gives the result it had last
     * time, kept under the exact statement text, when no table of the server can have changed
     * since: the server's counters of written, changed and deleted rows and of table
     * definitions are the same as when it ran. Writes of any client count, so the remembered
     * value is never older than the data; a page of a long view then needs no new count.
     */
    DbResult queryCount(std::string_view sql, double seconds);
    /**
     * The server-wide counters that move with every row written, changed or deleted in a table
     * and with every change of a table's definition, as one text; two equal texts mean that no
     * table of the server changed in between. nullopt when they cannot be read.
     */
    std::optional<std::string> writeState();
    /// Forgets every remembered count (all connections).
    static void forgetCounts();
    /// Counts answered from memory and counts run, for benchmarks.
    static std::pair<uint64_t, uint64_t> countStats();

    /// Runs a statement with bound text parameters (nullopt binds NULL); no result rows. Held
    /// to the request's time budget like query().
    DbResult execute(const std::string& sql, const std::vector<DbValue>& params);

    /// Statements of this connection the server refused as a deadlock victim (errno 1213): a
    /// lock wait cycle, or on a cluster node a write of another node that came first.
    uint64_t deadlocks() const { return m_deadlocks; }

    /// Initialises the client library; call once before worker threads start.
    static void initLibrary();
    /// The connection of the calling thread, created on first use.
    static Db& forThread(const DbOptions& options);

private:
    /// The time limit of the next statement: the request's budget left, or the statement
    /// time-out outside a request; nullopt when the budget is used up.
    std::optional<double> statementSeconds(std::optional<double> asked) const;
    DbResult run(std::string_view sql, size_t maxRows, double seconds);
    bool ensureConnected(DbResult& failure);
    void disconnect();
    DbResult failFromConnection();
    /// A failed result with a usable SQLSTATE; drops the connection when the server is gone.
    DbResult failure(unsigned errnum, std::string sqlstate, std::string error);

    DbOptions m_options;
    MYSQL* m_conn = nullptr;
    std::chrono::steady_clock::time_point m_lastUse;
    uint64_t m_deadlocks = 0;
};

/**
 * Ends statements that run past their time: each statement of a watched connection is
 * registered with its deadline, and when the deadline has passed the watchdog sends
 * "KILL QUERY" for it over a connection of its own. The server's own statement time limit
 * is checked only between rows; this stops a statement wherever it is. A registration ends
 * only when no kill for it is on the way, so a kill never reaches the next statement.
 */
class StatementWatchdog
{
public:
    using Clock = std::chrono::steady_clock;

    /// The service's watchdog; its connection uses these options (first call wins).
    static StatementWatchdog& instance(const DbOptions& options);
    ~StatementWatchdog();

    /// Registers a statement running on the server thread `connectionId`; returns a ticket.
    uint64_t begin(unsigned long connectionId, Clock::time_point deadline);
    /// Ends the registration (waits while its kill is being sent).
    void end(uint64_t ticket);
    /// Statements killed so far (benchmarks, tests).
    uint64_t kills() const;

private:
    explicit StatementWatchdog(const DbOptions& options);
    void loop();

    struct Entry;
    struct State;
    std::unique_ptr<State> m_state;
};

/// The wall clock in milliseconds since 1970 (UTC): the times the instances of a cluster keep in
/// their shared tables (token seeds, editor sessions, uploaded images).
int64_t epochMs();

/** How a write transaction ended (runWriteTransaction). */
enum class TxEnd {
    Committed,  ///< committed
    RolledBack, ///< the body chose to roll back (its reply is set)
    Conflict,   ///< refused as a deadlock victim at every try: nothing applied
    Failed,     ///< the transaction could not start or commit: nothing applied
    Unknown,    ///< the connection was lost while the commit was on its way: it may have been applied
};

/**
 * The one place where the service runs a write transaction: START TRANSACTION, the body, COMMIT.
 * The body returns true to commit, false to roll back (having set its reply). When the server
 * refuses a statement of the body or the commit as a deadlock victim (errno 1213: a lock cycle,
 * or on a cluster node the certification of a write of another node that touched the same rows
 * first), the whole transaction was rolled back and runs again from the start, up to `retries`
 * more times; the body therefore reads again everything it decides on. A commit whose answer
 * was lost with the connection is Unknown, never reported as not applied.
 */
TxEnd runWriteTransaction(Db& db, int retries, const std::function<bool()>& body);
/// The same with a characteristic of each try set first ("READ COMMITTED" for SET TRANSACTION
/// ISOLATION LEVEL ..., which holds for the next transaction only).
TxEnd runWriteTransaction(Db& db, int retries, const std::string& isolation, const std::function<bool()>& body);

} // namespace svc
