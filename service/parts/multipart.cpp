/*
 * Reads and writes multipart/form-data bodies. ParamReader splits a header value into its type and
 * parameters. It serves the request's Content-Type, for the form check and the boundary, and each
 * part's Content-Disposition. parseMultipart walks the body delimiter by delimiter into FormParts,
 * refusing input that breaks the framing or passes the part count or header size limits.
 * writeMultipart produces a body in the shape parseMultipart reads.
 */
#include "multipart.h"

#include "request_head.h"

namespace svc::parts {

namespace {

// Space is accepted here; multipartBoundary separately refuses a boundary that ends in one.
bool isBoundaryChar(unsigned char c)
{
    // RFC 2046 bchars
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    switch (c) {
    case '\'':
    case '(':
    case ')':
    case '+':
    case '_':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case '=':
    case '?':
    case ' ':
        return true;
    default:
        return false;
    }
}

/**
 * Reads the parameters of a header value "type; a=b; c="d"" one by one: the value of each is
 * a token or a quoted string (backslash escapes one character).
 */
class ParamReader
{
public:
    explicit ParamReader(std::string_view v) : m_v(v)
    {
        // Without a ';' the whole value is the type and the reader starts at its end, so next()
        // returns false at once without setting bad.
        const size_t semi = m_v.find(';');
        m_type = trimBlanks(m_v.substr(0, semi));
        m_pos = semi == std::string_view::npos ? m_v.size() : semi + 1;
    }
    std::string_view type() const { return m_type; }

