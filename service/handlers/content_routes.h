#pragma once

#include "core/context.h"

#include <functional>
#include <optional>
#include <string>

namespace svc {

struct EditorSession;

/** What a named action of food_service/school/action.php receives. */
struct SchoolActionRequest
{
    const Form& form;             ///< the multipart fields, bytes as sent (GBK texts)
    const EditorSession* session; ///< the caller's editor session; null when not signed in
};

/** A named action's answer: the code and msg tags (and further tags), sent as GBK. */
struct SchoolActionReply
{
    int code = 0;
    std::string msg;                                       ///< UTF-8
    std::vector<std::pair<std::string, std::string>> tags; ///< further tags, UTF-8
    int status = 200;
};

using SchoolAction = std::function<SchoolActionReply(ServiceContext&, const SchoolActionRequest&)>;

/// Runs the writes of a named action as one transaction (runWriteTransaction, again after a
/// conflict with another node): committed when the body answers code 0, rolled back otherwise.
/// A commit whose outcome was lost is answered with code 7, which a client takes as unknown.
SchoolActionReply transactionalAction(ServiceContext& ctx, const std::function<SchoolActionReply(Db&)>& body);

/// HTML written through an editor session as it is kept: cleaned with the article allow-list,
/// and the images the session uploaded moved from its temporary area to the kept files.
std::string storedHtml(const EditorSession& session, const std::string& html);

/// The service's local time as "YYYY-MM-DD HH:MM:SS".
std::string serviceNow();

/// The named actions of system notices (writing, publishing) and the unit lookups of the
/// recipient selection.
void registerNoticeActions();

/// Adds a named action to food_service/school/action.php (before the server starts).
void addSchoolAction(const std::string& name, SchoolAction action);

/// The editor sign-in, the editor page with its uploads, the named actions of school/action.php
/// and the published pages of help_show.php.
void registerContentRoutes(Routes& server, ServiceContext& ctx);
/// Ends the background work of the content endpoints (the sweep of kept images); call before
/// the context goes away.
void stopContentRoutes();

} // namespace svc
