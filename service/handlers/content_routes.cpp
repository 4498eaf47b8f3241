#include "handlers/content_routes.h"

#include "content/editor_sessions.h"
#include "content/gbk_text.h"
#include "content/html_sanitizer.h"
#include "content/image_store.h"
#include "content/kept_files.h"
#include "http/front.h"
#include "parts/image_size.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#ifndef NA_EDITOR_DIR
#define NA_EDITOR_DIR "service/editor"
#endif

namespace fs = std::filesystem;

namespace svc {

namespace {

constexpr size_t kMaxTitleChars = 200;
const char* const kSessionCookie = "FSSESSID";
const char* const kCsrfCookie = "FSCSRF";

std::map<std::string, SchoolAction>& actions()
{
    static std::map<std::string, SchoolAction> a;
    return a;
}

/** State of the content endpoints: the editor sessions, the folders they use, the sign-in rates. */
struct ContentState
{
    explicit ContentState(const ServiceConfig& c)
        : sessions(std::chrono::seconds(c.sessionIdleSeconds), c.sessionCapacity,
                   std::chrono::seconds(c.sessionMaxSeconds)),
          loginsByAddress(c.loginRatePerMinute, c.loginBurst), loginsByUnit(c.unitLoginRatePerMinute, c.unitLoginBurst)
    {
    }

    EditorSessions sessions;
    fs::path editorDir;
    ImageStore images; ///< tmp/<upload key>/ while an article is written, files/ once saved
    std::mutex mutex;  ///< for the rates and the units' upload counts
    RateLimit loginsByAddress;
    RateLimit loginsByUnit;
    /// Bytes each unit uploaded in its current 24-hour window (window start, bytes).
    std::map<std::string, std::pair<std::chrono::steady_clock::time_point, size_t>> unitUploads;
};

ContentState* g_state = nullptr;

std::string tag(const std::string& name, const std::string& value)
{
    return "<" + name + ">" + value + "</" + name + ">";
}

void replyGbk(httplib::Response& res, const SchoolActionReply& r)
{
    std::string text = tag("code", std::to_string(r.code));
    for (const auto& [name, value] : r.tags)
        text += tag(name, HtmlSanitizer::escape(value));
    text += tag("msg", HtmlSanitizer::escape(r.msg));
    res.status = r.status;
    res.set_content(gbk_text::fromUtf8(text).value_or("<code>9</code>"), "text/html; charset=GBK");
}

void securePage(httplib::Response& res, const std::string& csp)
{
    res.set_header("Content-Security-Policy", csp);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "same-origin");
}

void htmlMessage(httplib::Response& res, int status, const std::string& text)
{
    res.status = status;
    securePage(res, "default-src 'none'; style-src 'unsafe-inline'");
    res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><p>" +
                        HtmlSanitizer::escape(text) + "</p></body></html>",
                    "text/html; charset=utf-8");
}

std::string cookieValue(const httplib::Request& req, const std::string& name)
{
    const std::string header = req.get_header_value("Cookie");
    size_t i = 0;
    while (i < header.size()) {
        size_t j = header.find(';', i);
        if (j == std::string::npos)
            j = header.size();
        std::string item = header.substr(i, j - i);
        i = j + 1;
        while (!item.empty() && item.front() == ' ')
            item.erase(0, 1);
        if (item.compare(0, name.size() + 1, name + "=") == 0)
            return item.substr(name.size() + 1);
    }
    return {};
}

std::optional<EditorSession> sessionOf(const httplib::Request& req)
{
    return g_state->sessions.find(cookieValue(req, kSessionCookie));
}

