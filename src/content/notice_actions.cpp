#include "content/notice_actions.h"

#include "content/article_actions.h"
#include "content/editor_rules.h"
#include "remote/service_helpers.h"

#include <QDate>
#include <QLocale>

namespace notice_actions {

namespace {

struct Reply
{
    int status = 0;
    QString code;
    QString msg;
};

/// The text of a reply tag: the service writes "&", "<", ">", quotes as character entities so
/// that no value can end its tag early.
QString tag_text(const QString& reply, const QString& name)
{
    QString t = extract_tag(reply, name);
    if (!t.contains(QLatin1Char('&')))
        return t;
    t.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    t.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    t.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    t.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    t.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return t;
}

/// Posts an action; signs in and repeats once when the service has no session for the caller.
Reply post_action(HttpClient& client, Tusegroup& settings, const QList<FormField>& fields)
{
    client.profile().connectionClose = true;
    for (int attempt = 0;; ++attempt) {
        const HttpReply r = client.post(settings.url_action, fields, ReplyText::Gbk);
        Reply out{r.status, extract_tag(r.text, QStringLiteral("code")), tag_text(r.text, QStringLiteral("msg"))};
        if (out.code != QLatin1String("1") || attempt > 0)
            return out;
        article_actions::editor_sign_in(client, settings);
        settings.login_state = 1;
        client.profile().connectionClose = true;
    }
}

Outcome outcome_of(const Reply& r)
{
    return {r.code == QLatin1String("0") && r.status == 200 ? 0 : 1, r.msg};
}

QStringList names_of(const Reply& r)
{
    QStringList names;
    if (r.code.toInt() != 0 || r.status != 200)
        return names;
    for (const QString& n : r.msg.split(QLatin1Char(',')))
        if (!n.isEmpty())
            names << n;
    return names;
}

} // namespace

QList<FormField> write_fields(const Tusegroup& settings, const Notice& n, const QString& sdate)
{
    return {FormField{QStringLiteral("action"), QStringLiteral("devlop_sys_artile")},
            FormField{QStringLiteral("unit_id"), settings.unit_id},
            FormField{QStringLiteral("unit_name"), settings.unit_name},
            FormField{QStringLiteral("id"), n.id},
            FormField{QStringLiteral("sdate"), sdate},
            FormField{QStringLiteral("title"), n.title, true},
            FormField{QStringLiteral("catlog"), kCategory},
            FormField{QStringLiteral("content"), editor_rules::with_char_refs(n.content)},
            FormField{QStringLiteral("to_user_list"), n.recipients},
            FormField{QStringLiteral("city"), n.recipients},
            FormField{QStringLiteral("area"), n.recipients},
            FormField{QStringLiteral("street"), n.recipients}};
}

QList<FormField> publish_fields(const Tusegroup& settings, const QString& id)
{
    return {FormField{QStringLiteral("action"), QStringLiteral("devlop_sys_artile_ok")},
            FormField{QStringLiteral("unit_id"), settings.unit_id},
            FormField{QStringLiteral("unit_name"), settings.unit_name}, FormField{QStringLiteral("id"), id}};
}

Outcome post_write(HttpClient& client, Tusegroup& settings, const Notice& n)
{
    const QString today = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    return outcome_of(post_action(client, settings, write_fields(settings, n, today)));
}

Outcome post_publish(HttpClient& client, Tusegroup& settings, const QString& id)
{
    return outcome_of(post_action(client, settings, publish_fields(settings, id)));
}

QStringList managers_of_city(HttpClient& client, Tusegroup& settings, const QString& city)
{
    return names_of(post_action(client, settings,
                                {FormField{QStringLiteral("action"), QStringLiteral("get_manager_by_city")},
                                 FormField{QStringLiteral("city_name"), city}}));
}

QStringList units_of_district(HttpClient& client, Tusegroup& settings, const QString& city, const QString& district,
                              const QString& ent_type)
{
    return names_of(
        post_action(client, settings,
                    {FormField{QStringLiteral("action"), QStringLiteral("get_school_by_city_area")},
                     FormField{QStringLiteral("city_name"), city}, FormField{QStringLiteral("area_name"), district},
                     FormField{QStringLiteral("ent_type"), ent_type}}));
}

} // namespace notice_actions
