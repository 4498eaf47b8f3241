#include "schema.h"

#include <algorithm>

namespace svc {

namespace {
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}
} // namespace

bool SchemaCache::refresh(Db& db, bool force)
{
    {
        std::shared_lock lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        // Without force: read when empty or stale, so tables added to a running database
        // are seen within a short while.
        if (!force && !m_columns.empty() && now - m_lastRefresh < std::chrono::seconds(30))
            return true;
        if (!m_columns.empty() && now - m_lastRefresh < std::chrono::seconds(3))
            return true;
    }
    // The service's own query: not client text. The account sees its own database only.
    const DbResult r = db.query("SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.COLUMNS "
                                "WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME, ORDINAL_POSITION");
    if (!r.ok)
        return false;
    std::map<std::string, std::vector<std::string>> cols;
    for (const auto& row : r.rows)
        if (row[0] && row[1])
            cols[lower(*row[0])].push_back(*row[1]);
    std::unique_lock lock(m_mutex);
    m_columns = std::move(cols);
    m_lastRefresh = std::chrono::steady_clock::now();
    return true;
}

std::set<std::string> SchemaCache::tables(Db& db)
{
    refresh(db, false);
    std::shared_lock lock(m_mutex);
    std::set<std::string> names;
    for (const auto& [t, c] : m_columns)
        names.insert(t);
    return names;
}

bool SchemaCache::hasTable(Db& db, const std::string& table)
{
    refresh(db, false);
    {
        std::shared_lock lock(m_mutex);
        if (m_columns.count(lower(table)))
            return true;
    }
    refresh(db, true);
    std::shared_lock lock(m_mutex);
    return m_columns.count(lower(table)) > 0;
}

std::vector<std::string> SchemaCache::columns(Db& db, const std::string& table)
{
    if (!hasTable(db, table))
        return {};
    std::shared_lock lock(m_mutex);
    auto it = m_columns.find(lower(table));
    return it == m_columns.end() ? std::vector<std::string>{} : it->second;
}

std::string SchemaCache::column(Db& db, const std::string& table, const std::string& name)
{
    const std::string want = lower(name);
    for (const auto& c : columns(db, table))
        if (lower(c) == want)
            return c;
    return {};
}

} // namespace svc
