/*
 * Pulls the rows of one JSON array, carried as the text of a tag such as <tag>[...]</tag> inside a
 * larger reply, out of a byte stream fed in chunks of any size. TaggedRowReader::feed appends each
 * chunk to a buffer, and process walks a state machine: it finds the opening tag without case,
 * accepts "[" or an empty tag, then cuts out each element object by counting brackets outside
 * strings, keeping that count across chunks. Each complete object goes to ObjectParser, a strict
 * JSON reader, and rowFromObject turns its members into one FoodRow with a value per column.
 * finish must follow the last chunk to report a missing or unterminated tag; takeRows drains the
 * rows read so far, between feeds too.
 */
#include "sync/food_stream.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// The scanner in process counts the row object itself and allows kMaxDepth + 1 levels;
// ObjectParser::value counts from the member values and allows kMaxDepth, so both stop at the same
// nesting.
constexpr int kMaxDepth = 256; ///< nesting allowed inside one row object

// Folds only ASCII A-Z; every other byte, UTF-8 sequences included, passes unchanged.
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

// The four whitespace bytes JSON allows between tokens; the text around the array is trimmed more
// widely in process.
bool jsonBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/// Position of needle (lower case) in [from, size) comparing A-Z without case; -1 if none.
qsizetype findNoCase(const QByteArray& hay, qsizetype from, const QByteArray& needle)
{
    // The needle must be non-empty (at(0)) and already lower case, since only hay bytes are
    // folded: "<food>" matches "<FOOD>".
    const qsizetype n = needle.size();
    const char* h = hay.constData();
    const char first = needle.at(0);
    // i + n <= size keeps every compared byte inside hay, so a needle cut off at the end is not
    // found; process keeps that tail for the next chunk.
    for (qsizetype i = from; i + n <= hay.size(); ++i) {
        if (lower(h[i]) != first)
            continue;
        qsizetype k = 1;
        while (k < n && lower(h[i + k]) == needle.at(k))
            ++k;
        if (k == n)
            return i;
    }
    return -1;
}

/** A member value of a row object. */
struct Value
{
    // Other marks an object or array member value, whose content is not kept.
    enum Kind { Null, String, Number, Bool, Other } kind = Null;
    QString text;
    double number = 0;
    bool flag = false;
};

/** A strict JSON reader over one complete row object. */
class ObjectParser
{
public:
    // The range must hold exactly one object, as cut out by TaggedRowReader::process; p moves
    // forward as tokens are taken, e stays fixed.
    ObjectParser(const char* begin, const char* end) : p(begin), e(end) {}

