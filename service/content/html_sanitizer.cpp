/*
 * Cleans an HTML fragment. The fragment is wrapped into a complete UTF-8 document and parsed by
 * libxml2 in recover mode. The body element is then located, and a Writer walks it to rebuild the
 * markup. Text is escaped. Elements in kDropped vanish with their content. Unknown elements, or
 * elements nested too deeply, are unwrapped to their content. Kept elements are written with only
 * the attributes that attribute() accepts. The static helpers safeLink, safeImage, cleanStyle and
 * escape serve the Writer, and callers can also use them on their own.
 */
#include "content/html_sanitizer.h"

#include "content/kept_files.h"
#include "core/context.h"

#include <algorithm>
#include <cctype>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <memory>
#include <set>
#include <string_view>

namespace svc {

namespace {

// Elements kept with their allowed attributes.
const std::set<std::string, std::less<>> kKept = {
    "p",  "br",  "span",  "strong", "b",     "em",    "i",          "u",   "s",    "strike", "sub", "sup",
    "h1", "h2",  "h3",    "h4",     "h5",    "h6",    "blockquote", "pre", "code", "ol",     "ul",  "li",
    "a",  "img", "table", "thead",  "tbody", "tfoot", "tr",         "td",  "th",   "hr",     "div", "caption"};

// Elements dropped together with everything inside them.
const std::set<std::string, std::less<>> kDropped = {
    "script",   "style",    "iframe",  "frame",    "frameset", "object", "embed",     "applet", "svg",     "math",
    "template", "noscript", "noembed", "noframes", "textarea", "select", "option",    "input",  "button",  "form",
    "link",     "meta",     "base",    "head",     "title",    "xmp",    "plaintext", "video",  "audio",   "source",
    "track",    "canvas",   "param",   "portal",   "dialog",   "slot",   "isindex",   "keygen", "listing", "image"};

// Written as an opening tag only; their children, if the parser gave them any, are not written.
const std::set<std::string, std::less<>> kVoid = {"br", "hr", "img"};

// Style properties the editor writes, with values limited to plain words, numbers, colours.
const std::set<std::string, std::less<>> kStyleProps = {
    "color",       "background-color", "text-align",  "font-size",    "font-weight", "font-style", "text-decoration",
    "text-indent", "line-height",      "margin-left", "padding-left", "width",       "height"};

// From this depth on, even kept elements are written as their content only, so the nesting of the
// output's tags stays within this many levels.
constexpr int kMaxDepth = 100;

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    // Every byte up to 0x20 counts as blank, control characters included.
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20)
        --e;
    return s.substr(b, e - b);
}

std::string attrValue(xmlAttr* a)
{
    // With inLine set to 1, the attribute's child nodes are joined into one string with entity
    // references resolved; the copy is made before the buffer is freed, and a null result gives an
    // empty value.
    xmlChar* v = xmlNodeListGetString(a->doc, a->children, 1);
    std::string out = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return out;
}

/// The scheme of an address as a browser sees it (control characters and blanks removed,
/// lower case); empty for a relative address.
std::string schemeOf(const std::string& url)
{
    // Blanks and control characters are removed before the colon is sought, so " JaVa\tscript:x"
    // yields "javascript:".
    std::string s;
    for (unsigned char c : url)
        if (c > 0x20 && c != 0x7F)
            s += char(std::tolower(c));
    const size_t colon = s.find(':');
    if (colon == std::string::npos)
        return {};
    const size_t stop = s.find_first_of("/?#");
    if (stop != std::string::npos && stop < colon)
        return {};
    return s.substr(0, colon + 1);
}

/// True when text has min to max characters, each one that `allowed` takes.
template <typename Allowed> bool madeOf(std::string_view text, size_t min, size_t max, Allowed allowed)
{
    return text.size() >= min && text.size() <= max && std::all_of(text.begin(), text.end(), allowed);
}

bool lowerOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Keeps only whitespace-separated tokens made of "ql-" followed by 1 to 40 lowercase letters,
// digits or hyphens, joined by single spaces; "ql-align-center Foo ql-" becomes "ql-align-center".
std::string cleanClass(const std::string& v)
{
    const auto token = [](const std::string& t) {
        return t.compare(0, 3, "ql-") == 0 &&
               madeOf(std::string_view(t).substr(3), 1, 40, [](char c) { return lowerOrDigit(c) || c == '-'; });
    };
    std::string out;
    size_t i = 0;
    while (i < v.size()) {
        while (i < v.size() && std::isspace(static_cast<unsigned char>(v[i])))
            ++i;
        size_t j = i;
        while (j < v.size() && !std::isspace(static_cast<unsigned char>(v[j])))
            ++j;
        const std::string t = v.substr(i, j - i);
        if (!t.empty() && token(t))
            out += (out.empty() ? "" : " ") + t;
        i = j;
    }
    return out;
}

