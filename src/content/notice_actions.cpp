/*
 * Builds the form fields of the notice actions and posts them through school_action::post, which
 * signs in once more and repeats when the session has ended. Write and publish turn the reply into
 * an Outcome, while the two lookups turn it into a list of names. post_publish takes a record id,
 * such as the one a write's Outcome carries.
 */
#include "content/notice_actions.h"

#include "content/editor_rules.h"

#include <QDate>
#include <QLocale>

namespace notice_actions {

namespace {

using school_action::Reply;

// Reads the comma-separated names from msg, and only when the code is 0 and the status 200. A
// missing code tag reads as 0 through toInt, so the status alone decides then. Empty pieces are
// dropped, so "A,B," gives two names and "" gives none.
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
    // The fields go in the order the service's form takes. The title is the only field with the
    // third member set. The content passes through with_char_refs so characters GBK cannot hold
    // arrive as references. The recipient text fills the last four fields alike.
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
    // The date is taken at the moment of the call, in the system locale's short format.
    const QString today = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    return school_action::outcome_of(school_action::post(client, settings, write_fields(settings, n, today)));
}

Outcome post_publish(HttpClient& client, Tusegroup& settings, const QString& id)
{
    return school_action::outcome_of(school_action::post(client, settings, publish_fields(settings, id)));
}

QStringList managers_of_city(HttpClient& client, Tusegroup& settings, const QString& city)
{
    return names_of(school_action::post(client, settings,
                                        {FormField{QStringLiteral("action"), QStringLiteral("get_manager_by_city")},
                                         FormField{QStringLiteral("city_name"), city}}));
}

QStringList units_of_district(HttpClient& client, Tusegroup& settings, const QString& city, const QString& district,
                              const QString& ent_type)
{
    return names_of(school_action::post(client, settings,
                                        {FormField{QStringLiteral("action"), QStringLiteral("get_school_by_city_area")},
                                         FormField{QStringLiteral("city_name"), city},
                                         FormField{QStringLiteral("area_name"), district},
                                         FormField{QStringLiteral("ent_type"), ent_type}}));
}

} // namespace notice_actions
