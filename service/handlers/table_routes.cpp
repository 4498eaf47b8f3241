#include "core/context.h"

#include <algorithm>
#include <charconv>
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
    if (text.size() > 9)
        return false;
    long long v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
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

void selectPage(ServiceContext& ctx, const Form& form, const GuardResult& g, httplib::Response& res)
{
    long long pageno = 1, pagenums = 20;
    if (!pageField(form.get("pageno"), 1, pageno) || !pageField(form.get("pagenums"), 20, pagenums)) {
        refuse(res, 400, "BAD_REQUEST", "pageno and pagenums must be numbers");
        return;
    }
    if (pageno < 1)
        pageno = 1;
    if (pagenums < 1)
        pagenums = 20;
    pagenums = std::min<long long>(pagenums, ctx.config.maxRows);
    Db& db = ctx.db();
    // The line breaks keep the wrapper outside any line comment (none survive the checker anyway).
    const DbResult count = db.query("SELECT COUNT(*) FROM (\n" + g.statement + "\n) AS `_view`");
    if (!count.ok) {
        sqlFailure(ctx, res, "select", count);
        return;
    }
    const std::string total = count.rows.empty() || !count.rows[0][0] ? "0" : *count.rows[0][0];
    const long long offset = (pageno - 1) * pagenums;
    const DbResult page =
        db.query(g.statement + "\nLIMIT " + std::to_string(offset) + "," + std::to_string(pagenums));
    if (!page.ok) {
        sqlFailure(ctx, res, "select", page);
        return;
    }
    res.status = 200;
    res.set_header("total_record", total);
    res.set_content(rowsToJson(page, "null"), "application/json; charset=utf-8");
}

void simpleSelect(ServiceContext& ctx, const GuardResult& g, httplib::Response& res)
{
    const DbResult r = ctx.db().query(g.statement, size_t(ctx.config.maxRows));
    if (!r.ok) {
        sqlFailure(ctx, res, "simpleselect", r);
        return;
    }
    res.status = 200;
    res.set_header("total_record", std::to_string(r.rows.size()));
    res.set_content(rowsToJson(r, "null"), "application/json; charset=utf-8");
}

void write(ServiceContext& ctx, const std::string& action, const GuardResult& g, httplib::Response& res)
{
    const DbResult r = ctx.db().query(g.statement);
    if (!r.ok) {
        sqlFailure(ctx, res, action, r);
        return;
    }
    // "OK_" and two characters before an insert's id, three before an update's number.
    if (action == "add") {
        replyText(res, 200, "OK_ID" + std::to_string(r.insertId));
    } else if (action == "delete") {
        replyText(res, 200, "OK_DEL" + std::to_string(r.affected));
    } else {
        const uint64_t n = g.kind == StatementKind::Insert && r.insertId ? r.insertId : r.affected;
        replyText(res, 200, "OK_UPD" + std::to_string(n));
    }
}

void updateColumn(ServiceContext& ctx, const Form& form, httplib::Response& res)
{
    const std::string table = form.get("table");
    const std::string column = form.get("column");
    const std::string keyColumn = form.get("key_id");
    if (table.empty() || column.empty() || keyColumn.empty() || !form.has("key_value")) {
        refuse(res, 400, "BAD_REQUEST", "table, column, key_id and key_value are required");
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
    std::string realTable = table;
    std::transform(realTable.begin(), realTable.end(), realTable.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (!ctx.schema.hasTable(db, realTable)) {
        refuse(res, 403, "DENIED", "unknown table");
        return;
    }
    const std::string col = ctx.schema.column(db, realTable, column);
    const std::string key = ctx.schema.column(db, realTable, keyColumn);
    if (col.empty() || key.empty()) {
        refuse(res, 403, "DENIED", "unknown column");
        return;
    }
    const std::string sql = "UPDATE `" + realTable + "` SET `" + col + "` = ? WHERE `" + key + "` = ?";
    const DbResult r = db.execute(sql, {DbValue(value), DbValue(keyValue)});
    if (!r.ok) {
        sqlFailure(ctx, res, "update_column", r);
        return;
    }
    replyText(res, 200, "OK_UPD" + std::to_string(r.affected));
}

} // namespace

/** tbljson.php: the generic table endpoint (select, simpleselect, add, update, update_column, delete). */
void registerTableRoutes(httplib::Server& server, ServiceContext& ctx)
{
    server.Post(routePattern("/food_service/tbljson.php"), [&ctx](const httplib::Request& req, httplib::Response& res) {
        Hooks hooks;
        Form form;
        if (!openFormRequest(req, res, ctx, hooks, form))
            return;
        const std::string action = form.get("action");
        static const std::set<std::string> actions = {"select", "simpleselect", "add", "update", "update_column",
                                                      "delete"};
        if (!actions.count(action)) {
            refuse(res, 400, "BAD_ACTION", "unknown action");
            return;
        }
        const auto verdict = ctx.tokens.verify(form.get("token"));
        if (verdict != TokenStore::Verdict::Ok) {
            ctx.log->info("refused action={} reason={}", action, TokenStore::describe(verdict));
            refuse(res, 403, "TOKEN", TokenStore::describe(verdict));
            return;
        }
        if (ctx.schema.tables(ctx.db()).empty()) {
            ctx.log->error("database unavailable or without tables");
            refuse(res, 503, "UNAVAILABLE", "database unavailable");
            return;
        }
        if (action == "update_column") {
            updateColumn(ctx, form, res);
            applyReplyHooks(hooks, res);
            return;
        }
        std::set<StatementKind> kinds;
        if (action == "select" || action == "simpleselect")
            kinds = {StatementKind::Select};
        else if (action == "add")
            kinds = {StatementKind::Insert};
        else if (action == "delete")
            kinds = {StatementKind::Delete};
        else
            kinds = {StatementKind::Insert, StatementKind::Update, StatementKind::Delete};
        const GuardResult g = ctx.guard().check(form.get("sql"), kinds);
        if (!g.ok) {
            ctx.log->warn("refused action={} reason={}", action, g.reason);
            refuse(res, 403, "DENIED", "statement not allowed");
            return;
        }
        if (action == "select")
            selectPage(ctx, form, g, res);
        else if (action == "simpleselect")
            simpleSelect(ctx, g, res);
        else
            write(ctx, action, g, res);
        applyReplyHooks(hooks, res);
    });
}

} // namespace svc
