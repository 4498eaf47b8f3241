/*
 * Reads a JSON array of flat objects into rows, keeping only the members a caller asks for. parse
 * lowercases the wanted names into one list and a lookup index, then walks the text once with
 * Reader; each object becomes a Row holding pairs of position in the wanted list and text, and
 * every row points back at that list so lookups by name go through it. Values are kept as text:
 * strings decoded, numbers as written, true, false and null as empty text. isPlainNumber and
 * numberFits judge such text against a numeric column kind.
 */
#include "upload_rows.h"

#include <algorithm>
#include <unordered_map>

namespace svc::parts {

namespace {

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Encodes a code point as 1 to 4 UTF-8 bytes; 0xE9 becomes 0xC3 0xA9.
void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

/** A one-pass reader over the text; every step moves forward. */
class Reader
{
public:
    explicit Reader(std::string_view t) : m_t(t) {}

    void blanks()
    {
        // Blanks here are space, tab, CR and LF, the JSON whitespace set.
        while (m_i < m_t.size() && (m_t[m_i] == ' ' || m_t[m_i] == '\t' || m_t[m_i] == '\n' || m_t[m_i] == '\r'))
            ++m_i;
    }
    bool atEnd() const { return m_i >= m_t.size(); }
    // Gives '\0' past the end, so callers comparing with a character need no bounds check first.
    char peek() const { return m_i < m_t.size() ? m_t[m_i] : '\0'; }
    bool take(char c)
    {
        if (peek() != c || atEnd())
            return false;
        ++m_i;
        return true;
    }
    bool word(std::string_view w)
    {
        // substr clips at the end, so a short tail simply fails to match.
        if (m_t.substr(m_i, w.size()) != w)
            return false;
        m_i += w.size();
        return true;
    }

    /// A string (the opening quote already seen); decoded into out unless out is null.
    bool string(std::string* out)
    {
        for (;;) {
            if (atEnd())
                return false;
            // copy the plain run at once
            size_t j = m_i;
            // Stops at a quote, a backslash or a control byte; bytes from 0x80 up pass as they
            // are, with no UTF-8 check.
            while (j < m_t.size() && m_t[j] != '"' && m_t[j] != '\\' && static_cast<unsigned char>(m_t[j]) >= 0x20)
                ++j;
            if (out)
                out->append(m_t.data() + m_i, j - m_i);
            m_i = j;
            if (atEnd())
                return false;
            const char c = m_t[m_i++];
            if (c == '"')
                return true;
            if (c != '\\')
                return false; // a control character
            if (atEnd())
                return false;
            const char e = m_t[m_i++];
            char plain = 0;
            switch (e) {
            case '"':
                plain = '"';
                break;
            case '\\':
                plain = '\\';
                break;
            case '/':
                plain = '/';
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u': {
                uint32_t cp = 0;
                if (!hex4(cp))
                    return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    uint32_t lo = 0;
                    if (!word("\\u") || !hex4(lo) || lo < 0xDC00 || lo > 0xDFFF)
                        return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return false;
                }
                // With out null the escape is still checked in full, only not stored.
                if (out)
                    appendUtf8(*out, cp);
                continue;
            }
            default:
                return false;
            }
            if (out)
                *out += plain;
        }
    }

