#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace svc {

/**
 * Settings of the reference service: read from an ini file (see service.ini.example), then
 * overridden by command-line flags (--port=8088 etc.). Unknown keys or flags are errors.
 */
struct ServiceConfig
{
    std::string listenAddress = "127.0.0.1";
    int port = 8088;
    int threads = 8;
    std::string dbHost = "127.0.0.1";
    int dbPort = 3307;
    std::string dbName = "food_service";
    std::string dbUser = "food_service";
    std::string dbPassword = "Fs7pLm2QxWv9";
    int64_t tokenOffset = 52013;
    int tokenLifetimeSeconds = 12 * 3600; ///< idle lifetime of a seed: longer than a working day
    size_t tokenCapacity = 100000;        ///< most seeds kept; the least recently used go first
    int tokenRatePerMinute = 30;          ///< new seeds one address may ask for per minute ...
    int tokenBurst = 60;                  ///< ... after a first burst of this many
    int requestBudgetMs = 5000;           ///< database time of one request, all its statements together
    int addressLimit = 4;                 ///< table and report requests of one address running at once
    size_t maxStatementBytes = 64 * 1024; ///< longest statement or report condition
    size_t bodyLimitBytes = 8 * 1024 * 1024;
    int statementTimeoutSeconds = 20;
    int maxRows = 5000;        ///< most rows one select, simpleselect or report answers
    int deferredPageOffset = 200; ///< skipped rows from which a select page runs as a deferred join; 0: never
    uint64_t pageKeysFromRows = 2000;     ///< views from which pages are read by remembered keys; 0: never
    size_t pageKeysMemoryBytes = 32u << 20; ///< the remembered keys of all views together
    bool testHooks = false;
    std::string logFile;       ///< empty: log to standard error only
    std::string fontFamily = "Noto Sans CJK SC";

    /// Applies an ini file; returns false with a message on a bad line or value.
    bool loadIni(const std::string& path, std::string& error);
    /// Applies command-line flags (--config=FILE is read first); returns false with a message.
    bool parseArgs(const std::vector<std::string>& args, std::string& error);
    /// Sets one setting by its ini key (section.key or flag name).
    bool set(const std::string& key, const std::string& value, std::string& error);

    static std::string usage();
};

} // namespace svc
