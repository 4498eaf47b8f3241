#include "core/context.h"

#include <cstdio>

namespace svc {

namespace {

/*
 * admin/recharge.php, action "recharge": adds an amount to a personal account's balance and
 * writes its line in the account log in one transaction. The client names each recharge with
 * a request id of its own; the log line keeps it (unique), so a request that arrives twice
 * (a repeat after a lost reply, or a copy that waited in a queue) is applied once: the second
 * is answered with the first one's figures and changes nothing.
 *
 * Fields: token, action, request_id, id, amount (as typed), sdate (the client's date and time
 * text), person. Reply (HTTP 200 unless the request itself is malformed):
 *   <code>N</code><msg>...</msg><old>...</old><new>...</new><points>...</points>
 * code 0 applied now; 5 applied before by this request id (nothing changed now); 1 no such
 * personal account; 2 a field is malformed; 3 the database refused or the time budget ran out
 * (nothing stored); 6 the request id belongs to another recharge (nothing stored); 7 the
 * database connection was lost while the commit was on its way (it may stand: ask again with
 * the same request id).
 * <old>/<new> are the balance before and after the application, <points> the balance now.
 * A refused token is answered as on the table endpoint (403 ERR_TOKEN), so the client's table
 * engine renews its seed and repeats once. A database without the log's request id column
 * answers 404: the feature is not there, the client falls back to its two statements.
 */

constexpr int kApplied = 0;
constexpr int kMissing = 1;
constexpr int kMalformed = 2;
constexpr int kRefused = 3;
constexpr int kRepeated = 5;
constexpr int kOtherRequest = 6;
constexpr int kUnknown = 7;

std::string tag(const std::string& name, const std::string& value)
{
    return "<" + name + ">" + value + "</" + name + ">";
}

struct Figures
{
    std::string oldBalance, newBalance, points;
};

void answer(httplib::Response& res, int code, const std::string& msg, const Figures& f = {})
{
    replyText(res, 200,
              tag("code", std::to_string(code)) + tag("msg", msg) + tag("old", f.oldBalance) +
                  tag("new", f.newBalance) + tag("points", f.points));
}

/// Most hundredths a balance or amount may hold: 13 whole digits and two decimals.
constexpr long long kMaxHundredths = 999'999'999'999'999LL;

/**
 * A decimal text as exact hundredths: an optional sign ("-" only when allowed), digits, an
 * optional point and decimals (beyond the second only zeros). One pass, no backtracking.
 */
bool hundredths(std::string_view s, bool allowNegative, long long& out)
{
    if (s.empty() || s.size() > 40)
        return false;
    size_t i = 0;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        if (negative && !allowNegative)
            return false;
        ++i;
    }
    long long value = 0;
    int digits = 0, wholeDigits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
        if (value == 0 && s[i] == '0')
            continue;
        if (++wholeDigits > 13)
            return false;
        value = value * 10 + (s[i] - '0');
    }
    value *= 100;
    if (i < s.size() && s[i] == '.') {
        ++i;
        for (int place = 0; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++place, ++digits) {
            if (place == 0)
                value += (s[i] - '0') * 10;
            else if (place == 1)
                value += s[i] - '0';
            else if (s[i] != '0')
                return false;
        }
    }
    if (i != s.size() || digits == 0 || value > kMaxHundredths)
        return false;
    out = negative ? -value : value;
    return true;
}

/// Hundredths in the general number format: no trailing zeros, no point for whole values.
std::string general(long long v)
{
    const bool negative = v < 0;
    const unsigned long long m =
        negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    std::string out = std::to_string(m / 100);
    const unsigned cents = unsigned(m % 100);
    if (cents != 0) {
        out += '.';
        out += char('0' + cents / 10);
        if (cents % 10 != 0)
            out += char('0' + cents % 10);
    }
    return negative && m != 0 ? "-" + out : out;
}

/// The balance column's text ("112.50") in the general number format ("112.5").
std::string generalText(const DbValue& v)
{
    long long h = 0;
    return v && hundredths(*v, true, h) ? general(h) : (v ? *v : std::string());
}

