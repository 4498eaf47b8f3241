/*
 * Reads an HTTP/1.x request head and decides how its body is framed, before anything else sees the
 * request. A caller finds the head's end with findHeadEnd, parses the bytes up to it with
 * parseHead, then checks the result with planRequest, which picks no body, a declared length or
 * chunked framing. A chunked body then goes through ChunkedDecoder, which keeps its place across
 * reads. plainHead rebuilds the head with the framing, coding, expectation and range headers
 * replaced by one Content-Length, and coveringRange turns the parsed ranges into one span of a
 * resource; every refusal comes back as a HeadError carrying the status to answer with.
 */
#include "request_head.h"

#include <algorithm>

namespace svc::parts {

namespace {

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Token characters of HTTP: digits, ASCII letters and the fifteen listed symbols; methods and
// header names must consist of them, so separators, blanks and bytes above 0x7F are refused.
bool isTokenChar(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
        return true;
    default:
        return false;
    }
}

HeadError error(int status, const char* code, const char* text)
{
    return HeadError{status, code, text};
}

/// Calls fn for each comma-separated item of a header value, blanks taken off, empty ones skipped.
template <typename Fn> void forEachItem(std::string_view value, Fn fn)
{
    // start may reach value.size(), so a trailing comma yields one more, empty and skipped, item;
    // for "a,, b" fn sees "a" and "b". The loop ends once start passes the end.
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(',', start);
        if (end == std::string_view::npos)
            end = value.size();
        const std::string_view item = trimBlanks(value.substr(start, end - start));
        if (!item.empty())
            fn(item);
        start = end + 1;
    }
}

bool parseDecimal(std::string_view s, uint64_t& out)
{
    // At most 18 digits keeps v below 10^18, so v * 10 + 9 cannot overflow uint64_t; longer values
    // are refused rather than wrapped.
    if (s.empty() || s.size() > 18)
        return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + uint64_t(c - '0');
    }
    out = v;
    return true;
}

/// The ranges of a Range header value; false when it is not a valid "bytes=" list (then the
/// header is ignored). At most `keep` ranges are kept; `count` is the number of ranges.
bool parseRanges(std::string_view value, size_t keep, std::vector<ByteRange>& out, size_t& count)
{
    out.clear();
    count = 0;
    value = trimBlanks(value);
    // The unit is matched without case; everything after "bytes=" is read as a comma list of
    // items.
    if (value.size() < 6 || !equalsNoCase(value.substr(0, 6), "bytes="))
        return false;
    bool ok = true;
    forEachItem(value.substr(6), [&](std::string_view item) {
        const size_t dash = item.find('-');
        // After the first bad item the rest are skipped; the whole header is then refused below.
        if (!ok || dash == std::string_view::npos) {
            ok = false;
            return;
        }
        ByteRange r;
        uint64_t a = 0, b = 0;
        const std::string_view first = item.substr(0, dash);
        const std::string_view last = item.substr(dash + 1);
        // A suffix range such as "-500" needs digits; "first-" leaves last unset; "first-last"
        // with last below first, such as "5-3", is refused.
        if (first.empty()) {
            if (!parseDecimal(last, b)) {
                ok = false;
                return;
            }
            r.last = b;
        } else {
            if (!parseDecimal(first, a) || (!last.empty() && !parseDecimal(last, b)) || (!last.empty() && b < a)) {
                ok = false;
                return;
            }
            r.first = a;
            if (!last.empty())
                r.last = b;
        }
        // count goes on past keep so the caller can tell that a list is longer than what was kept;
        // for keep 4 and six valid items, out holds four and count is 6.
        ++count;
        if (out.size() < keep)
            out.push_back(r);
    });
    // A list with no item at all, such as "bytes=" or "bytes= , ", counts as invalid too.
    if (!ok || count == 0) {
        out.clear();
        count = 0;
        return false;
    }
    return true;
}

} // namespace

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

const std::string* RequestHead::find(std::string_view name) const
{
    for (const Header& h : headers)
        if (equalsNoCase(h.name, name))
            return &h.value;
    return nullptr;
}

