/*
 * Decides whether a parsed statement may run by matching it against a fixed rule table keyed by
 * table and action. checkPolicy gathers the lower-cased columns an insert or update writes and
 * refuses an explicit AUTO_INCREMENT value. For an update or delete, it requires a condition that
 * narrows rows by a value (restrictsRows) and collects the columns that condition ties to literals
 * (boundColumns). fitRules then takes the first rule of the table and action whose writable and
 * tying columns fit. The verdict records whether the whole primary key was tied, which
 * writeRowLimit turns into a one-row limit, and carries the rule's guard parsed into a condition.
 */
#include "policy.h"

#include "config.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace svc {

namespace {

// The policy table. Every rule is a request some window of the client sends; the use column
// names it. Tables changed by their own endpoints (food rows, upload log, deletion log, notice
// recipients) are read-only here; articles and notices are written through their actions.
const std::vector<PolicyRule> kRules = {
    // table                     action    written columns                                  by                guard use
    {"school", "select", "", "", "", "kindergarten and personal accounts, recharge balance"},
    {"school", "update",
     "unitname, unitaddr, city, area, street, state, regdate, manager, manager_mob, "
     "manager_tel, doctor, doctor_tel",
     "id", "", "account editor"},
    {"school", "update", "points", "id, points", "", "recharge: the balance guarded by the old one"},
    {"school", "delete", "", "id", "state <> '正常'", "accounts: delete one that is not active"},
    {"school_manager", "select", "", "", "", "management units"},
    {"school_manager", "update", "unitname, unitaddr, scope, linker, linkertel, state", "id", "",
     "management unit editor"},
    {"school_manager", "delete", "", "id", "", "management units: delete"},
    {"school_log", "select", "", "", "", "recharge log"},
    {"school_log", "insert", "uid, uname, sdate, action, val, person, oldval", "", "",
     "recharge: its log line (a ledger, never changed)"},
    {"goods", "select", "", "", "", "shop catalogue"},
    {"goods", "insert", "goods_type, goods_name, goods_price, goods_desc, days, fn, xml", "", "", "shop: new goods"},
    {"goods", "update", "goods_type, goods_name, goods_price, goods_desc, days, fn, xml", "id", "",
     "shop: goods editor, recipe package"},
    {"goods", "delete", "", "id", "", "shop: delete goods"},
    {"code_city", "select", "", "", "", "city tree"},
    {"code_city", "insert", "city_name", "", "", "city tree: new city"},
    {"code_city", "delete", "", "city_id", "", "city tree: delete a city"},
    {"code_area", "select", "", "", "", "city tree"},
    {"code_area", "insert", "area_name", "", "", "city tree: new district"},
    {"code_area", "update", "city_id", "area_id", "", "city tree: link a new district to its city"},
    {"code_area", "delete", "", "area_id", "", "city tree: delete a district"},
    {"code_area", "delete", "", "city_id", "", "city tree: the districts of a deleted city"},
    {"code_street", "select", "", "", "", "read-only"},
    {"log_delete", "select", "", "", "", "read-only (written by the code upload)"},
    {"food_nutr", "select", "", "", "", "read-only (written by the code upload)"},
    {"upload_log", "select", "", "", "", "read-only (written by the uploads)"},
    {"help_article", "select", "", "", "", "help articles"},
    {"help_article", "delete", "", "id", "", "help articles: delete (written through action.php)"},
    {"foodinfo_article", "select", "", "", "", "knowledge articles"},
    {"foodinfo_article", "delete", "", "id", "", "knowledge articles: delete (written through action.php)"},
    {"system_notice", "select", "", "", "", "notices"},
    {"system_notice", "delete", "", "id", "develop <> '发布'",
     "notices: delete one not yet published (written through action.php)"},
    {"system_notice_recipient", "select", "", "", "", "read-only (written with its notice)"},
    {"unit_doctor_apply", "select", "", "", "", "doctor applications"},
    {"unit_doctor_apply", "update", "state, sdate", "id", "state = '申请'",
     "doctor applications: pass or reject one still open"},
    {"supply_price", "select", "", "", "", "price library"},
    {"supply_price", "insert", "foodcat, foodid, foodname, supply, area, price, baseweight, url", "", "",
     "price library: new price"},
    {"supply_price", "update", "foodcat, foodname, supply, price, baseweight, url", "foodid, area", "",
     "price library: price editor"},
    {"supply_price", "delete", "", "foodid, area", "", "price library: delete a price"},
    {"dris_v2", "select", "", "", "", "reference intakes"},
    {"dris_v2", "insert", "*", "", "", "reference intakes: new row"},
    {"dris_v2", "update", "* - sid", "sid", "", "reference intakes: editor"},
    {"dris_v2", "delete", "", "sid", "", "reference intakes: delete"},
};

// Each byte goes through unsigned char before std::tolower, so bytes above 0x7F are never passed
// as negative values. Rule names and statement columns are both brought to this form before they
// are compared.
std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

/// The names of a rule's list, lower case.
std::vector<std::string> names(std::string_view list)
{
    // Splits a rule's comma-separated list with splitList and lower-cases every entry, so the
    // lists compare directly with the lower-case written and bound columns that checkPolicy
    // builds.
    std::vector<std::string> out = splitList(std::string(list));
    for (auto& n : out)
        n = lower(n);
    return out;
}

/// Whether the rule's column list lets it write this column (lower case).
bool writable(std::string_view columns, const std::string& column)
{
    // A bare "*" lets every column be written; the reference-intake insert rule relies on it.
    if (columns == "*")
        return true;
    // The "* - a, b" form allows every column except the listed ones. With "* - sid", writing sid
    // is refused and any other column passes. The prefix test is on exactly three characters, so
    // the space before the dash is part of the form.
    if (columns.substr(0, 3) == "* -") {
        const auto except = names(columns.substr(3));
        return std::find(except.begin(), except.end(), column) == except.end();
    }
    // Otherwise the column must appear in the explicit list. An empty list, as on select and
    // delete rules, lets no column be written, so an insert or update can only fit a rule that
    // lists columns.
    const auto list = names(columns);
    return std::find(list.begin(), list.end(), column) != list.end();
}

bool isLiteral(const Operand& o)
{
    // NULL does not count as a literal, so "col = NULL" neither ties nor restricts the column in
    // the checks below.
    return !o.isColumn && o.literal.type != Literal::Null;
}

/// The largest value of an integer or decimal column, or of a float column; 0 when unknown.
long double columnMax(const ColumnLimit& l)
{
    // Gives the upper bound coversRange uses to tell whether a comparison spans the whole column.
    // Precisions 3, 5, 7 and 10 map to the signed maximum of that integer size. Any other integer
    // precision gives 10^precision - 1 with the exponent capped at 20, so 19 gives 10^19 - 1 and a
    // precision of 0 gives 0.
    switch (l.kind) {
    case ColumnLimit::Integer:
        // Integer columns report their digits: 3 tinyint, 5 smallint, 7 mediumint, 10 int, 19 bigint.
        switch (l.precision) {
        case 3:
            return 127.0L;
        case 5:
            return 32767.0L;
        case 7:
            return 8388607.0L;
        case 10:
            return 2147483647.0L;
        default:
            return std::pow(10.0L, std::min(l.precision, 20)) - 1;
        }
    case ColumnLimit::Decimal:
        // DECIMAL(5,2) gives 10^3 - 10^-2 = 999.99, its largest value.
        return std::pow(10.0L, l.precision - l.scale) - std::pow(10.0L, -l.scale);
    case ColumnLimit::Float:
        return 1e308L;
    default:
        // Text, date and unknown columns give 0, which coversRange reads as "cannot tell".
        return 0;
    }
}

const ColumnLimit* limitOf(const TableInfo& t, const std::string& column)
{
    // The lookup is case-insensitive through TableInfo::find. A column the table does not have
    // yields null, and the comparison is then counted as restricting.
    const int i = t.find(column);
    return i < 0 ? nullptr : &t.limit(size_t(i));
}

/// The value of a number literal; nullopt for text, NULL or an unknown column range.
std::optional<long double> numberOf(const Literal& l)
{
    // Only number tokens are read, so a quoted literal such as '5' never counts as covering a
    // column's range.
    if (l.type != Literal::Number)
        return std::nullopt;
    // The tokenizer keeps number texts to an optional sign, digits and one optional fraction, so
    // strtold reads the whole text.
    return std::strtold(l.value.c_str(), nullptr);
}

/// True when "column op value" holds for every value the column can take.
bool coversRange(const TableInfo& t, const std::string& column, const std::string& op, const Literal& value)
{
    // True means the comparison holds for every value of the column, which makes it a tautology.
    // Every unknown case answers false: no limit, a non-number literal, or a column with no
    // numeric maximum. The caller then counts the comparison as narrowing.
    const ColumnLimit* l = limitOf(t, column);
    const auto v = numberOf(value);
    if (!l || !v)
        return false;
    const long double max = columnMax(*l);
    if (max <= 0)
        return false;
    // The least value: -max - 1 for a signed integer, -max for decimals and floats.
    const long double min = l->kind == ColumnLimit::Integer ? -max - 1 : -max;
    // On a tinyint, min is -128, so "col >= -128" and "col > -129" cover every value while "col >=
    // -127" does not; "col <= 127" and "col < 128" cover it from the other side.
    if (op == ">=")
        return *v <= min;
    if (op == ">")
        return *v < min;
    if (op == "<=")
        return *v >= max;
    if (op == "<")
        return *v > max;
    // "=", "<>" and any other operator never count as covering here.
    return false;
}

// Lets "literal op column" be checked as "column op literal": "5 < col" is read as "col > 5". The
// operators "=" and "<>" read the same both ways and come back unchanged.
std::string mirrored(const std::string& op)
{
    if (op == "<")
        return ">";
    if (op == ">")
        return "<";
    if (op == "<=")
        return ">=";
    if (op == ">=")
        return "<=";
    return op;
}

PolicyVerdict refused(std::string reason)
{
    // Only the reason is set, so ok stays false and byKey and guard keep their defaults.
    PolicyVerdict v;
    v.reason = std::move(reason);
    return v;
}

bool coversKey(const std::vector<std::string>& by, const TableInfo& t)
{
    // A table without a primary key never counts as tied by key, so its writes fall back to the
    // configured row limit.
    if (t.key.empty())
        return false;
    // Every key column must be among the tied ones. Key (foodid, area) with "by" "foodid, area" is
    // covered; a key of id with "by" "city_id" is not.
    for (const auto& k : t.key)
        if (std::find(by.begin(), by.end(), lower(k)) == by.end())
            return false;
    return true;
}

/// The first rule of the table and action whose written and tying columns fit.
PolicyVerdict fitRules(const TableInfo& t, const char* action, const std::vector<std::string>& written,
                       const std::set<std::string>& bound, const SchemaMap& schema)
{
    // Rule tables are written in lower case, so the statement's table name is lowered before
    // matching.
    const std::string table = lower(t.name);
    bool tableKnown = false, actionKnown = false;
    std::string why;
    // Rules are tried in table order and the first that fits wins. A school update writing only
    // points fails the account-editor rule on "column points not writable". It then fits the next
    // rule only if the condition ties both id and points.
    for (const PolicyRule& r : kRules) {
        if (table != r.table)
            continue;
        tableKnown = true;
        if (std::string_view(action) != r.action)
            continue;
        actionKnown = true;
        const auto notWritable =
            std::find_if(written.begin(), written.end(), [&](const std::string& c) { return !writable(r.columns, c); });
        // A failed rule leaves its reason in why. When every rule of the action fails, the reason
        // from the last one tried is reported.
        if (notWritable != written.end()) {
            why = "column " + *notWritable + " not writable";
            continue;
        }
        const auto by = names(r.by);
        // Each "by" column must be tied by the condition. Select and insert rules have an empty
        // "by" and pass with an empty bound set.
        const auto loose = std::find_if(by.begin(), by.end(), [&](const std::string& c) { return !bound.count(c); });
        if (loose != by.end()) {
            why = "condition does not tie " + *loose + " to a value";
            continue;
        }
        PolicyVerdict v;
        v.ok = true;
        // byKey needs both a non-empty "by" list and a tie that covers the whole primary key.
        v.byKey = !by.empty() && coversKey(by, t);
        // A guard is parsed against this table. A guard that fails to parse, or parses to no
        // condition, refuses the statement instead of letting it run without the guard.
        if (*r.guard) {
            const CondResult g = SqlGuard(schema).parseCondition(r.guard, t);
            if (!g.ok || !g.cond)
                return refused("guard of the rule does not parse");
            v.guard = g.cond;
        }
        return v;
    }
    // These three outcomes tell apart a table no rule names, a table whose rules lack this action,
    // and an action whose rules all failed a column or tie check.
    if (!tableKnown)
        return refused("table without rules");
    if (!actionKnown)
        return refused("action not allowed on the table");
    return refused(why);
}

} // namespace

