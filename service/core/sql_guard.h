#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace svc {

/// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view s);

/** What the statement checker knows of one own table: its name, columns and key. */
/** What a column can hold, by its declared type. */
struct ColumnLimit
{
    enum Kind { Unknown, Text, Integer, Decimal, Float, Other };
    Kind kind = Unknown;   ///< Unknown: not checked; Other (dates and the like): at most 64 bytes
    uint64_t maxChars = 0; ///< Text: characters
    uint64_t maxBytes = 0; ///< Text: bytes
    int precision = 0;     ///< Integer, Decimal: digits in all
    int scale = 0;         ///< Decimal: digits after the point
};

/// Whether a value fits its column: Fit::TooLong when text passes the declared length
/// (SQLSTATE 22001), Fit::OutOfRange when a number passes the column's digits (22003).
enum class Fit { Ok, TooLong, OutOfRange };
Fit fitsColumn(const ColumnLimit& column, std::string_view value, bool isNumberLiteral = false);

struct TableInfo
{
    std::string name;                              ///< as the database spells it
    std::vector<std::string> columns;              ///< in table order, as the database spells them
    std::vector<bool> numeric;                     ///< per column: a number type (integer, decimal, float)
    std::vector<ColumnLimit> limits;               ///< per column: what it can hold
    std::vector<std::string> key;                  ///< the primary key's columns
    std::string autoIncrement;                     ///< the AUTO_INCREMENT column; empty when none
    std::unordered_map<std::string, size_t> index; ///< lower-case column name -> position

    /// Position of a column matched without regard to ASCII case; -1 when absent.
    int find(std::string_view name) const;
    /// Adds a column (keeps index in step).
    void addColumn(const std::string& column, bool isNumeric, ColumnLimit limit = {});
    /// The limit of column i (Unknown when none was given).
    const ColumnLimit& limit(size_t i) const;
};

/// The own tables by lower-case name.
using SchemaMap = std::map<std::string, TableInfo>;
/// A table matched without regard to ASCII case; null when absent.
const TableInfo* findTable(const SchemaMap& schema, std::string_view name);

enum class StatementKind { Select, Insert, Update, Delete };

/// Why a statement was refused. Every class is answered with "ERR_DENIED <class>" except
/// UnknownColumn, which gets the database's own answer for it (ERR_42S22) without running.
enum class Refusal {
    None,
    Length,
    Encoding,
    Lexical,
    Syntax,
    Depth,
    Limit,
    Table,
    UnknownColumn,
    Kind,
    NoWhere,
    TooLong,
    OutOfRange
};

const char* refusalClass(Refusal r);
/// The SQLSTATE the database itself would answer for a refusal (UnknownColumn 42S22, a value
/// longer than its column 22001, a number out of its column's range 22003); null for the
/// refusals answered with ERR_DENIED.
const char* databaseAnswer(Refusal r);

/** A literal value: text (the decoded bytes), a plain decimal number, or NULL. */
struct Literal
{
    enum Type { Text, Number, Null };
    Type type = Null;
    std::string value; ///< Text: the bytes the server stores; Number: sign, digits, point, digits

    bool operator==(const Literal& o) const { return type == o.type && value == o.value; }
};

/** A column (as the client spelt it) or a literal. */
struct Operand
{
    bool isColumn = false;
    std::string column;
    Literal literal;

    bool operator==(const Operand& o) const
    {
        return isColumn == o.isColumn && column == o.column && literal == o.literal;
    }
};

/** One node of a condition. AND and OR hold two or more children; nested ones of the same kind are merged. */
struct Cond
{
    enum Kind { And, Or, Not, Compare, Like, IsNull, In, Between };
    Kind kind = Compare;
    std::vector<Cond> children; ///< And, Or: the operands; Not: the one operand
    Operand left;
    Operand right;               ///< Compare only
    std::string op;              ///< Compare: = <> < <= > >=
    bool negated = false;        ///< NOT LIKE, IS NOT NULL, NOT IN, NOT BETWEEN
    std::vector<Literal> values; ///< Like: pattern [escape]; In: the list; Between: low, high

    bool operator==(const Cond& o) const;
};

struct OrderItem
{
    enum Dir { Default, Asc, Desc };
    std::string column;
    Dir dir = Default;

    bool operator==(const OrderItem& o) const { return column == o.column && dir == o.dir; }
};

