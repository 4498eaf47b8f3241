#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

/**
 * What the food synchronisation keeps in the local database besides the food table:
 *
 * - `food_delete_log`: the food codes that left the local table since the last accepted
 *   upload (a code renamed in the food editor, a row deleted). Database triggers fill it, so
 *   every writer of food_nutr is covered; a code that comes back (inserted again, or another
 *   food renamed to it) leaves the log. The downloads mark their connection (see
 *   mark_download_connection): rows they replace are not local deletions.
 * - `food_sync_state`: this database's id towards the service and the upload whose reply
 *   never arrived (its id, the upload_last it sets, the last log entry it carried).
 *
 * ensure_food_sync_schema creates what is missing; every function here throws SqlError.
 */

/// Creates the log table, its triggers and the state table when they are missing. Runs DDL
/// only when something is missing (DDL commits an open transaction).
void ensure_food_sync_schema(QSqlDatabase db);

/// Marks (or unmarks) a connection as the downloads': rows it deletes or replaces in
/// food_nutr are not written to food_delete_log, and rows it inserts do not clear the log one
/// by one, and the food table's change counter does not move row by row: the download calls
/// settle_marked_writes once before it commits.
void mark_download_connection(QSqlDatabase db, bool downloading);

/// What a marked connection owes before it commits, its rows having passed the triggers by:
/// forget_returned_deletions, and one move of the food table's change counter.
void settle_marked_writes(QSqlDatabase db);

/// Takes every code that is in food_nutr again out of food_delete_log (what the triggers do
/// row by row for every other writer).
void forget_returned_deletions(QSqlDatabase db);

/** A food code that left the local table and has not reached the service yet. */
struct DeletedFood
{
    int id = 0; ///< the log entry
    QString foodid;
    QString foodname; ///< the name the food had then
    QString ver;      ///< when, "yyyy-MM-dd hh:mm:ss"
};

/// The log entries, oldest first, one per code (its latest entry).
QList<DeletedFood> deleted_foods(QSqlDatabase db);

/// The "log_delete" field of the upload: a JSON array of {"tblname":"food_nutr","keyid":..,
/// "ver":..} objects, as the service's own deletion log is sent; empty text for no entries.
QString deleted_foods_json(const QList<DeletedFood>& deleted);

/** An upload that was sent but whose reply never arrived. */
struct PendingUpload
{
    QString id;           ///< the upload's id (field "upload_id")
    QDateTime mark;       ///< upload_last once the service is known to have it
    int lastDeleteId = 0; ///< the last food_delete_log entry it carried
};

struct FoodSyncState
{
    QString clientId; ///< this database's id towards the service (field "client_id")
    std::optional<PendingUpload> pending;
};

/// Reads the state; the first call on a database chooses its client id.
FoodSyncState read_food_sync_state(QSqlDatabase db);

/// Records the upload about to be sent (before it is sent: a program that ends meanwhile
/// still checks it next time). Replaces an earlier pending upload.
void set_pending_upload(QSqlDatabase db, const PendingUpload& pending);
void clear_pending_upload(QSqlDatabase db);

/**
 * The service has the upload: upload_last (row configId of sch_config) becomes mark, the
 * log entries it carried (id up to lastDeleteId) go, the pending upload is cleared. One
 * transaction.
 */
void record_accepted_upload(QSqlDatabase db, int configId, const QDateTime& mark, int lastDeleteId);