/// Hundredths as a decimal literal for the database ("1250" -> "12.50").
std::string decimalText(long long v)
{
    char buf[48];
    const unsigned long long m = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    std::snprintf(buf, sizeof buf, "%s%llu.%02llu", v < 0 ? "-" : "", m / 100, m % 100);
    return buf;
}

/// A request id: 8 to 64 letters, digits and "-".
bool plainRequestId(const std::string& s)
{
    if (s.size() < 8 || s.size() > 64)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
            return false;
    return true;
}

bool plainId(const std::string& s)
{
    if (s.empty() || s.size() > 10)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

/// A write within the request's budget, strict: a sum the balance column cannot hold, or a
/// text longer than its column, is refused instead of cut to fit.
std::string limited(const Budget& budget)
{
    char prefix[128];
    std::snprintf(prefix, sizeof prefix,
                  "SET STATEMENT max_statement_time=%.3f, sql_mode='STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION' FOR ",
                  std::max(0.001, budget.remainingSeconds()));
    return prefix;
}

void refused(ServiceContext& ctx, httplib::Response& res, const DbResult& r)
{
    ctx.log->warn("sql error action=recharge sqlstate={} errno={} message={}", r.sqlstate, r.errnum, r.error);
    answer(res, kRefused, "数据库拒绝 (" + r.sqlstate + ")，未作任何更改");
}

/// What the log holds under a request id.
struct EarlierLine
{
    bool found = false;
    std::string uid, val, oldval;
};

bool earlierLine(Db& db, const std::string& requestId, const Budget& budget, EarlierLine& line, DbResult& failure)
{
    // The id is plain letters, digits and "-" (checked), so it stands in the text as it is.
    failure = db.query("SELECT uid, val, oldval FROM school_log WHERE request_id='" + requestId + "'", 2,
                       budget.remainingSeconds());
    if (!failure.ok)
        return false;
    line.found = !failure.rows.empty();
    if (line.found) {
        const auto& row = failure.rows[0];
        line.uid = row[0].value_or("");
        line.val = row[1].value_or("");
        line.oldval = row[2].value_or("");
    }
    return true;
}

/// The answer to a request id that was applied before.
void answerEarlier(httplib::Response& res, const EarlierLine& line, const std::string& id, long long amount,
                   const DbValue& points)
{
    long long oldValue = 0, val = 0;
    if (line.uid != id || !hundredths(line.val, false, val) || val != amount ||
        !hundredths(line.oldval, true, oldValue)) {
        answer(res, kOtherRequest, "该请求编号已用于另一笔充值，未作任何更改");
        return;
    }
    answer(res, kRepeated, "该笔充值已完成，未重复充值",
           {general(oldValue), general(oldValue + val), generalText(points)});
}

void recharge(ServiceContext& ctx, const Form& form, const Budget& budget, httplib::Response& res)
{
    const std::string requestId = form.get("request_id");
    const std::string id = form.get("id");
    const std::string amountText = form.get("amount");
    const std::string sdate = form.get("sdate");
    const std::string person = form.get("person");
    long long amount = 0;
    if (!plainRequestId(requestId) || !plainId(id) || !hundredths(amountText, false, amount) || sdate.empty() ||
        sdate.size() > 40 || person.size() > 50 || !isValidUtf8(sdate) || !isValidUtf8(person)) {
        answer(res, kMalformed, "充值请求的字段格式不正确");
        return;
    }

    Db& db = ctx.db();
    // Read committed: the look-up of the request id below sees a copy of this request that
    // committed while this one waited for the account's row, and takes no gap locks that
    // recharges of other accounts would wait for. On a cluster a recharge of the same account
    // through another node that commits first makes this one's commit fail its certification:
    // it then runs again from the start and reads the balance anew, so the update keeps its
    // meaning (the balance the client is told is the one it was added to).
    long long oldValue = 0;
    std::string now;
    const TxEnd end = runWriteTransaction(db, ctx.config.commitRetries, "READ COMMITTED", [&]() {
        // The account's row stays locked to the end: recharges of one account, and copies of
        // one request, run one after the other.
        const DbResult account =
            db.query("SELECT points, unitname FROM school WHERE id=" + id + " AND ent_type='个人' FOR UPDATE", 2,
                     budget.remainingSeconds());
        if (!account.ok) {
            refused(ctx, res, account);
            return false;
        }
        if (account.rows.empty()) {
            answer(res, kMissing, "该用户已不存在，未作任何更改");
            return false;
        }
        const DbValue before = account.rows[0][0];
        const std::string unitname = account.rows[0][1].value_or("");

        EarlierLine earlier;
        DbResult failure;
        if (!earlierLine(db, requestId, budget, earlier, failure)) {
            refused(ctx, res, failure);
            return false;
        }
        if (earlier.found) {
            answerEarlier(res, earlier, id, amount, before);
            return false;
        }
        if (!before || !hundredths(*before, true, oldValue)) {
            answer(res, kRefused, "现有余额不是有效数值，未作任何更改");
            return false;
        }
        const DbResult update =
            db.execute(limited(budget) + "UPDATE school SET points = points + CAST(? AS DECIMAL(16,2)) WHERE id = ?",
                       {decimalText(amount), id});
        if (!update.ok) {
            refused(ctx, res, update);
            return false;
        }
        const DbResult after = db.query("SELECT points FROM school WHERE id=" + id, 2, budget.remainingSeconds());
        if (!after.ok || after.rows.empty()) {
            refused(ctx, res, after);
            return false;
        }
        const DbResult line = db.execute(
            limited(budget) + "INSERT INTO school_log (sdate, uid, uname, action, oldval, val, person, request_id) "
                              "VALUES (?, ?, ?, '充值', ?, ?, ?, ?)",
            {sdate, id, unitname, general(oldValue), amountText, person, requestId});
        if (!line.ok) {
            if (line.errnum == 1062) { // duplicate key: the request id
                // The same id arrived at the same time for another account: that one keeps it.
                answer(res, kOtherRequest, "该请求编号已用于另一笔充值，未作任何更改");
                return false;
            }
            refused(ctx, res, line);
            return false;
        }
        now = generalText(after.rows[0][0]);
        return true;
    });
    switch (end) {
    case TxEnd::Committed:
        ctx.log->info("recharge applied id={} amount={} balance {} -> {}", id, general(amount), general(oldValue), now);
        answer(res, kApplied, "充值成功", {general(oldValue), now, now});
        return;
    case TxEnd::RolledBack:
        return;
    case TxEnd::Conflict:
        ctx.log->warn("recharge id={} refused: other writes to the account came first at every try", id);
        answer(res, kRefused, "账户正被同时修改，未作任何更改，请重试");
        return;
    case TxEnd::Failed:
        answer(res, kRefused, "数据库未能提交，未作任何更改");
        return;
    case TxEnd::Unknown:
        // The commit left and its answer was lost with the connection: it may stand. The client
        // takes a code it does not know as an unknown outcome and asks again by the request id.
        ctx.log->warn("recharge id={} request={} commit outcome unknown", id, requestId);
        answer(res, kUnknown, "数据库连接在提交时中断，结果未知，请以同一请求编号重试");
        return;
    }
}

} // namespace

void registerRechargeRoutes(Routes& server, ServiceContext& ctx)
{
    server.Post(routePattern("/food_service/admin/recharge.php"),
                [&ctx](const httplib::Request& req, httplib::Response& res) {
                    Hooks hooks;
                    Form form;
                    if (!openSignedRequest(req, res, ctx, hooks, form, {"recharge"}))
                        return;
                    // Test hook: a service without this action, for the client's fallback.
                    if (hooks.has("no_recharge")) {
                        refuse(res, 404, "NOT_FOUND", "unknown path");
                        return;
                    }
                    const Budget budget = ctx.budget();
                    const auto log = ctx.schema.table(ctx.db(), "school_log");
                    if (!log || log->find("request_id") < 0) {
                        ctx.log->warn("recharge unavailable: school_log has no request_id column");
                        refuse(res, 404, "NOT_FOUND", "unknown path");
                        return;
                    }
                    recharge(ctx, form, budget, res);
                    applyReplyHooks(hooks, res);
                });
}

} // namespace svc