/** The parse tree of one statement: the only thing the service runs, through generate(). */
struct Statement
{
    StatementKind kind = StatementKind::Select;
    std::string table; ///< as the database spells it
    bool distinct = false;
    bool star = false;                      ///< SELECT *
    std::vector<std::string> columns;       ///< select list, insert columns or update's set columns
    std::vector<std::vector<Literal>> rows; ///< insert: the value rows; update: one row of set values
    std::optional<Cond> where;
    std::vector<std::string> groupBy;
    std::vector<OrderItem> orderBy;
    std::optional<uint64_t> limit;
    std::optional<uint64_t> offset;

    bool operator==(const Statement& o) const;
};

/** The bounds of the checker. */
struct GuardLimits
{
    size_t maxBytes = 64 * 1024;        ///< longest statement or condition
    int maxDepth = 32;                  ///< nesting of brackets and NOT
    size_t maxInList = 1000;            ///< most values of one IN list
    size_t maxLikeChars = SIZE_MAX;     ///< characters of all LIKE patterns of a statement together
    size_t maxLikeWildcards = SIZE_MAX; ///< '%' of all LIKE patterns of a statement together
};

struct ParseResult
{
    bool ok = false;
    Refusal refusal = Refusal::None;
    std::string reason; ///< for the service log only (never echoes the statement)
    Statement statement;
};

struct CondResult
{
    bool ok = false;
    Refusal refusal = Refusal::None;
    std::string reason;
    std::optional<Cond> cond; ///< empty for an empty condition
};

/**
 * The statement checker: an allow-list. A recursive-descent parser accepts the statement
 * shapes of the client's table engine only -
 *   SELECT [DISTINCT] * | col, ... FROM table [WHERE c] [GROUP BY col, ...]
 *          [ORDER BY col [ASC|DESC], ...] [LIMIT n [, n] | LIMIT n OFFSET n]
 *   INSERT INTO table (col, ...) VALUES (lit, ...), ...
 *   UPDATE table SET col = lit, ... WHERE c
 *   DELETE FROM table WHERE c
 * where c is built from comparisons, [NOT] LIKE [ESCAPE], IS [NOT] NULL, [NOT] IN (lit, ...),
 * [NOT] BETWEEN, AND, OR, NOT and brackets over the table's own columns and literals - and
 * refuses everything else in one pass over the text (no function calls, no other tables, no
 * comments, no variables). What runs is generate() of the tree, never the client's text.
 */
class SqlGuard
{
public:
    SqlGuard(const SchemaMap& schema, GuardLimits limits = {}) : m_schema(schema), m_limits(limits) {}

    ParseResult parse(std::string_view sql) const;
    /// A condition on its own (the report endpoint's "where"); empty text gives no condition.
    CondResult parseCondition(std::string_view condition, const TableInfo& table) const;

private:
    const SchemaMap& m_schema;
    GuardLimits m_limits;
};

/// The statement text that runs: names in backquotes, literals escaped anew.
std::string generate(const Statement& s);

/**
 * A select made fit for paging over a table with a one-column key: when it has an ORDER BY
 * (and neither DISTINCT nor GROUP BY) that does not name the key yet, the key is added as the
 * last order item, in the direction of the item before it. Rows with equal sort values then
 * keep one order on every page, so no row is shown twice or skipped across pages; with an
 * index on the sort column the database walks that order anyway (an index holds the key).
 * Anything else is returned as it is.
 */
Statement withKeyTieBreak(Statement s, const TableInfo& table);

/// True when the order of this select is total through its table's one-column key: a select
/// without DISTINCT and GROUP BY whose ORDER BY names the key (see withKeyTieBreak).
bool orderedByKey(const Statement& s, const TableInfo& table);

/// True when a page of this select may run as a deferred join (see generatePage).
bool deferrable(const Statement& s, const TableInfo& table);

/**
 * The text of one page of a select (limit and offset already set). From `deferFrom` skipped
 * rows on (0: never), and when deferrable(), the page runs as a deferred join: the skipped
 * rows are counted on the key alone (an index-only walk) and only the rows of the page are
 * read in full -
 *   SELECT `t`.cols FROM `t` JOIN (SELECT `key` FROM `t` WHERE .. ORDER BY .. LIMIT n OFFSET o)
 *   AS `_page` USING (`key`) ORDER BY `t`.order..
 * The rows and their order are those of generate(s): the order ends in the key, so it is total.
 */
std::string generatePage(const Statement& s, const TableInfo& table, uint64_t deferFrom);
std::string generateCondition(const Cond& c);
std::string quoteName(std::string_view name);
std::string quoteLiteral(const Literal& l);

} // namespace svc