    /// A JSON number, as written.
    bool number(std::string& out)
    {
        const size_t start = m_i;
        // Optional minus, then 0 or a run starting with 1 to 9, an optional fraction and exponent.
        // "01" reads as "0", leaving "1" to fail the caller's next step.
        take('-');
        if (take('0')) {
        } else if (peek() >= '1' && peek() <= '9') {
            while (peek() >= '0' && peek() <= '9' && !atEnd())
                ++m_i;
        } else {
            return false;
        }
        if (take('.')) {
            if (!(peek() >= '0' && peek() <= '9') || atEnd())
                return false;
            while (peek() >= '0' && peek() <= '9' && !atEnd())
                ++m_i;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_i;
            if (peek() == '+' || peek() == '-')
                ++m_i;
            if (!(peek() >= '0' && peek() <= '9') || atEnd())
                return false;
            while (peek() >= '0' && peek() <= '9' && !atEnd())
                ++m_i;
        }
        out.assign(m_t.data() + start, m_i - start);
        return true;
    }

private:
    bool hex4(uint32_t& v)
    {
        // Four bytes must be left before any is read.
        if (m_t.size() - m_i < 4)
            return false;
        v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = m_t[m_i++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= uint32_t(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    std::string_view m_t;
    size_t m_i = 0;
};

const std::string& emptyText()
{
    // Lives for the whole program, so value() can return a reference for a missing member.
    static const std::string e;
    return e;
}

} // namespace

const std::string& UploadRows::Row::value(size_t wanted) const
{
    // Linear scan of the row's members; absent and empty look the same here, has tells them apart.
    for (const auto& [i, v] : m_members)
        if (i == wanted)
            return v;
    return emptyText();
}

const std::string& UploadRows::Row::value(std::string_view name) const
{
    // Stored names are already lowercase, so only name is lowered; a row without a name list finds
    // nothing.
    if (m_names) {
        for (size_t i = 0; i < m_names->size(); ++i) {
            const std::string& n = (*m_names)[i];
            if (n.size() != name.size())
                continue;
            bool same = true;
            for (size_t k = 0; k < n.size() && same; ++k)
                same = n[k] == lowerAscii(name[k]);
            if (same)
                return value(i);
        }
    }
    return emptyText();
}

bool UploadRows::Row::has(size_t wanted) const
{
    for (const auto& m : m_members)
        if (m.first == wanted)
            return true;
    return false;
}

bool UploadRows::parse(std::string_view text, const std::vector<std::string>& wanted, std::string& error)
{
    m_rows.clear();
    // The name list is cleared in place; rows keep a plain pointer to it.
    m_names->clear();
    std::unordered_map<std::string, uint16_t> index;
    size_t longest = 0;
    // At most 0xFFFF names, so every index fits uint16_t. For a duplicate name emplace keeps the
    // first index.
    for (size_t i = 0; i < wanted.size() && i < 0xFFFF; ++i) {
        std::string key = wanted[i];
        for (char& c : key)
            c = lowerAscii(c);
        longest = std::max(longest, key.size());
        index.emplace(key, uint16_t(i));
        m_names->push_back(std::move(key));
    }
    // An empty text gives no rows and no error.
    if (text.empty())
        return true;
    Reader r(text);
    // Any failure drops the rows read so far.
    auto fail = [&](const char* why) {
        m_rows.clear();
        error = why;
        return false;
    };
    r.blanks();
    if (!r.take('['))
        return fail("not a JSON array");
    r.blanks();
    if (r.take(']')) {
        r.blanks();
        return r.atEnd() ? true : fail("data after the array");
    }
    std::string key, value;
    for (;;) {
        r.blanks();
        if (!r.take('{'))
            return fail(r.peek() == '[' ? "nested array" : "row is not an object");
        Row row;
        row.m_names = m_names.get();
        r.blanks();
        if (!r.take('}')) {
            for (;;) {
                r.blanks();
                key.clear();
                if (!r.take('"') || !r.string(&key))
                    return fail("malformed member name");
                r.blanks();
                if (!r.take(':'))
                    return fail("malformed member");
                r.blanks();
                int at = -1;
                // A member name longer than every wanted one cannot match, so it is neither
                // lowered nor looked up. A name met twice in one row keeps its first value, since
                // has finds it already.
                if (key.size() <= longest) {
                    for (char& c : key)
                        c = lowerAscii(c);
                    const auto it = index.find(key);
                    if (it != index.end() && !row.has(it->second))
                        at = it->second;
                }
                value.clear();
                const char c = r.peek();
                bool ok = true;
                if (c == '"') {
                    r.take('"');
                    // The string is decoded only for a wanted member; otherwise it is only
                    // checked.
                    ok = r.string(at >= 0 ? &value : nullptr);
                } else if (c == '-' || (c >= '0' && c <= '9')) {
                    // Numbers land in value as written; true, false and null leave value empty.
                    ok = r.number(value);
                } else if (c == 't') {
                    ok = r.word("true");
                } else if (c == 'f') {
                    ok = r.word("false");
                } else if (c == 'n') {
                    ok = r.word("null");
                } else if (c == '[' || c == '{') {
                    // Nested arrays and objects are refused, not skipped.
                    return fail("nested value");
                } else {
                    ok = false;
                }
                if (!ok)
                    return fail("malformed value");
                if (at >= 0)
                    row.m_members.emplace_back(uint16_t(at), value);
                r.blanks();
                if (r.take(','))
                    continue;
                if (r.take('}'))
                    break;
                return fail("malformed row");
            }
        }
        // Drops spare capacity, since every row is kept until the next parse.
        row.m_members.shrink_to_fit();
        m_rows.push_back(std::move(row));
        r.blanks();
        if (r.take(','))
            continue;
        if (r.take(']'))
            break;
        return fail("malformed array");
    }
    r.blanks();
    return r.atEnd() ? true : fail("data after the array");
}

bool isPlainNumber(std::string_view s)
{
    // Looser than JSON: a leading '+', leading zeros, ".5" and "5." all pass. A digit must come
    // before or after the point, and an exponent needs digits: "." and "1e" fail.
    size_t i = 0;
    const size_t n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    const size_t intStart = i;
    while (i < n && s[i] >= '0' && s[i] <= '9')
        ++i;
    const size_t intDigits = i - intStart;
    size_t fracDigits = 0;
    if (i < n && s[i] == '.') {
        ++i;
        const size_t fracStart = i;
        while (i < n && s[i] >= '0' && s[i] <= '9')
            ++i;
        fracDigits = i - fracStart;
    }
    if (intDigits == 0 && fracDigits == 0)
        return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        const size_t expStart = i;
        while (i < n && s[i] >= '0' && s[i] <= '9')
            ++i;
        if (i == expStart)
            return false;
    }
    return i == n;
}

bool numberFits(std::string_view s, const NumberColumn& column)
{
    // Text over 64 bytes never fits; shorter text needs plain number syntax, and Float asks
    // nothing more.
    if (s.size() > 64 || !isPlainNumber(s))
        return false;
    // Leading zeros are skipped so they are not counted: "-007.25" has 1 integer digit.
    size_t i = s[0] == '+' || s[0] == '-' ? 1 : 0;
    while (i < s.size() && s[i] == '0')
        ++i;
    int intDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        ++intDigits;
        ++i;
    }
    const bool exponent = s.find_first_of("eE") != std::string_view::npos;
    switch (column.kind) {
    case NumberColumn::Float:
        return true;
    case NumberColumn::Integer:
        // Integer allows a fraction but at most precision integer digits; Decimal allows precision
        // - scale integer digits and does not count the digits after the point. For precision 5
        // and scale 2, "123.456" fits and "1234" does not.
        return !exponent && intDigits <= column.precision;
    case NumberColumn::Decimal:
        return !exponent && intDigits <= column.precision - column.scale;
    }
    return false;
}

} // namespace svc::parts