    /// The next parameter; false at the end or on a malformed one (then bad() is true).
    bool next(std::string& name, std::string& value)
    {
        // Semicolons are skipped with the blanks, so empty parameters as in "a;; b=c" are passed
        // over.
        while (m_pos < m_v.size() && (m_v[m_pos] == ' ' || m_v[m_pos] == '\t' || m_v[m_pos] == ';'))
            ++m_pos;
        if (m_pos >= m_v.size())
            return false;
        const size_t eq = m_v.find('=', m_pos);
        // A parameter without '=' marks the whole value malformed, not only this parameter.
        if (eq == std::string_view::npos) {
            m_bad = true;
            return false;
        }
        name = std::string(trimBlanks(m_v.substr(m_pos, eq - m_pos)));
        size_t i = eq + 1;
        while (i < m_v.size() && (m_v[i] == ' ' || m_v[i] == '\t'))
            ++i;
        value.clear();
        if (i < m_v.size() && m_v[i] == '"') {
            ++i;
            bool closed = false;
            while (i < m_v.size()) {
                const char c = m_v[i++];
                // A backslash takes the next character literally, so an escaped quote stays in the
                // value without closing it; an unclosed quote marks the value bad.
                if (c == '\\' && i < m_v.size()) {
                    value += m_v[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            if (!closed) {
                m_bad = true;
                return false;
            }
            // Whatever lies between the closing quote and the next ';' is passed over unchecked.
            while (i < m_v.size() && m_v[i] != ';')
                ++i;
        } else {
            const size_t end = m_v.find(';', i);
            // A token runs to the next ';' and is trimmed: "a= x ;" gives "x".
            value = std::string(
                trimBlanks(m_v.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i)));
            i = end == std::string_view::npos ? m_v.size() : end;
        }
        m_pos = i;
        return true;
    }
    bool bad() const { return m_bad; }

private:
    std::string_view m_v;
    std::string_view m_type;
    size_t m_pos = 0;
    bool m_bad = false;
};

} // namespace

bool isMultipartForm(std::string_view contentType)
{
    return equalsNoCase(ParamReader(contentType).type(), "multipart/form-data");
}

std::string multipartBoundary(std::string_view contentType)
{
    ParamReader r(contentType);
    if (!equalsNoCase(r.type(), "multipart/form-data"))
        return {};
    std::string name, value, boundary;
    // Only the first boundary parameter counts; later ones are read but ignored, though a
    // malformed parameter anywhere still refuses the value.
    while (r.next(name, value))
        if (equalsNoCase(name, "boundary") && boundary.empty())
            boundary = value;
    // An empty result is the only refusal signal; parseMultipart turns it into "no multipart
    // boundary".
    if (r.bad() || boundary.empty() || boundary.size() > 70 || boundary.back() == ' ')
        return {};
    for (unsigned char c : boundary)
        if (!isBoundaryChar(c))
            return {};
    return boundary;
}

bool parseMultipart(std::string_view body, std::string_view boundary, const MultipartLimits& limits,
                    std::vector<FormPart>& parts, std::string& error)
{
    parts.clear();
    if (boundary.empty()) {
        error = "no multipart boundary";
        return false;
    }
    const std::string delimiter = "--" + std::string(boundary);
    // Inner delimiters include the CRLF before them, so that line end never becomes part of the
    // previous field's data.
    const std::string inner = "\r\n" + delimiter;
    // The first delimiter opens the body or follows a preamble and its line end.
    size_t pos = 0;
    if (body.substr(0, delimiter.size()) == delimiter) {
        pos = delimiter.size();
    } else {
        const size_t at = body.find(inner);
        if (at == std::string_view::npos) {
            error = "no opening delimiter";
            return false;
        }
        pos = at + inner.size();
    }
    for (;;) {
        // behind a delimiter: "--" closes the body, else optional blanks and CRLF open a part
        if (body.substr(pos, 2) == "--")
            return true;
        while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t'))
            ++pos;
        if (body.substr(pos, 2) != "\r\n") {
            error = "malformed delimiter line";
            return false;
        }
        pos += 2;
        // The count is checked before a part is read, so maxParts parts are accepted and a
        // delimiter opening one more is refused.
        if (parts.size() >= limits.maxParts) {
            error = "too many form fields";
            return false;
        }
        // the part's header lines, up to the blank line
        const std::string_view rest = body.substr(pos, limits.maxPartHeaderBytes + 4);
        size_t headEnd = std::string_view::npos;
        if (rest.substr(0, 2) == "\r\n")
            headEnd = 0; // no header lines at all
        else if (const size_t at = rest.find("\r\n\r\n"); at != std::string_view::npos)
            headEnd = at + 2;
        if (headEnd == std::string_view::npos) {
            // A full window means no blank line came within the limit; a shorter one means the
            // body ended first.
            error = rest.size() > limits.maxPartHeaderBytes ? "form field headers too long"
                                                            : "malformed form field headers";
            return false;
        }
        FormPart part;
        bool named = false;
        size_t lineStart = 0;
        while (lineStart < headEnd) {
            const size_t eol = rest.find("\r\n", lineStart);
            const std::string_view line = rest.substr(lineStart, eol - lineStart);
            lineStart = eol + 2;
            const size_t colon = line.find(':');
            if (colon == std::string_view::npos) {
                error = "malformed form field header";
                return false;
            }
            const std::string_view name = trimBlanks(line.substr(0, colon));
            const std::string_view value = trimBlanks(line.substr(colon + 1));
            if (equalsNoCase(name, "Content-Disposition")) {
                ParamReader r(value);
                if (!equalsNoCase(r.type(), "form-data")) {
                    error = "form field is not form-data";
                    return false;
                }
                std::string pn, pv;
                while (r.next(pn, pv)) {
                    // The first name and the first non-empty filename win; a later Content-Type
                    // header replaces an earlier one, and other headers are ignored.
                    if (equalsNoCase(pn, "name") && !named) {
                        part.name = pv;
                        named = true;
                    } else if (equalsNoCase(pn, "filename") && part.filename.empty()) {
                        part.filename = pv;
                    }
                }
                if (r.bad()) {
                    error = "malformed Content-Disposition";
                    return false;
                }
            } else if (equalsNoCase(name, "Content-Type")) {
                part.contentType = std::string(value);
            }
        }
        if (!named) {
            error = "form field without a name";
            return false;
        }
        const size_t dataStart = pos + headEnd + 2;
        // Data runs to the next CRLF and delimiter, so its bytes are kept exactly, including any
        // CR or LF inside.
        const size_t dataEnd = body.find(inner, dataStart);
        if (dataEnd == std::string_view::npos) {
            error = "form field not closed";
            return false;
        }
        part.data = std::string(body.substr(dataStart, dataEnd - dataStart));
        parts.push_back(std::move(part));
        // pos now stands just behind the delimiter, where the next pass tests for "--" or a line
        // end.
        pos = dataEnd + inner.size();
    }
}

std::string writeMultipart(const std::vector<FormPart>& parts, std::string_view boundary)
{
    std::string out;
    // Quotes and backslashes get a backslash before them, the escape ParamReader undoes.
    const auto quoted = [&out](const std::string& text) {
        out += '"';
        for (char c : text) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    };
    // The output opens with the delimiter itself, without a preamble, and each field's data is
    // followed by the CRLF that parseMultipart counts as part of the next delimiter.
    for (const FormPart& p : parts) {
        out += "--";
        out += boundary;
        out += "\r\nContent-Disposition: form-data; name=";
        quoted(p.name);
        // An empty filename is left out; parsing a part without one also yields an empty filename.
        if (!p.filename.empty()) {
            out += "; filename=";
            quoted(p.filename);
        }
        out += "\r\n";
        if (!p.contentType.empty())
            out += "Content-Type: " + p.contentType + "\r\n";
        out += "\r\n";
        out += p.data;
        out += "\r\n";
    }
    out += "--";
    out += boundary;
    out += "--\r\n";
    return out;
}

} // namespace svc::parts
