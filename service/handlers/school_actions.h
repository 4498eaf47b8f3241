#pragma once

// The named actions of food_service/school/action.php: what an action receives and answers, the
// table of actions by name, and what the writing actions share.
#include "core/context.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace svc {

struct EditorSession;
class ImageStore;

/** What a named action of food_service/school/action.php receives. */
struct SchoolActionRequest
{
    const Form& form;             ///< the multipart fields, bytes as sent (GBK texts)
    const EditorSession* session; ///< the caller's editor session; null when not signed in
    ImageStore& images;           ///< where the images the editor uploaded are kept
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

/** The named actions by name; filled before the server starts, read-only afterwards. */
class SchoolActions
{
public:
    void add(const std::string& name, SchoolAction action) { m_actions[name] = std::move(action); }
    /// The action of that name; null when there is none.
    const SchoolAction* find(const std::string& name) const
    {
        const auto it = m_actions.find(name);
        return it == m_actions.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, SchoolAction> m_actions;
};

/// Runs the writes of a named action as one transaction (runWriteTransaction, again after a
/// conflict with another node): committed when the body answers code 0, rolled back otherwise.
/// A commit whose outcome was lost is answered with code 7, which a client takes as unknown.
SchoolActionReply transactionalAction(ServiceContext& ctx, const std::function<SchoolActionReply(Db&)>& body);

/// The answer to a statement that failed (code 4); the server's words go to the service log.
SchoolActionReply dbFailure(ServiceContext& ctx, const char* action, const DbResult& r);

/// The service's local time as "YYYY-MM-DD HH:MM:SS".
std::string serviceNow();

/// A title as it is stored: control characters become spaces. The refusal's text when it is
/// blank or longer than the titles' limit; empty when it is accepted.
std::string titleRefusal(std::string& title);

/// The named actions of system notices (writing, publishing) and the unit lookups of the
/// recipient selection.
void registerNoticeActions(SchoolActions& actions);

} // namespace svc
