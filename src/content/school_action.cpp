/*
 * Posts a named action through the caller's client and reads code, id and msg from the GBK reply.
 * When the service answers that there is no session, it signs in and repeats the action once.
 */
#include "content/school_action.h"

#include "remote/service_helpers.h"

namespace school_action {

QString tag_text(const QString& reply, const QString& name)
{
    QString t = extract_tag(reply, name);
    if (!t.contains(QLatin1Char('&')))
        return t;
    // "&amp;" goes last, so "&amp;lt;" ends as the text "&lt;" rather than "<".
    t.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    t.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    t.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    t.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    t.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return t;
}

Outcome outcome_of(const Reply& r)
{
    return {r.ok() ? 0 : 1, r.msg, r.id};
}

Reply post(HttpClient& client, Tusegroup& settings, const QList<FormField>& fields)
{
    // There are at most two passes. The second returns whatever the service says, even another
    // code 1.
    for (int attempt = 0;; ++attempt) {
        // This is set before each post, including the repeat that follows a sign-in through the
        // same client.
        client.profile().connectionClose = true;
        const HttpReply r = client.post(settings.url_action, fields, ReplyText::Gbk);
        Reply out{r.status, extract_tag(r.text, QStringLiteral("code")), extract_tag(r.text, QStringLiteral("id")),
                  tag_text(r.text, QStringLiteral("msg"))};
        if (out.code != kNotSignedIn || attempt > 0)
            return out;
        sign_in(client, settings);
        settings.login_state = 1;
    }
}

void post_login(HttpClient& client, const Tusegroup& settings, const QString& token)
{
    client.post(settings.url_login,
                {FormField{QStringLiteral("token"), token}, FormField{QStringLiteral("unitid"), settings.unit_id}},
                ReplyText::None);
}

void sign_in(HttpClient& client, const Tusegroup& settings)
{
    post_login(client, settings, get_token(client, settings));
}

} // namespace school_action