// Builds the cleaned markup in out, one node after another; children is the entry point, and
// m_owner supplies the optional image address rewrite.
class Writer
{
public:
    explicit Writer(const HtmlSanitizer& owner) : m_owner(owner) {}

    void children(xmlNode* n, int depth)
    {
        for (xmlNode* c = n->children; c; c = c->next)
            node(c, depth);
    }

    std::string out;

private:
    void node(xmlNode* n, int depth)
    {
        // Text and CDATA are written escaped, so nothing in them can become markup.
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            if (n->content)
                out += HtmlSanitizer::escape(reinterpret_cast<const char*>(n->content));
            return;
        }
        if (n->type != XML_ELEMENT_NODE || !n->name)
            return; // comments, processing instructions, DTD nodes
        const std::string name = lower(reinterpret_cast<const char*>(n->name));
        if (kDropped.count(name))
            return;
        // Past kMaxDepth a kept element is unwrapped just like an unknown one, while its children
        // are still visited.
        if (!kKept.count(name) || depth >= kMaxDepth) {
            // Unknown elements give up their markup and keep their content.
            children(n, depth + 1);
            return;
        }
        std::string attrs;
        // Each kept attribute comes back with a leading space, which the " src=" and " href="
        // searches below depend on.
        for (xmlAttr* a = n->properties; a; a = a->next)
            attrs += attribute(name, lower(reinterpret_cast<const char*>(a->name)), attrValue(a));
        // An img element whose address was refused is left out entirely, with no empty tag.
        if (name == "img" && attrs.find(" src=") == std::string::npos)
            return; // an image whose address was refused shows nothing
        // The rel attribute is only added when an href survived.
        if (name == "a" && attrs.find(" href=") != std::string::npos)
            attrs += " rel=\"noopener noreferrer\"";
        out += "<" + name + attrs + ">";
        if (kVoid.count(name))
            return;
        children(n, depth + 1);
        out += "</" + name + ">";
    }

    // Returns ` name="value"` with the value escaped, or an empty string to drop the attribute;
    // class, style and title are judged on every kept tag, and the others only on the tags named.
    std::string attribute(const std::string& tag, const std::string& name, const std::string& value)
    {
        auto keep = [](const std::string& n, const std::string& v) {
            return " " + n + "=\"" + HtmlSanitizer::escape(v) + "\"";
        };
        if (name == "class") {
            const std::string c = cleanClass(value);
            return c.empty() ? std::string() : keep(name, c);
        }
        if (name == "style") {
            const std::string s = HtmlSanitizer::cleanStyle(value);
            return s.empty() ? std::string() : keep(name, s);
        }
        if (name == "title" && value.size() <= 200)
            return keep(name, value);
        // The address is written trimmed, which is the form that safeLink judged.
        if (tag == "a" && name == "href")
            return HtmlSanitizer::safeLink(value) ? keep(name, trim(value)) : std::string();
        if (tag == "a" && name == "target")
            return value == "_blank" ? keep(name, value) : std::string();
        if (tag == "img" && name == "src") {
            if (!HtmlSanitizer::safeImage(value))
                return {};
            std::string src = trim(value);
            // The rewrite may return an empty address, and the attribute is then dropped, which in
            // turn drops the image.
            if (m_owner.rewriteImage)
                src = m_owner.rewriteImage(src);
            return src.empty() ? std::string() : keep(name, src);
        }
        if (tag == "img" && name == "alt" && value.size() <= 200)
            return keep(name, value);
        if ((tag == "img" || tag == "td" || tag == "th") && (name == "width" || name == "height") &&
            plainDigits(value, 5))
            return keep(name, value);
        if ((tag == "td" || tag == "th") && (name == "colspan" || name == "rowspan") && plainDigits(value, 3))
            return keep(name, value);
        if (tag == "li" && name == "data-list") {
            const bool word = madeOf(value, 1, 20, [](char c) { return c >= 'a' && c <= 'z'; });
            return word ? keep(name, value) : std::string();
        }
        return {};
    }

    const HtmlSanitizer& m_owner;
};

// Depth-first search over the siblings and their descendants for the first element named body, in
// any letter case.
xmlNode* findBody(xmlNode* n)
{
    for (; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && n->name && lower(reinterpret_cast<const char*>(n->name)) == "body")
            return n;
        if (xmlNode* b = findBody(n->children))
            return b;
    }
    return nullptr;
}

} // namespace

