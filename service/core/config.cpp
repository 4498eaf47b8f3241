/*
 * Reads service settings from ini files and command-line flags into ServiceConfig. Every setting
 * passes through set, which accepts both the flag name and the section.key ini name and converts
 * the value with range checks. On a bad value the field is left as it was. loadIni builds each key
 * from its section and name. parseArgs reads all --config files before any other flag, so flags
 * override file values wherever they stand. startRefusal is a separate check on the finished
 * settings.
 */
#include "config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>

namespace svc {

namespace {

// Strips spaces, tabs, CR and LF from both ends. An all-blank string gives an empty one.
std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

template <typename T> bool toNumber(const std::string& v, T& out, T min, T max)
{
    T x{};
    // from_chars reads base 10 with no leading blanks and no '+'. The whole string must be
    // consumed, so "80x", " 80" and "" all fail.
    const auto res = std::from_chars(v.data(), v.data() + v.size(), x);
    // Out-of-range values fail too, e.g. port "70000" against 65535. out is written only on
    // success.
    if (res.ec != std::errc() || res.ptr != v.data() + v.size() || x < min || x > max)
        return false;
    out = x;
    return true;
}

bool toBool(const std::string& v, bool& out)
{
    // Case-sensitive, so "True" or "YES" is rejected as a bad value.
    if (v == "1" || v == "true" || v == "yes" || v == "on") {
        out = true;
        return true;
    }
    if (v == "0" || v == "false" || v == "no" || v == "off") {
        out = false;
        return true;
    }
    return false;
}

} // namespace

std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> out;
    size_t from = 0;
    // The `<=` makes the piece after the last comma be read too. Example: "a,,b ," gives {"a",
    // "b"}. An empty text gives no items.
    while (from <= text.size()) {
        // When no comma is left, find returns npos, which is clamped to the end of the text.
        const size_t to = std::min(text.find(',', from), text.size());
        std::string item = trim(text.substr(from, to - from));
        if (!item.empty())
            out.push_back(std::move(item));
        from = to + 1;
    }
    return out;
}

