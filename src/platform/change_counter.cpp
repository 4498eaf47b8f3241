/*
 * Keeps one change counter per name in the table change_counter and moves it on every write to the
 * tables it watches. ensure creates the table, the counter's row and an AFTER trigger for each
 * watched table and event. Each trigger runs the same UPDATE that note_written sends by hand, but
 * skips it while the session variable @bulk_write is set. BulkWrite sets that variable for its
 * lifetime, and its finish moves the counter once before the commit.
 */
#include "platform/change_counter.h"

#include "platform/sql_error.h"

#include <QSqlQuery>
#include <QVariant>

namespace change_counter {

namespace {

// The UPDATE that moves counter name by one, built as text so it can sit inside a trigger body as
// well as run alone. With no row of that name it changes nothing.
QString bump(const QString& name)
{
    return QStringLiteral("UPDATE change_counter SET n = n + 1 WHERE name = '%1'").arg(name);
}

} // namespace

void ensure(const QSqlDatabase& db, const QString& name, const QStringList& tables)
{
    QSqlQuery q(db);
    exec_sql(q, QStringLiteral("CREATE TABLE IF NOT EXISTS change_counter (name VARCHAR(40) NOT NULL, epoch CHAR(36) "
                               "NOT NULL, n BIGINT NOT NULL DEFAULT 0, PRIMARY KEY (name)) ENGINE=InnoDB DEFAULT "
                               "CHARSET=utf8mb4"));
    // INSERT IGNORE leaves an existing row with its epoch and count as it is, so only a new row
    // gets a fresh UUID() epoch.
    exec_sql(q, QStringLiteral("INSERT IGNORE INTO change_counter (name, epoch, n) VALUES (:A, UUID(), 0)"),
             {{QStringLiteral(":A"), name}});
    // Names and tables are the program's own words, never typed ones.
    for (const QString& table : tables)
        for (const char* event : {"INSERT", "UPDATE", "DELETE"})
            exec_sql(q, QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_change_%2 AFTER %3 ON %1 FOR EACH ROW "
                                       "IF @bulk_write IS NULL THEN %4; END IF")
                            .arg(table, QString::fromLatin1(event).toLower(), QLatin1String(event), bump(name)));
}

void ensure_local(const QSqlDatabase& db)
{
    ensure(db, kFoods, {QStringLiteral("food_nutr"), QStringLiteral("food_allergen")});
    ensure(db, kPrices, {QStringLiteral("supply_price")});
}

std::optional<QString> value(const QSqlDatabase& db, const QString& name)
{
    QSqlQuery q(db);
    // A database without the table answers with an error: no counter.
    if (!q.exec(QStringLiteral("select concat(epoch, ':', n) from change_counter where name = '%1'").arg(name)) ||
        !q.next())
        return std::nullopt;
    return q.value(0).toString();
}

void note_written(const QSqlDatabase& db, const QString& name)
{
    QSqlQuery q(db);
    exec_sql_if_tables_exist(q, bump(name));
}

void set_bulk_write(const QSqlDatabase& db, bool on)
{
    QSqlQuery q(db);
    exec_sql(q, on ? QStringLiteral("set @bulk_write = 1") : QStringLiteral("set @bulk_write = null"));
}

BulkWrite::BulkWrite(const QSqlDatabase& db, const QString& name) : m_db(db), m_name(name)
{
    set_bulk_write(m_db, true);
}

BulkWrite::~BulkWrite()
{
    try {
        // Clearing the variable here turns the triggers back on even when finish was never called.
        // A SqlError is swallowed because a destructor must not throw.
        set_bulk_write(m_db, false);
    } catch (const SqlError&) {
        // A lost connection starts unmarked.
    }
}

void BulkWrite::finish()
{
    note_written(m_db, m_name);
}

} // namespace change_counter
