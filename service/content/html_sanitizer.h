#pragma once

#include <functional>
#include <string>

namespace svc {

/**
 * Article HTML cleaned for storing and for showing: the text is parsed with libxml2's HTML
 * parser and written out again from the parse tree, keeping only an allow-list of elements,
 * attributes, classes, style properties and URL schemes. Every text and attribute value is
 * escaped on the way out, so what the browser parses is exactly what was kept.
 */
class HtmlSanitizer
{
public:
    /// Rewrites the address of a kept image (uploads move from the temporary area on save).
    std::function<std::string(const std::string& src)> rewriteImage;

    /// The cleaned HTML of a UTF-8 fragment (bytes that are not UTF-8 are dropped by the parser).
    std::string clean(const std::string& html) const;

    /// True for a link target the articles may carry (http, https, mailto or a relative address).
    static bool safeLink(const std::string& url);
    /// True for an image address: http, https, or a path below /food_service/upload/.
    static bool safeImage(const std::string& url);
    /// The kept declarations of a style attribute, rebuilt; empty when none is kept.
    static std::string cleanStyle(const std::string& style);
    /// Text escaped for an element's content or a double-quoted attribute value.
    static std::string escape(const std::string& text);
};

} // namespace svc
