// The named actions of system notices and of the recipient selection: writing a notice (new or
// changed), publishing it, and the unit names of a city or district for the selection trees.
//
// A notice belongs to the unit whose editor session wrote it (authid). Another unit's request
// can neither change nor publish it; a published notice is never changed again. Every write
// expands the recipient text into the users it names (system_notice_recipient) in the same
// transaction, and a text naming nobody is refused with the entry that failed.
#include "content/editor_sessions.h"
#include "content/gbk_text.h"
#include "content/recipients.h"
#include "core/db.h"
#include "core/sql_guard.h"
#include "handlers/article_actions.h"
#include "handlers/school_actions.h"

#include <algorithm>
#include <optional>

namespace svc {

namespace {

constexpr size_t kMaxRecipientBytes = 60000;
const char* const kPublished = "发布";

std::string lit(const std::string& text)
{
    return quoteLiteral(Literal{Literal::Text, text});
}

/// The caller's unit: the session's, which the form's unit_id must name. Sets the refusal.
bool ownUnit(const SchoolActionRequest& r, std::string& unit, SchoolActionReply& refused)
{
    if (!r.session) {
        refused = {1, "未登录或登录已过期", {}, 200};
        return false;
    }
    if (r.form.get("unit_id") != r.session->unitId) {
        refused = {5, "单位编号与登录不符", {}, 200};
        return false;
    }
    unit = r.session->unitId;
    return true;
}

/** The state of a stored notice as its owner sees it. */
enum class NoticeState { Missing, Open, Published, DbError };

NoticeState noticeState(Db& db, const std::string& id, const std::string& unit)
{
    const DbResult r =
        db.query("SELECT develop FROM system_notice WHERE id = " + id + " AND authid = " + lit(unit) + " FOR UPDATE");
    if (!r.ok)
        return NoticeState::DbError;
    if (r.rows.empty())
        return NoticeState::Missing; // another unit's notice is answered as if it did not exist
    return r.rows[0][0].value_or("") == kPublished ? NoticeState::Published : NoticeState::Open;
}

/// The refusal of a change to a notice that is not the unit's own open notice; nullopt when it is.
std::optional<SchoolActionReply> refuseUnlessOpen(Db& db, const std::string& id, const std::string& unit,
                                                  const char* published)
{
    switch (noticeState(db, id, unit)) {
    case NoticeState::DbError:
        return SchoolActionReply{4, "数据库错误", {}, 200};
    case NoticeState::Missing:
        return SchoolActionReply{3, "通知不存在", {}, 200};
    case NoticeState::Published:
        return SchoolActionReply{7, published, {}, 200};
    case NoticeState::Open:
        break;
    }
    return std::nullopt;
}

SchoolActionReply writeNotice(ServiceContext& ctx, const SchoolActionRequest& r)
{
    std::string unit;
    SchoolActionReply refused;
    if (!ownUnit(r, unit, refused))
        return refused;
    const std::string id = r.form.get("id");
    if (!id.empty() && !plainDigits(id, 10))
        return {2, "编号错误", {}, 200};

    // The title travels as UTF-8, so it may hold characters GBK has no code for.
    std::string title = r.form.get("title");
    if (!isValidUtf8(title))
        return {2, "标题编码错误", {}, 200};
    if (std::string refusal = titleRefusal(title); !refusal.empty())
        return {2, std::move(refusal), {}, 200};

    const auto category = gbk_text::toUtf8(r.form.get("catlog"));
    const auto content = gbk_text::toUtf8(r.form.get("content"));
    const auto userList = gbk_text::toUtf8(r.form.get("to_user_list"));
    const auto unitName = gbk_text::toUtf8(r.form.get("unit_name"));
    if (!category || !content || !userList || !unitName)
        return {2, "文字编码错误", {}, 200};
    if (category->empty() || category->size() > 150)
        return {2, "分类错误", {}, 200};
    if (userList->size() > kMaxRecipientBytes)
        return {2, "接收人过多", {}, 200};
    if (recipients::splitEntries(*userList).empty())
        return {2, "接收人不能为空", {}, 200};

    return transactionalAction(ctx, [&](Db& db) -> SchoolActionReply {
        const recipients::Expansion users = recipients::expand(db, *userList);
        if (users.dbError)
            return {4, "数据库错误", {}, 200};
        if (!users.ambiguousEntry.empty())
            return {6, "接收人不明确,城市或区县名称中的“-”无法区分: " + users.ambiguousEntry, {}, 200};
        if (!users.ok)
            return {6, "接收人无法识别: " + users.unknownEntry, {}, 200};

        const std::string html = storedHtml(r.images, *r.session, *content);
        if (const std::string m = firstMisfit(ctx.schema.table(db, "system_notice"),
                                              {{"catalog", *category}, {"content", html}, {"to_user_list", *userList}});
            !m.empty())
            return {2, m == "catalog" ? "分类错误" : m == "content" ? "内容过长" : "接收人过多", {}, 200};
        std::string noticeId = id;
        if (id.empty()) {
            const DbResult ins = db.execute(
                "INSERT INTO system_notice (catalog, title, to_user_list, sdate, authid, content, develop, unit_name) "
                "VALUES (?, ?, ?, ?, ?, ?, '', ?)",
                {*category, title, *userList, serviceNow(), unit, html, unitName->substr(0, 100)});
            if (!ins.ok)
                return dbFailure(ctx, "devlop_sys_artile", ins);
            noticeId = std::to_string(ins.insertId);
        } else {
            if (auto refused = refuseUnlessOpen(db, id, unit, "已经发布过了,不能进行修改"))
                return *refused;
            const DbResult up =
                db.execute("UPDATE system_notice SET catalog = ?, title = ?, to_user_list = ?, sdate = ?, content = ? "
                           "WHERE id = ? AND authid = ? AND develop <> '发布'",
                           {*category, title, *userList, serviceNow(), html, id, unit});
            if (!up.ok)
                return dbFailure(ctx, "devlop_sys_artile", up);
            const DbResult clear = db.query("DELETE FROM system_notice_recipient WHERE notice_id = " + id);
            if (!clear.ok)
                return dbFailure(ctx, "devlop_sys_artile", clear);
        }
        // Many users at a time: a notice to every unit stays well inside the request's time budget.
        constexpr size_t kUsersPerStatement = 500;
        for (size_t from = 0; from < users.users.size(); from += kUsersPerStatement) {
            const size_t to = std::min(users.users.size(), from + kUsersPerStatement);
            std::string sql = "INSERT INTO system_notice_recipient (notice_id, user_type, user_id, unitname) VALUES ";
            std::vector<DbValue> params;
            params.reserve(4 * (to - from));
            for (size_t i = from; i < to; ++i) {
                const recipients::Recipient& u = users.users[i];
                sql += i == from ? "(?, ?, ?, ?)" : ", (?, ?, ?, ?)";
                params.insert(params.end(), {noticeId, u.userType, u.userId, u.unitName});
            }
            const DbResult add = db.execute(sql, params);
            if (!add.ok)
                return dbFailure(ctx, "devlop_sys_artile", add);
        }
        return {0, "保存成功", {{"id", noticeId}}, 200};
    });
}

SchoolActionReply publishNotice(ServiceContext& ctx, const SchoolActionRequest& r)
{
    std::string unit;
    SchoolActionReply refused;
    if (!ownUnit(r, unit, refused))
        return refused;
    const std::string id = r.form.get("id");
    if (!plainDigits(id, 10))
        return {2, "编号错误", {}, 200};
    return transactionalAction(ctx, [&](Db& db) -> SchoolActionReply {
        if (auto refused = refuseUnlessOpen(db, id, unit, "已经发布过了"))
            return *refused;
        const DbResult up =
            db.execute("UPDATE system_notice SET develop = '发布' WHERE id = ? AND authid = ?", {id, unit});
        if (!up.ok)
            return dbFailure(ctx, "devlop_sys_artile_ok", up);
        return {0, "发布成功", {{"id", id}}, 200};
    });
}

/// Names for the selection trees, comma-joined. A name holding a comma cannot be one entry of
/// the comma-separated lists; such units are left out here (their city and district entries
/// still reach them).
std::string joinNames(const std::vector<std::string>& names)
{
    std::string msg;
    for (const std::string& name : names) {
        if (name.empty() || name.find(',') != std::string::npos)
            continue;
        msg += msg.empty() ? name : "," + name;
    }
    return msg;
}

SchoolActionReply managersByCity(ServiceContext& ctx, const SchoolActionRequest& r)
{
    if (!r.session)
        return {1, "未登录或登录已过期", {}, 200};
    const auto city = gbk_text::toUtf8(r.form.get("city_name"));
    if (!city)
        return {2, "文字编码错误", {}, 200};
    const recipients::Expansion managers = recipients::expand(ctx.db(), "(MC)" + *city + "-");
    if (managers.dbError)
        return {4, "数据库错误", {}, 200};
    std::vector<std::string> names;
    if (managers.ok)
        for (const auto& u : managers.users)
            names.push_back(u.unitName);
    return {0, joinNames(names), {}, 200};
}

SchoolActionReply schoolsByArea(ServiceContext& ctx, const SchoolActionRequest& r)
{
    if (!r.session)
        return {1, "未登录或登录已过期", {}, 200};
    const auto city = gbk_text::toUtf8(r.form.get("city_name"));
    const auto area = gbk_text::toUtf8(r.form.get("area_name"));
    const auto type = gbk_text::toUtf8(r.form.get("ent_type"));
    if (!city || !area || !type)
        return {2, "文字编码错误", {}, 200};
    if (*type != "企业" && *type != "个人")
        return {2, "用户类别错误", {}, 200};
    const DbResult found =
        ctx.db().query("SELECT unitname FROM school WHERE city = " + lit(*city) + " AND area = " + lit(*area) +
                       " AND ent_type = " + lit(*type) + " ORDER BY id");
    if (!found.ok)
        return dbFailure(ctx, "get_school_by_city_area", found);
    std::vector<std::string> names;
    for (const auto& row : found.rows)
        names.push_back(row[0].value_or(""));
    return {0, joinNames(names), {}, 200};
}

} // namespace

void registerNoticeActions(SchoolActions& actions)
{
    actions.add("devlop_sys_artile", writeNotice);
    actions.add("devlop_sys_artile_ok", publishNotice);
    actions.add("get_manager_by_city", managersByCity);
    actions.add("get_school_by_city_area", schoolsByArea);
}

} // namespace svc