    /// Reads "{...}" and nothing after it; false when it is not valid JSON.
    bool parse(std::vector<std::pair<QString, Value>>& members)
    {
        blanks();
        if (!take('{'))
            return false;
        blanks();
        // An empty object is valid and gives no members.
        if (take('}'))
            return atEnd();
        while (true) {
            blanks();
            QString name;
            if (!string(name))
                return false;
            blanks();
            if (!take(':'))
                return false;
            blanks();
            Value v;
            if (!value(v, 0))
                return false;
            // Members are kept in reply order, duplicates included; rowFromObject decides which
            // one each column uses.
            members.emplace_back(std::move(name), std::move(v));
            blanks();
            if (take(','))
                continue;
            if (take('}'))
                return atEnd();
            return false;
        }
    }

private:
    void blanks()
    {
        while (p < e && jsonBlank(*p))
            ++p;
    }
    bool take(char c)
    {
        if (p < e && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    bool atEnd()
    {
        blanks();
        return p == e;
    }
    bool word(const char* w)
    {
        const size_t n = std::strlen(w);
        // Compares case-sensitively, so "True" or "NULL" are rejected.
        if (size_t(e - p) < n || std::memcmp(p, w, n) != 0)
            return false;
        p += n;
        return true;
    }

    static int hex(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Takes exactly four hex digits of either case: "00e9" gives 0xE9.
    bool hex4(char16_t& out)
    {
        if (e - p < 4)
            return false;
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex(p[i]);
            if (h < 0)
                return false;
            v = v * 16 + unsigned(h);
        }
        p += 4;
        out = char16_t(v);
        return true;
    }

    bool string(QString& out)
    {
        if (!take('"'))
            return false;
        const char* start = p;
        // Raw control bytes are invalid inside a JSON string, escaped or not.
        while (p < e && *p != '"' && *p != '\\') {
            if (static_cast<unsigned char>(*p) < 0x20)
                return false;
            ++p;
        }
        if (p == e)
            return false;
        if (*p == '"') { // no escapes: the common case
            out = QString::fromUtf8(start, p - start);
            ++p;
            return true;
        }
        // Text before the first escape, and each run between escapes, is decoded whole; a run
        // stops only at ASCII bytes, so no UTF-8 sequence is split.
        out = QString::fromUtf8(start, p - start);
        while (p < e) {
            const char c = *p;
            if (c == '"') {
                ++p;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                const char* run = p;
                while (p < e && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
                    ++p;
                out += QString::fromUtf8(run, p - run);
                continue;
            }
            ++p;
            if (p == e)
                return false;
            switch (*p++) {
            case '"':
                out += u'"';
                break;
            case '\\':
                out += u'\\';
                break;
            case '/':
                out += u'/';
                break;
            case 'b':
                out += u'\b';
                break;
            case 'f':
                out += u'\f';
                break;
            case 'n':
                out += u'\n';
                break;
            case 'r':
                out += u'\r';
                break;
            case 't':
                out += u'\t';
                break;
            case 'u': {
                char16_t u = 0;
                if (!hex4(u))
                    return false;
                out += QChar(u);
                break;
            }
            default:
                return false;
            }
        }
        // Input ended inside the string.
        return false;
    }

    bool number(double& out)
    {
        const char* start = p;
        // JSON number grammar: optional "-", then "0" or a digit run; "+1", ".5", "1." and "1e"
        // fail. After "0" the scan stops, so "01" leaves "1" unread and the caller's next token
        // check fails.
        take('-');
        if (take('0')) {
        } else if (p < e && *p >= '1' && *p <= '9') {
            while (p < e && *p >= '0' && *p <= '9')
                ++p;
        } else {
            return false;
        }
        if (take('.')) {
            if (!(p < e && *p >= '0' && *p <= '9'))
                return false;
            while (p < e && *p >= '0' && *p <= '9')
                ++p;
        }
        if (p < e && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < e && (*p == '+' || *p == '-'))
                ++p;
            if (!(p < e && *p >= '0' && *p <= '9'))
                return false;
            while (p < e && *p >= '0' && *p <= '9')
                ++p;
        }
        // from_chars reads exactly the validated range [start, p): "-12.5e1" gives -125.
        const auto r = std::from_chars(start, p, out);
        // Out of range: what a double can hold at that end.
        if (r.ec == std::errc::result_out_of_range)
            out = (*start == '-') ? -HUGE_VAL : HUGE_VAL;
        return r.ec == std::errc() || r.ec == std::errc::result_out_of_range;
    }

    /// A nested value is checked but only its kind kept.
    bool value(Value& v, int depth)
    {
        if (p == e)
            return false;
        // Any other first byte goes to number, which rejects what is not a number, so no separate
        // error case is needed.
        switch (*p) {
        case '"':
            v.kind = Value::String;
            return string(v.text);
        case 't':
            v.kind = Value::Bool;
            v.flag = true;
            return word("true");
        case 'f':
            v.kind = Value::Bool;
            v.flag = false;
            return word("false");
        case 'n':
            v.kind = Value::Null;
            return word("null");
        case '{':
        case '[': {
            if (depth >= kMaxDepth)
                return false;
            v.kind = Value::Other;
            // Objects and arrays share one loop; only objects read a name and colon before each
            // value.
            const char close = *p == '{' ? '}' : ']';
            const bool object = close == '}';
            ++p;
            blanks();
            if (take(close))
                return true;
            while (true) {
                blanks();
                if (object) {
                    QString ignored;
                    if (!string(ignored))
                        return false;
                    blanks();
                    if (!take(':'))
                        return false;
                    blanks();
                }
                Value inner;
                if (!value(inner, depth + 1))
                    return false;
                blanks();
                if (take(','))
                    continue;
                // Anything but a comma or the matching closer fails: after "[1," the "]" reaches
                // number and is rejected, and "[1}" fails here.
                return take(close);
            }
        }
        default:
            v.kind = Value::Number;
            return number(v.number);
        }
    }

    const char* p;
    const char* e;
};

} // namespace

// Open and close tags are built once in lower case, as findNoCase needs; m_isText lines up with
// m_columns, marking columns found in textColumns without case.
TaggedRowReader::TaggedRowReader(QString tag, QStringList columns, QStringList textColumns)
    : m_tag(std::move(tag)), m_columns(std::move(columns))
{
    m_open = ('<' + m_tag + '>').toLatin1().toLower();
    m_close = ("</" + m_tag + '>').toLatin1().toLower();
    for (const QString& c : m_columns)
        m_isText.push_back(textColumns.contains(c, Qt::CaseInsensitive));
}

// Only the first error is kept; the buffer is released since no more input will be read.
void TaggedRowReader::fail(const QString& text)
{
    if (m_error.isEmpty())
        m_error = text;
    m_buf.clear();
    m_pos = 0;
}

void TaggedRowReader::feed(const char* data, qsizetype size)
{
    // Input after a failure, or after the closing tag, is dropped unread.
    if (failed() || m_state == State::Done || size <= 0)
        return;
    m_buf.append(data, size);
    process();
}

void TaggedRowReader::finish()
{
    if (failed())
        return;
    // The tag never found gives the missing message; any other unfinished state, such as a reply
    // ending inside an object, the incomplete one.
    if (m_state == State::SeekTag)
        fail(QStringLiteral("数据格式错误: 缺少 %1").arg(m_tag));
    else if (m_state != State::Done)
        fail(QStringLiteral("数据格式错误: %1 不完整").arg(m_tag));
}

std::vector<FoodRow> TaggedRowReader::takeRows()
{
    // Swapping leaves m_rows empty while m_rowsRead keeps counting, so draining between feeds does
    // not change where "]" is accepted.
    std::vector<FoodRow> out;
    out.swap(m_rows);
    return out;
}

void TaggedRowReader::process()
{
    // b and n stay valid through the loop: m_buf changes only in fail, which also ends the loop.
    const QString notArray = QStringLiteral("数据格式错误: %1 不是 JSON 数组").arg(m_tag);
    const QString notObject = QStringLiteral("数据格式错误: %1 的元素不是对象").arg(m_tag);
    const char* b = m_buf.constData();
    const qsizetype n = m_buf.size();
    bool more = true;
    while (more && !failed()) {
        switch (m_state) {
        case State::SeekTag: {
            const qsizetype at = findNoCase(m_buf, m_pos, m_open);
            if (at < 0) {
                // Keeps the last m_open.size() - 1 bytes for the next search, so a tag split
                // between chunks is still found: with "<food>" (6 bytes) and 100 bytes buffered,
                // the search resumes at 95 and the trim below drops bytes 0 to 94.
                m_pos = qMax<qsizetype>(m_pos, n - m_open.size() + 1);
                more = false;
            } else {
                m_pos = at + m_open.size();
                m_state = State::BeforeArray;
            }
            break;
        }
        case State::BeforeArray:
        case State::AfterArray:
            // The tag's text is trimmed of blanks and control characters, as the tag extractor does.
            while (m_pos < n && static_cast<unsigned char>(b[m_pos]) <= 0x20)
                ++m_pos;
            if (m_pos == n) {
                more = false;
            } else if (m_state == State::BeforeArray && b[m_pos] == '[') {
                ++m_pos;
                m_state = State::ArrayStart;
            } else if (b[m_pos] == '<') {
                // Too few bytes to tell whether the close tag is there: wait for more.
                if (n - m_pos < m_close.size()) {
                    more = false;
                } else if (findNoCase(m_buf.left(m_pos + m_close.size()), m_pos, m_close) == m_pos) {
                    m_pos += m_close.size();
                    m_state = State::Done; // an empty tag is an empty array
                } else {
                    fail(notArray);
                }
            } else {
                fail(notArray);
            }
            break;
        case State::ArrayStart:
        case State::ArrayNext: {
            while (m_pos < n && jsonBlank(b[m_pos]))
                ++m_pos;
            if (m_pos == n) {
                more = false;
                break;
            }
            const char c = b[m_pos];
            // "]" ends the array after an element or right after "[", but not after a comma: "[]"
            // and "[{...}]" pass, "[{...},]" fails.
            if (c == ']' && (m_state == State::ArrayNext || m_rowsRead == 0)) {
                // "[" directly followed by "]", or the end after an element.
                ++m_pos;
                m_state = State::AfterArray;
            } else if (m_state == State::ArrayNext && c == ',') {
                ++m_pos;
                m_state = State::ArrayStart; // with rows read, "]" is no longer accepted there
            } else if (c == '{') {
                m_objStart = m_pos;
                m_depth = 0;
                m_inString = false;
                m_escape = false;
                m_state = State::InObject;
            } else if (m_state == State::ArrayStart && (c == '"' || c == '[' || c == '-' || (c >= '0' && c <= '9') ||
                                                        c == 't' || c == 'f' || c == 'n')) {
                fail(notObject);
            } else {
                fail(notArray);
            }
            break;
        }
        case State::InObject: {
            // Resumes at m_pos with m_depth, m_inString and m_escape kept from the last chunk, so
            // bytes already scanned are not scanned again.
            qsizetype i = m_pos;
            for (; i < n; ++i) {
                const char c = b[i];
                // Brackets inside strings are not counted; m_escape makes an escaped quote leave
                // the string open.
                if (m_inString) {
                    if (m_escape)
                        m_escape = false;
                    else if (c == '\\')
                        m_escape = true;
                    else if (c == '"')
                        m_inString = false;
                    continue;
                }
                if (c == '"') {
                    m_inString = true;
                } else if (c == '{' || c == '[') {
                    if (++m_depth > kMaxDepth + 1)
                        break;
                } else if (c == '}' || c == ']') {
                    // Depth 0 is reached at the closing brace of the row object itself.
                    if (--m_depth == 0)
                        break;
                }
            }
            if (m_depth > kMaxDepth + 1) {
                fail(notArray);
            } else if (i == n) {
                // The partial object stays buffered from m_objStart; only the scan position moves
                // on.
                m_pos = n;
                more = false;
            } else {
                // The object, brackets included, is then parsed strictly; a bad one ends the read
                // with the notArray error.
                rowFromObject(b + m_objStart, b + i + 1);
                m_pos = i + 1;
                m_state = State::ArrayNext;
            }
            break;
        }
        case State::Done:
            more = false;
            break;
        }
    }
    if (failed())
        return;
    // Drop what is consumed; an object being read is kept whole.
    const qsizetype keep = m_state == State::InObject ? m_objStart : m_pos;
    if (m_state == State::Done) {
        m_buf.clear();
        m_pos = 0;
    } else if (keep > 0) {
        m_buf.remove(0, keep);
        m_pos -= keep;
        // qMin keeps m_objStart from going negative when it lies before keep, as a stale value
        // does outside InObject.
        m_objStart -= qMin(m_objStart, keep);
    }
}

void TaggedRowReader::rowFromObject(const char* begin, const char* end)
{
    std::vector<std::pair<QString, Value>> members;
    members.reserve(size_t(m_columns.size()));
    if (!ObjectParser(begin, end).parse(members)) {
        fail(QStringLiteral("数据格式错误: %1 不是 JSON 数组").arg(m_tag));
        return;
    }
    FoodRow row;
    row.values.reserve(m_columns.size());
    // A null QVariant of QString type, written for missing and null members.
    const QVariant null(QMetaType::fromType<QString>());
    for (qsizetype c = 0; c < m_columns.size(); ++c) {
        const QString& name = m_columns.at(c);
        const Value* v = nullptr;
        // Rows usually list the members in column order; a later duplicate wins.
        if (size_t(c) < members.size() && members[size_t(c)].first == name)
            v = &members[size_t(c)].second;
        // Found at position c, only later members can override it; otherwise all are searched, the
        // last exact match winning.
        for (size_t i = v ? size_t(c) + 1 : 0; i < members.size(); ++i)
            if (members[i].first == name)
                v = &members[i].second;
        // A case-insensitive match is used only when no exact one exists, and the first such
        // member is taken.
        if (!v)
            for (const auto& m : members)
                if (m.first.compare(name, Qt::CaseInsensitive) == 0) {
                    v = &m.second;
                    break;
                }
        if (!v || v->kind == Value::Null) {
            row.values << null;
            continue;
        }
        QString text;
        switch (v->kind) {
        case Value::String:
            text = v->text;
            break;
        case Value::Number:
            // Up to 15 significant digits: 12.5 gives "12.5", 1e20 gives "1e+20".
            text = QString::number(v->number, 'g', 15);
            break;
        case Value::Bool:
            text = v->flag ? QStringLiteral("1") : QStringLiteral("0");
            break;
        default:
            // Only the first non-scalar member is named in row.error; the row is still kept, with
            // empty text for that column.
            if (row.error.isEmpty())
                row.error = QStringLiteral("数据格式错误: 成员 %1 不是文本").arg(name);
            break;
        }
        // Empty text becomes null in columns not marked as text, so "" or an object in a number
        // column is stored as null; text columns keep "".
        if (text.isEmpty() && !m_isText[size_t(c)])
            row.values << null;
        else
            row.values << text;
    }
    m_rows.push_back(std::move(row));
    // Counts every row parsed, those carrying row.error included; the "]" check in process reads
    // it.
    ++m_rowsRead;
}