size_t RequestHead::count(std::string_view name) const
{
    return size_t(
        std::count_if(headers.begin(), headers.end(), [&](const Header& h) { return equalsNoCase(h.name, name); }));
}

std::string_view RequestHead::path() const
{
    const std::string_view t(target);
    // Without a '?', find gives npos and substr keeps the whole target.
    return t.substr(0, t.find('?'));
}

size_t findHeadEnd(std::string_view buffer, size_t from)
{
    // Look again at the last three bytes seen before: the end may straddle two reads.
    const size_t start = from > 3 ? from - 3 : 0;
    // For the buffer "GET / HTTP/1.1\r\n\r\nX" the match starts at 14 and the result 18 points at
    // X, the first byte behind the head.
    const size_t at = buffer.find("\r\n\r\n", start);
    return at == std::string_view::npos ? std::string_view::npos : at + 4;
}

HeadError parseHead(std::string_view head, const HeadLimits& limits, RequestHead& out)
{
    // out starts empty so nothing of an earlier request carries over.
    out = RequestHead{};
    if (head.size() > limits.maxBytes)
        return error(431, "TOO_LARGE", "request head too large");
    // The head must end in the blank line, which also makes every find of "\r\n" below succeed
    // before the end.
    if (head.size() < 4 || head.substr(head.size() - 4) != "\r\n\r\n")
        return error(400, "BAD_REQUEST", "malformed request head");
    size_t pos = 0;
    bool first = true;
    while (pos < head.size()) {
        const size_t eol = head.find("\r\n", pos);
        const std::string_view line = head.substr(pos, eol - pos);
        pos = eol + 2;
        // The first empty line ends the head; an empty line in place of the request line is
        // refused.
        if (line.empty()) {
            if (first)
                return error(400, "BAD_REQUEST", "malformed request line");
            break; // the blank line: the head's end
        }
        // Refusing every control byte but tab also refuses a lone CR or LF inside a line, so lines
        // end only with CRLF.
        for (unsigned char c : line)
            if ((c < 0x20 && c != '\t') || c == 0x7F)
                return error(400, "BAD_REQUEST", "control character in the request head");
        if (first) {
            first = false;
            const size_t a = line.find(' ');
            const size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
            // Exactly two spaces are required: "GET /a b HTTP/1.1" has three and is refused, as is
            // a line with one.
            if (a == std::string_view::npos || b == std::string_view::npos ||
                line.find(' ', b + 1) != std::string_view::npos)
                return error(400, "BAD_REQUEST", "malformed request line");
            const std::string_view method = line.substr(0, a);
            const std::string_view target = line.substr(a + 1, b - a - 1);
            const std::string_view version = line.substr(b + 1);
            if (method.empty() || target.empty() || version.empty())
                return error(400, "BAD_REQUEST", "malformed request line");
            for (unsigned char c : method)
                if (!isTokenChar(c))
                    return error(400, "BAD_REQUEST", "malformed request line");
            // The length is checked before the characters, so an overlong target gets 414 even
            // when it also holds bad bytes. No blank, control byte, DEL or byte above 0x7F may
            // appear in it.
            if (target.size() > limits.maxTarget)
                return error(414, "URI_TOO_LONG", "request target too long");
            for (unsigned char c : target)
                if (c <= 0x20 || c >= 0x7F)
                    return error(400, "BAD_REQUEST", "malformed request target");
            out.method = method;
            out.target = target;
            out.version = version;
            continue;
        }
        // A line starting with a blank (obsolete folding) is refused instead of joined to the one
        // before.
        if (line.front() == ' ' || line.front() == '\t')
            return error(400, "BAD_REQUEST", "folded header line");
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return error(400, "BAD_REQUEST", "malformed header line");
        const std::string_view name = line.substr(0, colon);
        for (unsigned char c : name)
            if (!isTokenChar(c))
                return error(400, "BAD_REQUEST", "malformed header name");
        // The limit is checked before the push, so exactly maxHeaders headers pass.
        if (out.headers.size() >= limits.maxHeaders)
            return error(431, "TOO_LARGE", "too many request headers");
        // Blanks around the value are trimmed; the name is kept as sent, case included.
        out.headers.push_back(Header{std::string(name), std::string(trimBlanks(line.substr(colon + 1)))});
    }
    return {};
}

