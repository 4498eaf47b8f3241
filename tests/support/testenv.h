#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

/** What every test needs to reach the test database and the test reference service. */
namespace testenv {

/// The project's source folder (NA_SOURCE_DIR).
QString sourceDir();
/// Port of the test MariaDB instance (the run's own: see test_ports.h).
int dbPort();
/// Port and base URL ("http://127.0.0.1:PORT/") of the test reference service.
int servicePort();
QString serviceBaseUrl();

/// Reloads school_manager (schema and demo data) in the test instance. Fails the test on error.
void resetLocalDb();
/// Reloads the service database in the test instance.
void resetServiceDb();
/// Runs SQL as the instance's administrator on a database of the test instance; returns stdout.
QString adminSql(const QString& database, const QString& sql);

/// Opens (once per name) a QSqlDatabase connection to school_manager of the test instance
/// with the client's account; returns the connection name.
QString openLocalConnection(const QString& name = QStringLiteral("testenv"));

/// The same for the service's database food_service, with the service's account.
QString openServiceConnection(const QString& name);

/// The opened connection of openLocalConnection(name).
QSqlDatabase localDb(const QString& name = QStringLiteral("testenv"));
/// Runs a statement on localDb(); a failure of the test (with the driver's words) when it fails.
void localExec(const QString& sql);
/// The first cell of a statement's first row on localDb() as text; "<none>" without a row.
QString localValue(const QString& sql);
/// The rows of a statement on localDb(), cells joined by "|".
QStringList localRows(const QString& sql);
/// The rows of a statement run by adminSql on food_service, without the line of column names
/// (cells separated by tabs).
QStringList serviceRows(const QString& sql);

/// A loopback port on which nothing listens (a service that is down).
int closedPort();

} // namespace testenv
