#pragma once

// Saving help and knowledge articles written in the editor, and dropping the images the editor
// uploaded but the article no longer uses.
#include "handlers/school_actions.h"

#include <string>

namespace svc {

/// HTML written through an editor session as it is kept: cleaned with the article allow-list,
/// and the images the session uploaded moved from its temporary area to the kept files.
std::string storedHtml(ImageStore& images, const EditorSession& session, const std::string& html);

/// The named actions that save a help article or a knowledge article and that remove the
/// caller's temporary uploads.
void registerArticleActions(SchoolActions& actions);

} // namespace svc
