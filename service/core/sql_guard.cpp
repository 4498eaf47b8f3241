#include "sql_guard.h"

#include <algorithm>
#include <cstdint>

namespace svc {

namespace {

bool isIdentByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c >= 0x80;
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string asciiLower(std::string_view s)
{
    std::string r(s);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return r;
}

}

bool isValidUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = 0;
        uint32_t cp = 0;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return false;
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

// Words that have no business in a statement from the client: file access, waiting, locks,
// other schemas, statement kinds other than plain DML, sequences, transactions.
const std::set<std::string>& forbiddenWords()
{
    static const std::set<std::string> words = {
        "outfile", "dumpfile", "load_file", "load", "sleep", "benchmark", "get_lock", "release_lock",
        "release_all_locks", "is_free_lock", "is_used_lock", "master_pos_wait", "master_gtid_wait",
        "wait_for_executed_gtid_set", "wait_until_sql_thread_after_gtids", "lock", "unlock", "create", "drop",
        "alter", "truncate", "rename", "grant", "revoke", "handler", "call", "prepare", "execute", "deallocate",
        "shutdown", "kill", "flush", "reset", "purge", "install", "uninstall", "show", "describe", "explain",
        "analyze", "optimize", "repair", "procedure", "function", "trigger", "event", "xa", "begin", "commit",
        "rollback", "savepoint", "start", "signal", "resignal", "declare", "nextval", "lastval", "setval",
        "information_schema", "performance_schema", "mysql", "sys", "use", "with", "sys_exec", "sys_eval",
        "statement", "binlog", "cache", "replace", "help", "do", "open", "close", "fetch", "cursor", "delimiter",
        "sql_log_bin", "global", "session", "persist", "mariadb_schema"};
    return words;
}

// Names that are never a table, a database or an alias, whichever way they are quoted.
const std::set<std::string>& forbiddenNames()
{
    static const std::set<std::string> names = {"information_schema", "performance_schema", "mysql", "sys",
                                                "mariadb_schema"};
    return names;
}

// Words that end a table list (FROM, UPDATE, USING) at its own nesting level.
const std::set<std::string>& tableListEnd()
{
    static const std::set<std::string> words = {"where", "group", "having", "order", "limit", "union", "set",
                                                "window", "for", "lock", "into", "procedure", "returning",
                                                "except", "intersect", "values", "value", "select"};
    return words;
}

// Words that can follow a table name without being its alias.
const std::set<std::string>& notAnAlias()
{
    static const std::set<std::string> words = {
        "where", "set", "values", "value", "select", "join", "inner", "left", "right", "cross", "natural",
        "straight_join", "on", "using", "order", "group", "having", "limit", "union", "partition", "force",
        "ignore", "for", "into", "window", "returning", "as", "lock", "procedure", "from", "except", "intersect",
        "full", "outer", "use", "default", "key", "index"};
    return words;
}

} // namespace

