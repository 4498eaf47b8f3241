#pragma once

// The pages a browser shows: the editor page, published help and knowledge articles, doctor
// applications and notices.
#include "core/context.h"

#include <httplib.h>

namespace svc {

class ContentState;

/// The editor page, for a signed-in session (of the unit the address names, when it names one).
void editorPage(ServiceContext& ctx, ContentState& state, const httplib::Request& req, httplib::Response& res);
/// help_show.php: a help or knowledge article (public), or a doctor application (for a session of
/// its unit or of a reviewing unit).
void helpShow(ServiceContext& ctx, ContentState& state, const httplib::Request& req, httplib::Response& res);
/// notice_show.php: a notice as its recipients see it. A published notice is public; one not yet
/// published is shown only to a signed-in editor of the unit that wrote it.
void noticeShow(ServiceContext& ctx, ContentState& state, const httplib::Request& req, httplib::Response& res);

} // namespace svc