bool ServiceConfig::set(const std::string& key, const std::string& value, std::string& error)
{
    bool ok = true;
    // Each setting has two names: the flag name and the section.key form that loadIni builds.
    if (key == "listen" || key == "server.listen")
        listenAddress = value;
    else if (key == "port" || key == "server.port")
        ok = toNumber(value, port, 1, 65535);
    else if (key == "threads" || key == "server.threads")
        ok = toNumber(value, threads, 1, 64);
    else if (key == "body-limit" || key == "server.body_limit")
        ok = toNumber<size_t>(value, bodyLimitBytes, 1024, size_t(1) << 31);
    else if (key == "max-rows" || key == "server.max_rows")
        ok = toNumber(value, maxRows, 1, 1000000);
    else if (key == "deferred-page-offset" || key == "server.deferred_page_offset")
        ok = toNumber(value, deferredPageOffset, 0, 1000000000);
    else if (key == "page-keys-from-rows" || key == "server.page_keys_from_rows")
        ok = toNumber<uint64_t>(value, pageKeysFromRows, 0, uint64_t(1) << 40);
    else if (key == "page-keys-memory" || key == "server.page_keys_memory")
        ok = toNumber<size_t>(value, pageKeysMemoryBytes, 0, size_t(1) << 34);
    else if (key == "log-file" || key == "server.log_file")
        logFile = value;
    else if (key == "test-hooks" || key == "server.test_hooks")
        ok = toBool(value, testHooks);
    else if (key == "font" || key == "report.font")
        fontFamily = value;
    else if (key == "shared-state" || key == "cluster.shared_state")
        ok = toBool(value, sharedState);
    else if (key == "commit-retries" || key == "cluster.commit_retries")
        ok = toNumber(value, commitRetries, 0, 100);
    else if (key == "mode" || key == "server.mode") {
        // Only the three names are accepted. A bad value leaves mode unchanged.
        ok = value == "production" || value == "demo" || value == "test";
        if (ok)
            mode = value;
    } else if (key == "review-units" || key == "session.review_units") {
        // Each item must consist of decimal digits only. An empty value gives an empty list and is
        // accepted.
        reviewUnits = splitList(value);
        for (const auto& unit : reviewUnits)
            ok = ok && unit.find_first_not_of("0123456789") == std::string::npos;
    } else if (key == "write-rows" || key == "policy.write_rows")
        ok = toNumber<uint64_t>(value, writeRows, 1, 100000000);
    else if (key.rfind("write-rows.", 0) == 0 || key.rfind("policy.write_rows.", 0) == 0) {
        // The table is the text after the last '.', lower-cased. Example:
        // "policy.write_rows.School=20" sets writeRowsByTable["school"] to 20.
        std::string table = key.substr(key.rfind('.') + 1);
        for (char& c : table)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        uint64_t n = 0;
        // A key ending in '.' gives an empty table name and is rejected.
        ok = !table.empty() && toNumber<uint64_t>(value, n, 1, 100000000);
        if (ok)
            writeRowsByTable[table] = n;
    } else if (key == "db-host" || key == "database.host")
        dbHost = value;
    else if (key == "db-port" || key == "database.port")
        ok = toNumber(value, dbPort, 1, 65535);
    else if (key == "db-name" || key == "database.name")
        dbName = value;
    else if (key == "db-user" || key == "database.user")
        dbUser = value;
    else if (key == "db-password" || key == "database.password")
        dbPassword = value;
    else if (key == "statement-timeout" || key == "database.statement_timeout")
        ok = toNumber(value, statementTimeoutSeconds, 1, 3600);
    else if (key == "token-offset" || key == "token.offset")
        ok = toNumber<int64_t>(value, tokenOffset, 0, 1000000000);
    else if (key == "token-lifetime" || key == "token.lifetime")
        ok = toNumber(value, tokenLifetimeSeconds, 1, 86400 * 30);
    else if (key == "token-capacity" || key == "token.capacity")
        ok = toNumber<size_t>(value, tokenCapacity, 1, 10000000);
    else if (key == "token-rate" || key == "token.rate_per_minute")
        ok = toNumber(value, tokenRatePerMinute, 1, 10000000);
    else if (key == "token-burst" || key == "token.burst")
        ok = toNumber(value, tokenBurst, 1, 10000000);
    else if (key == "request-budget-ms" || key == "database.request_budget_ms")
        ok = toNumber(value, requestBudgetMs, 10, 3600000);
    else if (key == "address-limit" || key == "server.address_limit")
        ok = toNumber(value, addressLimit, 1, 1024);
    else if (key == "max-statement-bytes" || key == "server.max_statement_bytes")
        ok = toNumber<size_t>(value, maxStatementBytes, 64, size_t(1) << 24);
    else if (key == "token-global-rate" || key == "token.global_rate_per_minute")
        ok = toNumber(value, tokenGlobalRatePerMinute, 1, 100000000);
    else if (key == "token-global-burst" || key == "token.global_burst")
        ok = toNumber(value, tokenGlobalBurst, 1, 100000000);
    else if (key == "head-timeout" || key == "server.head_timeout")
        ok = toNumber(value, headTimeoutSeconds, 1, 3600);
    else if (key == "body-timeout" || key == "server.body_timeout")
        ok = toNumber(value, bodyTimeoutSeconds, 1, 3600);
    else if (key == "reply-timeout" || key == "server.reply_timeout")
        ok = toNumber(value, replyTimeoutSeconds, 1, 3600);
    else if (key == "keep-alive-timeout" || key == "server.keep_alive_timeout")
        ok = toNumber(value, keepAliveSeconds, 0, 300);
    else if (key == "max-head-bytes" || key == "server.max_head_bytes")
        ok = toNumber<size_t>(value, maxHeadBytes, 1024, size_t(1) << 20);
    else if (key == "max-headers" || key == "server.max_headers")
        ok = toNumber(value, maxHeaders, 8, 10000);
    else if (key == "max-target-bytes" || key == "server.max_target_bytes")
        ok = toNumber<size_t>(value, maxTargetBytes, 256, size_t(1) << 16);
    else if (key == "connections-per-address" || key == "server.connections_per_address")
        ok = toNumber(value, connectionsPerAddress, 1, 100000);
    else if (key == "max-connections" || key == "server.max_connections")
        ok = toNumber(value, maxConnections, 1, 100000);
    else if (key == "buffered-body-bytes" || key == "server.buffered_body_bytes")
        ok = toNumber<size_t>(value, bufferedBodyBytes, 1024, size_t(1) << 34);
    else if (key == "max-ranges" || key == "server.max_ranges")
        ok = toNumber(value, maxRanges, 1, 100);
    else if (key == "max-form-fields" || key == "server.max_form_fields")
        ok = toNumber(value, maxFormFields, 8, 100000);
    else if (key == "max-reply-bytes" || key == "server.max_reply_bytes")
        ok = toNumber<size_t>(value, maxReplyBytes, 1024, size_t(1) << 34);
    else if (key == "max-like-chars" || key == "server.max_like_chars")
        ok = toNumber<size_t>(value, maxLikeChars, 1, size_t(1) << 24);
    else if (key == "max-like-wildcards" || key == "server.max_like_wildcards")
        ok = toNumber<size_t>(value, maxLikeWildcards, 0, size_t(1) << 24);
    else if (key == "session-idle" || key == "session.idle_lifetime")
        ok = toNumber(value, sessionIdleSeconds, 1, 86400 * 30);
    else if (key == "session-max" || key == "session.max_lifetime")
        ok = toNumber(value, sessionMaxSeconds, 1, 86400 * 30);
    else if (key == "session-capacity" || key == "session.capacity")
        ok = toNumber<size_t>(value, sessionCapacity, 1, 10000000);
    else if (key == "login-burst" || key == "session.login_burst")
        ok = toNumber(value, loginBurst, 1, 100000000);
    else if (key == "login-rate" || key == "session.login_rate_per_minute")
        ok = toNumber(value, loginRatePerMinute, 1, 100000000);
    else if (key == "unit-login-burst" || key == "session.unit_login_burst")
        ok = toNumber(value, unitLoginBurst, 1, 100000000);
    else if (key == "unit-login-rate" || key == "session.unit_login_rate_per_minute")
        ok = toNumber(value, unitLoginRatePerMinute, 1, 100000000);
    else if (key == "max-image-bytes" || key == "upload.max_image_bytes")
        ok = toNumber<size_t>(value, maxImageBytes, 1024, size_t(1) << 30);
    else if (key == "max-image-pixels" || key == "upload.max_image_pixels")
        ok = toNumber<uint64_t>(value, maxImagePixels, 1, uint64_t(1) << 40);
    else if (key == "session-upload-bytes" || key == "upload.session_quota_bytes")
        ok = toNumber<size_t>(value, sessionUploadBytes, 1, size_t(1) << 40);
    else if (key == "session-upload-files" || key == "upload.session_quota_files")
        ok = toNumber(value, sessionUploadFiles, 1, 100000000);
    else if (key == "unit-upload-bytes" || key == "upload.unit_quota_bytes")
        ok = toNumber<size_t>(value, unitUploadBytes, 1, size_t(1) << 40);
    else if (key == "kept-files-sweep" || key == "upload.kept_files_sweep")
        ok = toNumber(value, keptFilesSweepSeconds, 1, 86400 * 30);
    else if (key == "render-budget-ms" || key == "report.render_budget_ms")
        ok = toNumber(value, renderBudgetMs, 10, 3600000);
    else if (key == "max-cell-chars" || key == "report.max_cell_chars")
        ok = toNumber(value, maxCellChars, 1, 100000);
    else {
        // The message names the key as built. For an ini line this includes its section, e.g.
        // "server.foo".
        error = "unknown setting: " + key;
        return false;
    }
    // A known key with a value that fails conversion or range gets a generic message naming the
    // key.
    if (!ok)
        error = "bad value for " + key;
    return ok;
}