bool plainDigits(const std::string& s, size_t maxLen)
{
    return !s.empty() && s.size() <= maxLen &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

std::string serviceNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

namespace {

/// The image kind of the bytes by their signature: "png", "jpg", "gif", "webp" or empty.
std::string imageKind(const std::string& b)
{
    auto starts = [&](std::string_view sig, size_t at = 0) {
        return b.size() >= at + sig.size() && b.compare(at, sig.size(), sig) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n"))
        return "png";
    if (starts("\xFF\xD8\xFF"))
        return "jpg";
    if (starts("GIF87a") || starts("GIF89a"))
        return "gif";
    if (starts("RIFF") && starts("WEBP", 8))
        return "webp";
    return {};
}

const char* mimeOf(const std::string& ext)
{
    if (ext == "png")
        return "image/png";
    if (ext == "jpg")
        return "image/jpeg";
    if (ext == "gif")
        return "image/gif";
    return "image/webp";
}

/// The sanitiser of a save: images of the caller's temporary area move to the kept files.
HtmlSanitizer savingSanitizer(const EditorSession& s)
{
    HtmlSanitizer h;
    h.rewriteImage = [key = s.uploadKey](const std::string& src) {
        const auto image = kept_files::tmpImageAt(src, 0);
        if (!image || image->length != src.size() || image->key != key)
            return src;
        return g_state->images.keep(key, image->name) ? "/food_service/upload/files/" + image->name : std::string();
    };
    return h;
}

} // namespace

SchoolActionReply transactionalAction(ServiceContext& ctx, const std::function<SchoolActionReply(Db&)>& body)
{
    Db& db = ctx.db();
    SchoolActionReply reply;
    const TxEnd end = runWriteTransaction(db, ctx.config.commitRetries, [&] {
        reply = body(db);
        return reply.code == 0;
    });
    switch (end) {
    case TxEnd::Committed:
    case TxEnd::RolledBack:
        return reply;
    case TxEnd::Unknown:
        return {7, "数据库提交结果未知", {}, 200};
    case TxEnd::Conflict:
    case TxEnd::Failed:
        break;
    }
    return {4, "数据库错误", {}, 200};
}

std::string storedHtml(const EditorSession& session, const std::string& html)
{
    return savingSanitizer(session).clean(html);
}

namespace {

/// Reads the GBK title and content of an article; the reply is set when they are refused.
bool articleTexts(const SchoolActionRequest& r, std::string& title, std::string& content, SchoolActionReply& reply)
{
    const auto t = gbk_text::toUtf8(r.form.get("title"));
    const auto c = gbk_text::toUtf8(r.form.get("content"));
    if (!t || !c) {
        reply = {2, "文字编码错误", {}, 200};
        return false;
    }
    title = *t;
    // Titles are plain one-line texts.
    for (char& ch : title)
        if (static_cast<unsigned char>(ch) < 0x20)
            ch = ' ';
    size_t chars = 0;
    for (unsigned char ch : title)
        if ((ch & 0xC0) != 0x80)
            ++chars;
    if (title.find_first_not_of(' ') == std::string::npos) {
        reply = {2, "标题不能为空", {}, 200};
        return false;
    }
    if (chars > kMaxTitleChars) {
        reply = {2, "标题过长", {}, 200};
        return false;
    }
    content = storedHtml(*r.session, *c);
    return true;
}

SchoolActionReply saveArticle(ServiceContext& ctx, const SchoolActionRequest& r, bool help)
{
    if (!r.session)
        return {1, "未登录或登录已过期", {}, 200};
    const std::string id = r.form.get("id");
    if (!id.empty() && !plainDigits(id, 10))
        return {2, "编号错误", {}, 200};
    std::string title, content;
    SchoolActionReply refused;
    if (!articleTexts(r, title, content, refused))
        return refused;
    std::string category;
    if (help) {
        const auto cat = gbk_text::toUtf8(r.form.get("catlog"));
        if (!cat)
            return {2, "文字编码错误", {}, 200};
        category = *cat;
        if (category.empty() || category.size() > 150)
            return {2, "分类错误", {}, 200};
    }
    const std::string table = help ? "help_article" : "foodinfo_article";
    Db& db = ctx.db();
    if (const std::string m =
            firstMisfit(ctx.schema.table(db, table), {{"title", title}, {"catalog", category}, {"content", content}});
        !m.empty())
        return {2, m == "content" ? "内容过长" : m == "title" ? "标题过长" : "分类错误", {}, 200};
    DbResult res;
    if (id.empty()) {
        res = help ? db.execute("INSERT INTO help_article (title, sdate, catalog, content, unit_id) VALUES (?,?,?,?,?)",
                                {title, serviceNow(), category, content, r.session->unitId})
                   : db.execute("INSERT INTO foodinfo_article (title, sdate, content, unit_id) VALUES (?,?,?,?)",
                                {title, serviceNow(), content, r.session->unitId});
    } else {
        const DbResult exists = db.query("SELECT id FROM " + table + " WHERE id = " + id);
        if (!exists.ok || exists.rows.empty())
            return {3, "文章不存在", {}, 200};
        res = help
                  ? db.execute("UPDATE help_article SET title = ?, catalog = ?, content = ? WHERE id = ?",
                               {title, category, content, id})
                  : db.execute("UPDATE foodinfo_article SET title = ?, content = ? WHERE id = ?", {title, content, id});
    }
    if (!res.ok) {
        ctx.log->warn("sql error action=save-article sqlstate={} message={}", res.sqlstate, res.error);
        return {4, "数据库错误", {}, 200};
    }
    const std::string newId = id.empty() ? std::to_string(res.insertId) : id;
    return {0, "保存成功", {{"id", newId}}, 200};
}

SchoolActionReply deleteTmpUploads(ServiceContext&, const SchoolActionRequest& r)
{
    if (!r.session)
        return {1, "未登录或登录已过期", {}, 200};
    const auto info = gbk_text::toUtf8(r.form.get("info"));
    if (!info)
        return {2, "文字编码错误", {}, 200};
    int removed = 0;
    for (const auto& image : kept_files::tmpImagesIn(*info)) {
        // Only the caller's own temporary files: the folder key is the session's.
        if (image.key != r.session->uploadKey)
            continue;
        if (g_state->images.removeTemporary(r.session->uploadKey, image.name))
            ++removed;
    }
    return {0, "删除 " + std::to_string(removed) + " 个临时文件", {}, 200};
}

void removeEndedUploads()
{
    g_state->images.removeEnded(g_state->sessions.takeEnded());
}

std::string pageOf(const std::string& title, const std::string& body)
{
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

/// True when the request's Origin is this service's own address (as the request reached it, over
/// HTTP or through a TLS proxy in front).
bool ownOrigin(const httplib::Request& req)
{
    const std::string origin = req.get_header_value("Origin");
    const std::string host = req.get_header_value("Host");
    return !host.empty() && (origin == "http://" + host || origin == "https://" + host);
}

void helpShow(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    Hooks hooks;
    if (!readHooks(req, ctx, hooks)) {
        refuse(res, 404, "NOT_FOUND", "unknown path");
        return;
    }
    Db& db = ctx.db();
    auto article = [&](const std::string& table, const std::string& id) {
        if (!plainDigits(id, 10)) {
            htmlMessage(res, 404, "文章不存在");
            return;
        }
        const DbResult r = db.query("SELECT title, sdate, content FROM " + table + " WHERE id = " + id);
        if (!r.ok || r.rows.empty()) {
            htmlMessage(res, r.ok ? 404 : 500, r.ok ? "文章不存在" : "数据库错误");
            return;
        }
        showStored(res, r.rows[0]);
    };
    if (req.has_param("help_id"))
        return article("help_article", req.get_param_value("help_id"));
    if (req.has_param("food_id"))
        return article("foodinfo_article", req.get_param_value("food_id"));
    if (req.has_param("doctor_apply_id")) {
        // An application names a person and a telephone number: only for a session of its unit,
        // or of a unit that reviews the applications.
        const auto session = sessionOf(req);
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
        if (!r.ok || r.rows.empty() || (!reviewer && r.rows[0][6].value_or("") != session->unitId)) {
            htmlMessage(res, r.ok ? 404 : 500, r.ok ? "申请不存在" : "数据库错误");
            return;
        }
        auto v = [&](int i) { return HtmlSanitizer::escape(r.rows[0][size_t(i)].value_or("")); };
        std::string memo = v(5);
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

/// A notice as its recipients see it. A published notice is public; one not yet published is
/// shown only to a signed-in editor of the unit that wrote it.
void noticeShow(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    Hooks hooks;
    if (!readHooks(req, ctx, hooks)) {
        refuse(res, 404, "NOT_FOUND", "unknown path");
        return;
    }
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
    if (r.rows[0][3].value_or("") != "发布") {
        const auto s = sessionOf(req);
        if (!s || s->unitId != r.rows[0][4].value_or("")) {
            htmlMessage(res, 404, "通知不存在");
            return;
        }
    }
    showStored(res, r.rows[0]);
}

} // namespace

void addSchoolAction(const std::string& name, SchoolAction action)
{
    actions()[name] = std::move(action);
}

namespace {

/** Removes, now and then, kept images that no stored article or notice refers to any more. */
class KeptFilesSweeper
{
public:
    void start(ImageStore& images, std::chrono::seconds every, std::function<Db&()> db)
    {
        m_thread = std::thread([this, &images, every, db = std::move(db)] {
            // Young files are left alone: the save that moved them may not be committed yet.
            const auto minAge = std::min(every, std::chrono::seconds(60));
            std::unique_lock lock(m_mutex);
            while (!m_stop) {
                lock.unlock();
                images.sweepKept(db(), minAge);
                lock.lock();
                m_wake.wait_for(lock, every, [this] { return m_stop; });
            }
        });
    }
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};

KeptFilesSweeper g_sweeper;

/// Counts an upload against the unit's bytes of the last 24 hours; false when it would pass them.
bool chargeUnit(const std::string& unit, size_t bytes, size_t quota)
{
    std::lock_guard lock(g_state->mutex);
    const auto now = std::chrono::steady_clock::now();
    auto& [start, used] = g_state->unitUploads[unit];
    if (used == 0 || now - start > std::chrono::hours(24)) {
        start = now;
        used = 0;
    }
    if (used + bytes > quota)
        return false;
    used += bytes;
    return true;
}

} // namespace

void stopContentRoutes()
{
    g_sweeper.stop();
}

void registerContentRoutes(Routes& server, ServiceContext& ctx)
{
    static ContentState state(ctx.config);
    g_state = &state;
    const char* editorEnv = std::getenv("FOOD_SERVICE_EDITOR_DIR");
    state.editorDir = editorEnv && *editorEnv ? fs::path(editorEnv) : fs::path(NA_EDITOR_DIR);
    const auto db = [&ctx]() -> Db& { return ctx.db(); };
    if (ctx.config.sharedState) {
        // Several instances: sessions and images in the database, which all of them share.
        state.sessions.keepInDatabase(db);
        state.images.keepInDatabase(db);
    } else {
        const char* uploadEnv = std::getenv("FOOD_SERVICE_UPLOAD_DIR");
        if (uploadEnv && *uploadEnv)
            state.images.useFolder(uploadEnv);
        else if (!ctx.config.logFile.empty())
            state.images.useFolder(fs::path(ctx.config.logFile).parent_path() / "uploads");
        else
            state.images.useFolder(fs::temp_directory_path() /
                                   ("food_service_uploads_" + std::to_string(ctx.config.port)));
    }
    g_sweeper.start(state.images, std::chrono::seconds(ctx.config.keptFilesSweepSeconds), db);

    addSchoolAction("devlop_help_artile",
                    [](ServiceContext& c, const SchoolActionRequest& r) { return saveArticle(c, r, true); });
    addSchoolAction("devlop_foodinfo_artile",
                    [](ServiceContext& c, const SchoolActionRequest& r) { return saveArticle(c, r, false); });
    addSchoolAction("delete_tmp_upload_files", deleteTmpUploads);

    // The editor sign-in: a valid request token and the unit id open a session. Sign-ins are
    // rate-limited per client address and per unit; signing in again with the cookie of a
    // session of the same unit replaces that session.
    server.Post(
        routePattern("/food_service/admin/login.php"), [&ctx](const httplib::Request& req, httplib::Response& res) {
            Hooks hooks;
            Form form;
            if (!openFormRequest(req, res, ctx, hooks, form))
                return;
            if (ctx.tokens.verify(form.get("token")) != TokenStore::Verdict::Ok) {
                replyGbk(res, {1, "令牌无效", {}, 403});
                return;
            }
            const std::string unit = form.get("unitid");
            if (!plainDigits(unit, 18)) {
                replyGbk(res, {2, "单位编号错误", {}, 400});
                return;
            }
            {
                std::lock_guard lock(g_state->mutex);
                const auto now = std::chrono::steady_clock::now();
                if (!g_state->loginsByAddress.available(req.remote_addr, now) ||
                    !g_state->loginsByUnit.available(unit, now)) {
                    ctx.log->warn("sign-in rate limit reached for {} (unit {})", req.remote_addr, unit);
                    replyGbk(res, {3, "登录过于频繁，请稍后再试", {}, 429});
                    return;
                }
                g_state->loginsByAddress.take(req.remote_addr);
                g_state->loginsByUnit.take(unit);
            }
            // A session only for a unit that exists: a kindergarten or a management unit.
            const DbResult known =
                ctx.db().query("SELECT 1 FROM school WHERE id = " + unit +
                               " UNION ALL SELECT 1 FROM school_manager WHERE id = " + unit + " LIMIT 1");
            if (!known.ok) {
                replyGbk(res, {3, "数据库错误", {}, 503});
                return;
            }
            if (known.rows.empty()) {
                ctx.log->warn("sign-in refused for unknown unit from {}", req.remote_addr);
                replyGbk(res, {2, "单位编号错误", {}, 403});
                return;
            }
            removeEndedUploads();
            EditorSession s;
            const std::string id = g_state->sessions.open(unit, s, cookieValue(req, kSessionCookie));
            if (id.empty()) {
                replyGbk(res, {3, "数据库错误", {}, 503});
                return;
            }
            res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Lax");
            res.set_header("Set-Cookie", std::string(kCsrfCookie) + "=" + s.csrf + "; Path=/; SameSite=Lax");
            replyGbk(res, {0, "登录成功", {}, 200});
            applyReplyHooks(hooks, res);
        });

    // The editor page.
    server.Get(routePattern("/food_service/edit/index.php"),
               [&ctx](const httplib::Request& req, httplib::Response& res) {
                   Hooks hooks;
                   if (!readHooks(req, ctx, hooks)) {
                       refuse(res, 404, "NOT_FOUND", "unknown path");
                       return;
                   }
                   const auto s = sessionOf(req);
                   if (!s) {
                       htmlMessage(res, 403, "请先登录");
                       return;
                   }
                   if (req.has_param("unitid") && req.get_param_value("unitid") != s->unitId) {
                       htmlMessage(res, 403, "单位编号与登录不符");
                       return;
                   }
                   const std::string page = readFile(g_state->editorDir / "page.html");
                   if (page.empty() || !fs::exists(g_state->editorDir / "node_modules/quill/dist/quill.js")) {
                       htmlMessage(res, 500, "编辑器文件缺失 (scripts/install-deps.sh)");
                       return;
                   }
                   res.status = 200;
                   securePage(res, "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                                   "img-src 'self' http: https: data: blob:; object-src 'none'; base-uri 'none'");
                   res.set_content(page, "text/html; charset=utf-8");
                   applyReplyHooks(hooks, res);
               });

    // The page's scripts and styles: our own, and the editor's from its npm package.
    server.GetBelow(
        "/food_service/edit/assets/",
        [](const httplib::Request&, httplib::Response& res) {
            static const std::map<std::string, std::pair<std::string, std::string>> files = {
                {"quill.js", {"node_modules/quill/dist/quill.js", "text/javascript; charset=utf-8"}},
                {"quill.snow.css", {"node_modules/quill/dist/quill.snow.css", "text/css; charset=utf-8"}},
                {"editor.js", {"editor.js", "text/javascript; charset=utf-8"}},
                {"editor.css", {"editor.css", "text/css; charset=utf-8"}}};
            const RequestScope* scope = RequestScope::current();
            const auto it = files.find(scope ? scope->rest : std::string());
            if (it == files.end() || !sendFile(res, g_state->editorDir / it->second.first, it->second.second)) {
                refuse(res, 404, "NOT_FOUND", "unknown path");
                return;
            }
            res.set_header("X-Content-Type-Options", "nosniff");
        },
        RouteCost::Light, true);

    // The ready signal's address: answered with no content, so a browser that does not cancel
    // the navigation stays on the editor.
    const auto ready = [](const httplib::Request&, httplib::Response& res) { res.status = 204; };
    server.Get("/food_service/edit/action_load_ok", ready, RouteCost::Light);
    server.GetBelow("/food_service/edit/action_load_ok", ready, RouteCost::Light);

    // Image upload from the editor into the session's temporary area.
    server.Post(routePattern("/food_service/edit/upload.php"), [&ctx](const httplib::Request& req,
                                                                      httplib::Response& res) {
        Hooks hooks;
        Form form;
        if (!openFormRequest(req, res, ctx, hooks, form))
            return;
        auto answer = [&](int status, const nlohmann::json& j) {
            res.status = status;
            res.set_header("X-Content-Type-Options", "nosniff");
            res.set_content(j.dump(), "application/json; charset=utf-8");
        };
        const auto s = sessionOf(req);
        if (!s) {
            answer(403, {{"error", "请先登录"}});
            return;
        }
        // The forgery cookie must come back in a header, which only the editor page's own script can send.
        if (req.get_header_value("X-CSRF-Token") != s->csrf) {
            answer(403, {{"error", "请求来源无效"}});
            return;
        }
        const std::string bytes = form.get("image");
        const ServiceConfig& cfg = ctx.config;
        if (bytes.empty() || bytes.size() > cfg.maxImageBytes) {
            answer(400, {{"error", "图片不能超过 " + std::to_string(cfg.maxImageBytes / (1024 * 1024)) + " MB"}});
            return;
        }
        const std::string kind = imageKind(bytes);
        if (kind.empty()) {
            answer(400, {{"error", "只能上传 PNG、JPEG、GIF 或 WebP 图片"}});
            return;
        }
        // The size the image declares: a viewer would decode that much, whatever the file's size.
        const parts::ImageSize size = parts::declaredImageSize(bytes);
        if (size.known && (size.width == 0 || size.height == 0 || size.pixels() > cfg.maxImagePixels)) {
            answer(400, {{"error", "图片尺寸过大(" + std::to_string(size.width) + "×" + std::to_string(size.height) +
                                       "),不能超过 " + std::to_string(cfg.maxImagePixels / 1000000) + " 百万像素"}});
            return;
        }
        if (!g_state->sessions.chargeUpload(cookieValue(req, kSessionCookie), bytes.size(), cfg.sessionUploadBytes,
                                            size_t(cfg.sessionUploadFiles)) ||
            !chargeUnit(s->unitId, bytes.size(), cfg.unitUploadBytes)) {
            ctx.log->warn("upload quota reached for unit {} from {}", s->unitId, req.remote_addr);
            answer(429, {{"error", "上传的图片已达上限,请先保存或删除已上传的图片"}});
            return;
        }
        const std::string name = EditorSessions::randomHex() + "." + kind;
        if (!g_state->images.writeTemporary(s->uploadKey, name, bytes)) {
            answer(500, {{"error", "图片保存失败"}});
            return;
        }
        answer(200, {{"url", "/food_service/upload/tmp/" + s->uploadKey + "/" + name}});
    });

    // Uploaded images: temporary ones by their session's folder key, kept ones by name.
    server.GetBelow(
        "/food_service/upload/",
        [](const httplib::Request&, httplib::Response& res) {
            const RequestScope* scope = RequestScope::current();
            const std::string rest = scope ? scope->rest : std::string();
            const auto found = g_state->images.find(rest);
            // A found image's name ends in one of the image extensions.
            const std::string mime = found ? mimeOf(fs::path(rest).extension().string().substr(1)) : std::string();
            if (!found || (found->file && !sendFile(res, *found->file, mime))) {
                refuse(res, 404, "NOT_FOUND", "unknown path");
                return;
            }
            if (!found->file)
                res.set_content(found->bytes, mime);
            res.set_header("X-Content-Type-Options", "nosniff");
            res.set_header("Content-Security-Policy", "default-src 'none'");
        },
        RouteCost::Light, true);

    // The named actions. No request token (the client sends none); every action needs the
    // editor session that the sign-in opened, which the client's shared cookie store carries.
    server.Post(routePattern("/food_service/school/action.php"),
                [&ctx](const httplib::Request& req, httplib::Response& res) {
                    Hooks hooks;
                    Form form;
                    if (!openFormRequest(req, res, ctx, hooks, form))
                        return;
                    // A browser sends the page's origin with a form posted from another site; the client's
                    // own requests carry none.
                    if (req.has_header("Origin") && !ownOrigin(req)) {
                        ctx.log->warn("action refused: foreign origin from {}", req.remote_addr);
                        replyGbk(res, {2, "请求来源无效", {}, 403});
                        return;
                    }
                    const auto it = actions().find(form.get("action"));
                    if (it == actions().end()) {
                        replyGbk(res, {2, "未知的操作", {}, 400});
                        return;
                    }
                    const auto s = sessionOf(req);
                    const SchoolActionRequest r{form, s ? &*s : nullptr};
                    replyGbk(res, it->second(ctx, r));
                    applyReplyHooks(hooks, res);
                });

    server.Get(routePattern("/food_service/help_show.php"),
               [&ctx](const httplib::Request& req, httplib::Response& res) { helpShow(ctx, req, res); });
    server.Get(routePattern("/food_service/notice_show.php"),
               [&ctx](const httplib::Request& req, httplib::Response& res) { noticeShow(ctx, req, res); });
}

} // namespace svc
