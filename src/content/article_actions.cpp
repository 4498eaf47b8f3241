#include "content/article_actions.h"

#include "content/editor_rules.h"
#include "remote/service_helpers.h"

namespace article_actions {

QList<FormField> article_fields(Kind kind, const QString& unit_id, const Article& a)
{
    QList<FormField> f;
    f << FormField{QStringLiteral("action"),
                   kind == Kind::Help ? QStringLiteral("devlop_help_artile") : QStringLiteral("devlop_foodinfo_artile")}
      << FormField{QStringLiteral("unit_id"), unit_id} << FormField{QStringLiteral("id"), a.id}
      << FormField{QStringLiteral("title"), a.title};
    if (kind == Kind::Help)
        f << FormField{QStringLiteral("catlog"), a.category};
    f << FormField{QStringLiteral("content"), editor_rules::with_char_refs(a.content)};
    return f;
}

int post_article(HttpClient& client, const Tusegroup& settings, Kind kind, const Article& a)
{
    client.profile().connectionClose = true;
    const HttpReply r = client.post(settings.url_action, article_fields(kind, settings.unit_id, a), ReplyText::Gbk);
    return extract_tag(r.text, QStringLiteral("code")) == QLatin1String("0") && r.status == 200 ? 0 : 1;
}

QList<FormField> delete_tmp_fields(const QString& unit_id, const QString& html)
{
    return {FormField{QStringLiteral("action"), QStringLiteral("delete_tmp_upload_files")},
            FormField{QStringLiteral("unit_id"), unit_id},
            FormField{QStringLiteral("info"), editor_rules::with_char_refs(html)}};
}

void post_delete_tmp_upload_files(HttpClient& client, const Tusegroup& settings, const QString& html)
{
    client.profile().connectionClose = true;
    client.post(settings.url_action, delete_tmp_fields(settings.unit_id, html), ReplyText::None);
}

void post_login(HttpClient& client, const Tusegroup& settings, const QString& token)
{
    client.post(settings.url_login,
                {FormField{QStringLiteral("token"), token}, FormField{QStringLiteral("unitid"), settings.unit_id}},
                ReplyText::None);
}

void editor_sign_in(HttpClient& client, const Tusegroup& settings)
{
    post_login(client, settings, get_token(client, settings));
}

} // namespace article_actions
