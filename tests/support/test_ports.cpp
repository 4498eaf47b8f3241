/*
 * Settles the database and service ports once per process through a function-local static. It
 * writes a settings file naming them together with the token offset, and exports the ports and the
 * file's path through setenv. A namespace-scope initializer calls run() during static
 * initialization, so all of this is done before main(). The public getters return the same cached
 * values.
 */
#include "test_ports.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace testports {

namespace {

// Falls back to configured unless the whole value parses as a decimal from 1 to 65535: "8080x",
// "0" and "70000" all fall back.
int envPort(const char* name, int configured)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        return configured;
    char* end = nullptr;
    const long port = std::strtol(v, &end, 10);
    return end && !*end && port > 0 && port < 65536 ? int(port) : configured;
}

/// Writes text to path through a file of its own and a rename, so processes that start at the
/// same moment with the same ports never read a half-written file.
bool writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::error_code ec;
    // A failure to create the folder is not reported here; the open below then fails instead.
    std::filesystem::create_directories(path.parent_path(), ec);
    // The temporary name carries the process id, so concurrent writers never share one temporary
    // file.
    const std::filesystem::path tmp = path.string() + "." + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.good())
            return false;
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec)
        std::filesystem::remove(tmp, ec);
    return !ec;
}

/// The test instance's secret token offset, as scripts/token-secret.sh keeps it.
long long secretOffset()
{
    std::ifstream in(NA_TEST_TOKEN_SECRET_FILE);
    long long offset = 0;
    // A missing file, a non-number or a value of zero or less gives the built-in offset.
    return in >> offset && offset > 0 ? offset : 52013;
}

struct RunPorts
{
    int db = 0;
    int service = 0;
    long long offset = 0;
    std::string settings;

    RunPorts()
    {
        db = envPort("NA_TEST_DB_PORT", NA_CONFIGURED_TEST_DB_PORT);
        service = envPort("NA_TEST_SERVICE_PORT", NA_CONFIGURED_TEST_SERVICE_PORT);
        offset = secretOffset();
        const std::string text = "; Settings of the test processes, written by each of them from the ports of its\n"
                                 "; environment: the test database instance and the test reference service.\n"
                                 "[database]\nport=" +
                                 std::to_string(db) +
                                 "\n\n[service]\nbase_url=http://127.0.0.1:" + std::to_string(service) +
                                 "/\ntoken_offset=" + std::to_string(offset) + "\n";
        // The name carries both ports, so runs with different ports write different files while
        // runs with the same ports share one.
        const std::string name = "test-settings-" + std::to_string(db) + "-" + std::to_string(service) + ".ini";
        std::filesystem::path path = std::filesystem::path(NA_TEST_SETTINGS_DIR) / name;
        // When the configured folder cannot be written, the system temp folder is tried under the
        // same name; if both fail, only a message is printed, and settings still names the last
        // path tried.
        if (!writeFile(path, text)) {
            std::error_code ec;
            path = std::filesystem::temp_directory_path(ec) / name;
            if (!writeFile(path, text))
                std::fprintf(stderr, "cannot write the test settings file %s\n", path.c_str());
        }
        // Overwriting the variables with the resolved values means child processes get the ports
        // even when they came from the configured defaults.
        settings = path.string();
        ::setenv("NA_TEST_DB_PORT", std::to_string(db).c_str(), 1);
        ::setenv("NA_TEST_SERVICE_PORT", std::to_string(service).c_str(), 1);
        ::setenv("NUTRI_SETTINGS", settings.c_str(), 1);
    }
};

const RunPorts& run()
{
    // Built once, on whichever call comes first; C++ makes this initialization thread-safe.
    static const RunPorts ports;
    return ports;
}

// Before main(): the program code reads NUTRI_SETTINGS when it first needs its settings.
[[maybe_unused]] const bool written = (run(), true);

} // namespace

int dbPort()
{
    return run().db;
}

int servicePort()
{
    return run().service;
}

std::string settingsFile()
{
    return run().settings;
}

long long tokenOffset()
{
    return run().offset;
}

} // namespace testports