bool ServiceConfig::loadIni(const std::string& path, std::string& error)
{
    std::ifstream in(path);
    // A missing or unreadable file is an error, not an empty configuration.
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line, section;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        line = trim(line);
        // Comments are recognised only as whole lines starting with ';' or '#' after trimming.
        // Text after a value is not stripped.
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        // A section header sets the prefix for every following key. "[]" gives an empty section.
        if (line.front() == '[' && line.back() == ']') {
            section = trim(line.substr(1, line.size() - 2));
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            error = path + ":" + std::to_string(lineNo) + ": expected key=value";
            return false;
        }
        // Example: "port = 8090" under [server] becomes "server.port". A key before any section
        // becomes ".port", which set does not know, so it is an error.
        const std::string key = section + "." + trim(line.substr(0, eq));
        if (!set(key, trim(line.substr(eq + 1)), error)) {
            // The error from set gets the file and line number in front.
            error = path + ":" + std::to_string(lineNo) + ": " + error;
            return false;
        }
    }
    return true;
}

bool ServiceConfig::parseArgs(const std::vector<std::string>& args, std::string& error)
{
    // First pass: config files in the order given. A later file overrides an earlier one.
    for (const auto& a : args)
        if (a.rfind("--config=", 0) == 0 && !loadIni(a.substr(9), error))
            return false;
    for (const auto& a : args) {
        if (a.rfind("--config=", 0) == 0)
            continue;
        // Anything not starting with "--" is rejected.
        if (a.rfind("--", 0) != 0) {
            error = "unexpected argument: " + a;
            return false;
        }
        const auto eq = a.find('=');
        // Example: "--port=80" gives key "port" and value "80". The ini-style names also work as
        // flags, e.g. "--server.port=80", because set accepts both.
        const std::string key = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        // A flag with no '=' means "true", which suits boolean settings. For a numeric setting,
        // e.g. "--port", it fails as a bad value.
        const std::string value = eq == std::string::npos ? "true" : a.substr(eq + 1);
        if (!set(key, value, error))
            return false;
    }
    return true;
}

