#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts the test MariaDB instance and
# the test instance of the reference service, loads the known data and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NA_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
# The code's layout is part of the test: a file that differs from .clang-format fails the run.
bash "$root/scripts/format.sh" check
bash "$root/scripts/build.sh"
# The instances and every test use these ports (each test writes its settings file from them
# when it starts), whatever ports the build folder was configured with.
export NA_TEST_DB_PORT="${NA_TEST_DB_PORT:-3309}" NA_TEST_SERVICE_PORT="${NA_TEST_SERVICE_PORT:-18088}"

started_db=0; started_svc=0
cleanup() {
  if [ "$started_svc" = 1 ]; then bash "$root/scripts/service.sh" stop test || true; fi
  if [ "$started_db" = 1 ]; then bash "$root/scripts/db.sh" stop test || true; fi
}
trap cleanup EXIT
if ! bash "$root/scripts/db.sh" status test >/dev/null 2>&1; then started_db=1; fi
bash "$root/scripts/db.sh" start test
bash "$root/scripts/db.sh" reset test
if [ -f "$root/scripts/service.sh" ]; then
  if ! bash "$root/scripts/service.sh" status test >/dev/null 2>&1; then started_svc=1; fi
  bash "$root/scripts/service.sh" start test
fi
cd "$build"
ctest --output-on-failure -j "${NA_TEST_JOBS:-2}" "$@"