bool tokenizeSql(std::string_view sql, std::vector<SqlToken>& out, std::string& reason)
{
    out.clear();
    if (!isValidUtf8(sql)) {
        reason = "not valid UTF-8";
        return false;
    }
    const size_t n = sql.size();
    size_t i = 0;
    bool gap = false;
    auto push = [&](SqlToken::Type type, size_t from, size_t to) {
        SqlToken t;
        t.type = type;
        t.text = std::string(sql.substr(from, to - from));
        t.spaceBefore = gap;
        if (type == SqlToken::Word)
            t.lower = asciiLower(t.text);
        gap = false;
        out.push_back(std::move(t));
    };
    while (i < n) {
        const auto c = static_cast<unsigned char>(sql[i]);
        const unsigned char next = i + 1 < n ? static_cast<unsigned char>(sql[i + 1]) : 0;
        if (isSpace(c)) {
            gap = true;
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            reason = "control character";
            return false;
        }
        // Line comments end at either line break: if the server ends them at one of the two
        // only, this side merely checks more text than the server runs.
        if (c == '#' || (c == '-' && next == '-' && (i + 2 >= n || static_cast<unsigned char>(sql[i + 2]) <= 0x20))) {
            while (i < n && sql[i] != '\n' && sql[i] != '\r')
                ++i;
            gap = true;
            continue;
        }
        if (c == '/' && next == '*') {
            if (i + 2 < n && (sql[i + 2] == '!' || ((sql[i + 2] == 'M' || sql[i + 2] == 'm') && i + 3 < n && sql[i + 3] == '!'))) {
                reason = "executable comment";
                return false;
            }
            const size_t end = sql.find("*/", i + 2);
            if (end == std::string_view::npos) {
                reason = "unterminated comment";
                return false;
            }
            if (sql.substr(i + 2, end - i - 2).find("/*") != std::string_view::npos) {
                reason = "nested comment";
                return false;
            }
            i = end + 2;
            gap = true;
            continue;
        }
        if (c == '\'' || c == '"') {
            size_t j = i + 1;
            bool closed = false;
            while (j < n) {
                if (sql[j] == '\\') {
                    j += 2;
                    continue;
                }
                if (static_cast<unsigned char>(sql[j]) == c) {
                    if (j + 1 < n && static_cast<unsigned char>(sql[j + 1]) == c) {
                        j += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                ++j;
            }
            if (!closed) {
                reason = "unterminated string";
                return false;
            }
            push(SqlToken::String, i, j + 1);
            i = j + 1;
            continue;
        }
        if (c == '`') {
            size_t j = i + 1;
            std::string name;
            bool closed = false;
            while (j < n) {
                if (sql[j] == '`') {
                    if (j + 1 < n && sql[j + 1] == '`') {
                        name += '`';
                        j += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                name += sql[j];
                ++j;
            }
            if (!closed || name.empty()) {
                reason = "bad quoted name";
                return false;
            }
            push(SqlToken::QuotedIdent, i, j + 1);
            out.back().lower = asciiLower(name);
            i = j + 1;
            continue;
        }
        const bool afterName = !out.empty() && !gap &&
                               (out.back().type == SqlToken::Word || out.back().type == SqlToken::QuotedIdent);
        if (isDigit(c) || (c == '.' && isDigit(next) && !afterName)) {
            size_t j = i;
            while (j < n && isIdentByte(static_cast<unsigned char>(sql[j])))
                ++j;
            std::string run = asciiLower(sql.substr(i, j - i));
            const bool allDigits = !run.empty() && std::all_of(run.begin(), run.end(), [](char ch) { return isDigit(ch); });
            if (c == '.' || allDigits) {
                // decimal number: digits [. digits] [e [+-] digits]
                j = i;
                while (j < n && isDigit(sql[j]))
                    ++j;
                if (j < n && sql[j] == '.') {
                    ++j;
                    while (j < n && isDigit(sql[j]))
                        ++j;
                }
                if (j < n && (sql[j] == 'e' || sql[j] == 'E')) {
                    size_t k = j + 1;
                    if (k < n && (sql[k] == '+' || sql[k] == '-'))
                        ++k;
                    if (k < n && isDigit(sql[k])) {
                        while (k < n && isDigit(sql[k]))
                            ++k;
                        j = k;
                    }
                }
                if (j < n && isIdentByte(static_cast<unsigned char>(sql[j]))) {
                    reason = "malformed number";
                    return false;
                }
                push(SqlToken::Number, i, j);
                i = j;
                continue;
            }
            // Starts with a digit but holds letters: a hex/exponent literal or a name.
            push(SqlToken::Word, i, j);
            i = j;
            continue;
        }
        if (isIdentByte(c)) {
            size_t j = i;
            while (j < n && isIdentByte(static_cast<unsigned char>(sql[j])))
                ++j;
            push(SqlToken::Word, i, j);
            i = j;
            continue;
        }
        switch (c) {
        case '(': case ')': case ',': case '.': case '=': case '<': case '>': case '!': case '+': case '-':
        case '*': case '/': case '%': case '&': case '|': case '^': case '~':
            push(SqlToken::Punct, i, i + 1);
            ++i;
            continue;
        case ';':
            reason = "statement separator";
            return false;
        case '@':
            reason = "variable";
            return false;
        default:
            reason = std::string("unexpected character '") + char(c) + "'";
            return false;
        }
    }
    return true;
}

std::string joinTokens(const std::vector<SqlToken>& tokens)
{
    std::string s;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0 && tokens[i].spaceBefore)
            s += ' ';
        s += tokens[i].text;
    }
    return s;
}

SqlGuard::SqlGuard(std::string database, std::set<std::string> tables) : m_database(asciiLower(database))
{
    for (const auto& t : tables)
        m_tables.insert(asciiLower(t));
}

bool SqlGuard::isOwnTable(std::string_view name) const
{
    return m_tables.count(asciiLower(name)) > 0;
}

namespace {

/** The token-level analysis of one statement: table positions, aliases, brackets. */
struct Analysis
{
    const std::vector<SqlToken>& t;
    const std::string& db;
    const std::set<std::string>& tables;
    std::set<std::string> aliases;
    std::set<size_t> checkedNames; // indexes of names already checked as table references
    std::string reason;

    bool isPunct(size_t i, char ch) const { return i < t.size() && t[i].type == SqlToken::Punct && t[i].text[0] == ch; }
    bool isWord(size_t i, const char* w) const { return i < t.size() && t[i].type == SqlToken::Word && t[i].lower == w; }
    bool isName(size_t i) const
    {
        return i < t.size() && (t[i].type == SqlToken::Word || t[i].type == SqlToken::QuotedIdent);
    }
    std::string nameOf(size_t i) const { return t[i].lower; }

    // Index of the ')' matching the '(' at i, or t.size() when unbalanced.
    size_t matching(size_t i) const
    {
        int depth = 0;
        for (size_t j = i; j < t.size(); ++j) {
            if (isPunct(j, '('))
                ++depth;
            else if (isPunct(j, ')') && --depth == 0)
                return j;
        }
        return t.size();
    }

    // A table reference at i (optionally db.table); returns the index after it, or 0 on refusal.
    size_t tableName(size_t i)
    {
        if (!isName(i)) {
            reason = "expected a table name";
            return 0;
        }
        if (isPunct(i + 1, '.')) {
            if (!isName(i + 2)) {
                reason = "bad qualified table name";
                return 0;
            }
            if (nameOf(i) != db || !tables.count(nameOf(i + 2))) {
                reason = "table not allowed: " + t[i].text + "." + t[i + 2].text;
                return 0;
            }
            checkedNames.insert(i);
            checkedNames.insert(i + 2);
            return i + 3;
        }
        if (!tables.count(nameOf(i))) {
            reason = "table not allowed: " + t[i].text;
            return 0;
        }
        checkedNames.insert(i);
        return i + 1;
    }

    // Optional alias after a table reference; returns the index after it.
    size_t alias(size_t i)
    {
        if (isWord(i, "as") && isName(i + 1)) {
            aliases.insert(nameOf(i + 1));
            return i + 2;
        }
        if (t.size() > i && t[i].type == SqlToken::QuotedIdent) {
            aliases.insert(nameOf(i));
            return i + 1;
        }
        if (t.size() > i && t[i].type == SqlToken::Word && !notAnAlias().count(t[i].lower)) {
            aliases.insert(nameOf(i));
            return i + 1;
        }
        return i;
    }

    // A table list (after FROM, UPDATE or USING, or inside a parenthesised join) from i up to
    // the word or bracket that ends it. Every table position in it is checked.
    bool tableList(size_t i, size_t end)
    {
        bool expect = true;
        size_t j = i;
        while (j < end) {
            if (isPunct(j, '(')) {
                const size_t close = matching(j);
                if (close >= t.size()) {
                    reason = "unbalanced brackets";
                    return false;
                }
                if (expect) {
                    if (!isWord(j + 1, "select") && !tableList(j + 1, close))
                        return false;
                    j = alias(close + 1);
                    expect = false;
                    continue;
                }
                j = close + 1;
                continue;
            }
            if (isPunct(j, ')'))
                return true;
            if (t[j].type == SqlToken::Word && tableListEnd().count(t[j].lower))
                return true;
            if (isPunct(j, ',')) {
                expect = true;
                ++j;
                continue;
            }
            if (isWord(j, "join") || isWord(j, "straight_join")) {
                expect = true;
                ++j;
                continue;
            }
            if (expect) {
                const size_t after = tableName(j);
                if (!after)
                    return false;
                j = alias(after);
                expect = false;
                continue;
            }
            ++j;
        }
        if (expect) {
            reason = "missing table name";
            return false;
        }
        return true;
    }
};

} // namespace

GuardResult SqlGuard::check(std::string_view sql, const std::set<StatementKind>& allowed) const
{
    GuardResult r;
    std::vector<SqlToken> t;
    if (!tokenizeSql(sql, t, r.reason))
        return r;
    if (t.empty()) {
        r.reason = "empty statement";
        return r;
    }
    if (t[0].type != SqlToken::Word) {
        r.reason = "statement does not start with a keyword";
        return r;
    }
    const std::string& first = t[0].lower;
    if (first == "select")
        r.kind = StatementKind::Select;
    else if (first == "insert")
        r.kind = StatementKind::Insert;
    else if (first == "update")
        r.kind = StatementKind::Update;
    else if (first == "delete")
        r.kind = StatementKind::Delete;
    else {
        r.reason = "statement kind not allowed: " + t[0].text;
        return r;
    }
    if (!allowed.count(r.kind)) {
        r.reason = "statement kind does not fit the action";
        return r;
    }

    // Brackets must balance.
    int depth = 0;
    for (const auto& tok : t) {
        if (tok.type != SqlToken::Punct)
            continue;
        if (tok.text[0] == '(')
            ++depth;
        else if (tok.text[0] == ')' && --depth < 0)
            break;
    }
    if (depth != 0) {
        r.reason = "unbalanced brackets";
        return r;
    }

    Analysis a{t, m_database, m_tables, {}, {}, {}};

    // Where INSERT's target table stands (after its modifiers and the optional INTO).
    size_t intoAt = t.size();
    size_t insertTable = 0;
    if (r.kind == StatementKind::Insert) {
        size_t j = 1;
        while (a.isWord(j, "low_priority") || a.isWord(j, "delayed") || a.isWord(j, "high_priority") ||
               a.isWord(j, "ignore"))
            ++j;
        if (a.isWord(j, "into"))
            intoAt = j++;
        insertTable = j;
    }

    for (size_t i = 0; i < t.size(); ++i) {
        const auto& tok = t[i];
        if (tok.type == SqlToken::Word) {
            if (forbiddenWords().count(tok.lower)) {
                r.reason = "forbidden word: " + tok.text;
                return r;
            }
            if (tok.lower == "into" && i != intoAt) {
                r.reason = "INTO outside an insert";
                return r;
            }
            if (tok.lower == "for" && (a.isWord(i + 1, "update") || a.isWord(i + 1, "share"))) {
                r.reason = "locking read";
                return r;
            }
            if (tok.lower == "value" && a.isWord(i + 1, "for")) {
                r.reason = "sequence access";
                return r;
            }
        }
        if ((tok.type == SqlToken::Word || tok.type == SqlToken::QuotedIdent) && forbiddenNames().count(tok.lower)) {
            r.reason = "forbidden name: " + tok.text;
            return r;
        }
    }

    // Every table position: INSERT's target, FROM lists, UPDATE's table list, DELETE ... USING.
    if (r.kind == StatementKind::Insert) {
        const size_t after = a.tableName(insertTable);
        if (!after) {
            r.reason = a.reason;
            return r;
        }
    }
    if (r.kind == StatementKind::Update) {
        size_t j = 1;
        while (a.isWord(j, "low_priority") || a.isWord(j, "ignore"))
            ++j;
        if (!a.tableList(j, t.size())) {
            r.reason = a.reason;
            return r;
        }
    }
    for (size_t i = 0; i < t.size(); ++i) {
        const bool list = a.isWord(i, "from") || (a.isWord(i, "using") && !a.isPunct(i + 1, '('));
        if (list && !a.tableList(i + 1, t.size())) {
            r.reason = a.reason;
            return r;
        }
    }

    // Qualified names elsewhere may only name the own database, an own table or an alias of
    // this statement; a qualified name is never called as a function.
    for (size_t i = 0; i + 2 < t.size(); ++i) {
        if (!a.isName(i) || !a.isPunct(i + 1, '.'))
            continue;
        if (i > 0 && a.isPunct(i - 1, '.'))
            continue; // middle of a longer name, handled from its start
        const bool threeParts = a.isName(i + 2) && a.isPunct(i + 3, '.');
        if (threeParts) {
            if (a.nameOf(i) != m_database || !m_tables.count(a.nameOf(i + 2))) {
                r.reason = "qualified name outside the own tables";
                return r;
            }
            if (a.isPunct(i + 5, '(')) {
                r.reason = "qualified function call";
                return r;
            }
            continue;
        }
        if (a.checkedNames.count(i))
            continue;
        const std::string& head = a.nameOf(i);
        if (head != m_database && !m_tables.count(head) && !a.aliases.count(head)) {
            r.reason = "qualified name outside the own tables: " + t[i].text;
            return r;
        }
        if (a.isPunct(i + 3, '(')) {
            r.reason = "qualified function call";
            return r;
        }
    }

    r.ok = true;
    r.statement = joinTokens(t);
    return r;
}

} // namespace svc
