#pragma once

// What the service benchmarks share beyond bench_util.h: the service account's connection to
// the test database.
#include "bench_util.h"
#include "core/config.h"
#include "core/db.h"

#include <cstdlib>

namespace bench {

/// The service's own database account on the test instance at dbPort (the password from
/// NA_SERVICE_DB_PASSWORD when set), with a statement time-out for filling tables.
inline svc::DbOptions serviceDb(int dbPort, int statementTimeoutSeconds)
{
    const svc::ServiceConfig defaults;
    svc::DbOptions o;
    o.host = "127.0.0.1";
    o.port = dbPort;
    o.user = defaults.dbUser;
    const char* password = std::getenv("NA_SERVICE_DB_PASSWORD");
    o.password = password ? password : defaults.dbPassword;
    o.database = defaults.dbName;
    o.statementTimeoutSeconds = statementTimeoutSeconds;
    return o;
}

} // namespace bench
