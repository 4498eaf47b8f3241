#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace svc {

/** One lexical token of a MySQL statement, as the server's lexer would split it. */
struct SqlToken
{
    enum Type { Word, QuotedIdent, String, Number, Punct };
    Type type = Word;
    std::string text;  ///< raw text as written (quotes included for strings and quoted names)
    std::string lower; ///< Word: ASCII lower case; QuotedIdent: unquoted name in lower case
    bool spaceBefore = false; ///< whitespace or a comment separated it from the previous token
};

/// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view s);

/// Splits a statement into tokens. Comments are dropped (they count as whitespace).
/// Returns false with a reason for anything it cannot classify: executable comments,
/// unterminated strings or comments, variables, statement separators, stray bytes.
bool tokenizeSql(std::string_view sql, std::vector<SqlToken>& out, std::string& reason);

/// Joins tokens back into one statement: a single blank where the original had whitespace
/// or a comment, nothing where the tokens touched.
std::string joinTokens(const std::vector<SqlToken>& tokens);

enum class StatementKind { Select, Insert, Update, Delete };

struct GuardResult
{
    bool ok = false;
    StatementKind kind = StatementKind::Select;
    std::string reason;     ///< why it was refused (for the service log, never sent to a client)
    std::string statement;  ///< the checked statement without comments: what gets executed
};

/**
 * Decides whether a statement sent by a client may run: exactly one SELECT, INSERT, UPDATE
 * or DELETE over the service's own tables, without file access, sleeping, locking, variables,
 * other schemas or anything the tokenizer cannot classify. The executed text is rebuilt from
 * the checked tokens, so a comment can never hide what the server sees.
 */
class SqlGuard
{
public:
    SqlGuard(std::string database, std::set<std::string> tables);

    GuardResult check(std::string_view sql, const std::set<StatementKind>& allowed) const;

    bool isOwnTable(std::string_view name) const;
    const std::set<std::string>& tables() const { return m_tables; }

private:
    std::string m_database;          // lower case
    std::set<std::string> m_tables;  // lower case
};

} // namespace svc
