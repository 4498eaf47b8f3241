/*
 * Serves the code-table and food-table downloads of city_code.php as tagged UTF-8 text. The food
 * table goes out either from the database through foodSelect, or as rows built by
 * generatedFoodRows when the food_rows hook is set. A plain get_food_nutr request with no reply or
 * status hook is streamed through FoodReplyStream in pieces of 100 rows. Every other request,
 * including any get_last_code, builds the whole body first so that applyReplyHooks can run on it.
 * An empty since selects the whole table.
 */
#include "core/context.h"
#include "core/food_columns.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace svc {

namespace {

// Each column is aliased to its own name. A non-empty since only arrives here after isDateTime has
// accepted it.
std::string foodSelect(const std::string& since)
{
    std::string sql = "SELECT ";
    bool first = true;
    for (const char* c : kFoodColumns) {
        if (!first)
            sql += ", ";
        first = false;
        sql += std::string("`") + c + "` AS `" + c + "`";
    }
    sql += " FROM food_nutr";
    if (!since.empty())
        sql += " WHERE ver > '" + since + "'";
    return sql + " ORDER BY FOODID";
}

// Generated food rows [from, to) for the client's download tests (hook food_rows=N, bad_row_at=K).
DbResult generatedFoodRows(long long from, long long to, long long badAt)
{
    DbResult r;
    for (const char* c : kFoodColumns)
        r.columns.emplace_back(c);
    for (long long i = from; i < to; ++i) {
        std::vector<DbValue> row;
        char id[16];
        // The id is "9" followed by the row number modulo 100000 in five digits, so i = 42 gives
        // "900042".
        std::snprintf(id, sizeof id, "9%05lld", i % 100000);
        for (const char* c : kFoodColumns) {
            const std::string name = c;
            if (name == "FOODID")
                row.emplace_back(i == badAt ? std::string(40, '9') : std::string(id));
            else if (name == "FOODNAME")
                row.emplace_back("测试食物" + std::to_string(i + 1));
            else if (name == "REMARK")
                row.emplace_back("");
            else if (name == "SPELL")
                row.emplace_back("CSSW");
            else if (name == "CAT")
                row.emplace_back("01");
            else if (name == "BIGCAT")
                row.emplace_back("0");
            else if (name == "mincat")
                row.emplace_back("90");
            else if (name == "ver")
                row.emplace_back("2024-06-01 08:00:00");
            else if (name == "xiancat")
                row.emplace_back("1");
            else if (name == "ENERGY" && i == badAt)
                row.emplace_back("not-a-number");
            else
                row.emplace_back(std::to_string((i % 50) + 1) + ".5");
        }
        r.rows.push_back(std::move(row));
    }
    return r;
}

// Returns the whole generated set as one JSON text for the buffered reply.
std::string generatedFoods(long long n, long long badAt)
{
    return rowsToJson(generatedFoodRows(0, n, badAt), "");
}

/**
 * The food reply sent in pieces of 100 rows while they are written, so that the client reads
 * and stores the first rows while the later ones are still being produced.
 */
class FoodReplyStream
{
public:
    /// Rows of the table (rows given) or generated rows (generated >= 0).
    FoodReplyStream(std::string code, std::shared_ptr<DbResult> rows, long long generated, long long badAt)
        : m_code(std::move(code)), m_rows(std::move(rows)), m_generated(generated), m_badAt(badAt)
    {
    }

    /// The next piece; empty at the end.
    std::string next()
    {
        constexpr long long kPiece = 100;
        // With no table, m_generated gives the count. The constructor's caller passes -1 only
        // together with a table.
        const long long total = m_rows ? (long long)m_rows->rows.size() : m_generated;
        std::string out;
        // The opening tags go only in front of the first piece. With zero rows, that first call
        // also adds the closing tags, so the next call returns empty.
        if (m_next == 0 && !m_started) {
            m_started = true;
            out = "<code>" + m_code + "</code><msg>ok</msg><food_nutr_code>[";
        }
        // With 250 rows, the calls return rows 0–99 (with the opening tags), then 100–199, then
        // 200–249, then the closing tags, and then an empty string.
        if (m_next < total) {
            const long long to = std::min(total, m_next + kPiece);
            if (m_rows) {
                // Table rows are passed with their positions in the whole result, so no separator
                // is added here, unlike the generated branch.
                appendJsonRows(out, *m_rows, size_t(m_next), size_t(to), "");
            } else {
                const DbResult part = generatedFoodRows(m_next, to, m_badAt);
                // Row numbers of the part start at 0: the separator of a later part is added here.
                if (m_next > 0)
                    out += ',';
                appendJsonRows(out, part, 0, part.rows.size(), "");
            }
            m_next = to;
        } else if (!m_finished) {
            m_finished = true;
            out += "]</food_nutr_code>";
        }
        return out;
    }

private:
    std::string m_code;
    std::shared_ptr<DbResult> m_rows;
    // -1 means the rows come from m_rows.
    long long m_generated = -1;
    // -1 marks no bad row.
    long long m_badAt = -1;
    // Index of the first row not yet sent.
    long long m_next = 0;
    bool m_started = false;
    bool m_finished = false;
};

std::string tag(const std::string& name, const std::string& value)
{
    // The value is inserted as it is, with no escaping.
    return "<" + name + ">" + value + "</" + name + ">";
}

/// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS", digits where the form has them.
bool isDateTime(const std::string& s)
{
    static const std::string_view form = "dddd-dd-dd dd:dd:dd";
    // A 10-character text is checked against the date part of the form only. The check covers
    // digit positions and separators but not ranges, so "1234-56-78" passes.
    if (s.size() != 10 && s.size() != form.size())
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const bool digit = s[i] >= '0' && s[i] <= '9';
        if (form[i] == 'd' ? !digit : s[i] != form[i])
            return false;
    }
    return true;
}

} // namespace

