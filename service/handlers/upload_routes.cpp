#include "core/context.h"
#include "core/food_columns.h"
#include "handlers/upload_sync.h"

#include "parts/upload_rows.h"

#include <algorithm>

namespace svc {

namespace {

using Rows = parts::UploadRows;

bool isTextColumn(const std::string& c)
{
    return c == "FOODID" || c == "FOODNAME" || c == "REMARK" || c == "SPELL" || c == "CAT";
}

void reply(httplib::Response& res, int code, const std::string& msg, int http = 200)
{
    res.status = http;
    res.set_content(tag("code", std::to_string(code)) + tag("msg", msg), "text/plain; charset=utf-8");
}

// The members of a price row the upload reads.
const std::vector<std::string> kPriceMembers = {"foodcat", "foodid", "foodname",   "supply",
                                                "area",    "price",  "baseweight", "url"};

/// A member of a row object as text, the name compared without case; numbers as written.
std::string member(const Rows::Row& row, const std::string& name)
{
    return row.value(name);
}

bool isNumber(const std::string& s)
{
    return parts::isPlainNumber(s);
}

/// The rows of a JSON array field with the members named; an empty field is no rows. False
/// for anything but an array of flat objects.
bool rowsOf(const std::string& text, const std::vector<std::string>& members, Rows& rows)
{
    std::string error;
    return isValidUtf8(text) && rows.parse(text, members, error);
}

/// The first of the members that its column of the table cannot hold; empty when all fit.
std::string misfit(const std::optional<TableInfo>& table, const Rows::Row& row, const std::vector<std::string>& members)
{
    std::vector<std::pair<std::string, std::string>> values;
    values.reserve(members.size());
    for (const std::string& m : members)
        values.emplace_back(m, row.value(m));
    return firstMisfit(table, values);
}

std::string dbMessage(const DbResult& r)
{
    if (r.sqlstate == "23000")
        return "数据库拒绝: 关键字段重复 (" + r.sqlstate + ")";
    return "数据库错误 (" + r.sqlstate + ")";
}

bool logUpload(Db& db, const std::string& action, const std::string& unitid, const std::string& last, size_t rows,
               size_t bytes, DbResult& failure, const std::string& clientId = {}, const std::string& uploadId = {})
{
    const auto orNull = [](const std::string& s) { return s.empty() ? DbValue() : DbValue(s); };
    failure = db.execute(
        "INSERT INTO upload_log (action, unitid, last_text, rows_received, bytes_received, "
        "client_id, upload_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {action, unitid, last, std::to_string(rows), std::to_string(bytes), orNull(clientId), orNull(uploadId)});
    return failure.ok;
}

/// The common start of both uploads: hooks, fields, action and token. False when answered.
bool openUpload(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx,
                std::initializer_list<std::string_view> actions, Hooks& hooks, Form& form)
{
    if (!readHooks(req, ctx, hooks)) {
        refuse(res, 404, "NOT_FOUND", "unknown path");
        return false;
    }
    std::string error;
    if (!form.parse(req, error)) {
        reply(res, 2, "请求格式错误", 400);
        return false;
    }
    const std::string action = form.get("action");
    if (std::find(actions.begin(), actions.end(), action) == actions.end()) {
        reply(res, 2, "未知的操作", 400);
        return false;
    }
    const auto verdict = ctx.tokens.verify(form.get("token"));
    if (verdict != TokenStore::Verdict::Ok) {
        ctx.log->info("refused action={} reason={}", action, TokenStore::describe(verdict));
        reply(res, 4, "令牌无效，请重新登录后再试");
        return false;
    }
    return true;
}

/// After an upload's transaction: true when it committed; otherwise the reply is set (by the
/// body when it rolled back, here when the database failed it).
bool committedUpload(ServiceContext& ctx, httplib::Response& res, TxEnd end, const char* action)
{
    switch (end) {
    case TxEnd::Committed:
        return true;
    case TxEnd::RolledBack:
        return false;
    case TxEnd::Unknown:
        ctx.log->warn("{} commit outcome unknown", action);
        refuse(res, 502, "UNKNOWN", "the database connection was lost during the commit");
        return false;
    case TxEnd::Conflict:
    case TxEnd::Failed:
        break;
    }
    ctx.log->warn("{} not committed: {}", action,
                  end == TxEnd::Conflict ? "conflicting writes at every try" : "failed");
    reply(res, 3, "数据库未能提交");
    return false;
}

/**
 * admin/code_upload.php, action upload_code: the client's changed food rows and the codes it
 * removed (log_delete). The removed codes go first, then every uploaded code, then the rows
 * are inserted: a rename or two foods that swap names arrive whole, and a name that a food
 * outside the upload still has is refused (never silently removing that food), naming each
 * such food. All of it and the log entry are written in one transaction or none. An upload
 * whose client and upload ids are logged already is answered as stored without storing it
 * again. Action last_upload: the last upload a client had accepted.
 */
void uploadCode(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    Hooks hooks;
    Form form;
    if (!openUpload(req, res, ctx, {"upload_code", "last_upload"}, hooks, form))
        return;
    if (form.get("action") == "last_upload") {
        answerLastUpload(ctx.db(), form, res, ctx.log);
        return;
    }
    const std::vector<std::string> foodMembers(std::begin(kFoodColumns), std::end(kFoodColumns));
    Rows rows;
    if (!rowsOf(form.get("food_nutr"), foodMembers, rows)) {
        reply(res, 2, "food_nutr 不是食物数据的 JSON 数组");
        return;
    }
    const auto foodTable = ctx.schema.table(ctx.db(), "food_nutr");
    for (const auto& row : rows) {
        const std::string id = member(row, "FOODID");
        const bool sixDigits = id.size() == 6 && id.find_first_not_of("0123456789") == std::string::npos;
        if (!sixDigits || member(row, "FOODNAME").empty()) {
            reply(res, 2, "食物编号必须是 6 位数字且名称不能为空: " + id.substr(0, 20));
            return;
        }
        for (const char* c : kFoodColumns) {
            const std::string v = member(row, c);
            if (!isTextColumn(c) && std::string(c) != "ver" && !v.empty() && !isNumber(v)) {
                reply(res, 2, "食物 " + id + " 的 " + c + " 不是数字");
                return;
            }
        }
        if (const std::string m = misfit(foodTable, row, foodMembers); !m.empty()) {
            reply(res, 2, "食物 " + id + " 的 " + m + " 超出允许的长度或范围");
            return;
        }
    }
    std::vector<std::string> removed;
    std::string clientId, uploadId, error;
    if (!readDeletedFoods(form.get("log_delete"), removed, error) || !readUploadIds(form, clientId, uploadId, error)) {
        reply(res, 2, error);
        return;
    }
    if (hooks.has("code")) {
        reply(res, int(hooks.number("code", 1)), "测试: 拒绝上传");
        return;
    }

    std::string insert = "INSERT INTO food_nutr (";
    std::string values;
    bool first = true;
    for (const char* c : kFoodColumns) {
        insert += std::string(first ? "" : ",") + "`" + c + "`";
        values += std::string(first ? "" : ",") + (std::string(c) == "ver" ? "NOW()" : "?");
        first = false;
    }
    insert += ") VALUES (" + values + ")";

    std::vector<std::string> uploaded;
    for (const auto& row : rows)
        uploaded.push_back(member(row, "FOODID"));
    // A removed code that comes back in the same upload is not a removal.
    removed.erase(std::remove_if(removed.begin(), removed.end(),
                                 [&](const std::string& c) {
                                     return std::find(uploaded.begin(), uploaded.end(), c) != uploaded.end();
                                 }),
                  removed.end());
    Db& db = ctx.db();
    const TxEnd end = runWriteTransaction(db, ctx.config.commitRetries, [&]() {
        DbResult failure;
        bool stored = false;
        if (!clientId.empty() && !uploadStored(db, clientId, uploadId, failure, stored)) {
            reply(res, 3, dbMessage(failure));
            return false;
        }
        if (stored) {
            // The client sent it again (its reply was lost): it is stored once.
            ctx.log->info("upload_code repeated client={} upload={}", clientId, uploadId);
            reply(res, 0, "已接收 (这次上传此前已经保存)");
            return false;
        }
        DbResult r = removeFoods(db, removed);
        for (size_t i = 0; r.ok && i < uploaded.size(); ++i)
            r = db.execute("DELETE FROM food_nutr WHERE FOODID = ?", {uploaded[i]});
        if (!r.ok) {
            ctx.log->warn("upload_code delete sqlstate={} message={}", r.sqlstate, r.error);
            reply(res, 3, dbMessage(r));
            return false;
        }
        std::vector<NameClash> clashes;
        for (const auto& row : rows) {
            std::vector<DbValue> params;
            for (const char* c : kFoodColumns) {
                const std::string name = c;
                if (name == "ver")
                    continue;
                std::string v = member(row, name);
                if (!isTextColumn(name) && v.empty())
                    v = "0";
                params.emplace_back(v);
            }
            r = db.execute(insert, params);
            if (r.ok)
                continue;
            const std::string id = member(row, "FOODID");
            // A refused row leaves the transaction open: the other rows are still tried, so that
            // every clashing name is reported at once.
            const std::string other = r.sqlstate == "23000" ? foodWithName(db, member(row, "FOODNAME")) : std::string();
            if (!other.empty() && other != id) {
                clashes.push_back({id, member(row, "FOODNAME"), other});
                continue;
            }
            ctx.log->warn("upload_code row {} sqlstate={} message={}", id, r.sqlstate, r.error);
            reply(res, 3, dbMessage(r) + ": " + id);
            return false;
        }
        if (!clashes.empty()) {
            ctx.log->info("upload_code refused: {} name clashes", clashes.size());
            res.status = 200;
            res.set_content(nameClashReply(clashes), "text/plain; charset=utf-8");
            return false;
        }
        if (!logUpload(db, "upload_code", form.get("unitid"), form.get("last").substr(0, 40), rows.size(),
                       form.get("food_nutr").size(), failure, clientId, uploadId)) {
            ctx.log->warn("upload_code log sqlstate={} message={}", failure.sqlstate, failure.error);
            reply(res, 3, dbMessage(failure));
            return false;
        }
        return true;
    });
    if (!committedUpload(ctx, res, end, "upload_code"))
        return;

    reply(res, 0, "已接收 " + std::to_string(rows.size()) + " 条食物数据");
    applyReplyHooks(hooks, res);
}

/**
 * admin/upload_price.php, action upload_base_price: a unit's price template. Each row
 * replaces the shared price of the same food and area; one transaction for all.
 */
void uploadPrice(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    Hooks hooks;
    Form form;
    if (!openUpload(req, res, ctx, {"upload_base_price"}, hooks, form))
        return;
    Rows rows;
    if (!rowsOf(form.get("food_price"), kPriceMembers, rows)) {
        reply(res, 2, "food_price 不是价格数据的 JSON 数组");
        return;
    }
    const std::string unitid = form.get("unitid");
    if (!isValidUtf8(unitid) || unitid.size() > 20) {
        reply(res, 2, "unitid 无效");
        return;
    }
    const auto priceTable = ctx.schema.table(ctx.db(), "supply_price");
    for (const auto& row : rows) {
        const std::string id = member(row, "foodid");
        const std::string area = member(row, "area");
        const std::string price = member(row, "price");
        if (id.empty() || id.size() > 10 || area.empty() || area.size() > 150) {
            reply(res, 2, "价格数据缺少食物编号或区域: " + id.substr(0, 20));
            return;
        }
        if (!price.empty() && !isNumber(price)) {
            reply(res, 2, "食物 " + id + " 的价格不是数字");
            return;
        }
        if (const std::string m = misfit(priceTable, row, kPriceMembers); !m.empty()) {
            reply(res, 2, "食物 " + id + " 的 " + m + " 超出允许的长度或范围");
            return;
        }
    }
    if (hooks.has("code")) {
        reply(res, int(hooks.number("code", 1)), "测试: 拒绝上传");
        return;
    }
    Db& db = ctx.db();
    const TxEnd end = runWriteTransaction(db, ctx.config.commitRetries, [&]() {
        for (const auto& row : rows) {
            const std::string price = member(row, "price");
            const std::string weight = member(row, "baseweight");
            const DbResult r = db.execute(
                "REPLACE INTO supply_price (foodcat, foodid, foodname, supply, area, price, baseweight, url) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {member(row, "foodcat"), member(row, "foodid"), member(row, "foodname"), member(row, "supply"),
                 member(row, "area"), price.empty() ? "0" : price, weight.empty() ? "500" : weight,
                 member(row, "url")});
            if (!r.ok) {
                ctx.log->warn("upload_base_price row {} sqlstate={} message={}", member(row, "foodid"), r.sqlstate,
                              r.error);
                reply(res, 3, dbMessage(r) + ": " + member(row, "foodid"));
                return false;
            }
        }
        DbResult failure;
        if (!logUpload(db, "upload_base_price", unitid, "", rows.size(), form.get("food_price").size(), failure)) {
            ctx.log->warn("upload_base_price log sqlstate={} message={}", failure.sqlstate, failure.error);
            reply(res, 3, dbMessage(failure));
            return false;
        }
        return true;
    });
    if (!committedUpload(ctx, res, end, "upload_base_price"))
        return;

    reply(res, 0, "已保存 " + std::to_string(rows.size()) + " 条价格");
    applyReplyHooks(hooks, res);
}

} // namespace

/** The uploads of the administration client: food rows and price templates. */
void registerUploadRoutes(Routes& server, ServiceContext& ctx)
{
    server.Post(routePattern("/food_service/admin/code_upload.php"),
                [&ctx](const httplib::Request& req, httplib::Response& res) { uploadCode(ctx, req, res); });
    server.Post(routePattern("/food_service/admin/upload_price.php"),
                [&ctx](const httplib::Request& req, httplib::Response& res) { uploadPrice(ctx, req, res); });
}

} // namespace svc