const std::vector<PolicyRule>& policyRules()
{
    return kRules;
}

const char* actionOf(StatementKind kind)
{
    // The words match the action column of the rule table; "?" is returned only for a value
    // outside the enum, and it matches no rule.
    switch (kind) {
    case StatementKind::Select:
        return "select";
    case StatementKind::Insert:
        return "insert";
    case StatementKind::Update:
        return "update";
    case StatementKind::Delete:
        return "delete";
    }
    return "?";
}

std::set<std::string> boundColumns(const Cond& c)
{
    switch (c.kind) {
    case Cond::Compare:
        // Only "=" with a non-NULL literal on one side ties a column: "id = 5" and "5 = id" tie
        // id, while "id > 5" or "id = uid" tie nothing.
        if (c.op == "=" && c.left.isColumn && isLiteral(c.right))
            return {lower(c.left.column)};
        if (c.op == "=" && c.right.isColumn && isLiteral(c.left))
            return {lower(c.right.column)};
        return {};
    case Cond::In: {
        const bool literals =
            std::all_of(c.values.begin(), c.values.end(), [](const Literal& l) { return l.type != Literal::Null; });
        // An IN ties its column only when it is not negated, its list is non-empty and it holds no
        // NULL.
        if (!c.negated && c.left.isColumn && !c.values.empty() && literals)
            return {lower(c.left.column)};
        return {};
    }
    case Cond::And: {
        // An AND ties the union of what its children tie: "id = 1 AND area = 2" ties both id and
        // area.
        std::set<std::string> all;
        for (const Cond& k : c.children)
            all.merge(boundColumns(k));
        return all;
    }
    case Cond::Or: {
        // An OR ties only the columns every branch ties. "id = 1 OR id = 2" ties id, while "id = 1
        // OR area = 2" ties nothing.
        std::set<std::string> common = boundColumns(c.children.front());
        for (size_t i = 1; i < c.children.size(); ++i) {
            const auto mine = boundColumns(c.children[i]);
            std::set<std::string> both;
            std::set_intersection(common.begin(), common.end(), mine.begin(), mine.end(),
                                  std::inserter(both, both.end()));
            common = std::move(both);
        }
        return common;
    }
    default:
        // NOT, LIKE, BETWEEN and IS NULL tie no column.
        return {};
    }
}