/**
 * school/city_code.php: the code-table and food-table downloads (no token). Replies are
 * UTF-8 text with tags; NULL values are sent as empty texts, since the client writes the
 * members straight into its own tables.
 */
void registerCodeRoutes(Routes& server, ServiceContext& ctx)
{
    server.Post(routePattern("/food_service/school/city_code.php"), [&ctx](const httplib::Request& req,
                                                                           httplib::Response& res) {
        Hooks hooks;
        // When hooks are given but switched off, the path is answered as unknown.
        if (!readHooks(req, ctx, hooks)) {
            refuse(res, 404, "NOT_FOUND", "unknown path");
            return;
        }
        // Used for early errors: only code and msg tags, with the given HTTP status.
        auto status = [&](int code, const std::string& msg, int http) {
            res.status = http;
            res.set_content(tag("code", std::to_string(code)) + tag("msg", msg), "text/plain; charset=utf-8");
        };
        Form form;
        std::string error;
        if (!form.parse(req, error)) {
            status(2, "请求格式错误", 400);
            return;
        }
        const std::string action = form.get("action");
        if (action != "get_last_code" && action != "get_food_nutr") {
            status(2, "未知的操作", 400);
            return;
        }
        std::string since;
        // Only get_last_code uses a since value. get_food_nutr sends the food table without a
        // WHERE.
        if (action == "get_last_code") {
            since = form.get("last_download");
            if (!isDateTime(since)) {
                status(1, "last_download 格式错误", 200);
                return;
            }
        }
        Db& db = ctx.db();
        // Logs the SQL error and returns false, leaving json untouched.
        auto rows = [&](const std::string& sql, std::string& json) {
            const DbResult r = db.query(sql);
            if (!r.ok) {
                ctx.log->warn("sql error action={} sqlstate={} message={}", action, r.sqlstate, r.error);
                return false;
            }
            json = rowsToJson(r, "");
            return true;
        };
        // The code tag is "0" unless the code hook supplies a number.
        const std::string code = hooks.has("code") ? std::to_string(hooks.number("code", 0)) : "0";
        // Requests with reply or status hooks take the buffered path below; the streamed reply
        // never calls applyReplyHooks.
        if (action == "get_food_nutr" && !hooks.has("reply") && !hooks.has("status")) {
            std::shared_ptr<DbResult> table;
            long long generated = -1;
            if (hooks.has("food_rows")) {
                // The clamp keeps the count within 0..99999.
                generated = std::clamp(hooks.number("food_rows", 0), 0LL, 99999LL);
            } else {
                // The query runs before streaming starts, so a database failure can still get an
                // ordinary code-3 reply.
                table = std::make_shared<DbResult>(db.query(foodSelect(since)));
                if (!table->ok) {
                    ctx.log->warn("sql error action={} sqlstate={} message={}", action, table->sqlstate, table->error);
                    status(3, "数据库错误", 200);
                    return;
                }
            }
            // The provider captures this shared pointer, which keeps the stream alive after the
            // handler returns.
            auto stream = std::make_shared<FoodReplyStream>(code, table, generated, hooks.number("bad_row_at", -1));
            res.status = 200;
            res.set_chunked_content_provider("text/plain; charset=utf-8", [stream](size_t, httplib::DataSink& sink) {
                const std::string piece = stream->next();
                // An empty piece ends the chunked reply.
                if (piece.empty()) {
                    sink.done();
                    return true;
                }
                return sink.write(piece.data(), piece.size());
            });
            return;
        }
        std::string foods;
        bool ok = true;
        // On the buffered path, get_last_code also filters the food rows by since, because
        // foodSelect received it.
        if (hooks.has("food_rows"))
            foods =
                generatedFoods(std::clamp(hooks.number("food_rows", 0), 0LL, 99999LL), hooks.number("bad_row_at", -1));
        else
            ok = rows(foodSelect(since), foods);
        std::string body;
        if (action == "get_food_nutr") {
            body = tag("code", code) + tag("msg", "ok") + tag("food_nutr_code", foods);
        } else {
            std::string cities, areas, streets, deletes;
            const std::string where = " WHERE ver > '" + since + "'";
            // The && chain stops at the first failing query, so later tables are not queried and
            // ok stays false.
            ok = ok && rows("SELECT city_id, city_name, ver FROM code_city" + where + " ORDER BY city_id", cities) &&
                 rows("SELECT city_id, area_id, area_name, ver FROM code_area" + where + " ORDER BY area_id", areas) &&
                 rows("SELECT city_id, area_id, street_id, street_name, ver FROM code_street" + where +
                          " ORDER BY street_id",
                      streets) &&
                 rows("SELECT id, tblname, keyid, ver FROM log_delete" + where + " ORDER BY id", deletes);
            body = tag("code", code) + tag("msg", "ok") + tag("city_code", cities) + tag("area_code", areas) +
                   tag("street_code", streets) + tag("food_nutr_code", foods) + tag("log_delete_code", deletes);
        }
        // A database failure is reported as code 3 with HTTP 200, not with an HTTP error.
        if (!ok) {
            status(3, "数据库错误", 200);
            return;
        }
        res.status = 200;
        res.set_content(body, "text/plain; charset=utf-8");
        applyReplyHooks(hooks, res);
    });
}

} // namespace svc