std::string ServiceConfig::startRefusal() const
{
    // Only production refuses the built-in offset. demo and test may run with it.
    if (mode == "production" && tokenOffset == kBuiltInTokenOffset)
        return "token.offset is the built-in default; give this deployment a secret offset of its own "
               "(the same number as the client's [service] token_offset), or run with --mode=demo or --mode=test";
    // An empty string means the settings may start.
    return {};
}

std::string ServiceConfig::usage()
{
    // The flag names here are written by hand and not taken from set, so a new setting must be
    // added to both.
    return "usage: food_service_server [--config=FILE] [--listen=ADDR] [--port=N] [--threads=N]\n"
           "       [--db-host=H] [--db-port=N] [--db-name=D] [--db-user=U] [--db-password=P]\n"
           "       [--token-offset=N] [--token-lifetime=S] [--body-limit=BYTES] [--max-rows=N]\n"
           "       [--deferred-page-offset=N] [--page-keys-from-rows=N] [--page-keys-memory=BYTES]\n"
           "       [--statement-timeout=S] [--request-budget-ms=MS] [--address-limit=N]\n"
           "       [--max-statement-bytes=N] [--token-capacity=N] [--token-rate=N] [--token-burst=N]\n"
           "       [--token-global-rate=N] [--token-global-burst=N]\n"
           "       [--head-timeout=S] [--body-timeout=S] [--reply-timeout=S] [--keep-alive-timeout=S]\n"
           "       [--max-head-bytes=N] [--max-headers=N] [--max-target-bytes=N]\n"
           "       [--connections-per-address=N] [--max-connections=N] [--buffered-body-bytes=N]\n"
           "       [--max-ranges=N] [--max-form-fields=N] [--max-reply-bytes=N]\n"
           "       [--max-like-chars=N] [--max-like-wildcards=N]\n"
           "       [--session-idle=S] [--session-max=S] [--session-capacity=N] [--login-burst=N]\n"
           "       [--login-rate=N] [--unit-login-burst=N] [--unit-login-rate=N]\n"
           "       [--max-image-bytes=N] [--max-image-pixels=N] [--session-upload-bytes=N]\n"
           "       [--session-upload-files=N] [--unit-upload-bytes=N] [--kept-files-sweep=S]\n"
           "       [--render-budget-ms=MS] [--max-cell-chars=N]\n"
           "       [--review-units=ID,...] [--write-rows=N] [--write-rows.TABLE=N] [--mode=production|demo|test]\n"
           "       [--shared-state] [--commit-retries=N]\n"
           "       [--log-file=PATH] [--font=FAMILY] [--test-hooks]\n";
}

} // namespace svc
