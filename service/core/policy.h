#pragma once

#include "sql_guard.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace svc {

/**
 * What a token may do through the table endpoint: per table, action and column, the requests
 * the client's own windows send and nothing more. The rules are data (kRules in policy.cpp,
 * shown in the service README); every instance of the service reads the same table.
 *
 * A rule names a table, an action (select, insert, update, delete), the columns it may write
 * (insert and update; "*" every column, "* - a, b" every column but those) and, for update and
 * delete, the columns the condition must tie to values ("by": each must be compared by "=" or
 * IN with literals in every branch of the condition). A guard is a condition every row the
 * statement touches must meet (a published notice is never deleted); a statement that would
 * touch another row is refused whole. A statement is accepted when one rule of its table and
 * action fits it.
 */
struct PolicyRule
{
    const char* table;
    const char* action;  ///< select, insert, update, delete
    const char* columns; ///< written columns: "*", "* - a, b", or "a, b"; empty for select and delete
    const char* by;      ///< update, delete: columns the condition must tie to values
    const char* guard;   ///< update, delete: condition every touched row must meet; empty for none
    const char* use;     ///< the flow that sends it
};

/// The policy table, in the order the README shows it.
const std::vector<PolicyRule>& policyRules();

/// The action word of a statement kind: select, insert, update, delete.
const char* actionOf(StatementKind kind);

/// Columns the condition ties to values in every branch ("=" or IN with literals), lower case.
std::set<std::string> boundColumns(const Cond& c);

/**
 * True when the condition narrows the rows by a value: every branch of an OR, and at least one
 * operand of an AND, compares a column with a literal (=, <, >, LIKE a pattern, IN, IS NULL,
 * BETWEEN...). Tautologies are not: `1 = 1`, `'a' = 'a'`, `uid = uid`, `null is null`,
 * `1 in (1)`, a LIKE of '%' only, a comparison or BETWEEN that covers the column's whole range;
 * nor are negations (NOT, NOT IN, IS NOT NULL, NOT LIKE), which narrow nothing by a value.
 */
bool restrictsRows(const Cond& c, const TableInfo& table);

/** The verdict on one statement. */
struct PolicyVerdict
{
    bool ok = false;
    std::string reason;        ///< for the service log
    bool byKey = false;        ///< update or delete tied to the table's whole primary key
    std::optional<Cond> guard; ///< parsed guard of the rule that fits
};

/**
 * Checks a parsed statement against the policy: a table without rules, an action it has no rule
 * for, a column no rule lets it write, an update or delete whose condition is a tautology or
 * does not tie the rule's columns, or an explicit value for an AUTO_INCREMENT key are refused.
 */
PolicyVerdict checkPolicy(const Statement& s, const TableInfo& table, const SchemaMap& schema);

/// The same check for update_column: one column of the row whose key column has one value.
PolicyVerdict checkColumnUpdate(const TableInfo& table, const std::string& column, const std::string& keyColumn);

/// The rows past which an update or delete is rolled back: 1 by key, else the table's setting.
uint64_t writeRowLimit(const PolicyVerdict& v, const std::string& table, uint64_t defaultLimit,
                       const std::map<std::string, uint64_t>& perTable);

} // namespace svc
