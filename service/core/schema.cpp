/*
 * Reads the column metadata of the service database from information_schema into a map from
 * lower-case table names to TableInfo, and hands it out as shared snapshots. refresh builds a
 * whole new map outside the lock and swaps it in under the exclusive lock, so holders of an older
 * snapshot keep a consistent view. Lookups go through snapshot, which refreshes when stale. table
 * falls back to a forced refresh on a miss, held to once every three seconds.
 */
#include "schema.h"

#include <algorithm>

namespace svc {

namespace {
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool isNumberType(const std::string& dataType)
{
    // bit counts as a number type here, although limitOf files it under Other.
    static const std::set<std::string> types = {"tinyint", "smallint", "mediumint", "int",    "integer", "bigint",
                                                "decimal", "numeric",  "float",     "double", "real",    "bit"};
    return types.count(lower(dataType)) > 0;
}

uint64_t number(const DbValue& v)
{
    // A NULL value gives 0.
    if (!v)
        return 0;
    uint64_t n = 0;
    // Reads leading decimal digits and stops at the first other byte: "255" gives 255 and "10,2"
    // gives 10.
    for (char c : *v) {
        if (c < '0' || c > '9')
            return n;
        n = n * 10 + uint64_t(c - '0');
    }
    return n;
}

/// What a column of this declared type can hold (information_schema.COLUMNS).
ColumnLimit limitOf(const std::string& dataType, const DbValue& maxChars, const DbValue& maxBytes,
                    const DbValue& precision, const DbValue& scale)
{
    static const std::set<std::string> text = {"char",   "varchar",   "tinytext", "text", "mediumtext", "longtext",
                                               "binary", "varbinary", "tinyblob", "blob", "mediumblob", "longblob"};
    static const std::set<std::string> integer = {"tinyint", "smallint", "mediumint", "int", "integer", "bigint"};
    static const std::set<std::string> decimal = {"decimal", "numeric"};
    static const std::set<std::string> floating = {"float", "double", "real"};
    static const std::set<std::string> other = {"date", "time", "datetime", "timestamp", "year", "bit"};
    const std::string t = lower(dataType);
    ColumnLimit l;
    // For text, the character limit comes from CHARACTER_MAXIMUM_LENGTH and the byte limit from
    // CHARACTER_OCTET_LENGTH, falling back to the character count when the byte length is NULL.
    if (text.count(t)) {
        l.kind = ColumnLimit::Text;
        l.maxChars = number(maxChars);
        l.maxBytes = maxBytes ? number(maxBytes) : l.maxChars;
    } else if (integer.count(t) || decimal.count(t)) {
        l.kind = integer.count(t) ? ColumnLimit::Integer : ColumnLimit::Decimal;
        // A NULL precision or scale reads as 0; an integer column with precision 0 then has no
        // usable maximum in the policy's range checks.
        l.precision = int(number(precision));
        l.scale = int(number(scale));
    } else if (floating.count(t)) {
        l.kind = ColumnLimit::Float;
    } else if (other.count(t)) {
        l.kind = ColumnLimit::Other;
    }
    return l;
}
} // namespace

bool SchemaCache::refresh(Db& db, bool force)
{
    {
        // The freshness test runs under the shared lock only. Two threads can both pass it and
        // both query, and the later swap simply wins.
        std::shared_lock lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        // Without force: read when empty or stale, so tables added to a running database
        // are seen within a short while.
        if (!force && !m_tables->empty() && now - m_lastRefresh < std::chrono::seconds(30))
            return true;
        // Even a forced refresh is skipped while a non-empty map is under three seconds old, which
        // bounds the queries that repeated unknown names can cause.
        if (!m_tables->empty() && now - m_lastRefresh < std::chrono::seconds(3))
            return true;
    }
    // The service's own query: not client text. The account sees its own database only.
    const DbResult r =
        db.query("SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, COLUMN_KEY, CHARACTER_MAXIMUM_LENGTH, "
                 "CHARACTER_OCTET_LENGTH, NUMERIC_PRECISION, NUMERIC_SCALE, EXTRA FROM information_schema.COLUMNS "
                 "WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME, ORDINAL_POSITION");
    if (!r.ok)
        return false;
    auto tables = std::make_shared<SchemaMap>();
    for (const auto& row : r.rows) {
        // Rows without a table or column name are skipped.
        if (!row[0] || !row[1])
            continue;
        // Rows arrive ordered by table and ordinal position, so addColumn appends each table's
        // columns in their declared order. The name keeps the database's spelling, while the map
        // key is lower case.
        TableInfo& t = (*tables)[lower(*row[0])];
        t.name = *row[0];
        t.addColumn(*row[1], row[2] && isNumberType(*row[2]),
                    row[2] ? limitOf(*row[2], row[4], row[5], row[6], row[7]) : ColumnLimit{});
        // Primary-key columns are collected in column order.
        if (row[3] && *row[3] == "PRI")
            t.key.push_back(*row[1]);
        // A column whose EXTRA mentions auto_increment is recorded; when several do, the last one
        // read is kept.
        if (row[8] && lower(*row[8]).find("auto_increment") != std::string::npos)
            t.autoIncrement = *row[1];
    }
    // The new map replaces the old one whole. The refresh time is taken after the query, so the 3
    // and 30 second windows count from when the data was read.
    std::unique_lock lock(m_mutex);
    m_tables = std::move(tables);
    m_lastRefresh = std::chrono::steady_clock::now();
    return true;
}

std::shared_ptr<const SchemaMap> SchemaCache::snapshot(Db& db)
{
    // A failed refresh is ignored here, and the previous map is returned; it may be empty.
    refresh(db, false);
    std::shared_lock lock(m_mutex);
    return m_tables;
}

std::set<std::string> SchemaCache::tables(Db& db)
{
    std::set<std::string> names;
    // The names are the map's lower-case keys, not the database's spelling.
    for (const auto& [t, info] : *snapshot(db))
        names.insert(t);
    return names;
}

bool SchemaCache::hasTable(Db& db, const std::string& table)
{
    return this->table(db, table).has_value();
}

std::optional<TableInfo> SchemaCache::table(Db& db, const std::string& table)
{
    // Tries the current snapshot first. On a miss it forces a refresh and looks again, so a table
    // created since the last read is found, within the three-second hold. The description is
    // returned by value.
    const std::string want = lower(table);
    {
        auto s = snapshot(db);
        auto it = s->find(want);
        if (it != s->end())
            return it->second;
    }
    refresh(db, true);
    std::shared_lock lock(m_mutex);
    auto it = m_tables->find(want);
    if (it == m_tables->end())
        return std::nullopt;
    return it->second;
}

std::vector<std::string> SchemaCache::columns(Db& db, const std::string& table)
{
    auto t = this->table(db, table);
    return t ? t->columns : std::vector<std::string>{};
}

std::string SchemaCache::column(Db& db, const std::string& table, const std::string& name)
{
    auto t = this->table(db, table);
    if (!t)
        return {};
    const int i = t->find(name);
    // Returns the column as the database spells it, found by a case-insensitive match; an empty
    // string means no such column.
    return i < 0 ? std::string() : t->columns[size_t(i)];
}

} // namespace svc
