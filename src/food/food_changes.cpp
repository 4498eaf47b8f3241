/*
 * Keeps a version string for the food tables in each database: a one-row counter table whose count
 * rises on every row change of food_nutr and food_allergen through AFTER triggers, and whose epoch
 * is a UUID drawn when that row is first inserted. Readers fetch "epoch:n" with food_table_version
 * and compare it with a value they kept. Bulk writers set the session variable @food_download
 * through BulkFoodWrite, so the triggers skip each row, then bump the count once in finish(); the
 * destructor clears the variable again.
 */
#include "food/food_changes.h"

#include "platform/sql_error.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

const char* const kCounterTable = "CREATE TABLE IF NOT EXISTS food_change ("
                                  " name VARCHAR(40) NOT NULL, epoch CHAR(36) NOT NULL,"
                                  " n BIGINT NOT NULL DEFAULT 0, PRIMARY KEY (name)"
                                  ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";

// INSERT IGNORE leaves an existing row alone, so later start-ups keep its epoch and count; only a
// newly made row draws a fresh UUID.
const char* const kCounterRow = "INSERT IGNORE INTO food_change (name, epoch, n) VALUES ('foods', UUID(), 0)";

const char* const kBump = "UPDATE food_change SET n = n + 1 WHERE name = 'foods'";

QString triggerFor(const char* table, const char* event)
{
    const QString e = QLatin1String(event);
    // Example: ("food_nutr", "INSERT") gives trigger food_nutr_change_insert AFTER INSERT ON
    // food_nutr, which bumps the count only while @food_download is NULL in the writing session.
    return QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_change_%2 AFTER %3 ON %1 FOR EACH ROW "
                          "IF @food_download IS NULL THEN %4; END IF")
        .arg(QLatin1String(table), e.toLower(), e, QLatin1String(kBump));
}

} // namespace

void ensure_food_change_counter(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    exec_sql(q, QLatin1String(kCounterTable));
    exec_sql(q, QLatin1String(kCounterRow));
    for (const char* table : {"food_nutr", "food_allergen"})
        for (const char* event : {"INSERT", "UPDATE", "DELETE"})
            exec_sql(q, triggerFor(table, event));
}

std::optional<QString> food_table_version(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    // A database without the table answers with an error: no counter.
    if (!q.exec(QStringLiteral("select concat(epoch, ':', n) from food_change where name = 'foods'")) || !q.next())
        return std::nullopt;
    return q.value(0).toString();
}

void note_food_table_written(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    // Checked first because kBump on a missing table would fail and exec_sql would report it; here
    // a database without a counter simply gets no bump.
    exec_sql(q, QStringLiteral("select 1 from information_schema.tables where table_schema = database() and "
                               "table_name = 'food_change'"));
    if (q.next())
        exec_sql(q, QLatin1String(kBump));
}

BulkFoodWrite::BulkFoodWrite(const QSqlDatabase& db) : m_db(db)
{
    QSqlQuery q(m_db);
    exec_sql(q, QStringLiteral("set @food_download = 1"));
}

BulkFoodWrite::~BulkFoodWrite()
{
    QSqlQuery q(m_db);
    // Plain exec: a failure is ignored, so nothing is thrown out of the destructor.
    q.exec(QStringLiteral("set @food_download = null")); // a lost connection starts unmarked
}

void BulkFoodWrite::finish()
{
    note_food_table_written(m_db);
}
