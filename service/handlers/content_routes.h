#pragma once

#include "core/context.h"
#include "handlers/content_state.h"
#include "handlers/school_actions.h"

namespace svc {

/// The editor sign-in, the editor page with its uploads, the named actions of school/action.php
/// (the article actions among them) and the published pages of help_show.php and notice_show.php.
/// The routes keep what they share in `state`, which must outlive the server.
void registerContentRoutes(Routes& server, ServiceContext& ctx, ContentState& state);

} // namespace svc
