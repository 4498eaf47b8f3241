#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace svc {

/// The items of a comma-separated list, trimmed of blanks; empty items are dropped.
std::vector<std::string> splitList(const std::string& text);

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
    int64_t tokenOffset = kBuiltInTokenOffset;
    int tokenLifetimeSeconds = 12 * 3600; ///< idle lifetime of a seed: longer than a working day
    size_t tokenCapacity = 100000;        ///< most seeds kept; the least recently used go first
    int tokenRatePerMinute = 30;          ///< new seeds one address may ask for per minute ...
    int tokenBurst = 60;                  ///< ... after a first burst of this many
    int tokenGlobalRatePerMinute = 1200;  ///< new seeds of all addresses together per minute ...
    int tokenGlobalBurst = 600;           ///< ... after a first burst of this many
    int requestBudgetMs = 5000;           ///< database time of one request, all its statements together
    int addressLimit = 4;                 ///< table and report requests of one address running at once
    size_t maxStatementBytes = 64 * 1024; ///< longest statement or report condition
    size_t bodyLimitBytes = 8 * 1024 * 1024;
    int statementTimeoutSeconds = 20;
    int maxRows = 5000;                     ///< most rows one select, simpleselect or report answers
    int deferredPageOffset = 200;           ///< skipped rows from which a select page runs as a deferred join; 0: never
    uint64_t pageKeysFromRows = 2000;       ///< views from which pages are read by remembered keys; 0: never
    size_t pageKeysMemoryBytes = 32u << 20; ///< the remembered keys of all views together
    // The front: what one connection and one request may take.
    int headTimeoutSeconds = 10;                 ///< request line and headers, in all
    int bodyTimeoutSeconds = 60;                 ///< the body, in all
    int replyTimeoutSeconds = 60;                ///< writing one reply, in all
    int keepAliveSeconds = 2;                    ///< an idle kept-alive connection waits this long for the next request
    size_t maxHeadBytes = 32 * 1024;             ///< request line and headers together
    int maxHeaders = 64;                         ///< header lines of one request
    size_t maxTargetBytes = 4096;                ///< the request target (path and query)
    int connectionsPerAddress = 16;              ///< open connections of one client address
    int maxConnections = 512;                    ///< open connections in all
    size_t bufferedBodyBytes = 64 * 1024 * 1024; ///< request bodies held at once, all connections together
    int maxRanges = 4;                           ///< ranges of one Range header (files only)
    int maxFormFields = 256;                     ///< fields of one multipart form
    size_t maxReplyBytes = 16 * 1024 * 1024;     ///< rows read for one reply
    size_t maxLikeChars = 128;                   ///< characters of a statement's LIKE patterns together
    size_t maxLikeWildcards = 8;                 ///< '%' of a statement's LIKE patterns together
    // Editor sessions.
    int sessionIdleSeconds = 8 * 3600; ///< a session unused this long ends
    int sessionMaxSeconds = 12 * 3600; ///< a session ends this long after sign-in, used or not
    size_t sessionCapacity = 10000;    ///< most sessions; sessions never used since sign-in give way first
    int loginBurst = 20;               ///< sign-ins of one address at once ...
    int loginRatePerMinute = 10;       ///< ... then this many a minute
    int unitLoginBurst = 10;           ///< sign-ins for one unit at once ...
    int unitLoginRatePerMinute = 5;    ///< ... then this many a minute
    /// Units whose sessions review every unit's doctor applications (the administration's own
    /// unit); any other session sees its own unit's applications only.
    std::vector<std::string> reviewUnits;
    // Editor uploads.
    size_t maxImageBytes = 5 * 1024 * 1024;
    uint64_t maxImagePixels = 40000000;           ///< width x height an image declares
    size_t sessionUploadBytes = 50 * 1024 * 1024; ///< uploads of one session
    int sessionUploadFiles = 500;
    size_t unitUploadBytes = 200 * 1024 * 1024; ///< uploads of one unit in 24 hours
    int keptFilesSweepSeconds = 600;            ///< kept images no article refers to are removed this often
    // Report rendering.
    int renderBudgetMs = 10000; ///< painting one listing
    int maxCellChars = 200;     ///< characters of one cell that are laid out
    bool testHooks = false;
    /// production (the default), demo or test. Outside demo and test the built-in token offset
    /// is refused: a real deployment has a secret of its own.
    std::string mode = "production";
    // Writes through the table endpoint.
    uint64_t writeRows = 500;                         ///< rows one update or delete not tied to a key may touch
    std::map<std::string, uint64_t> writeRowsByTable; ///< the same per table (lower-case name)
    // Several instances on one database (a cluster behind a balancer).
    /// Request tokens, editor sessions and uploaded images kept in tables of the service's
    /// database, so that every instance on it accepts and shows them; off: in this process.
    bool sharedState = false;
    /// A write transaction the database refused at commit for a conflicting write of another
    /// node (deadlock answer) runs again this many times before the request fails.
    int commitRetries = 3;
    std::string logFile; ///< empty: log to standard error only
    std::string fontFamily = "Noto Sans CJK SC";

    /// Applies an ini file; returns false with a message on a bad line or value.
    bool loadIni(const std::string& path, std::string& error);
    /// Applies command-line flags (--config=FILE is read first); returns false with a message.
    bool parseArgs(const std::vector<std::string>& args, std::string& error);
    /// Sets one setting by its ini key (section.key or flag name).
    bool set(const std::string& key, const std::string& value, std::string& error);

    static std::string usage();

    /// The token offset every copy of the program starts with; never a deployment's secret.
    static constexpr int64_t kBuiltInTokenOffset = 52013;
    /// Why these settings must not run (the built-in token offset outside demo and test); empty when they may.
    std::string startRefusal() const;
};

} // namespace svc