HeadError planRequest(const RequestHead& head, const PlanLimits& limits, RequestPlan& out)
{
    out = RequestPlan{};
    // Method and version are compared case-sensitively.
    if (head.method != "GET" && head.method != "HEAD" && head.method != "POST")
        return error(405, "METHOD", "method not allowed");
    if (head.version != "HTTP/1.1" && head.version != "HTTP/1.0")
        return error(505, "VERSION", "HTTP version not supported");
    if (head.target.empty() || head.target.front() != '/')
        return error(400, "BAD_REQUEST", "malformed request target");

    // Transfer-Encoding must occur once with the whole value "chunked"; a list such as "gzip,
    // chunked" gets 501, and chunked together with any Content-Length, or in HTTP/1.0, is refused.
    const size_t codings = head.count("Transfer-Encoding");
    const size_t lengths = head.count("Content-Length");
    if (codings > 0) {
        if (codings > 1 || !equalsNoCase(*head.find("Transfer-Encoding"), "chunked"))
            return error(501, "NOT_IMPLEMENTED", "transfer coding not supported");
        if (lengths > 0)
            return error(400, "BAD_REQUEST", "both Content-Length and Transfer-Encoding");
        if (head.version == "HTTP/1.0")
            return error(400, "BAD_REQUEST", "chunked body in HTTP/1.0");
        out.body = RequestPlan::Body::Chunked;
    } else if (lengths > 0) {
        uint64_t length = 0;
        // Every Content-Length header is read and all must agree: "5" twice passes, "5" and "6"
        // give 400. out.body being Length marks that a first value was already seen.
        for (const Header& h : head.headers) {
            if (!equalsNoCase(h.name, "Content-Length"))
                continue;
            uint64_t v = 0;
            if (!parseDecimal(h.value, v)) {
                // More digits than any body the service takes are "too large", not malformed.
                const bool digits = !h.value.empty() && h.value.find_first_not_of("0123456789") == std::string::npos;
                return digits ? error(413, "TOO_LARGE", "request body too large")
                              : error(400, "BAD_REQUEST", "malformed Content-Length");
            }
            if (out.body == RequestPlan::Body::Length && v != length)
                return error(400, "BAD_REQUEST", "conflicting Content-Length");
            length = v;
            out.body = RequestPlan::Body::Length;
        }
        // The limit applies once all copies agree; a declared length of 0 means no body at all.
        if (length > limits.maxBody)
            return error(413, "TOO_LARGE", "request body too large");
        out.length = length;
        if (length == 0)
            out.body = RequestPlan::Body::None;
    }

    // Every Content-Encoding header and every item of each is checked; only identity and the
    // charset labels pass.
    bool codingOk = true;
    for (const Header& h : head.headers) {
        if (!equalsNoCase(h.name, "Content-Encoding"))
            continue;
        forEachItem(h.value, [&](std::string_view c) {
            if (!equalsNoCase(c, "identity") && !equalsNoCase(c, "gbk") && !equalsNoCase(c, "utf8") &&
                !equalsNoCase(c, "utf-8"))
                codingOk = false;
        });
    }
    if (!codingOk)
        return error(415, "ENCODING", "request content coding not accepted");

    if (const std::string* expect = head.find("Expect")) {
        if (!equalsNoCase(*expect, "100-continue"))
            return error(417, "EXPECTATION", "expectation not supported");
        // Only the first Expect header is looked at; with no body there is nothing to wait for, so
        // expectContinue stays false.
        out.expectContinue = out.body != RequestPlan::Body::None;
    }

    bool close = false, keepAlive = false;
    for (const Header& h : head.headers) {
        if (!equalsNoCase(h.name, "Connection"))
            continue;
        forEachItem(h.value, [&](std::string_view t) {
            if (equalsNoCase(t, "close"))
                close = true;
            else if (equalsNoCase(t, "keep-alive"))
                keepAlive = true;
        });
    }
    // close wins over keep-alive; HTTP/1.1 stays open by default, HTTP/1.0 only with a keep-alive
    // token.
    out.keepAlive = !close && (head.version == "HTTP/1.1" || keepAlive);

    // Only a single Range header is read; with none or several, ranges stay empty. An invalid
    // header leaves them empty too, as parseRanges clears them before returning false.
    if (head.count("Range") == 1) {
        size_t count = 0;
        parseRanges(*head.find("Range"), limits.maxRanges, out.ranges, count);
        // Left to the front: refused where ranges are served, ignored elsewhere.
        if (count > limits.maxRanges) {
            out.ranges.clear();
            out.tooManyRanges = true;
        }
    }
    return {};
}

