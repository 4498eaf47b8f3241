/*
 * Checks and acts on the extra fields of a food upload. It validates the client and upload ids and
 * turns the log_delete JSON into a list of six-digit food codes with each code kept once. It looks
 * in upload_log to tell whether an upload was already stored, deletes foods while logging each
 * deletion, and builds replies as runs of <name>value</name> tags with a numeric code first. The
 * database helpers all run on a caller's Db, and removeFoods opens no transaction of its own.
 */
#include "handlers/upload_sync.h"
#include "parts/upload_rows.h"

#include <algorithm>

namespace svc {

namespace {

using json = nlohmann::json;

// Empty text fails here, so a caller that allows an absent id must test for empty first, as
// readUploadIds does.
bool isIdText(const std::string& s)
{
    return !s.empty() && s.size() <= 40 && std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Exactly six ASCII digits: "012345" passes, while "12345" and "1234567" do not. Leading zeros
// survive because the code stays text.
bool isFoodCode(const std::string& s)
{
    return s.size() == 6 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// A null column becomes empty text, so callers cannot tell NULL from an empty string.
std::string text(const DbValue& v)
{
    return v ? *v : std::string();
}

} // namespace

// Plain concatenation with the value inserted unchanged, e.g. tag("code", "0") gives
// "<code>0</code>".
std::string tag(const std::string& name, const std::string& value)
{
    return "<" + name + ">" + value + "</" + name + ">";
}

// The outputs are written even when the call fails. With one id present and the other empty, the
// empty one fails isIdText, so half a pair is refused.
bool readUploadIds(const Form& form, std::string& clientId, std::string& uploadId, std::string& error)
{
    clientId = form.get("client_id");
    uploadId = form.get("upload_id");
    if (clientId.empty() && uploadId.empty())
        return true;
    if (!isIdText(clientId) || !isIdText(uploadId)) {
        error = "client_id 和 upload_id 必须同时给出，各为 1 到 40 个字母、数字或 -";
        return false;
    }
    return true;
}

// codes is cleared first, so a failed call leaves only the codes read before the bad row. The
// parse's own error text is replaced by the fixed message. Rows are read in column order tblname,
// keyid, which is why value(0) and value(1) are used below.
bool readDeletedFoods(const std::string& field, std::vector<std::string>& codes, std::string& error)
{
    codes.clear();
    parts::UploadRows rows;
    if (!isValidUtf8(field) || !rows.parse(field, {"tblname", "keyid"}, error)) {
        error = "log_delete 不是删除记录的 JSON 数组";
        return false;
    }
    for (const auto& row : rows) {
        const std::string& code = row.value(1);
        if (row.value(0) != "food_nutr" || !isFoodCode(code)) {
            error = "log_delete 的每一项必须是食物 (tblname food_nutr) 的 6 位编号";
            return false;
        }
        // Keeps the first-seen order, e.g. rows for 000001, 000002, 000001 give two codes.
        if (std::find(codes.begin(), codes.end(), code) == codes.end())
            codes.push_back(code);
    }
    return true;
}

// Returns false only when the query fails, leaving the result in failure for the caller to report.
// stored is true when at least one matching upload_code row exists.
bool uploadStored(Db& db, const std::string& clientId, const std::string& uploadId, DbResult& failure, bool& stored)
{
    // Both ids are plain letters, digits and '-' (readUploadIds).
    failure = db.query("SELECT id FROM upload_log WHERE action = 'upload_code' AND client_id = '" + clientId +
                       "' AND upload_id = '" + uploadId + "' LIMIT 1");
    stored = failure.ok && !failure.rows.empty();
    return failure.ok;
}

// A log_delete row is written only when a row was really removed, so codes unknown to the server
// leave no log entry. The first failing statement's result is returned, and earlier deletions are
// left to the caller's transaction to undo. On success a fresh ok result is returned, not the last
// statement's.
DbResult removeFoods(Db& db, const std::vector<std::string>& codes)
{
    DbResult ok;
    ok.ok = true;
    for (const std::string& code : codes) {
        DbResult r = db.execute("DELETE FROM food_nutr WHERE FOODID = ?", {code});
        // Other clients learn of the removal from the deletion log of their next download.
        if (r.ok && r.affected > 0)
            r = db.execute("INSERT INTO log_delete (tblname, keyid) VALUES ('food_nutr', ?)", {code});
        if (!r.ok)
            return r;
    }
    return ok;
}

std::string foodWithName(Db& db, const std::string& name)
{
    const DbResult r = db.query(
        "SELECT FOODID FROM food_nutr WHERE FOODNAME = " + quoteLiteral(Literal{Literal::Text, name}) + " LIMIT 1");
    // A failed query and no match both give empty text, so callers cannot tell them apart.
    return r.ok && !r.rows.empty() ? text(r.rows[0][0]) : std::string();
}

// The human message and the machine-readable name_clash array are built from the same list in the
// same order.
std::string nameClashReply(const std::vector<NameClash>& clashes)
{
    json list = json::array();
    std::string msg = "食物名称已被服务端其他编号使用，本次上传没有保存:";
    for (const NameClash& c : clashes) {
        list.push_back({{"FOODID", c.foodid}, {"FOODNAME", c.foodname}, {"other", c.other}});
        msg += " " + c.foodid + " " + c.foodname + " (" + c.other + ");";
    }
    return tag("code", "5") + tag("msg", msg) + tag("name_clash", list.dump());
}

// Always answers HTTP 200 and reports the outcome in the code tag. Code 2 means a bad client_id, 3
// a database error (logged), and 0 otherwise. The row with the highest id is taken as the last
// upload.
void answerLastUpload(Db& db, const Form& form, httplib::Response& res, const std::shared_ptr<spdlog::logger>& log)
{
    res.status = 200;
    const std::string clientId = form.get("client_id");
    if (!isIdText(clientId)) {
        res.set_content(tag("code", "2") + tag("msg", "client_id 无效"), "text/plain; charset=utf-8");
        return;
    }
    const DbResult r = db.query("SELECT upload_id, rows_received, received_at FROM upload_log "
                                "WHERE action = 'upload_code' AND client_id = '" +
                                clientId + "' ORDER BY id DESC LIMIT 1");
    if (!r.ok) {
        log->warn("last_upload sqlstate={} message={}", r.sqlstate, r.error);
        res.set_content(tag("code", "3") + tag("msg", "数据库错误"), "text/plain; charset=utf-8");
        return;
    }
    const bool found = !r.rows.empty();
    res.set_content(tag("code", "0") + tag("msg", found ? "ok" : "没有这个客户端的上传") +
                        tag("upload_id", found ? text(r.rows[0][0]) : "") +
                        tag("rows", found ? text(r.rows[0][1]) : "") +
                        tag("received_at", found ? text(r.rows[0][2]) : ""),
                    "text/plain; charset=utf-8");
}

} // namespace svc
