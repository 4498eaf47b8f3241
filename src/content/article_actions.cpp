/*
 * Builds the form fields of the article write action and of the discard of temporary uploads, and
 * posts them through the caller's client. article_fields and delete_tmp_fields only assemble
 * ordered field lists, passing the HTML through editor_rules::with_char_refs first. post_article
 * sends its list through school_action::post and reduces the reply to an Outcome.
 * post_delete_tmp_upload_files posts and ignores the reply.
 */
#include "content/article_actions.h"

#include "content/editor_rules.h"

namespace article_actions {

QList<FormField> article_fields(Kind kind, const QString& unit_id, const Article& a)
{
    QList<FormField> f;
    f << FormField{QStringLiteral("action"),
                   kind == Kind::Help ? QStringLiteral("devlop_help_artile") : QStringLiteral("devlop_foodinfo_artile")}
      << FormField{QStringLiteral("unit_id"), unit_id} << FormField{QStringLiteral("id"), a.id}
      << FormField{QStringLiteral("title"), a.title};
    // Only help articles carry catlog, so a help list has six fields and a knowledge list five,
    // with content always last.
    if (kind == Kind::Help)
        f << FormField{QStringLiteral("catlog"), a.category};
    f << FormField{QStringLiteral("content"), editor_rules::with_char_refs(a.content)};
    return f;
}

school_action::Outcome post_article(HttpClient& client, Tusegroup& settings, Kind kind, const Article& a)
{
    return school_action::outcome_of(school_action::post(client, settings, article_fields(kind, settings.unit_id, a)));
}

QList<FormField> delete_tmp_fields(const QString& unit_id, const QString& html)
{
    return {FormField{QStringLiteral("action"), QStringLiteral("delete_tmp_upload_files")},
            FormField{QStringLiteral("unit_id"), unit_id},
            FormField{QStringLiteral("info"), editor_rules::with_char_refs(html)}};
}

void post_delete_tmp_upload_files(HttpClient& client, const Tusegroup& settings, const QString& html)
{
    // The caller's client gets Connection "close" on its profile before the post.
    client.profile().connectionClose = true;
    client.post(settings.url_action, delete_tmp_fields(settings.unit_id, html), ReplyText::None);
}

} // namespace article_actions
