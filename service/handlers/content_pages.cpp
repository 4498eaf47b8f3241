/*
 * Serves the pages a browser opens: the editor page, stored help and knowledge articles, doctor
 * applications and notices. Each handler first passes openPageRequest, which answers 404 when
 * hooks are given but switched off. Stored articles and notices go through showStored, which
 * expects title, date and content as the first three columns of the row. Doctor applications and
 * unpublished notices also need an editor session from ContentState, and a mismatch is answered as
 * not found.
 */
#include "handlers/content_pages.h"

#include "content/html_sanitizer.h"
#include "handlers/content_http.h"
#include "handlers/content_state.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace svc {

namespace {

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    // An unreadable file gives an empty text, which editorPage treats as missing.
    if (!in)
        return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string pageOf(const std::string& title, const std::string& body)
{
    // Only the title is escaped here; callers must escape or clean the body themselves.
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + HtmlSanitizer::escape(title) +
           "</title><style>body{font-family:'Noto Sans CJK SC','Microsoft YaHei',sans-serif;font-size:14px;"
           "color:#222}h2{font-size:20px;margin:4px 0}.sdate{color:#888;font-size:12px;margin-bottom:12px}"
           "img{max-width:100%}table.apply td{padding:3px 8px;border-bottom:1px solid #ddd}"
           ".ql-align-center{text-align:center}.ql-align-right{text-align:right}</style></head><body>" +
           body + "</body></html>";
}

/// A stored article or notice as its readers see it (title, date, cleaned content).
void showStored(httplib::Response& res, const std::vector<DbValue>& row)
{
    // A single sanitizer is built once and used for every page.
    static const HtmlSanitizer shown;
    const std::string title = row[0].value_or("");
    res.status = 200;
    securePage(res, "default-src 'none'; img-src 'self' http: https:; style-src 'unsafe-inline'; "
                    "base-uri 'none'; form-action 'none'");
    // Stored content was cleaned when it was written; it is cleaned again on the way out,
    // so rows written by other means are held to the same rules.
    res.set_content(pageOf(title, "<h2 class=\"title\">" + HtmlSanitizer::escape(title) + "</h2><div class=\"sdate\">" +
                                      HtmlSanitizer::escape(row[1].value_or("")) + "</div><div class=\"content\">" +
                                      shown.clean(row[2].value_or("")) + "</div>"),
                    "text/html; charset=utf-8");
}

/// Reads the hooks of a page request; false (and the refusal set) when hooks were given but are off.
bool openPageRequest(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res, Hooks& hooks)
{
    if (!readHooks(req, ctx, hooks)) {
        refuse(res, 404, "NOT_FOUND", "unknown path");
        return false;
    }
    return true;
}

} // namespace

