#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

/**
 * Connections to the local MariaDB database that outlive a restart of the server.
 *
 * A connection made here looks like any other QSqlDatabase (queries, prepared statements,
 * transactions, models); underneath, its statements run on a MySQL connection of the driver
 * "QMYSQL". When that connection is lost (the server was killed, restarted, or dropped the
 * session), the next statement notices it and:
 *   - outside a transaction, opens a new connection and repeats a read once on it; a write is
 *     not repeated (it may have run) but reported, and the statement after it works;
 *   - inside a transaction, repeats nothing: the server has rolled the transaction back, so
 *     this statement and every later one of the transaction fail with the same report, the
 *     commit fails too, and the rollback (or the next transaction) starts on a new connection.
 * The report is a Chinese first line ("本地数据库连接中断，未保存…请重试"); the driver's own
 * text goes to app.log and into the details part of the message (with_details).
 */
namespace local_db {

/// Adds a connection of that name (as QSqlDatabase::addDatabase does) that renews itself as
/// described above. Set host, port, name, user and password on it, then open it.
QSqlDatabase add_connection(const QString& connection_name);

/// True when the error says that the connection to the server was lost or could not be made.
bool is_connection_lost(const QSqlError& error);

/// The first line of the report of a lost connection.
QString lost_connection_text();

} // namespace local_db
