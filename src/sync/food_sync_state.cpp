/*
 * Keeps the food synchronisation's own bookkeeping in the local database: a deletion log that
 * triggers on food_nutr fill, and a single state row (id 1) for the client id and the pending
 * upload. ensure_food_sync_schema compares information_schema with the expected tables and trigger
 * bodies, and creates or replaces only what differs. A download sets the session variable
 * @food_download through mark_download_connection so the checking triggers skip its rows. It then
 * calls settle_marked_writes before committing. The upload side reads the log with deleted_foods,
 * turns it into JSON, and records, clears or accepts the pending upload.
 */
#include "sync/food_sync_state.h"

#include "platform/change_counter.h"
#include "platform/sql_error.h"
#include "platform/transaction.h"
#include "remote/service_helpers.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace {

// Pairs a name to look up in information_schema with the DDL that creates it. For a trigger, the
// name must be the one inside its DDL, because the stored body is then looked up by that name and
// compared.
struct SchemaPart
{
    const char* name;
    const char* ddl;
};

// A table is created only when its name is absent. An existing table is never altered, whatever
// its columns are.
const SchemaPart kTables[] = {
    {"food_delete_log", "CREATE TABLE IF NOT EXISTS food_delete_log ("
                        " id INT NOT NULL AUTO_INCREMENT,"
                        " FOODID VARCHAR(6) NOT NULL,"
                        " FOODNAME VARCHAR(100) NOT NULL DEFAULT '',"
                        " ver DATETIME NOT NULL,"
                        " PRIMARY KEY (id),"
                        " KEY ix_food_delete_log_code (FOODID)"
                        ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"},
    {"food_sync_state", "CREATE TABLE IF NOT EXISTS food_sync_state ("
                        " id INT NOT NULL,"
                        " client_id VARCHAR(40) NOT NULL,"
                        " pending_upload VARCHAR(40) NULL,"
                        " pending_mark DATETIME NULL,"
                        " pending_delete_id INT NULL,"
                        " PRIMARY KEY (id)"
                        ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"},
};

// A download marks its connection with @food_download: what it replaces is the service's
// data arriving, not a local deletion, and none of the triggers' work runs for its rows (a
// code in use again leaves the log through forget_returned_deletions, once per download).
// Every other writer's code in use again leaves the log row by row.
const SchemaPart kTriggers[] = {
    {"food_nutr_log_delete",
     "CREATE TRIGGER IF NOT EXISTS food_nutr_log_delete AFTER DELETE ON food_nutr FOR EACH ROW "
     "IF @food_download IS NULL THEN "
     " INSERT INTO food_delete_log (FOODID, FOODNAME, ver) VALUES (OLD.FOODID, OLD.FOODNAME, NOW()); "
     "END IF"},
    {"food_nutr_log_rename",
     "CREATE TRIGGER IF NOT EXISTS food_nutr_log_rename AFTER UPDATE ON food_nutr FOR EACH ROW "
     "IF BINARY NEW.FOODID <> BINARY OLD.FOODID THEN "
     " DELETE FROM food_delete_log WHERE FOODID = NEW.FOODID; "
     " INSERT INTO food_delete_log (FOODID, FOODNAME, ver) VALUES (OLD.FOODID, OLD.FOODNAME, NOW()); "
     "END IF"},
    {"food_nutr_log_insert", "CREATE TRIGGER IF NOT EXISTS food_nutr_log_insert AFTER INSERT ON food_nutr FOR EACH ROW "
                             "IF @food_download IS NULL THEN "
                             " DELETE FROM food_delete_log WHERE FOODID = NEW.FOODID; "
                             "END IF"},
};

/// The body of a trigger's statement, as information_schema gives it back.
QString trigger_body(const char* ddl)
{
    // Returns the text after "FOR EACH ROW ", trimmed, which is the form action_statement holds,
    // for example "IF @food_download IS NULL THEN ... END IF". Both sides are trimmed so
    // whitespace at the ends never forces a trigger to be rebuilt.
    const QString text = QLatin1String(ddl);
    const QString head = QStringLiteral("FOR EACH ROW ");
    return text.mid(text.indexOf(head) + head.size()).trimmed();
}

// Collects the first column in lower case, so the lower-case names in kTables match whatever case
// the server reports.
QSet<QString> names_of(QSqlQuery& q, const QString& sql)
{
    exec_sql(q, sql);
    QSet<QString> out;
    while (q.next())
        out.insert(q.value(0).toString().toLower());
    return out;
}

} // namespace

// Everything that exists is read first, and DDL runs only for a missing table or for a trigger
// that is absent or has a different body. A database that already matches runs no DDL, so an open
// transaction is not committed by it.
void ensure_food_sync_schema(QSqlDatabase db)
{
    QSqlQuery q(db);
    const QSet<QString> tables =
        names_of(q, QStringLiteral("select table_name from information_schema.tables where table_schema = database() "
                                   "and table_name in ('food_delete_log', 'food_sync_state')"));
    QHash<QString, QString> triggers; // name -> body
    exec_sql(q, QStringLiteral("select trigger_name, action_statement from information_schema.triggers "
                               "where trigger_schema = database() and event_object_table = 'food_nutr'"));
    while (q.next())
        triggers.insert(q.value(0).toString().toLower(), q.value(1).toString().trimmed());
    // Tables are created before triggers because every trigger body writes to or deletes from
    // food_delete_log.
    for (const SchemaPart& t : kTables)
        if (!tables.contains(QLatin1String(t.name)))
            exec_sql(q, QLatin1String(t.ddl));
    for (const SchemaPart& t : kTriggers) {
        const auto found = triggers.constFind(QLatin1String(t.name));
        // Requires an exact text match of the stored body. Otherwise the old trigger is dropped
        // first, because CREATE TRIGGER IF NOT EXISTS would keep the old body, and the new one is
        // created.
        if (found != triggers.cend() && *found == trigger_body(t.ddl))
            continue;
        // Missing, or written by an earlier version of the program: made anew.
        if (found != triggers.cend())
            exec_sql(q, QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(t.name)));
        exec_sql(q, QLatin1String(t.ddl));
    }
}

