#pragma once

#include "content/school_action.h"
#include "remote/http_client.h"
#include "remote/usegroup.h"

#include <QList>
#include <QString>

/**
 * The named actions of the service's food_service/school/action.php that the article windows
 * post: writing a help or knowledge article, and discarding the images uploaded for an article
 * that was abandoned. Requests go through the client the caller passes (the service context's
 * httpclient), Connection "close", fields in the service's order, texts as GBK.
 */
namespace article_actions {

enum class Kind { Help, Knowledge };

/** The texts of one article as the editor gives them back. */
struct Article
{
    QString id; ///< empty for a new article
    QString title;
    QString category; ///< help articles only
    QString content;  ///< the editor's HTML
};

/// The fields of devlop_help_artile / devlop_foodinfo_artile in their order. Characters of
/// the content that GBK cannot hold are sent as HTML character references.
QList<FormField> article_fields(Kind kind, const QString& unit_id, const Article& a);

/// Posts the write action (signing in once more when the service has no session for the
/// caller). Result 0 when the reply's code is "0" and the status 200, otherwise 1 with the
/// service's message. A transport failure throws RemoteError.
school_action::Outcome post_article(HttpClient& client, Tusegroup& settings, Kind kind, const Article& a);

/// The fields of delete_tmp_upload_files.
QList<FormField> delete_tmp_fields(const QString& unit_id, const QString& html);

/// Posts delete_tmp_upload_files; the reply is not examined. Throws RemoteError on a transport failure.
void post_delete_tmp_upload_files(HttpClient& client, const Tusegroup& settings, const QString& html);

} // namespace article_actions
