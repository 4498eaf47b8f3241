#pragma once

#include <string>

/**
 * The ports of the test instances a test or benchmark process talks to, taken when the process
 * starts: NA_TEST_DB_PORT and NA_TEST_SERVICE_PORT of its environment, or, when one is not set,
 * the port the build folder was configured with. Before main() runs, every process that links
 * this writes the settings file of those ports and points NUTRI_SETTINGS at it (and sets both
 * variables), so the program code under test, child processes and helper scripts all reach the
 * same instances. Two runs with different ports can share a build folder and a machine.
 */
namespace testports {

int dbPort();
int servicePort();
/// The settings file written from the two ports ([database] port, [service] base_url) and the
/// test service's token offset ([service] token_offset).
std::string settingsFile();
/// The test service's token offset: this checkout's generated secret (scripts/token-secret.sh),
/// the built-in 52013 when there is none.
long long tokenOffset();

} // namespace testports