void editorPage(ServiceContext& ctx, ContentState& state, const httplib::Request& req, httplib::Response& res)
{
    Hooks hooks;
    if (!openPageRequest(ctx, req, res, hooks))
        return;
    const auto s = state.sessionOf(req);
    if (!s) {
        htmlMessage(res, 403, "请先登录");
        return;
    }
    // The unit id is checked only when the address names one.
    if (req.has_param("unitid") && req.get_param_value("unitid") != s->unitId) {
        htmlMessage(res, 403, "单位编号与登录不符");
        return;
    }
    const std::string page = readFile(state.editorDir / "page.html");
    // The page is served only when both it and the editor script exist.
    if (page.empty() || !fs::exists(state.editorDir / "node_modules/quill/dist/quill.js")) {
        htmlMessage(res, 500, "编辑器文件缺失 (scripts/install-deps.sh)");
        return;
    }
    res.status = 200;
    securePage(res, "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                    "img-src 'self' http: https: data: blob:; object-src 'none'; base-uri 'none'");
    res.set_content(page, "text/html; charset=utf-8");
    applyReplyHooks(hooks, res);
}

void helpShow(ServiceContext& ctx, ContentState& state, const httplib::Request& req, httplib::Response& res)
{
    Hooks hooks;
    if (!openPageRequest(ctx, req, res, hooks))
        return;
    Db& db = ctx.db();
    auto article = [&](const std::string& table, const std::string& id) {
        // The id must pass plainDigits(id, 10) before it is placed into the query text.
        if (!plainDigits(id, 10)) {
            htmlMessage(res, 404, "文章不存在");
            return;
        }
        const DbResult r = db.query("SELECT title, sdate, content FROM " + table + " WHERE id = " + id);
        if (!r.ok || r.rows.empty()) {
            // An ok query with no row gives 404; a failed query gives 500.
            htmlMessage(res, r.ok ? 404 : 500, r.ok ? "文章不存在" : "数据库错误");
            return;
        }
        showStored(res, r.rows[0]);
    };
    // The first parameter present decides the page: help_id, then food_id, then doctor_apply_id.
    if (req.has_param("help_id"))
        return article("help_article", req.get_param_value("help_id"));
    if (req.has_param("food_id"))
        return article("foodinfo_article", req.get_param_value("food_id"));
    if (req.has_param("doctor_apply_id")) {
        // An application names a person and a telephone number: only for a session of its unit,
        // or of a unit that reviews the applications.
        const auto session = state.sessionOf(req);
        if (!session) {
            htmlMessage(res, 403, "请先登录");
            return;
        }
        const std::string id = req.get_param_value("doctor_apply_id");
        if (!plainDigits(id, 10)) {
            htmlMessage(res, 404, "申请不存在");
            return;
        }
        const DbResult r =
            db.query("SELECT unit_name, cname, tel, applydate, state, memo, unit_id FROM unit_doctor_apply "
                     "WHERE id = " +
                     id);
        // Another unit's application is answered as one that does not exist.
        const auto& reviewers = ctx.config.reviewUnits;
        const bool reviewer = std::find(reviewers.begin(), reviewers.end(), session->unitId) != reviewers.end();
        // Column 6 is unit_id. A non-reviewer session of another unit gets the same 404 as for a
        // missing row.
        if (!r.ok || r.rows.empty() || (!reviewer && r.rows[0][6].value_or("") != session->unitId)) {
            htmlMessage(res, r.ok ? 404 : 500, r.ok ? "申请不存在" : "数据库错误");
            return;
        }
        // Every value is HTML-escaped before it is put into the table.
        auto v = [&](int i) { return HtmlSanitizer::escape(r.rows[0][size_t(i)].value_or("")); };
        std::string memo = v(5);
        // The escaping happens first, so the inserted "<br>" stays markup. The next search starts
        // 4 past p to skip the inserted text. For "a\nb\nc", the first newline at 1 gives
        // "a<br>b\nc", and the search from 5 finds the next one at 6.
        for (size_t p = memo.find('\n'); p != std::string::npos; p = memo.find('\n', p + 4))
            memo.replace(p, 1, "<br>");
        res.status = 200;
        securePage(res, "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'");
        res.set_content(pageOf("保健医生变更申请",
                               "<div class=\"memo\">" + memo + "</div><table class=\"apply\"><tr><td>单位</td><td>" +
                                   v(0) + "</td></tr><tr><td>医生</td><td>" + v(1) + "</td></tr><tr><td>手机</td><td>" +
                                   v(2) + "</td></tr><tr><td>申请日期</td><td>" + v(3) +
                                   "</td></tr><tr><td>状态</td><td>" + v(4) + "</td></tr></table>"),
                        "text/html; charset=utf-8");
        return;
    }
    htmlMessage(res, 404, "文章不存在");
}

void noticeShow(ServiceContext& ctx, ContentState& state, const httplib::Request& req, httplib::Response& res)
{
    Hooks hooks;
    if (!openPageRequest(ctx, req, res, hooks))
        return;
    const std::string id = req.get_param_value("help_id");
    if (!plainDigits(id, 10)) {
        htmlMessage(res, 404, "通知不存在");
        return;
    }
    const DbResult r =
        ctx.db().query("SELECT title, sdate, content, develop, authid FROM system_notice WHERE id = " + id);
    if (!r.ok || r.rows.empty()) {
        htmlMessage(res, r.ok ? 404 : 500, r.ok ? "通知不存在" : "数据库错误");
        return;
    }
    // Column 3 holds the publication state. Any other value needs a session whose unit matches
    // authid in column 4.
    if (r.rows[0][3].value_or("") != "发布") {
        const auto s = state.sessionOf(req);
        if (!s || s->unitId != r.rows[0][4].value_or("")) {
            // A refused unpublished notice is answered as not found, the same as a missing one.
            htmlMessage(res, 404, "通知不存在");
            return;
        }
    }
    showStored(res, r.rows[0]);
}

} // namespace svc