// Both kinds of quote are escaped, so the result is safe inside either quoting of an attribute;
// NUL bytes are dropped.
std::string HtmlSanitizer::escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '\0':
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool HtmlSanitizer::safeLink(const std::string& url)
{
    // Addresses longer than 2000 bytes are refused before any parsing.
    if (url.size() > 2000)
        return false;
    const std::string s = schemeOf(url);
    // An empty scheme means a relative address, which is allowed.
    return s.empty() || s == "http:" || s == "https:" || s == "mailto:";
}

bool HtmlSanitizer::safeImage(const std::string& url)
{
    if (url.size() > 2000)
        return false;
    // The scheme and the path prefix are both checked on the trimmed address, which is the form
    // the Writer writes.
    const std::string t = trim(url);
    const std::string s = schemeOf(t);
    if (s == "http:" || s == "https:")
        return true;
    if (!s.empty())
        return false;
    // A kept image must be exactly a valid image name after this prefix. Any other address without
    // a scheme must be exactly a temporary image path, and the length comparison below makes sure
    // nothing follows it.
    static const std::string kept = "/food_service/upload/files/";
    if (t.compare(0, kept.size(), kept) == 0)
        return kept_files::isImageName(std::string_view(t).substr(kept.size()));
    const auto tmp = kept_files::tmpImageAt(t, 0);
    return tmp && tmp->length == t.size();
}

std::string HtmlSanitizer::cleanStyle(const std::string& style)
{
    // Between 1 and 60 characters of letters, digits and `# . , % -` or space; parentheses are
    // excluded, so no function call such as url(...) gets through.
    const auto plain = [](std::string_view v) {
        return madeOf(v, 1, 60, [](char c) {
            return lowerOrDigit(c) || (c >= 'A' && c <= 'Z') || c == '#' || c == ' ' || c == '.' || c == ',' ||
                   c == '%' || c == '-';
        });
    };
    // Accepts "rgb(...)" or "rgba(...)" with 1 to 40 digits, spaces, dots, commas or percent signs
    // inside, e.g. "rgba(0, 0, 0, 0.5)"; v is never empty here because empty values are skipped
    // first.
    const auto colour = [](std::string_view v) {
        const size_t open = v.compare(0, 5, "rgba(") == 0 ? 5 : v.compare(0, 4, "rgb(") == 0 ? 4 : 0;
        return open && v.back() == ')' && madeOf(v.substr(open, v.size() - open - 1), 1, 40, [](char c) {
                   return (c >= '0' && c <= '9') || c == ' ' || c == '.' || c == ',' || c == '%';
               });
    };
    std::string out;
    size_t i = 0;
    // The `<=` also handles a last declaration with no semicolon after it; when i reaches the end,
    // the empty remainder has no colon and is skipped.
    while (i <= style.size()) {
        size_t j = style.find(';', i);
        if (j == std::string::npos)
            j = style.size();
        const std::string decl = style.substr(i, j - i);
        i = j + 1;
        const size_t colon = decl.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string prop = lower(trim(decl.substr(0, colon)));
        const std::string value = trim(decl.substr(colon + 1));
        if (!kStyleProps.count(prop) || value.empty())
            continue;
        if (!plain(value) && !colour(value))
            continue;
        // "color:red;font-size:12px" is rebuilt as "color: red; font-size: 12px; ".
        out += prop + ": " + value + "; ";
    }
    // Only the trailing space is removed, so the result ends in a semicolon: "color: red;
    // font-size: 12px;".
    if (!out.empty())
        out.pop_back();
    return out;
}

std::string HtmlSanitizer::clean(const std::string& html) const
{
    std::string input;
    input.reserve(html.size() + 100);
    // The declared charset makes the parser read the input as UTF-8, and the wrapper puts the
    // fragment inside body, where findBody expects it.
    input = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>";
    for (char c : html)
        if (c != '\0')
            input += c;
    input += "</body></html>";
    // Recover mode builds a tree even from broken markup, errors and warnings stay silent, and
    // NONET keeps the parser off the network.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
        htmlReadMemory(input.data(), int(input.size()), nullptr, "UTF-8", options), xmlFreeDoc);
    // If parsing fails or no body is found, the result is empty: nothing of the input is kept.
    if (!doc)
        return {};
    xmlNode* body = findBody(xmlDocGetRootElement(doc.get()));
    if (!body)
        return {};
    Writer w(*this);
    w.children(body, 0);
    return w.out;
}

} // namespace svc
