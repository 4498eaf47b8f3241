/*
 * Checks client SQL text against a small grammar and rebuilds it from the parse tree. parse runs
 * precheck (length and UTF-8), then a one-pass tokenizer that refuses anything it cannot read in
 * one way. A recursive-descent Parser then accepts one SELECT, INSERT, UPDATE or DELETE on a
 * schema table, reports unknown columns only once the whole text parses, and checks written values
 * against column limits. generate writes the tree back with every name backquoted and every
 * literal re-escaped, so the text sent on is produced here. generatePage and withKeyTieBreak shape
 * selects for stable, deferred paging.
 */
#include "sql_guard.h"

#include "parts/upload_rows.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace svc {

bool isValidUtf8(std::string_view s)
{
    // Refuses stray continuation bytes, lead bytes of five or more bytes, truncated sequences,
    // overlong forms, UTF-16 surrogates and code points above 0x10FFFF. For example, C0 80 decodes
    // to 0 with length 2 and is refused as overlong.
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else
            return false;
        if (i + len > s.size())
            return false;
        for (size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

namespace {

std::string asciiLower(std::string_view s)
{
    // Only A to Z are changed, whatever the locale, so names holding multibyte text compare byte
    // for byte.
    std::string r(s);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return r;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isWordStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isWordByte(char c)
{
    return isWordStart(c) || isDigit(c);
}

} // namespace

int TableInfo::find(std::string_view name) const
{
    // The lookup is case-insensitive through the lower-case index, and gives -1 when the name is
    // absent.
    auto it = index.find(asciiLower(name));
    return it == index.end() ? -1 : int(it->second);
}

const TableInfo* findTable(const SchemaMap& schema, std::string_view name)
{
    const auto it = schema.find(asciiLower(name));
    return it == schema.end() ? nullptr : &it->second;
}

void TableInfo::addColumn(const std::string& column, bool isNumeric, ColumnLimit limit)
{
    // emplace keeps the first position of a lower-case name, so a second column differing only in
    // case still grows columns but leaves the index pointing at the first.
    index.emplace(asciiLower(column), columns.size());
    columns.push_back(column);
    numeric.push_back(isNumeric);
    // limits is padded to the column count before the new limit is added, so limit(i) always lines
    // up with columns[i].
    limits.resize(columns.size() - 1);
    limits.push_back(limit);
}

const ColumnLimit& TableInfo::limit(size_t i) const
{
    static const ColumnLimit unknown;
    // An index past limits gets a shared default-constructed limit instead of an out-of-range
    // read.
    return i < limits.size() ? limits[i] : unknown;
}

Fit fitsColumn(const ColumnLimit& c, std::string_view value, bool isNumberLiteral)
{
    switch (c.kind) {
    case ColumnLimit::Unknown:
        return Fit::Ok;
    case ColumnLimit::Text: {
        // The byte length is checked first. Characters are then counted as bytes that are not
        // UTF-8 continuation bytes, so "héllo" is 6 bytes and 5 characters.
        if (value.size() > c.maxBytes)
            return Fit::TooLong;
        uint64_t chars = 0;
        for (unsigned char ch : value)
            if ((ch & 0xC0) != 0x80)
                ++chars;
        return chars > c.maxChars ? Fit::TooLong : Fit::Ok;
    }
    case ColumnLimit::Integer:
    case ColumnLimit::Decimal:
    case ColumnLimit::Float: {
        // Text that is no plain number is left to the database's own conversion (as always),
        // but never a long one.
        if (!isNumberLiteral && !parts::isPlainNumber(value))
            return value.size() > 64 ? Fit::OutOfRange : Fit::Ok;
        // Number-shaped values are judged by parts::numberFits with the column's kind, precision
        // and scale.
        parts::NumberColumn n;
        n.kind = c.kind == ColumnLimit::Integer   ? parts::NumberColumn::Integer
                 : c.kind == ColumnLimit::Decimal ? parts::NumberColumn::Decimal
                                                  : parts::NumberColumn::Float;
        n.precision = c.precision;
        n.scale = c.scale;
        return parts::numberFits(value, n) ? Fit::Ok : Fit::OutOfRange;
    }
    case ColumnLimit::Other:
        // Dates, times and other kinds only get a 64-byte cap; their format is left to the
        // database.
        return value.size() > 64 ? Fit::TooLong : Fit::Ok;
    }
    return Fit::Ok;
}

const char* refusalClass(Refusal r)
{
    // Short class names of each refusal, for the log.
    switch (r) {
    case Refusal::None:
        return "none";
    case Refusal::Length:
        return "length";
    case Refusal::Encoding:
        return "encoding";
    case Refusal::Lexical:
        return "lexical";
    case Refusal::Syntax:
        return "syntax";
    case Refusal::Depth:
        return "depth";
    case Refusal::Limit:
        return "limit";
    case Refusal::Table:
        return "table";
    case Refusal::UnknownColumn:
        return "column";
    case Refusal::Kind:
        return "kind";
    case Refusal::NoWhere:
        return "no_where";
    case Refusal::TooLong:
        return "too_long";
    case Refusal::OutOfRange:
        return "out_of_range";
    }
    return "?";
}

const char* databaseAnswer(Refusal r)
{
    // Maps the three refusals the database itself would raise to their standard SQLSTATE codes:
    // unknown column, data too long and numeric value out of range. All other refusals get null.
    switch (r) {
    case Refusal::UnknownColumn:
        return "42S22";
    case Refusal::TooLong:
        return "22001";
    case Refusal::OutOfRange:
        return "22003";
    default:
        return nullptr;
    }
}

bool Cond::operator==(const Cond& o) const
{
    // Compares member by member, including the child conditions recursively.
    return kind == o.kind && children == o.children && left == o.left && right == o.right && op == o.op &&
           negated == o.negated && values == o.values;
}

bool Statement::operator==(const Statement& o) const
{
    // Two statements are equal only when every clause matches, including limit and offset.
    return kind == o.kind && table == o.table && distinct == o.distinct && star == o.star && columns == o.columns &&
           rows == o.rows && where == o.where && groupBy == o.groupBy && orderBy == o.orderBy && limit == o.limit &&
           offset == o.offset;
}

// ---------------------------------------------------------------- lexer

namespace {

enum class Kw {
    None,
    Select,
    Distinct,
    From,
    Where,
    And,
    Or,
    Not,
    Like,
    Escape,
    Is,
    Null,
    In,
    Between,
    Group,
    Order,
    By,
    Asc,
    Desc,
    Limit,
    Offset,
    Insert,
    Into,
    Values,
    Update,
    Set,
    Delete
};

Kw keyword(std::string_view lower)
{
    // The map is looked up with lower-case text only. A word matching a key becomes a keyword, so
    // a column with such a name must be written in backquotes, which always give a name token.
    static const std::unordered_map<std::string_view, Kw> words = {
        {"select", Kw::Select},   {"distinct", Kw::Distinct}, {"from", Kw::From},
        {"where", Kw::Where},     {"and", Kw::And},           {"or", Kw::Or},
        {"not", Kw::Not},         {"like", Kw::Like},         {"escape", Kw::Escape},
        {"is", Kw::Is},           {"null", Kw::Null},         {"in", Kw::In},
        {"between", Kw::Between}, {"group", Kw::Group},       {"order", Kw::Order},
        {"by", Kw::By},           {"asc", Kw::Asc},           {"desc", Kw::Desc},
        {"limit", Kw::Limit},     {"offset", Kw::Offset},     {"insert", Kw::Insert},
        {"into", Kw::Into},       {"values", Kw::Values},     {"update", Kw::Update},
        {"set", Kw::Set},         {"delete", Kw::Delete}};
    auto it = words.find(lower);
    return it == words.end() ? Kw::None : it->second;
}

struct Token
{
    enum Type { End, Keyword, Name, Text, Number, Punct };
    Type type = End;
    Kw kw = Kw::None;
    // at is the byte offset of the token's first character; the End token's is the text length.
    std::string text; ///< Name: as written (no quotes); Text: decoded; Number: as written; Punct: the operator
    size_t at = 0;    ///< byte offset, for the log
};

struct Failure
{
    Refusal refusal;
    std::string reason;
};

// Numbers longer than 40 characters are refused as a limit, while names longer than 64 are refused
// as lexical faults.
constexpr size_t kMaxNumberLength = 40;
constexpr size_t kMaxNameLength = 64;

/// Splits the text into tokens in one pass. Only what the grammar can use is recognised:
/// no comments, no variables, no other quoting, no control characters outside strings.
bool tokenize(std::string_view s, std::vector<Token>& out, Failure& fail)
{
    const size_t n = s.size();
    size_t i = 0;
    auto lexical = [&](const std::string& why) {
        fail = {Refusal::Lexical, why + " at " + std::to_string(i)};
        return false;
    };
    while (i < n) {
        const char c = s[i];
        // Only space, tab, newline and carriage return separate tokens; every other byte outside a
        // string must start a token.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        Token t;
        t.at = i;
        if (isWordStart(c)) {
            size_t j = i;
            while (j < n && isWordByte(s[j]))
                ++j;
            if (j - i > kMaxNameLength)
                return lexical("name too long");
            // "x'41'", "n'b'", "_utf8mb4'a'": no literal prefixes
            if (j < n && (s[j] == '\'' || s[j] == '"' || s[j] == '`'))
                return lexical("quote after a word");
            t.text = std::string(s.substr(i, j - i));
            t.kw = keyword(asciiLower(t.text));
            t.type = t.kw == Kw::None ? Token::Name : Token::Keyword;
            i = j;
        } else if (c == '`') {
            size_t j = i + 1;
            while (j < n && isWordByte(s[j]))
                ++j;
            // A backquoted name may hold only word bytes, so it never contains a backquote; an
            // empty pair of backquotes is refused too.
            if (j >= n || s[j] != '`' || j == i + 1)
                return lexical("quoted name must be letters, digits and underscores");
            if (j - i - 1 > kMaxNameLength)
                return lexical("name too long");
            t.type = Token::Name;
            t.text = std::string(s.substr(i + 1, j - i - 1));
            i = j + 1;
        } else if (isDigit(c) || ((c == '-' || c == '+') && i + 1 < n && isDigit(s[i + 1]))) {
            size_t j = i + 1;
            while (j < n && isDigit(s[j]))
                ++j;
            // A fraction is taken only when a digit follows the dot, so "1." leaves the dot, and
            // the malformed-number check below refuses it.
            if (j + 1 < n && s[j] == '.' && isDigit(s[j + 1])) {
                j += 2;
                while (j < n && isDigit(s[j]))
                    ++j;
            }
            // "1e1from", "61e0for", "0x1F", "1.2.3", "12abc": the server would split these
            // differently, so they are not numbers here at all.
            if (j < n && (isWordByte(s[j]) || s[j] == '.' || s[j] == '`' || s[j] == '\'' || s[j] == '"'))
                return lexical("malformed number");
            // Length is checked after the shape, so a long but well-formed number is a Limit
            // refusal rather than a lexical one.
            if (j - i > kMaxNumberLength) {
                fail = {Refusal::Limit, "number too long at " + std::to_string(i)};
                return false;
            }
            t.type = Token::Number;
            t.text = std::string(s.substr(i, j - i));
            i = j;
        } else if (c == '\'' || c == '"') {
            // Decoded as the server does with backslash escapes on: \0 \b \n \r \t \Z, \% and
            // \_ keep their backslash (LIKE reads them), any other escaped character stands
            // for itself; a doubled quote is one quote.
            std::string value;
            size_t j = i + 1;
            bool closed = false;
            while (j < n) {
                const char d = s[j];
                if (d == '\\') {
                    // A backslash as the last byte ends the scan with the string still open, which
                    // is refused below as unterminated.
                    if (j + 1 >= n)
                        break;
                    const char e = s[j + 1];
                    switch (e) {
                    case '0':
                        value += '\0';
                        break;
                    case 'b':
                        value += '\b';
                        break;
                    case 'n':
                        value += '\n';
                        break;
                    case 'r':
                        value += '\r';
                        break;
                    case 't':
                        value += '\t';
                        break;
                    case 'Z':
                        value += '\x1A';
                        break;
                    case '%':
                        value += "\\%";
                        break;
                    case '_':
                        value += "\\_";
                        break;
                    default:
                        // An escaped control byte other than tab, newline or carriage return is
                        // refused, just as a raw one is below.
                        if (static_cast<unsigned char>(e) < 0x20 && e != '\t' && e != '\n' && e != '\r')
                            return lexical("control character in a string");
                        value += e;
                        break;
                    }
                    j += 2;
                    continue;
                }
                if (d == c) {
                    // A doubled quote of the opening kind is one quote: 'it''s' decodes to it's.
                    if (j + 1 < n && s[j + 1] == c) {
                        value += c;
                        j += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                if (static_cast<unsigned char>(d) < 0x20 && d != '\t' && d != '\n' && d != '\r')
                    return lexical("control character in a string");
                value += d;
                ++j;
            }
            if (!closed)
                return lexical("unterminated string");
            // Adjacent strings would be joined by the server; a word glued after one is no token here.
            if (j + 1 < n && (s[j + 1] == '\'' || s[j + 1] == '"' || isWordByte(s[j + 1]) || s[j + 1] == '`'))
                return lexical("string followed directly by a word or string");
            t.type = Token::Text;
            t.text = std::move(value);
            i = j + 1;
        } else {
            std::string op;
            switch (c) {
            case '(':
            case ')':
            case ',':
            case '*':
            case '=':
                op = std::string(1, c);
                break;
            case '<':
                // "<" also starts "<=" and "<>". "<<" and "<=>" are refused, as ">>" is below.
                op = (i + 1 < n && (s[i + 1] == '=' || s[i + 1] == '>')) ? std::string(s.substr(i, 2)) : "<";
                if (op == "<" && i + 1 < n && s[i + 1] == '<')
                    return lexical("shift operator");
                if (op == "<=" && i + 2 < n && s[i + 2] == '>')
                    return lexical("null-safe comparison");
                break;
            case '>':
                op = (i + 1 < n && s[i + 1] == '=') ? ">=" : ">";
                if (op == ">" && i + 1 < n && s[i + 1] == '>')
                    return lexical("shift operator");
                break;
            case '!':
                // Only "!=" is accepted; a lone "!" is refused.
                if (i + 1 < n && s[i + 1] == '=') {
                    op = "!=";
                    break;
                }
                return lexical("unexpected character");
            default:
                return lexical("unexpected character");
            }
            t.type = Token::Punct;
            t.text = op;
            i += op.size();
        }
        out.push_back(std::move(t));
    }
    // Every token list ends with an End token. The parser advances only past tokens it has matched
    // and never past End, so its reads stay in range.
    Token end;
    end.at = n;
    out.push_back(end);
    return true;
}

// ---------------------------------------------------------------- parser

/** Recursive descent over the token list; depth bounded, so time and stack are linear. */
class Parser
{
public:
    // The parser holds references to the token list and limits, so both must outlive it. table is
    // set by tableName, or by parseCondition before any column is read.
    Parser(const std::vector<Token>& tokens, const GuardLimits& limits) : t(tokens), lim(limits) {}

    const std::vector<Token>& t;
    const GuardLimits& lim;
    size_t p = 0;
    int depth = 0;
    const TableInfo* table = nullptr;
    Failure fail{Refusal::None, {}};
    // The offset of the first name that is not a column of the table. It is reported only after a
    // complete parse.
    size_t unknownColumnAt = SIZE_MAX;
    // Pattern characters and "%" counts summed over every LIKE in the statement, checked against
    // the limits after each pattern.
    size_t likeChars = 0;
    size_t likeWildcards = 0;

    /// After a complete parse of an insert or update: refuses a value its column cannot hold
    /// (as the database would, instead of cutting it short).
    bool valuesFit(const Statement& s)
    {
        // Runs after columnsKnown, so every column here is found. NULL values are not checked, and
        // the reported number is the column's position in the statement's own list.
        if (s.kind != StatementKind::Insert && s.kind != StatementKind::Update)
            return true;
        for (size_t i = 0; i < s.columns.size(); ++i) {
            const int at = table->find(s.columns[i]);
            if (at < 0)
                continue;
            const ColumnLimit& limit = table->limit(size_t(at));
            for (const auto& row : s.rows) {
                if (i >= row.size() || row[i].type == Literal::Null)
                    continue;
                const Fit f = fitsColumn(limit, row[i].value, row[i].type == Literal::Number);
                if (f == Fit::TooLong) {
                    fail = {Refusal::TooLong, "value too long for column " + std::to_string(i + 1)};
                    return false;
                }
                if (f == Fit::OutOfRange) {
                    fail = {Refusal::OutOfRange, "value out of range for column " + std::to_string(i + 1)};
                    return false;
                }
            }
        }
        return true;
    }

    /// After a complete parse: refuses when a name was not a column of the table.
    bool columnsKnown()
    {
        if (unknownColumnAt == SIZE_MAX)
            return true;
        fail = {Refusal::UnknownColumn, "unknown column at " + std::to_string(unknownColumnAt)};
        return false;
    }

    const Token& cur() const { return t[p]; }
    bool isKw(Kw k) const { return t[p].type == Token::Keyword && t[p].kw == k; }
    bool isPunct(const char* op) const { return t[p].type == Token::Punct && t[p].text == op; }

    bool error(Refusal r, const std::string& why)
    {
        // Only the first failure is kept, so the syntax errors that callers report while unwinding
        // do not hide the real cause.
        if (fail.refusal == Refusal::None)
            fail = {r, why + " at " + std::to_string(t[p].at)};
        return false;
    }
    bool syntax(const std::string& expected) { return error(Refusal::Syntax, "expected " + expected); }

    bool expectKw(Kw k, const char* name)
    {
        if (!isKw(k))
            return syntax(name);
        ++p;
        return true;
    }
    bool expectPunct(const char* op)
    {
        if (!isPunct(op))
            return syntax(std::string("'") + op + "'");
        ++p;
        return true;
    }

    /// A column of the statement's table, kept as the client spelt it.
    bool column(std::string& out)
    {
        // Needs table to be set: select reads its column list only after the table, and insert,
        // update and delete name the table first.
        if (cur().type != Token::Name)
            return syntax("a column name");
        // Reported only when the whole text parses: a syntax fault wins, as on the server.
        if (table->find(cur().text) < 0 && unknownColumnAt == SIZE_MAX)
            unknownColumnAt = cur().at;
        out = cur().text;
        ++p;
        return true;
    }

    bool columnList(std::vector<std::string>& out)
    {
        do {
            std::string c;
            if (!column(c))
                return false;
            out.push_back(std::move(c));
        } while (isPunct(",") && (++p, true));
        return true;
    }

    bool literal(Literal& out)
    {
        // A literal is a string, a number or the NULL keyword; anything else is a syntax error.
        if (cur().type == Token::Text) {
            out = {Literal::Text, cur().text};
        } else if (cur().type == Token::Number) {
            out = {Literal::Number, cur().text};
        } else if (isKw(Kw::Null)) {
            out = {Literal::Null, {}};
        } else {
            return syntax("a literal");
        }
        ++p;
        return true;
    }

    bool operand(Operand& out)
    {
        // A name is always a column, and anything else must be a literal. Two literals ("1 = 1")
        // or two columns therefore still parse; the policy judges them later.
        if (cur().type == Token::Name) {
            out.isColumn = true;
            return column(out.column);
        }
        out.isColumn = false;
        return literal(out.literal);
    }

    bool enter()
    {
        // Depth grows only for NOT and brackets and is given back when they close. On a failure
        // the parse ends, so the count is not restored.
        if (++depth > lim.maxDepth)
            return error(Refusal::Depth, "nesting deeper than " + std::to_string(lim.maxDepth));
        return true;
    }

    bool orExpr(Cond& out) { return junction(out, Cond::Or); }

    /// OR over AND, AND over NOT-terms; nested nodes of the same kind merge into one.
    bool junction(Cond& out, Cond::Kind kind)
    {
        // OR binds looser than AND: orExpr reads AND-groups separated by OR, and each AND-group
        // reads NOT terms. "a = 1 OR b = 2 AND c = 3" gives Or[a = 1, And[b = 2, c = 3]].
        const Kw word = kind == Cond::Or ? Kw::Or : Kw::And;
        Cond first;
        if (!(kind == Cond::Or ? junction(first, Cond::And) : notExpr(first)))
            return false;
        if (!isKw(word)) {
            out = std::move(first);
            return true;
        }
        out = Cond{};
        out.kind = kind;
        // Children of the same kind are spliced in, so "(a = 1 AND b = 2) AND c = 3" becomes one
        // And with three children.
        auto add = [&](Cond&& c) {
            if (c.kind == kind)
                for (auto& g : c.children)
                    out.children.push_back(std::move(g));
            else
                out.children.push_back(std::move(c));
        };
        add(std::move(first));
        while (isKw(word)) {
            ++p;
            Cond next;
            if (!(kind == Cond::Or ? junction(next, Cond::And) : notExpr(next)))
                return false;
            add(std::move(next));
        }
        return true;
    }

    bool notExpr(Cond& out)
    {
        // Each NOT wraps the single term after it, so "NOT a = 1 AND b = 2" negates only a = 1,
        // and "NOT NOT x" nests two levels against maxDepth.
        if (isKw(Kw::Not)) {
            ++p;
            if (!enter())
                return false;
            Cond inner;
            if (!notExpr(inner))
                return false;
            --depth;
            out = Cond{};
            out.kind = Cond::Not;
            out.children.push_back(std::move(inner));
            return true;
        }
        if (isPunct("(")) {
            ++p;
            if (!enter())
                return false;
            if (!orExpr(out))
                return false;
            --depth;
            return expectPunct(")");
        }
        return predicate(out);
    }

    bool predicate(Cond& out)
    {
        out = Cond{};
        if (!operand(out.left))
            return false;
        const Token& op = cur();
        // Any operator token other than brackets, comma and star is a comparison: =, <, >, <=, >=,
        // <> and !=. The last is stored as <>.
        if (op.type == Token::Punct && op.text != "(" && op.text != ")" && op.text != "," && op.text != "*") {
            out.kind = Cond::Compare;
            out.op = op.text == "!=" ? "<>" : op.text;
            ++p;
            return operand(out.right);
        }
        if (isKw(Kw::Is)) {
            ++p;
            out.kind = Cond::IsNull;
            if (isKw(Kw::Not)) {
                out.negated = true;
                ++p;
            }
            return expectKw(Kw::Null, "NULL");
        }
        // NOT after the left operand negates a LIKE, IN or BETWEEN that follows; anything else
        // after it fails with the syntax error at the end.
        if (isKw(Kw::Not)) {
            out.negated = true;
            ++p;
        }
        if (isKw(Kw::Like)) {
            ++p;
            out.kind = Cond::Like;
            Literal pattern;
            // The pattern must be a string; a number or NULL is refused before the limits are
            // counted.
            if (cur().type != Token::Text)
                return syntax("a pattern string");
            if (!literal(pattern))
                return false;
            // The cost of a LIKE grows with its pattern on every row, and the server checks
            // its time only between rows: all patterns of a statement together are bounded.
            for (unsigned char ch : pattern.value) {
                // "%ab%" adds 4 characters and 2 wildcards to the statement's totals. An ESCAPE
                // string is not counted.
                if ((ch & 0xC0) != 0x80)
                    ++likeChars;
                if (ch == '%')
                    ++likeWildcards;
            }
            if (likeChars > lim.maxLikeChars)
                return error(Refusal::Limit,
                             "LIKE patterns longer than " + std::to_string(lim.maxLikeChars) + " characters");
            if (likeWildcards > lim.maxLikeWildcards)
                return error(Refusal::Limit,
                             "LIKE patterns with more than " + std::to_string(lim.maxLikeWildcards) + " '%'");
            out.values.push_back(std::move(pattern));
            if (isKw(Kw::Escape)) {
                ++p;
                Literal esc;
                if (cur().type != Token::Text)
                    return syntax("an escape string");
                if (!literal(esc))
                    return false;
                out.values.push_back(std::move(esc));
            }
            return true;
        }
        if (isKw(Kw::In)) {
            ++p;
            out.kind = Cond::In;
            if (!expectPunct("("))
                return false;
            do {
                // The length test comes before each value, so a list of exactly maxInList values
                // passes.
                if (out.values.size() >= lim.maxInList)
                    return error(Refusal::Limit, "IN list longer than " + std::to_string(lim.maxInList));
                Literal v;
                if (!literal(v))
                    return false;
                out.values.push_back(std::move(v));
            } while (isPunct(",") && (++p, true));
            return expectPunct(")");
        }
        if (isKw(Kw::Between)) {
            ++p;
            out.kind = Cond::Between;
            Literal lo, hi;
            // The AND inside BETWEEN is consumed here. In "x BETWEEN 1 AND 2 AND y = 3", only the
            // second AND joins conditions.
            if (!literal(lo) || !expectKw(Kw::And, "AND") || !literal(hi))
                return false;
            out.values = {std::move(lo), std::move(hi)};
            return true;
        }
        return syntax("a comparison, LIKE, IS, IN or BETWEEN");
    }

    bool where(std::optional<Cond>& out)
    {
        Cond c;
        if (!orExpr(c))
            return false;
        out = std::move(c);
        return true;
    }

    bool tableName(const SchemaMap& schema, std::string& out)
    {
        if (cur().type != Token::Name)
            return syntax("a table name");
        // Tables are looked up by lower-case name, and the statement keeps the schema's spelling,
        // not the client's.
        auto it = schema.find(asciiLower(cur().text));
        if (it == schema.end())
            return error(Refusal::Table, "not an own table");
        table = &it->second;
        out = it->second.name;
        ++p;
        return true;
    }

    bool count(uint64_t& out)
    {
        const Token& tk = cur();
        // A row count must be an unsigned whole number of at most 18 digits, which always fits in
        // uint64_t; "-1", "+3" and "1.5" are refused.
        if (tk.type != Token::Number || !isDigit(tk.text[0]) || tk.text.find('.') != std::string::npos ||
            tk.text.size() > 18)
            return syntax("a row count");
        std::from_chars(tk.text.data(), tk.text.data() + tk.text.size(), out);
        ++p;
        return true;
    }

    bool select(const SchemaMap& schema, Statement& s)
    {
        s.kind = StatementKind::Select;
        ++p;
        if (isKw(Kw::Distinct)) {
            s.distinct = true;
            ++p;
        }
        // The select list names columns of the FROM table: read it after the table.
        const size_t listAt = p;
        if (isPunct("*")) {
            s.star = true;
            ++p;
        } else {
            // This first pass only skips names and commas so the table can be read. The list is
            // parsed properly once table is set, and an empty list such as "SELECT FROM t" fails
            // there.
            while (cur().type == Token::Name) {
                ++p;
                if (!isPunct(","))
                    break;
                ++p;
            }
        }
        if (!expectKw(Kw::From, "FROM") || !tableName(schema, s.table))
            return false;
        const size_t after = p;
        if (!s.star) {
            p = listAt;
            if (!columnList(s.columns))
                return false;
            // Parsing resumes after the table name, where the first pass stopped.
            p = after;
        }
        if (isKw(Kw::Where)) {
            ++p;
            if (!where(s.where))
                return false;
        }
        if (isKw(Kw::Group)) {
            ++p;
            if (!expectKw(Kw::By, "BY") || !columnList(s.groupBy))
                return false;
        }
        if (isKw(Kw::Order)) {
            ++p;
            if (!expectKw(Kw::By, "BY"))
                return false;
            do {
                OrderItem item;
                if (!column(item.column))
                    return false;
                if (isKw(Kw::Asc)) {
                    item.dir = OrderItem::Asc;
                    ++p;
                } else if (isKw(Kw::Desc)) {
                    item.dir = OrderItem::Desc;
                    ++p;
                }
                s.orderBy.push_back(std::move(item));
            } while (isPunct(",") && (++p, true));
        }
        if (isKw(Kw::Limit)) {
            ++p;
            uint64_t a = 0, b = 0;
            if (!count(a))
                return false;
            // "LIMIT 10, 20" gives offset 10 and count 20, the same as "LIMIT 20 OFFSET 10".
            if (isPunct(",")) {
                ++p;
                if (!count(b))
                    return false;
                s.offset = a;
                s.limit = b;
            } else if (isKw(Kw::Offset)) {
                ++p;
                if (!count(b))
                    return false;
                s.limit = a;
                s.offset = b;
            } else {
                s.limit = a;
            }
        }
        return true;
    }

    bool valueRow(std::vector<Literal>& row)
    {
        if (!expectPunct("("))
            return false;
        do {
            Literal v;
            if (!literal(v))
                return false;
            row.push_back(std::move(v));
        } while (isPunct(",") && (++p, true));
        return expectPunct(")");
    }

    bool insert(const SchemaMap& schema, Statement& s)
    {
        s.kind = StatementKind::Insert;
        ++p;
        if (!expectKw(Kw::Into, "INTO") || !tableName(schema, s.table) || !expectPunct("(") || !columnList(s.columns) ||
            !expectPunct(")") || !expectKw(Kw::Values, "VALUES"))
            return false;
        do {
            std::vector<Literal> row;
            if (!valueRow(row))
                return false;
            // Every row must have one value per column: "(a, b) VALUES (1, 2), (3)" is refused at
            // the second row.
            if (row.size() != s.columns.size())
                return error(Refusal::Syntax, "value count differs from the column count");
            s.rows.push_back(std::move(row));
        } while (isPunct(",") && (++p, true));
        return true;
    }

    bool update(const SchemaMap& schema, Statement& s)
    {
        s.kind = StatementKind::Update;
        ++p;
        if (!tableName(schema, s.table) || !expectKw(Kw::Set, "SET"))
            return false;
        // An update keeps its values as one row in rows[0], index for index with columns, which is
        // the form generate and valuesFit read.
        s.rows.emplace_back();
        do {
            std::string c;
            Literal v;
            if (!column(c) || !expectPunct("=") || !literal(v))
                return false;
            s.columns.push_back(std::move(c));
            s.rows[0].push_back(std::move(v));
        } while (isPunct(",") && (++p, true));
        if (!isKw(Kw::Where))
            return cur().type == Token::End ? error(Refusal::NoWhere, "update without WHERE") : syntax("WHERE");
        ++p;
        return where(s.where);
    }

    bool remove(const SchemaMap& schema, Statement& s)
    {
        s.kind = StatementKind::Delete;
        ++p;
        if (!expectKw(Kw::From, "FROM") || !tableName(schema, s.table))
            return false;
        if (!isKw(Kw::Where))
            return cur().type == Token::End ? error(Refusal::NoWhere, "delete without WHERE") : syntax("WHERE");
        ++p;
        return where(s.where);
    }

    bool statement(const SchemaMap& schema, Statement& s)
    {
        bool ok = false;
        if (isKw(Kw::Select))
            ok = select(schema, s);
        else if (isKw(Kw::Insert))
            ok = insert(schema, s);
        else if (isKw(Kw::Update))
            ok = update(schema, s);
        else if (isKw(Kw::Delete))
            ok = remove(schema, s);
        else
            return error(Refusal::Kind, "not a SELECT, INSERT, UPDATE or DELETE");
        if (!ok)
            return false;
        // The end-of-text check comes before the column and value checks, so a syntax fault is
        // reported ahead of an unknown column or a bad value.
        if (cur().type != Token::End)
            return syntax("the end of the statement");
        return columnsKnown() && valuesFit(s);
    }
};

bool precheck(std::string_view text, const GuardLimits& limits, Failure& fail)
{
    // Length is checked before encoding, so oversized text is refused without being scanned.
    if (text.size() > limits.maxBytes) {
        fail = {Refusal::Length, "longer than " + std::to_string(limits.maxBytes) + " bytes"};
        return false;
    }
    if (!isValidUtf8(text)) {
        fail = {Refusal::Encoding, "not valid UTF-8"};
        return false;
    }
    return true;
}

} // namespace

ParseResult SqlGuard::parse(std::string_view sql) const
{
    ParseResult r;
    Failure fail{Refusal::None, {}};
    std::vector<Token> tokens;
    if (!precheck(sql, m_limits, fail) || !tokenize(sql, tokens, fail)) {
        r.refusal = fail.refusal;
        r.reason = fail.reason;
        return r;
    }
    Parser parser(tokens, m_limits);
    if (!parser.statement(m_schema, r.statement)) {
        r.refusal = parser.fail.refusal;
        r.reason = parser.fail.reason;
        // On a refusal the partly filled statement is reset, so a failed parse never returns half
        // a tree.
        r.statement = {};
        return r;
    }
    r.ok = true;
    return r;
}

CondResult SqlGuard::parseCondition(std::string_view condition, const TableInfo& table) const
{
    CondResult r;
    Failure fail{Refusal::None, {}};
    std::vector<Token> tokens;
    if (!precheck(condition, m_limits, fail) || !tokenize(condition, tokens, fail)) {
        r.refusal = fail.refusal;
        r.reason = fail.reason;
        return r;
    }
    // A condition holding only the End token (nothing but whitespace) is ok with no cond. Callers
    // that need a condition, as fitRules does, must test cond.
    if (tokens.size() == 1) {
        r.ok = true;
        return r;
    }
    Parser parser(tokens, m_limits);
    parser.table = &table;
    Cond c;
    // The end-of-text syntax error is raised only when tokens remain after the condition. Unknown
    // columns are checked last, as in a statement.
    if (!parser.orExpr(c) || (parser.cur().type != Token::End && !parser.syntax("the end of the condition")) ||
        !parser.columnsKnown()) {
        r.refusal = parser.fail.refusal;
        r.reason = parser.fail.reason;
        return r;
    }
    r.ok = true;
    r.cond = std::move(c);
    return r;
}

// ---------------------------------------------------------------- generator

std::string quoteName(std::string_view name)
{
    // Every backquote inside the name is doubled, so a`b becomes `a``b` and any name, from the
    // client or the schema, stays one identifier.
    std::string out = "`";
    for (char c : name) {
        if (c == '`')
            out += '`';
        out += c;
    }
    out += '`';
    return out;
}

std::string quoteLiteral(const Literal& l)
{
    switch (l.type) {
    case Literal::Null:
        return "NULL";
    case Literal::Number:
        // Number texts are written as parsed, since the tokenizer keeps them to a sign, digits and
        // a fraction.
        return l.value;
    case Literal::Text:
        break;
    }
    std::string out;
    out.reserve(l.value.size() + 2);
    out += '\'';
    for (size_t i = 0; i < l.value.size(); ++i) {
        const char c = l.value[i];
        // Bytes without a case of their own, tab and double quote among them, pass through
        // unchanged inside the single quotes.
        switch (c) {
        case '\0':
            out += "\\0";
            break;
        case '\'':
            out += "\\'";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\x1A':
            out += "\\Z";
            break;
        case '\\':
            // "\%" and "\_" stand for themselves in the server's reading, so a backslash
            // before them is written as it is; every other backslash is doubled.
            if (i + 1 < l.value.size() && (l.value[i + 1] == '%' || l.value[i + 1] == '_'))
                out += '\\';
            else
                out += "\\\\";
            break;
        default:
            out += c;
            break;
        }
    }
    out += '\'';
    return out;
}

namespace {

std::string operandText(const Operand& o)
{
    return o.isColumn ? quoteName(o.column) : quoteLiteral(o.literal);
}

void appendCond(std::string& out, const Cond& c)
{
    switch (c.kind) {
    case Cond::Or:
    case Cond::And: {
        const char* word = c.kind == Cond::Or ? " OR " : " AND ";
        for (size_t i = 0; i < c.children.size(); ++i) {
            if (i)
                out += word;
            // Only an OR inside an AND needs brackets; NOT and predicates bind tighter than both.
            const bool wrap = c.kind == Cond::And && c.children[i].kind == Cond::Or;
            if (wrap)
                out += '(';
            appendCond(out, c.children[i]);
            if (wrap)
                out += ')';
        }
        return;
    }
    case Cond::Not: {
        out += "NOT ";
        const Cond& inner = c.children.front();
        // NOT wraps an AND or OR in brackets, since NOT without them would bind only to the first
        // term.
        const bool wrap = inner.kind == Cond::And || inner.kind == Cond::Or;
        if (wrap)
            out += '(';
        appendCond(out, inner);
        if (wrap)
            out += ')';
        return;
    }
    case Cond::Compare:
        out += operandText(c.left) + ' ' + c.op + ' ' + operandText(c.right);
        return;
    case Cond::Like:
        out += operandText(c.left) + (c.negated ? " NOT LIKE " : " LIKE ") + quoteLiteral(c.values[0]);
        if (c.values.size() > 1)
            out += " ESCAPE " + quoteLiteral(c.values[1]);
        return;
    case Cond::IsNull:
        out += operandText(c.left) + (c.negated ? " IS NOT NULL" : " IS NULL");
        return;
    case Cond::In:
        out += operandText(c.left) + (c.negated ? " NOT IN (" : " IN (");
        for (size_t i = 0; i < c.values.size(); ++i) {
            if (i)
                out += ", ";
            out += quoteLiteral(c.values[i]);
        }
        out += ')';
        return;
    case Cond::Between:
        out += operandText(c.left) + (c.negated ? " NOT BETWEEN " : " BETWEEN ") + quoteLiteral(c.values[0]) + " AND " +
               quoteLiteral(c.values[1]);
        return;
    }
}

std::string nameList(const std::vector<std::string>& names)
{
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i)
            out += ", ";
        out += quoteName(names[i]);
    }
    return out;
}

std::string valueList(const std::vector<Literal>& values)
{
    std::string out = "(";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += ", ";
        out += quoteLiteral(values[i]);
    }
    return out + ")";
}

} // namespace

std::string generateCondition(const Cond& c)
{
    std::string out;
    appendCond(out, c);
    return out;
}

// Rebuilds the text from the tree alone: names are backquoted and literals escaped here, whatever
// the client wrote.
std::string generate(const Statement& s)
{
    std::string out;
    switch (s.kind) {
    case StatementKind::Select:
        out = s.distinct ? "SELECT DISTINCT " : "SELECT ";
        out += s.star ? "*" : nameList(s.columns);
        out += " FROM " + quoteName(s.table);
        if (s.where)
            out += " WHERE " + generateCondition(*s.where);
        if (!s.groupBy.empty())
            out += " GROUP BY " + nameList(s.groupBy);
        if (!s.orderBy.empty()) {
            out += " ORDER BY ";
            for (size_t i = 0; i < s.orderBy.size(); ++i) {
                if (i)
                    out += ", ";
                out += quoteName(s.orderBy[i].column);
                if (s.orderBy[i].dir == OrderItem::Asc)
                    out += " ASC";
                else if (s.orderBy[i].dir == OrderItem::Desc)
                    out += " DESC";
            }
        }
        if (s.limit) {
            out += " LIMIT " + std::to_string(*s.limit);
            // OFFSET is written only together with a LIMIT; the parser sets an offset only with a
            // limit.
            if (s.offset)
                out += " OFFSET " + std::to_string(*s.offset);
        }
        return out;
    case StatementKind::Insert:
        out = "INSERT INTO " + quoteName(s.table) + " (" + nameList(s.columns) + ") VALUES ";
        for (size_t i = 0; i < s.rows.size(); ++i) {
            if (i)
                out += ", ";
            out += valueList(s.rows[i]);
        }
        return out;
    case StatementKind::Update:
        out = "UPDATE " + quoteName(s.table) + " SET ";
        for (size_t i = 0; i < s.columns.size(); ++i) {
            if (i)
                out += ", ";
            out += quoteName(s.columns[i]) + " = " + quoteLiteral(s.rows[0][i]);
        }
        // The parser sets a condition for every update and delete, which this line and the delete
        // case rely on.
        out += " WHERE " + generateCondition(*s.where);
        return out;
    case StatementKind::Delete:
        return "DELETE FROM " + quoteName(s.table) + " WHERE " + generateCondition(*s.where);
    }
    return out;
}

namespace {

bool sameName(std::string_view a, std::string_view b)
{
    // Compares names in ASCII lower case, as the schema index does.
    return asciiLower(a) == asciiLower(b);
}

bool ordersByKey(const Statement& s, const std::string& key)
{
    for (const OrderItem& item : s.orderBy)
        if (sameName(item.column, key))
            return true;
    return false;
}

} // namespace

Statement withKeyTieBreak(Statement s, const TableInfo& table)
{
    // Only a plain select with an ORDER BY on a table with a one-column primary key, not already
    // ordered by it, gets the tie break. Rows with equal sort values then come back in one fixed
    // order from page to page.
    if (s.kind != StatementKind::Select || s.distinct || !s.groupBy.empty() || s.orderBy.empty() ||
        table.key.size() != 1 || ordersByKey(s, table.key[0]))
        return s;
    // The direction of the last item lets an index on it serve both (it holds the key in
    // that order); a default direction is ascending.
    s.orderBy.push_back({table.key[0], s.orderBy.back().dir});
    return s;
}

bool orderedByKey(const Statement& s, const TableInfo& table)
{
    return s.kind == StatementKind::Select && !s.distinct && s.groupBy.empty() && table.key.size() == 1 &&
           ordersByKey(s, table.key[0]);
}

bool deferrable(const Statement& s, const TableInfo& table)
{
    // Deferred paging needs a LIMIT and the key in the ORDER BY, so each page is a fixed key
    // range.
    return s.limit && orderedByKey(s, table);
}

std::string generatePage(const Statement& s, const TableInfo& table, uint64_t deferFrom)
{
    // A deferFrom of 0 turns this off; smaller offsets and statements that do not qualify are
    // generated as written.
    if (deferFrom == 0 || s.offset.value_or(0) < deferFrom || !deferrable(s, table))
        return generate(s);
    const std::string t = quoteName(s.table);
    const std::string key = quoteName(table.key[0]);
    std::string out = "SELECT ";
    if (s.star) {
        out += t + ".*";
    } else {
        for (size_t i = 0; i < s.columns.size(); ++i) {
            if (i)
                out += ", ";
            out += t + "." + quoteName(s.columns[i]);
        }
    }
    // The inner query keeps the WHERE, ORDER BY, LIMIT and OFFSET but selects only the key. With
    // OFFSET 5000 on key id, the rows it skips are read as keys only, and full rows are fetched
    // just for the page's keys.
    Statement keys = s;
    keys.star = false;
    keys.columns = {table.key[0]};
    out += " FROM " + t + " JOIN (" + generate(keys) + ") AS `_page` USING (" + key + ") ORDER BY ";
    // The outer ORDER BY repeats the original order on the table's columns, because a join does
    // not keep the derived table's row order.
    for (size_t i = 0; i < s.orderBy.size(); ++i) {
        if (i)
            out += ", ";
        out += t + "." + quoteName(s.orderBy[i].column);
        if (s.orderBy[i].dir == OrderItem::Asc)
            out += " ASC";
        else if (s.orderBy[i].dir == OrderItem::Desc)
            out += " DESC";
    }
    return out;
}

} // namespace svc
