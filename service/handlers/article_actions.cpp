/*
 * Saves help and food-information articles and deletes temporary uploads, and registers these
 * handlers as school actions. Each handler answers with a numeric code and a message: 1 without a
 * session, 2 for refused input, 3 for a missing article, 0 on success, besides dbFailure's reply.
 * Form text arrives in GBK and becomes UTF-8 before any check. Article content passes through the
 * HTML sanitizer, which moves the caller's temporary images into the kept files.
 */
#include "handlers/article_actions.h"

#include "content/editor_sessions.h"
#include "content/gbk_text.h"
#include "content/html_sanitizer.h"
#include "content/image_store.h"
#include "content/kept_files.h"

namespace svc {

std::string storedHtml(ImageStore& images, const EditorSession& session, const std::string& html)
{
    // Images of the caller's temporary area move to the kept files.
    HtmlSanitizer h;
    // An image source is rewritten only when the whole src is one temporary image reference in the
    // session's own upload folder; any other src stays as it is. When keeping the file fails, the
    // callback returns an empty string.
    h.rewriteImage = [&images, key = session.uploadKey](const std::string& src) {
        const auto image = kept_files::tmpImageAt(src, 0);
        if (!image || image->length != src.size() || image->key != key)
            return src;
        return images.keep(key, image->name) ? "/food_service/upload/files/" + image->name : std::string();
    };
    return h.clean(html);
}

namespace {

/// Reads the GBK title and content of an article; the reply is set when they are refused.
bool articleTexts(const SchoolActionRequest& r, std::string& title, std::string& content, SchoolActionReply& reply)
{
    // Both texts are decoded before either is checked, so a bad encoding in either one gets the
    // same reply.
    const auto t = gbk_text::toUtf8(r.form.get("title"));
    const auto c = gbk_text::toUtf8(r.form.get("content"));
    if (!t || !c) {
        reply = {2, "文字编码错误", {}, 200};
        return false;
    }
    title = *t;
    if (std::string refusal = titleRefusal(title); !refusal.empty()) {
        reply = {2, std::move(refusal), {}, 200};
        return false;
    }
    // Content is cleaned only after the title has passed.
    content = storedHtml(r.images, *r.session, *c);
    return true;
}

SchoolActionReply saveArticle(ServiceContext& ctx, const SchoolActionRequest& r, bool help)
{
    if (!r.session)
        return {1, "未登录或登录已过期", {}, 200};
    const std::string id = r.form.get("id");
    // An empty id means a new article. A given id must pass plainDigits(id, 10) before it is
    // joined into the SELECT text below.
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
        // The bound is 150 bytes of UTF-8, not characters.
        if (category.empty() || category.size() > 150)
            return {2, "分类错误", {}, 200};
    }
    const std::string table = help ? "help_article" : "foodinfo_article";
    Db& db = ctx.db();
    // firstMisfit names the first value that does not fit its column; content and title get their
    // own messages, and anything else gets the category one.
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
        // Existence is checked before the update. A failed query is also answered as not found,
        // with code 3.
        const DbResult exists = db.query("SELECT id FROM " + table + " WHERE id = " + id);
        if (!exists.ok || exists.rows.empty())
            return {3, "文章不存在", {}, 200};
        res = help
                  ? db.execute("UPDATE help_article SET title = ?, catalog = ?, content = ? WHERE id = ?",
                               {title, category, content, id})
                  : db.execute("UPDATE foodinfo_article SET title = ?, content = ? WHERE id = ?", {title, content, id});
    }
    if (!res.ok)
        return dbFailure(ctx, "save-article", res);
    // A new article replies with the insert id, an edit with the id it was given.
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
        // Only removals that succeed are counted in the reply.
        if (r.images.removeTemporary(r.session->uploadKey, image.name))
            ++removed;
    }
    return {0, "删除 " + std::to_string(removed) + " 个临时文件", {}, 200};
}

} // namespace

void registerArticleActions(SchoolActions& actions)
{
    // Both article actions share saveArticle. The flag selects help_article with its category, or
    // foodinfo_article without one.
    actions.add("devlop_help_artile",
                [](ServiceContext& c, const SchoolActionRequest& r) { return saveArticle(c, r, true); });
    actions.add("devlop_foodinfo_artile",
                [](ServiceContext& c, const SchoolActionRequest& r) { return saveArticle(c, r, false); });
    actions.add("delete_tmp_upload_files", deleteTmpUploads);
}

} // namespace svc
