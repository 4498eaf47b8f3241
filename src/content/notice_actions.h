#pragma once

#include "content/school_action.h"
#include "remote/http_client.h"
#include "remote/usegroup.h"

#include <QList>
#include <QString>
#include <QStringList>

/**
 * The named actions of food_service/school/action.php behind system notices and the recipient
 * selection: writing a notice, publishing it, and the unit names of a city or district. Posts go
 * through the client the caller passes (the service context's httpclient), Connection "close",
 * fields in the service's order; the notice title as UTF-8, every other text as GBK.
 * They sign in once more and repeat when the service has no session (school_action::post).
 */
namespace notice_actions {

/// Every notice this program writes carries this category.
inline const QString kCategory = QStringLiteral("系统管理");
/// The publication mark the service sets.
inline const QString kPublished = QStringLiteral("发布");

/** A notice as the editor gives it back. */
struct Notice
{
    QString id; ///< empty for a new notice
    QString title;
    QString content;    ///< the editor's HTML
    QString recipients; ///< the recipient box's text
};

/// What a write or publish action gave: 0 for success, and the service's message.
using Outcome = school_action::Outcome;

/// The fields of devlop_sys_artile in their order. sdate is today's date in the short format.
/// The three address fields carry the recipient text, the only address the editor holds.
QList<FormField> write_fields(const Tusegroup& settings, const Notice& n, const QString& sdate);
/// The fields of devlop_sys_artile_ok.
QList<FormField> publish_fields(const Tusegroup& settings, const QString& id);

/// Posts devlop_sys_artile. A transport failure throws RemoteError.
Outcome post_write(HttpClient& client, Tusegroup& settings, const Notice& n);
/// Posts devlop_sys_artile_ok. A transport failure throws RemoteError.
Outcome post_publish(HttpClient& client, Tusegroup& settings, const QString& id);

/// The ent_type of the kindergarten tree and of the individual tree.
inline const QString kSchools = QStringLiteral("企业");
inline const QString kPersons = QStringLiteral("个人");

/// get_manager_by_city: the management units of a city; empty when refused or none.
/// A transport failure throws RemoteError.
QStringList managers_of_city(HttpClient& client, Tusegroup& settings, const QString& city);
/// get_school_by_city_area: the kindergartens (kSchools) or individuals (kPersons) of a district.
QStringList units_of_district(HttpClient& client, Tusegroup& settings, const QString& city, const QString& district,
                              const QString& ent_type);

} // namespace notice_actions