// The join delete removes every log entry, not only the latest, for each code now present in
// food_nutr.
void forget_returned_deletions(QSqlDatabase db)
{
    QSqlQuery q(db);
    // A database whose log start-up has not made yet has nothing to take out.
    exec_sql_if_tables_exist(q,
                             QStringLiteral("DELETE l FROM food_delete_log l JOIN food_nutr n ON n.FOODID = l.FOODID"));
}

void settle_marked_writes(QSqlDatabase db)
{
    forget_returned_deletions(db);
    change_counter::note_written(db, change_counter::kFoods);
}

// A user variable lives only for its session, so only this connection's writes skip the triggers
// that test it. Setting it back to null restores them. The change counter's bulk mode follows the
// same flag.
void mark_download_connection(QSqlDatabase db, bool downloading)
{
    QSqlQuery q(db);
    exec_sql(q, downloading ? QStringLiteral("set @food_download = 1") : QStringLiteral("set @food_download = null"));
    change_counter::set_bulk_write(db, downloading);
}

// The subquery keeps the highest id per code, and the join drops that code's older entries. For
// example, entries 3 (A), 5 (B) and 7 (A) give 5 B and then 7 A, in id order.
QList<DeletedFood> deleted_foods(QSqlDatabase db)
{
    QSqlQuery q(db);
    exec_sql(q, QStringLiteral("select l.id, l.FOODID, l.FOODNAME, l.ver from food_delete_log l "
                               "join (select FOODID, max(id) as id from food_delete_log group by FOODID) m "
                               "on m.id = l.id order by l.id"));
    QList<DeletedFood> out;
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), display_text(q.value(3))});
    return out;
}

// Returns an empty string for no entries, not "[]". Only the code and the time go into each
// object; the stored name is not sent.
QString deleted_foods_json(const QList<DeletedFood>& deleted)
{
    if (deleted.isEmpty())
        return {};
    QStringList objects;
    for (const DeletedFood& d : deleted)
        objects << QStringLiteral("{\"tblname\":\"food_nutr\",\"keyid\":%1,\"ver\":%2}")
                       .arg(json_quote(d.foodid), json_quote(d.ver));
    return u'[' + objects.join(u',') + u']';
}

// On the first call no row 1 exists, so one is inserted with a new UUID. "insert ignore" keeps a
// row that another connection inserted meanwhile, and the second select reads whichever row won.
// It throws if there is still none.
FoodSyncState read_food_sync_state(QSqlDatabase db)
{
    QSqlQuery q(db);
    const QString select = QStringLiteral(
        "select client_id, pending_upload, pending_mark, pending_delete_id from food_sync_state where id = 1");
    exec_sql(q, select);
    if (!q.next()) {
        exec_sql(q, QStringLiteral("insert ignore into food_sync_state (id, client_id) values (1, :A)"),
                 {{QStringLiteral(":A"), QUuid::createUuid().toString(QUuid::WithoutBraces)}});
        exec_sql(q, select);
        if (!q.next())
            throw SqlError(QStringLiteral("food_sync_state 没有记录"));
    }
    FoodSyncState s;
    s.clientId = q.value(0).toString();
    // A pending upload exists only when its id is neither NULL nor empty. A NULL pending_delete_id
    // reads as 0.
    if (!q.value(1).isNull() && !q.value(1).toString().isEmpty())
        s.pending = PendingUpload{q.value(1).toString(), q.value(2).toDateTime(), q.value(3).toInt()};
    return s;
}

// Updates row 1 only, which read_food_sync_state creates. If that row does not exist yet, nothing
// is written.
void set_pending_upload(QSqlDatabase db, const PendingUpload& pending)
{
    QSqlQuery q(db);
    exec_sql(q,
             QStringLiteral("update food_sync_state set pending_upload = :A, pending_mark = :B, pending_delete_id = :C "
                            "where id = 1"),
             {{QStringLiteral(":A"), pending.id},
              {QStringLiteral(":B"), pending.mark},
              {QStringLiteral(":C"), pending.lastDeleteId}});
}

void clear_pending_upload(QSqlDatabase db)
{
    QSqlQuery q(db);
    exec_sql(q, QStringLiteral("update food_sync_state set pending_upload = null, pending_mark = null, "
                               "pending_delete_id = null where id = 1"));
}

// Log entries with ids above lastDeleteId were written after this upload was built, so they stay
// for the next one. lastDeleteId 0 removes none, because AUTO_INCREMENT ids start at 1. q.finish()
// releases this query before clear_pending_upload runs its own query inside the same transaction.
void record_accepted_upload(QSqlDatabase db, int configId, const QDateTime& mark, int lastDeleteId)
{
    Transaction tx(db);
    QSqlQuery q(db);
    exec_sql(q, QStringLiteral("update sch_config set upload_last = :A where id = :B"),
             {{QStringLiteral(":A"), mark}, {QStringLiteral(":B"), configId}});
    exec_sql(q, QStringLiteral("delete from food_delete_log where id <= :A"), {{QStringLiteral(":A"), lastDeleteId}});
    q.finish();
    clear_pending_upload(db);
    tx.commit();
}