std::string plainHead(const RequestHead& head, uint64_t bodyLength)
{
    std::string s;
    // A rough size guess, 64 bytes per header plus two for the request line and the added
    // Content-Length, to avoid repeated growth.
    s.reserve(head.target.size() + 64 * (head.headers.size() + 2));
    s += head.method;
    s += ' ';
    s += head.target;
    s += ' ';
    s += head.version;
    s += "\r\n";
    for (const Header& h : head.headers) {
        // These headers are dropped; all others pass through in their order.
        if (equalsNoCase(h.name, "Transfer-Encoding") || equalsNoCase(h.name, "Content-Length") ||
            equalsNoCase(h.name, "Content-Encoding") || equalsNoCase(h.name, "Expect") ||
            equalsNoCase(h.name, "Range") || equalsNoCase(h.name, "If-Range") || equalsNoCase(h.name, "TE") ||
            equalsNoCase(h.name, "Trailer"))
            continue;
        s += h.name;
        s += ": ";
        s += h.value;
        s += "\r\n";
    }
    // The one framing header of the result: for bodyLength 0 the head ends with "Content-Length:
    // 0\r\n\r\n".
    s += "Content-Length: ";
    s += std::to_string(bodyLength);
    s += "\r\n\r\n";
    return s;
}

std::optional<std::pair<uint64_t, uint64_t>> coveringRange(const std::vector<ByteRange>& ranges, uint64_t size)
{
    std::optional<std::pair<uint64_t, uint64_t>> cover;
    for (const ByteRange& r : ranges) {
        uint64_t a = 0, b = 0;
        // first-last: a start at or past the end is skipped, the end clipped to size - 1. Suffix:
        // zero length or an empty resource is skipped, a suffix longer than the resource starts at
        // 0. For size 1000, "0-99" and "-500" give (0,99) and (500,999), merged to (0,999).
        if (r.first) {
            if (*r.first >= size)
                continue;
            a = *r.first;
            b = r.last ? std::min(*r.last, size - 1) : size - 1;
        } else {
            if (!r.last || *r.last == 0 || size == 0)
                continue;
            a = size - std::min(*r.last, size);
            b = size - 1;
        }
        if (!cover)
            cover = std::make_pair(a, b);
        else
            cover = std::make_pair(std::min(cover->first, a), std::max(cover->second, b));
    }
    return cover;
}

ChunkedDecoder::State ChunkedDecoder::fail(int status, const char* code, const char* text)
{
    // Phase Done plus a set m_error make every later feed return Error at once.
    m_error = HeadError{status, code, text};
    m_phase = Phase::Done;
    return State::Error;
}

