#pragma once

#include "remote/http_client.h"
#include "remote/usegroup.h"

#include <QList>
#include <QString>

/**
 * Posting a named action of food_service/school/action.php, the way every content window does:
 * through the client the caller passes (the service context's httpclient), Connection "close",
 * the reply read as GBK with its tags code, id and msg.
 *
 * The service answers these actions only within an editor session. A session ends when it has
 * been idle too long or when the service restarts; the service then says so with code 1. The
 * action is then repeated once after a new sign-in, so a write is not lost to an ended session.
 */
namespace school_action {

/** The service's answer to one action. */
struct Reply
{
    int status = 0; ///< HTTP status
    QString code;   ///< the reply's code tag, "" when it has none
    QString id;     ///< the id tag (the record a write created or changed)
    QString msg;    ///< the msg tag, its character entities decoded

    /// code "0" with status 200.
    bool ok() const { return code == QLatin1String("0") && status == 200; }
};

/** What a write or publish action gave: 0 for success, and the service's message. */
struct Outcome
{
    int result = 1;
    QString msg;
    QString id;
};

/// 0 when the reply is ok, 1 otherwise, with the reply's message and id.
Outcome outcome_of(const Reply& r);

/// The code of the answer "not signed in, or the session has ended".
inline const QString kNotSignedIn = QStringLiteral("1");

/// The text of a reply tag: the service writes "&", "<", ">" and quotes as character entities
/// so that no value can end its tag early.
QString tag_text(const QString& reply, const QString& name);

/// Posts the action. When the service answers that there is no session, signs in (request token
/// and unit id to url_login, login_state 1) and repeats the action once. A transport failure,
/// also of the sign-in, throws RemoteError.
Reply post(HttpClient& client, Tusegroup& settings, const QList<FormField>& fields);

/// The editor sign-in over HTTP: a request token and the unit id posted to url_login; the
/// session cookies land in the client's cookie store. Throws RemoteError when the service
/// cannot be reached or gives no token.
void sign_in(HttpClient& client, const Tusegroup& settings);

/// The sign-in post alone, with a token already obtained.
void post_login(HttpClient& client, const Tusegroup& settings, const QString& token);

} // namespace school_action
