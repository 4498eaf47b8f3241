#pragma once

#include <optional>
#include <string>

namespace svc {

/** GBK (code page 936) to UTF-8 and back, for the named actions, whose fields and replies are GBK. */
namespace gbk_text {

/// UTF-8 of GBK bytes; nullopt when the bytes are not valid GBK.
std::optional<std::string> toUtf8(const std::string& gbk);
/// GBK bytes of UTF-8 text; characters GBK cannot hold become HTML character references
/// (nullopt when the text is not valid UTF-8).
std::optional<std::string> fromUtf8(const std::string& utf8);

} // namespace gbk_text

} // namespace svc