ChunkedDecoder::State ChunkedDecoder::feed(std::string_view in, std::string& out, size_t& used)
{
    if (m_error)
        return State::Error;
    // A size line, digits and extensions, may hold at most 1024 bytes before its CR.
    constexpr size_t kMaxSizeLine = 1024;
    size_t i = 0;
    while (i < in.size()) {
        const char c = in[i];
        switch (m_phase) {
        case Phase::Size:
            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
                // At most 15 hex digits keep m_chunk below 2^60, so m_chunk * 16 cannot overflow;
                // leading zeros count towards the 15.
                if (++m_digits > 15)
                    return fail(413, "TOO_LARGE", "request body too large");
                const int d = c <= '9' ? c - '0' : (lowerAscii(c) - 'a' + 10);
                m_chunk = m_chunk * 16 + uint64_t(d);
                ++i;
            } else if (m_digits == 0) {
                return fail(400, "BAD_REQUEST", "malformed chunk size");
            } else if (c == ';' || c == ' ' || c == '\t') {
                m_phase = Phase::Extension;
                ++i;
            } else if (c == '\r') {
                m_phase = Phase::SizeEnd;
                ++i;
            } else {
                return fail(400, "BAD_REQUEST", "malformed chunk size");
            }
            // Reached for each digit and for the byte that ends them, so the size line is counted
            // as it is taken.
            if (++m_lineBytes > kMaxSizeLine)
                return fail(400, "BAD_REQUEST", "chunk size line too long");
            break;
        // Extension bytes are skipped unread up to the CR; a bare LF is refused.
        case Phase::Extension:
            if (c == '\r')
                m_phase = Phase::SizeEnd;
            else if (c == '\n')
                return fail(400, "BAD_REQUEST", "malformed chunk size");
            ++i;
            if (++m_lineBytes > kMaxSizeLine)
                return fail(400, "BAD_REQUEST", "chunk size line too long");
            break;
        case Phase::SizeEnd:
            if (c != '\n')
                return fail(400, "BAD_REQUEST", "malformed chunk size");
            ++i;
            // Counters restart for the next line; m_chunk now holds the size of the chunk to come.
            m_lineBytes = 0;
            m_digits = 0;
            if (m_chunk == 0) {
                m_phase = Phase::TrailerLine;
            } else {
                // Written as a subtraction so the sum cannot overflow; m_total never exceeds
                // m_maxBody. With a limit of 10, 8 bytes already taken and a chunk of 3, 3 > 2
                // gives 413.
                if (m_chunk > m_maxBody - m_total)
                    return fail(413, "TOO_LARGE", "request body too large");
                m_total += m_chunk;
                m_phase = Phase::Data;
            }
            break;
        case Phase::Data: {
            // Data is copied in one piece, as much of the chunk as this input holds; the rest
            // comes with the next feed.
            const size_t n = size_t(std::min<uint64_t>(m_chunk, in.size() - i));
            out.append(in.data() + i, n);
            i += n;
            m_chunk -= n;
            if (m_chunk == 0)
                m_phase = Phase::DataCr;
            break;
        }
        // Each chunk's data must be followed by CRLF before the next size line.
        case Phase::DataCr:
            if (c != '\r')
                return fail(400, "BAD_REQUEST", "malformed chunk end");
            m_phase = Phase::DataLf;
            ++i;
            break;
        case Phase::DataLf:
            if (c != '\n')
                return fail(400, "BAD_REQUEST", "malformed chunk end");
            m_phase = Phase::Size;
            ++i;
            break;
        // Trailer lines are checked and counted but not kept; m_lineBytes counts the bytes of the
        // current line before its CR.
        case Phase::TrailerLine:
            if (c == '\r') {
                m_phase = Phase::TrailerLf;
            } else if (c == '\n' || ((unsigned char)c < 0x20 && c != '\t')) {
                return fail(400, "BAD_REQUEST", "malformed trailer");
            } else {
                ++m_lineBytes;
            }
            ++i;
            // Every trailer byte except the line-ending LF counts against the limit.
            if (++m_trailerBytes > m_maxTrailer)
                return fail(431, "TOO_LARGE", "trailer too large");
            break;
        case Phase::TrailerLf:
            if (c != '\n')
                return fail(400, "BAD_REQUEST", "malformed trailer");
            ++i;
            // An empty line ends the body: after "0\r\n\r\n" this is reached with m_lineBytes 0.
            // used stops here so the bytes behind it are left for the next request.
            if (m_lineBytes == 0) {
                m_phase = Phase::Done;
                used = i;
                return State::Done;
            }
            m_lineBytes = 0;
            m_phase = Phase::TrailerLine;
            break;
        // Fed again after Done, nothing is taken and used is 0.
        case Phase::Done:
            used = i;
            return State::Done;
        }
    }
    // All of the input was taken; More unless the body has just ended.
    used = i;
    return m_phase == Phase::Done ? State::Done : State::More;
}

} // namespace svc::parts
