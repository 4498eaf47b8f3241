#pragma once

#include "db.h"
#include "sql_guard.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace svc {

/**
 * The service's own tables, their columns and keys, read from the database the service
 * account sees. Read once and again when a name is not found (at most every few seconds), so
 * a reloaded database is picked up without a restart. Thread-safe; a snapshot stays valid for
 * as long as its holder keeps it.
 */
class SchemaCache
{
public:
    explicit SchemaCache(std::string database) : m_database(std::move(database)) {}

    /// The current tables (refreshed when empty or stale); never null.
    std::shared_ptr<const SchemaMap> snapshot(Db& db);
    /// The own table names (lower case); refreshes when empty.
    std::set<std::string> tables(Db& db);
    /// True when the table exists; refreshes once on a miss.
    bool hasTable(Db& db, const std::string& table);
    /// The table's description; nullopt when unknown (refreshes once on a miss).
    std::optional<TableInfo> table(Db& db, const std::string& table);
    /// The column names of a table in their order (as the database spells them); empty when unknown.
    std::vector<std::string> columns(Db& db, const std::string& table);
    /// The column as the table spells it, matched without regard to case; empty when absent.
    std::string column(Db& db, const std::string& table, const std::string& name);

    const std::string& database() const { return m_database; }

private:
    bool refresh(Db& db, bool force);

    std::string m_database;
    std::shared_mutex m_mutex;
    std::shared_ptr<const SchemaMap> m_tables = std::make_shared<SchemaMap>(); // lower-case name -> table
    std::chrono::steady_clock::time_point m_lastRefresh{};
};

} // namespace svc