bool restrictsRows(const Cond& c, const TableInfo& t)
{
    switch (c.kind) {
    case Cond::And:
        // One narrowing child is enough for an AND, because the AND can match no more rows than
        // that child.
        return std::any_of(c.children.begin(), c.children.end(), [&](const Cond& k) { return restrictsRows(k, t); });
    case Cond::Or:
        // Every branch of an OR must narrow; one tautological branch would let the OR match every
        // row.
        return std::all_of(c.children.begin(), c.children.end(), [&](const Cond& k) { return restrictsRows(k, t); });
    case Cond::Not:
        // A negation is never taken as narrowing, whatever it wraps.
        return false;
    case Cond::Compare:
        // A column compared with a literal narrows unless the comparison covers the column's whole
        // range. A comparison between two columns or two literals never narrows.
        if (c.left.isColumn && isLiteral(c.right))
            return !coversRange(t, c.left.column, c.op, c.right.literal);
        if (c.right.isColumn && isLiteral(c.left))
            return !coversRange(t, c.right.column, mirrored(c.op), c.left.literal);
        return false;
    case Cond::Like: {
        // Negated LIKE, a non-column left side and a NULL pattern never narrow.
        if (c.negated || !c.left.isColumn || c.values.empty() || c.values[0].type == Literal::Null)
            return false;
        const std::string& p = c.values[0].value;
        // The pattern narrows once it holds any character other than "%": "%%" does not narrow,
        // while "_" or "a%" does.
        return p.find_first_not_of('%') != std::string::npos;
    }
    case Cond::IsNull:
        return !c.negated && c.left.isColumn;
    case Cond::In:
        return !c.negated && c.left.isColumn && !c.values.empty();
    case Cond::Between:
        if (c.negated || !c.left.isColumn || c.values.size() != 2)
            return false;
        // BETWEEN is a tautology only when both ends cover the range. On a tinyint, "BETWEEN -128
        // AND 127" does not narrow, but "BETWEEN 0 AND 127" does.
        return !(coversRange(t, c.left.column, ">=", c.values[0]) && coversRange(t, c.left.column, "<=", c.values[1]));
    }
    // Any kind not listed above counts as narrowing nothing.
    return false;
}

