#pragma once

#include <QString>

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

} // namespace testenv
