#!/usr/bin/env bash
# Builds and runs every benchmark (build/bin/bench_* and *_bench) against the test database and the
# test service instance, which it starts when they are not running and stops afterwards.
# Benchmarks load their own data; run scripts/db.sh reset test afterwards for the known data.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NA_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
export NA_SOURCE_DIR="$root" QT_QPA_PLATFORM=offscreen
# The instances and every benchmark use these ports (each benchmark writes its settings file
# from them when it starts).
export NA_TEST_DB_PORT="${NA_TEST_DB_PORT:-3309}" NA_TEST_SERVICE_PORT="${NA_TEST_SERVICE_PORT:-18088}"
started_db=0; started_svc=0
cleanup() {
  if [ "$started_svc" = 1 ]; then bash "$root/scripts/service.sh" stop test || true; fi
  if [ "$started_db" = 1 ]; then bash "$root/scripts/db.sh" stop test || true; fi
}
trap cleanup EXIT
bash "$root/scripts/db.sh" status test >/dev/null 2>&1 || started_db=1
bash "$root/scripts/db.sh" start test
if [ -f "$root/scripts/service.sh" ]; then
  bash "$root/scripts/service.sh" status test >/dev/null 2>&1 || started_svc=1
  bash "$root/scripts/service.sh" start test
fi
status=0
for b in "$build"/bin/bench_* "$build"/bin/*_bench; do
  [ -x "$b" ] || continue
  if [ $# -gt 0 ] && [[ "$(basename "$b")" != *"$1"* ]]; then continue; fi
  echo "== $(basename "$b")"
  "$b" || status=1
done
exit $status