PolicyVerdict checkPolicy(const Statement& s, const TableInfo& table, const SchemaMap& schema)
{
    std::vector<std::string> written;
    // Only insert and update write columns; the column list of a select is not treated as written.
    for (const auto& c : s.columns)
        if (s.kind == StatementKind::Insert || s.kind == StatementKind::Update)
            written.push_back(lower(c));
    // An insert that names the AUTO_INCREMENT column is refused before any rule is tried, whatever
    // the rules allow.
    if (s.kind == StatementKind::Insert && !table.autoIncrement.empty() &&
        std::find(written.begin(), written.end(), lower(table.autoIncrement)) != written.end())
        return refused("explicit value for the AUTO_INCREMENT key");
    std::set<std::string> bound;
    // An update or delete must narrow its rows before its ties are collected. Select and insert
    // keep an empty bound set.
    if (s.kind == StatementKind::Update || s.kind == StatementKind::Delete) {
        if (!s.where || !restrictsRows(*s.where, table))
            return refused("condition restricts no column by a value");
        bound = boundColumns(*s.where);
    }
    return fitRules(table, actionOf(s.kind), written, bound, schema);
}

PolicyVerdict checkColumnUpdate(const TableInfo& table, const std::string& column, const std::string& keyColumn)
{
    // Builds the inputs of an update that writes one column and ties one key column by value. An
    // empty schema is passed because a guard is parsed against the table alone.
    return fitRules(table, "update", {lower(column)}, {lower(keyColumn)}, SchemaMap{});
}

uint64_t writeRowLimit(const PolicyVerdict& v, const std::string& table, uint64_t defaultLimit,
                       const std::map<std::string, uint64_t>& perTable)
{
    // A write tied by the whole primary key can touch at most one row, so its limit is 1.
    if (v.byKey)
        return 1;
    // Otherwise the per-table setting applies, looked up in lower case, with defaultLimit for
    // tables that have none.
    const auto it = perTable.find(lower(table));
    return it != perTable.end() ? it->second : defaultLimit;
}

} // namespace svc
