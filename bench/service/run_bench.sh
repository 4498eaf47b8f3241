#!/usr/bin/env bash
# Runs the service page benchmark against the test instances (MariaDB NA_TEST_DB_PORT and the
# service NA_TEST_SERVICE_PORT), starting them when needed and stopping what it started.
# Needs a build with the target service_page_bench (NA_BUILD_DIR, default build/).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${NA_BUILD_DIR:-$root/build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
export NA_BUILD_DIR="$build"
started_db=0; started_svc=0
cleanup() {
  if [ "$started_svc" = 1 ]; then bash "$root/scripts/service.sh" stop test || true; fi
  if [ "$started_db" = 1 ]; then bash "$root/scripts/db.sh" stop test || true; fi
}
trap cleanup EXIT
if ! bash "$root/scripts/db.sh" status test >/dev/null 2>&1; then started_db=1; fi
bash "$root/scripts/db.sh" start test
if ! bash "$root/scripts/service.sh" status test >/dev/null 2>&1; then started_svc=1; fi
bash "$root/scripts/service.sh" start test
"$build/bin/service_page_bench" "$@"
