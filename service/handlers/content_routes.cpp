#include "handlers/content_routes.h"

#include "content/image_checks.h"
#include "handlers/article_actions.h"
#include "handlers/content_http.h"
#include "handlers/content_pages.h"
#include "http/front.h"

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace svc {

void registerContentRoutes(Routes& server, ServiceContext& ctx, ContentState& state)
{
    registerArticleActions(state.actions);

    // The editor sign-in: a valid request token and the unit id open a session. Sign-ins are
    // rate-limited per client address and per unit; signing in again with the cookie of a
    // session of the same unit replaces that session.
    server.Post(routePattern("/food_service/admin/login.php"), [&ctx, &state](const httplib::Request& req,
                                                                              httplib::Response& res) {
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
        if (!state.takeSignIn(req.remote_addr, unit)) {
            ctx.log->warn("sign-in rate limit reached for {} (unit {})", req.remote_addr, unit);
            replyGbk(res, {3, "登录过于频繁，请稍后再试", {}, 429});
            return;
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
        state.removeEndedUploads();
        EditorSession s;
        const std::string id = state.sessions.open(unit, s, ContentState::sessionCookie(req));
        if (id.empty()) {
            replyGbk(res, {3, "数据库错误", {}, 503});
            return;
        }
        res.set_header("Set-Cookie",
                       std::string(ContentState::kSessionCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Lax");
        res.set_header("Set-Cookie", std::string(ContentState::kCsrfCookie) + "=" + s.csrf + "; Path=/; SameSite=Lax");
        replyGbk(res, {0, "登录成功", {}, 200});
        applyReplyHooks(hooks, res);
    });

    server.Get(
        routePattern("/food_service/edit/index.php"),
        [&ctx, &state](const httplib::Request& req, httplib::Response& res) { editorPage(ctx, state, req, res); });

    // The page's scripts and styles: our own, and the editor's from its npm package.
    server.GetBelow(
        routePattern("/food_service/edit/assets/"),
        [&state](const httplib::Request&, httplib::Response& res) {
            static const std::map<std::string, std::pair<std::string, std::string>> files = {
                {"quill.js", {"node_modules/quill/dist/quill.js", "text/javascript; charset=utf-8"}},
                {"quill.snow.css", {"node_modules/quill/dist/quill.snow.css", "text/css; charset=utf-8"}},
                {"editor.js", {"editor.js", "text/javascript; charset=utf-8"}},
                {"editor.css", {"editor.css", "text/css; charset=utf-8"}}};
            const RequestScope* scope = RequestScope::current();
            const auto it = files.find(scope ? scope->rest : std::string());
            if (it == files.end() || !sendFile(res, state.editorDir / it->second.first, it->second.second)) {
                refuse(res, 404, "NOT_FOUND", "unknown path");
                return;
            }
            res.set_header("X-Content-Type-Options", "nosniff");
        },
        RouteCost::Light, true);

    // The ready signal's address: answered with no content, so a browser that does not cancel
    // the navigation stays on the editor.
    const auto ready = [](const httplib::Request&, httplib::Response& res) { res.status = 204; };
    server.Get(routePattern("/food_service/edit/action_load_ok"), ready, RouteCost::Light);
    server.GetBelow(routePattern("/food_service/edit/action_load_ok"), ready, RouteCost::Light);

    // Image upload from the editor into the session's temporary area.
    server.Post(routePattern("/food_service/edit/upload.php"),
                [&ctx, &state](const httplib::Request& req, httplib::Response& res) {
                    Hooks hooks;
                    Form form;
                    if (!openFormRequest(req, res, ctx, hooks, form))
                        return;
                    auto answer = [&](int status, const nlohmann::json& j) {
                        res.status = status;
                        res.set_header("X-Content-Type-Options", "nosniff");
                        res.set_content(j.dump(), "application/json; charset=utf-8");
                    };
                    const auto s = state.sessionOf(req);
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
                    const ImageVerdict image = checkUploadedImage(bytes, cfg.maxImageBytes, cfg.maxImagePixels);
                    if (image.kind.empty()) {
                        answer(400, {{"error", image.refusal}});
                        return;
                    }
                    if (!state.sessions.chargeUpload(ContentState::sessionCookie(req), bytes.size(),
                                                     cfg.sessionUploadBytes, size_t(cfg.sessionUploadFiles)) ||
                        !state.chargeUnit(s->unitId, bytes.size(), cfg.unitUploadBytes)) {
                        ctx.log->warn("upload quota reached for unit {} from {}", s->unitId, req.remote_addr);
                        answer(429, {{"error", "上传的图片已达上限,请先保存或删除已上传的图片"}});
                        return;
                    }
                    const std::string name = EditorSessions::randomHex() + "." + image.kind;
                    if (!state.images.writeTemporary(s->uploadKey, name, bytes)) {
                        answer(500, {{"error", "图片保存失败"}});
                        return;
                    }
                    answer(200, {{"url", "/food_service/upload/tmp/" + s->uploadKey + "/" + name}});
                });

    // Uploaded images: temporary ones by their session's folder key, kept ones by name.
    server.GetBelow(
        routePattern("/food_service/upload/"),
        [&state](const httplib::Request&, httplib::Response& res) {
            const RequestScope* scope = RequestScope::current();
            const std::string rest = scope ? scope->rest : std::string();
            const auto found = state.images.find(rest);
            // A found image's name ends in one of the image extensions.
            const std::string mime = found ? imageMime(fs::path(rest).extension().string().substr(1)) : std::string();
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
                [&ctx, &state](const httplib::Request& req, httplib::Response& res) {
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
                    const SchoolAction* action = state.actions.find(form.get("action"));
                    if (!action) {
                        replyGbk(res, {2, "未知的操作", {}, 400});
                        return;
                    }
                    const auto s = state.sessionOf(req);
                    const SchoolActionRequest r{form, s ? &*s : nullptr, state.images};
                    replyGbk(res, (*action)(ctx, r));
                    applyReplyHooks(hooks, res);
                });

    server.Get(routePattern("/food_service/help_show.php"),
               [&ctx, &state](const httplib::Request& req, httplib::Response& res) { helpShow(ctx, state, req, res); });
    server.Get(
        routePattern("/food_service/notice_show.php"),
        [&ctx, &state](const httplib::Request& req, httplib::Response& res) { noticeShow(ctx, state, req, res); });
}

} // namespace svc
