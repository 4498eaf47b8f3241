#pragma once

#include <QSqlDatabase>
#include <QString>

/**
 * The database server's counters of rows written, changed and deleted and of table definitions
 * changed (by any connection), as one text. Two equal texts mean that no table of the server
 * changed in between, so rows read before are still what the tables hold; an empty text means
 * the counters could not be read (treat as changed). Reading them costs one short statement.
 */
QString server_write_state(const QSqlDatabase& db);
