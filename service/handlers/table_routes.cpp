/*
 * Serves the generic tbljson.php endpoint. A signed request's sql field is parsed by SqlGuard,
 * matched against the statement kinds its action allows, and checked against the table's policy. A
 * select pages the rows and counts the total inside one read-only transaction, and a simpleselect
 * returns at most maxRows rows. An insert runs as one statement, while updates and deletes go
 * through writeRows in a retried write transaction with a guard probe and a row limit.
 * update_column skips the parser and builds a parameterised single-row UPDATE from schema names,
 * and database failures reply "ERR_" plus the SQLSTATE.
 */
#include "core/context.h"
#include "core/page_keys.h"
#include "core/policy.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <spdlog/spdlog.h>

namespace svc {

namespace {

/// Reads a page field: empty gives the default, anything but plain digits is refused.
bool pageField(const std::string& text, long long def, long long& out)
{
    if (text.empty()) {
        out = def;
        return true;
    }
    // Nine characters at most keep the value far inside long long. The paging products stay small
    // too: for example, (999999999 - 1) * maxRows.
    if (text.size() > 9)
        return false;
    long long v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars must consume the whole text, so "12a" or " 12" is refused rather than read as 12.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        return false;
    out = v;
    return true;
}

void sqlFailure(ServiceContext& ctx, httplib::Response& res, const std::string& action, const DbResult& r)
{
    // The client learns the SQLSTATE only; the server's message stays in the service log.
    ctx.log->warn("sql error action={} sqlstate={} errno={} message={}", action, r.sqlstate, r.errnum, r.error);
    replyText(res, 200, "ERR_" + r.sqlstate);
}

/// Runs statements inside one read-only transaction; ends it whatever happens.
class ReadOnlyTransaction
{
public:
    // The start result is kept so that callers can check started() and the destructor knows which
    // statement ends it.
    explicit ReadOnlyTransaction(Db& db) : m_db(db) { m_started = db.query("START TRANSACTION READ ONLY"); }
    // Runs on every return path of the caller. It commits a started transaction and otherwise
    // rolls back.
    ~ReadOnlyTransaction() { m_db.query(m_started.ok ? "COMMIT" : "ROLLBACK"); }
    const DbResult& started() const { return m_started; }

private:
    Db& m_db;
    DbResult m_started;
};

/// The page window on top of the statement's own LIMIT/OFFSET, if it has one.
Statement pageOf(Statement s, long long pageno, long long pagenums)
{
    // The caller keeps pageno at 1 or more, so pageno - 1 does not wrap. For example, with LIMIT
    // 50 OFFSET 10, page 3 of 20 gives start 40, size min(20, 50 - 40) = 10, OFFSET 50 and LIMIT
    // 10. A start past the statement's own limit gives LIMIT 0.
    const uint64_t start = uint64_t(pageno - 1) * uint64_t(pagenums);
    const uint64_t own = s.offset.value_or(0);
    uint64_t size = uint64_t(pagenums);
    if (s.limit)
        size = *s.limit > start ? std::min<uint64_t>(size, *s.limit - start) : 0;
    s.offset = own + start;
    s.limit = size;
    return s;
}

void selectPage(ServiceContext& ctx, const Form& form, const Statement& st, const TableInfo* table, const Hooks& hooks,
                const Budget& budget, httplib::Response& res)
{
    long long pageno = 1, pagenums = 20;
    if (!pageField(form.get("pageno"), 1, pageno) || !pageField(form.get("pagenums"), 20, pagenums)) {
        refuse(res, 400, "BAD_REQUEST", "pageno and pagenums must be numbers");
        return;
    }
    // Out-of-range values are corrected, not refused. A page below 1 becomes 1, a size below 1
    // becomes the default 20, and the size is then capped at maxRows.
    if (pageno < 1)
        pageno = 1;
    if (pagenums < 1)
        pagenums = 20;
    pagenums = std::min<long long>(pagenums, ctx.config.maxRows);
    Db& db = ctx.db();
    ReadOnlyTransaction tx(db);
    if (!tx.started().ok) {
        sqlFailure(ctx, res, "select", tx.started());
        return;
    }
    // The total counts the whole unpaged statement as a derived table. It runs in the same
    // read-only transaction as the page.
    const DbResult count =
        db.queryCount("SELECT COUNT(*) FROM (" + generate(st) + ") AS `_view`", budget.remainingSeconds());
    if (!count.ok) {
        sqlFailure(ctx, res, "select", count);
        return;
    }
    // No row or a NULL count reads as "0". The text is sent as-is in the total_record header.
    const std::string total = count.rows.empty() || !count.rows[0][0] ? "0" : *count.rows[0][0];
    // Only a statement on a table known to the schema gets withKeyTieBreak and keyed paging. An
    // unknown table pages by plain offset.
    const Statement ordered = table ? withKeyTieBreak(st, *table) : st;
    // A page of a large view by the remembered keys of its view and order, else by its offset.
    std::optional<DbResult> keyed;
    if (table) {
        PageKeyOptions keyOptions;
        // The page_keys_from hook overrides the configured threshold, and a negative value is
        // clamped to 0.
        keyOptions.fromRows =
            uint64_t(std::max(0LL, hooks.number("page_keys_from", (long long)ctx.config.pageKeysFromRows)));
        keyOptions.memoryBytes = ctx.config.pageKeysMemoryBytes;
        // The page is asked for by its first row number and size, with the total parsed back from
        // the count text. An empty result falls back to the offset query below.
        keyed = PageKeys::shared().readPage(db, ordered, *table, uint64_t(pageno - 1) * uint64_t(pagenums),
                                            uint64_t(pagenums), std::strtoull(total.c_str(), nullptr, 10), keyOptions,
                                            budget);
    }
    const Statement pageSt = pageOf(ordered, pageno, pagenums);
    // The deferred_from hook overrides the configured offset, clamped at 0. It only affects
    // generatePage for known tables.
    const auto deferFrom = uint64_t(std::max(0LL, hooks.number("deferred_from", ctx.config.deferredPageOffset)));
    // The row cap is SIZE_MAX here because pageOf has already put the page size into the
    // statement's LIMIT.
    const DbResult page = keyed ? std::move(*keyed)
                                : db.query(table ? generatePage(pageSt, *table, deferFrom) : generate(pageSt), SIZE_MAX,
                                           budget.remainingSeconds());
    if (!page.ok) {
        sqlFailure(ctx, res, "select", page);
        return;
    }
    res.status = 200;
    res.set_header("total_record", total);
    // NULL columns are written as JSON null.
    res.set_content(rowsToJson(page, "null"), "application/json; charset=utf-8");
}

void simpleSelect(ServiceContext& ctx, const Statement& st, const Budget& budget, httplib::Response& res)
{
    Db& db = ctx.db();
    ReadOnlyTransaction tx(db);
    if (!tx.started().ok) {
        sqlFailure(ctx, res, "simpleselect", tx.started());
        return;
    }
    // The row cap is maxRows. total_record is the number of rows returned, not a count of all
    // matching rows.
    const DbResult r = db.query(generate(st), size_t(ctx.config.maxRows), budget.remainingSeconds());
    if (!r.ok) {
        sqlFailure(ctx, res, "simpleselect", r);
        return;
    }
    res.status = 200;
    res.set_header("total_record", std::to_string(r.rows.size()));
    res.set_content(rowsToJson(r, "null"), "application/json; charset=utf-8");
}

/// The policy's refusal: the table and the action, nothing of the statement.
void refusePolicy(ServiceContext& ctx, httplib::Response& res, const std::string& table, const char* action,
                  const std::string& reason)
{
    ctx.log->warn("refused policy table={} action={} reason={}", table, action, reason);
    // The client sees only the table and action. The reason goes to the log.
    refuse(res, 403, "DENIED", std::string("policy ") + table + " " + action);
}

// A SQLSTATE-shaped result for failures that come from the transaction itself rather than a
// statement. It is reported the same way as a statement failure.
DbResult transactionFailure()
{
    DbResult r;
    r.sqlstate = "HY000";
    r.error = "transaction could not start or commit";
    return r;
}

Cond both(Cond a, Cond b)
{
    Cond c;
    c.kind = Cond::And;
    c.children = {std::move(a), std::move(b)};
    return c;
}

/// An update or delete: in one transaction, refused when a row it names fails the rule's guard,
/// rolled back when it touched more rows than the table's limit.
void writeRows(ServiceContext& ctx, const std::string& action, const Statement& asked, const TableInfo& table,
               const PolicyVerdict& verdict, const Budget& budget, httplib::Response& res)
{
    Db& db = ctx.db();
    uint64_t affected = 0;
    // The body may run more than once when runWriteTransaction retries after a conflict. st is
    // copied from asked on each try, so the guard is never added twice. affected is only set by a
    // try that succeeds.
    const TxEnd end = runWriteTransaction(db, ctx.config.commitRetries, [&]() {
        Statement st = asked;
        // With a guard, rows that match the statement's condition but fail the guard are probed
        // and locked with FOR UPDATE. A single such row refuses the whole write, and returning
        // false rolls it back.
        if (verdict.guard) {
            Cond outside;
            outside.kind = Cond::Not;
            outside.children = {*verdict.guard};
            Statement probe;
            probe.kind = StatementKind::Select;
            probe.table = st.table;
            probe.columns = {table.columns.front()};
            probe.where = both(*st.where, std::move(outside));
            probe.limit = 1;
            const DbResult r = db.query(generate(probe) + " FOR UPDATE", 1, budget.remainingSeconds());
            if (!r.ok) {
                sqlFailure(ctx, res, action, r);
                return false;
            }
            if (!r.rows.empty()) {
                refusePolicy(ctx, res, table.name, actionOf(st.kind), "a row the condition names fails the guard");
                return false;
            }
            // The write itself is then also restricted to guarded rows.
            st.where = both(*st.where, *verdict.guard);
        }
        const DbResult r = db.query(generate(st), SIZE_MAX, budget.remainingSeconds());
        if (!r.ok) {
            sqlFailure(ctx, res, action, r);
            return false;
        }
        // The limit is checked after the statement has run. Returning false makes
        // runWriteTransaction roll the excess back, and the refusal reply is already set.
        const uint64_t limit = writeRowLimit(verdict, table.name, ctx.config.writeRows, ctx.config.writeRowsByTable);
        if (r.affected > limit) {
            // Rolled back.
            ctx.log->warn("refused rows table={} action={} rows={} limit={}", table.name, actionOf(st.kind), r.affected,
                          limit);
            refuse(res, 403, "DENIED",
                   "rows " + table.name + " " + actionOf(st.kind) + " touches more than " + std::to_string(limit) +
                       " rows");
            return false;
        }
        affected = r.affected;
        return true;
    });
    // Each case sets the reply except RolledBack, whose reply was set inside the body before it
    // returned false.
    switch (end) {
    case TxEnd::Committed:
        // For example, a delete of 3 rows replies "OK_DEL3".
        replyText(res, 200, (action == "delete" ? "OK_DEL" : "OK_UPD") + std::to_string(affected));
        return;
    case TxEnd::RolledBack:
        return;
    // Repeated conflicts are reported as SQLSTATE 40001 with error 1213, so the client sees
    // ERR_40001.
    case TxEnd::Conflict: {
        DbResult r = transactionFailure();
        r.sqlstate = "40001";
        r.errnum = 1213;
        r.error = "refused at every try: other writes to the same rows came first";
        sqlFailure(ctx, res, action, r);
        return;
    }
    case TxEnd::Unknown:
        // The client takes a reply it cannot read as a write whose outcome is unknown.
        ctx.log->warn("commit outcome unknown action={}", action);
        refuse(res, 502, "UNKNOWN", "the database connection was lost during the commit");
        return;
    case TxEnd::Failed:
        sqlFailure(ctx, res, action, transactionFailure());
        return;
    }
}

void write(ServiceContext& ctx, const std::string& action, const Statement& st, const TableInfo& table,
           const PolicyVerdict& verdict, const Budget& budget, httplib::Response& res)
{
    // Only updates and deletes go through writeRows. An insert runs as a single statement.
    if (st.kind != StatementKind::Insert)
        return writeRows(ctx, action, st, table, verdict, budget, res);
    const DbResult r = ctx.db().query(generate(st), SIZE_MAX, budget.remainingSeconds());
    if (!r.ok) {
        sqlFailure(ctx, res, action, r);
        return;
    }
    // "OK_" and two characters before an insert's id, three before an update's number.
    if (action == "add")
        replyText(res, 200, "OK_ID" + std::to_string(r.insertId));
    else
        replyText(res, 200, "OK_UPD" + std::to_string(r.insertId ? r.insertId : r.affected));
}

/// A key value the key column can hold as written: a plain integer or decimal for a number key.
bool plainKeyValue(const std::string& v, bool numeric)
{
    // Accepts at most 40 bytes. A numeric key takes an optional minus, digits, then optionally a
    // dot followed by digits. For example, "-12.50" passes, while ".5", "5.", "-" and "1e3" are
    // refused; a text key accepts any non-empty value.
    if (v.empty() || v.size() > 40)
        return false;
    if (!numeric)
        return true;
    size_t i = v[0] == '-' ? 1 : 0;
    const size_t digits = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9')
        ++i;
    if (i == digits)
        return false;
    if (i < v.size() && v[i] == '.') {
        const size_t frac = ++i;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9')
            ++i;
        if (i == frac)
            return false;
    }
    return i == v.size();
}

void updateColumn(ServiceContext& ctx, const Form& form, const Budget& budget, httplib::Response& res)
{
    const std::string table = form.get("table");
    const std::string column = form.get("column");
    const std::string keyColumn = form.get("key_id");
    // key_value and column_value must be present but may be empty. An empty key value is refused
    // later by plainKeyValue.
    if (table.empty() || column.empty() || keyColumn.empty() || !form.has("key_value") || !form.has("column_value")) {
        refuse(res, 400, "BAD_REQUEST", "table, column, key_id, key_value and column_value are required");
        return;
    }
    const std::string keyValue = form.get("key_value");
    const std::string value = form.get("column_value");
    if (!isValidUtf8(keyValue) || !isValidUtf8(value) || !isValidUtf8(table)) {
        refuse(res, 400, "BAD_REQUEST", "text fields must be UTF-8");
        return;
    }
    Db& db = ctx.db();
    // Names come from the service's own schema, never from the request text.
    const auto info = isPlainAscii(table) ? ctx.schema.table(db, table) : std::nullopt;
    if (!info) {
        refuse(res, 403, "DENIED", "table");
        return;
    }
    const int col = info->find(column);
    const int key = info->find(keyColumn);
    if (col < 0 || key < 0) {
        refuse(res, 403, "DENIED", "column");
        return;
    }
    // The key column must be the table's whole primary key, so that one row is meant.
    const std::string& keyName = info->columns[size_t(key)];
    // A composite primary key or a table without one is refused, because the key would not name a
    // single row.
    if (info->key.size() != 1 || info->key[0] != keyName) {
        refuse(res, 403, "DENIED", "key");
        return;
    }
    // A rule with a guard is for statements, which check the row; this form does not.
    if (const PolicyVerdict v = checkColumnUpdate(*info, column, keyName); !v.ok || v.guard) {
        refusePolicy(ctx, res, info->name, "update", v.ok ? "guarded rows change through a statement only" : v.reason);
        return;
    }
    if (!plainKeyValue(keyValue, info->numeric[size_t(key)])) {
        refuse(res, 403, "DENIED", "key_value");
        return;
    }
    // A value its column cannot hold gets the database's answer instead of being cut short.
    if (const Fit fit = fitsColumn(info->limit(size_t(col)), value); fit != Fit::Ok) {
        replyText(res, 200, fit == Fit::TooLong ? "ERR_22001" : "ERR_22003");
        return;
    }
    const std::string sql = "UPDATE " + quoteName(info->name) + " SET " + quoteName(info->columns[size_t(col)]) +
                            " = ? WHERE " + quoteName(keyName) + " = ?";
    // The statement's run time is bounded by what is left of the request's budget, with a floor of
    // 1 ms so that a spent budget does not pass 0.
    char limit[64];
    std::snprintf(limit, sizeof limit, "SET STATEMENT max_statement_time=%.3f FOR ",
                  std::max(0.001, budget.remainingSeconds()));
    // Both values are bound as parameters, and the names come quoted from the schema.
    const DbResult r = db.execute(limit + sql, {DbValue(value), DbValue(keyValue)});
    if (!r.ok) {
        sqlFailure(ctx, res, "update_column", r);
        return;
    }
    replyText(res, 200, "OK_UPD" + std::to_string(r.affected));
}

} // namespace

/** tbljson.php: the generic table endpoint (select, simpleselect, add, update, update_column, delete). */
void registerTableRoutes(Routes& server, ServiceContext& ctx)
{
    server.Post(routePattern("/food_service/tbljson.php"), [&ctx](const httplib::Request& req, httplib::Response& res) {
        Hooks hooks;
        Form form;
        // The accepted action names are checked by openSignedRequest before anything else is read.
        static const std::set<std::string> actions = {"select", "simpleselect",  "add",
                                                      "update", "update_column", "delete"};
        if (!openSignedRequest(req, res, ctx, hooks, form, actions))
            return;
        const std::string action = form.get("action");
        const Budget budget = ctx.budget();
        // An empty snapshot means the database could not be read or has no tables, and every
        // action is refused with 503.
        const auto schema = ctx.schema.snapshot(ctx.db());
        if (schema->empty()) {
            ctx.log->error("database unavailable or without tables");
            refuse(res, 503, "UNAVAILABLE", "database unavailable");
            return;
        }
        if (action == "update_column") {
            updateColumn(ctx, form, budget, res);
            applyReplyHooks(hooks, res);
            return;
        }
        // "update" accepts an insert, update or delete statement. Each of the other actions
        // accepts only its own kind.
        std::set<StatementKind> kinds;
        if (action == "select" || action == "simpleselect")
            kinds = {StatementKind::Select};
        else if (action == "add")
            kinds = {StatementKind::Insert};
        else if (action == "delete")
            kinds = {StatementKind::Delete};
        else
            kinds = {StatementKind::Insert, StatementKind::Update, StatementKind::Delete};
        ParseResult parsed = SqlGuard(*schema, ctx.guardLimits()).parse(form.get("sql"));
        // A statement of the wrong kind is turned into a Kind refusal, so it takes the same
        // logging and reply path as a parser refusal.
        if (parsed.ok && !kinds.count(parsed.statement.kind)) {
            parsed.ok = false;
            parsed.refusal = Refusal::Kind;
            parsed.reason = "statement kind does not fit the action";
        }
        if (!parsed.ok) {
            ctx.log->warn("refused action={} class={} reason={}", action, refusalClass(parsed.refusal), parsed.reason);
            // An unknown column, or a value its column cannot hold, gets the answer the
            // database would give, without running anything.
            if (const char* state = databaseAnswer(parsed.refusal))
                replyText(res, 200, std::string("ERR_") + state);
            else
                refuse(res, 403, "DENIED", refusalClass(parsed.refusal));
            return;
        }
        const Statement& st = parsed.statement;
        const TableInfo* table = findTable(*schema, st.table);
        // For a table missing from the schema no policy check runs and the default verdict
        // decides. A refusal then names "unknown table".
        const PolicyVerdict allowed = table ? checkPolicy(st, *table, *schema) : PolicyVerdict{};
        if (!allowed.ok) {
            refusePolicy(ctx, res, st.table, actionOf(st.kind), table ? allowed.reason : "unknown table");
            return;
        }
        if (action == "select")
            selectPage(ctx, form, st, table, hooks, budget, res);
        else if (action == "simpleselect")
            simpleSelect(ctx, st, budget, res);
        else
            write(ctx, action, st, *table, allowed, budget, res);
        // Reply hooks apply to every dispatched action's reply, but not to the refusals that
        // returned earlier.
        applyReplyHooks(hooks, res);
    });
}

} // namespace svc
