#pragma once

// What the service benchmarks share: their arguments, the percentile of a series of times, and
// the service account's connection to the test database.
#include "core/config.h"
#include "core/db.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

/// The value of "--name=N" among the arguments, else def.
inline int intArg(int argc, char** argv, const std::string& name, int def)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--" + name + "=", 0) == 0)
            return std::atoi(a.c_str() + name.size() + 3);
    }
    return def;
}

/// An environment variable as a number, else def.
inline int envInt(const char* name, int def)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : def;
}

/// The test service's token offset: token_offset of the test settings (NUTRI_SETTINGS), else
/// the built-in one.
inline long long testTokenOffset()
{
    const char* path = std::getenv("NUTRI_SETTINGS");
    std::ifstream in(path ? path : "");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("token_offset=", 0) == 0)
            return std::atoll(line.c_str() + 13);
    return svc::ServiceConfig::kBuiltInTokenOffset;
}

/// The p-th percentile (nearest rank) of the values; 0 for none.
inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p / 100.0 * double(v.size() - 1) + 0.5))];
}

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
