#!/usr/bin/env bash
# The test suite under AddressSanitizer and UBSan: builds everything with NA_SANITIZE into its
# own folder (build-asan/, or NA_ASAN_BUILD_DIR), starts the test database and a test service
# built the same way, and runs every test with leak detection on. Leaks that belong to Qt's
# WebEngine and system libraries are listed in scripts/sanitize/lsan.supp; a test that meets a
# fault of a library under ASan gets that one check off, by name and with the reason printed
# (own_options below). Fails on any other sanitizer report, in a test or in the service.
#
#   bash scripts/sanitize.sh [ctest arguments]     (NA_SANITIZE_JOBS: build jobs, default 2)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NA_ASAN_BUILD_DIR:-$root/build-asan}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
bash "$root/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNA_SANITIZE=ON -DNA_WERROR=OFF >/dev/null
fi
cmake --build "$build" -j "${NA_SANITIZE_JOBS:-2}"

supp="$root/scripts/sanitize"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=0:strict_init_order=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"

# The test service port now belongs to the sanitizer build; the instance that held it (the
# normal build's) is started again afterwards.
port="${NA_TEST_SERVICE_PORT:-18088}"
svc_log="$root/.run/service-test-$port/stderr.log"
had_service=0; started_db=0
if bash "$root/scripts/service.sh" status test >/dev/null 2>&1; then
  had_service=1
  bash "$root/scripts/service.sh" stop test
fi
finish() {
  NA_BUILD_DIR="$build" bash "$root/scripts/service.sh" stop test || true
  if [ "$had_service" = 1 ]; then bash "$root/scripts/service.sh" start test || true; fi
  if [ "$started_db" = 1 ]; then bash "$root/scripts/db.sh" stop test || true; fi
}
trap finish EXIT
bash "$root/scripts/db.sh" status test >/dev/null 2>&1 || started_db=1
bash "$root/scripts/db.sh" start test
bash "$root/scripts/db.sh" reset test
mkdir -p "$(dirname "$svc_log")"
log_start=$(stat -c %s "$svc_log" 2>/dev/null || echo 0)
NA_BUILD_DIR="$build" bash "$root/scripts/service.sh" start test

# Tests that meet a fault outside our code under ASan: name, the ASan check turned off for
# that test alone, and why. Every other check (leaks included) stays on for them, and they run
# after the others with the reason printed.
webengine_reason="new-delete-type-mismatch inside Chromium (every frame in libQt6WebEngineCore) when a page goes (~WebContentsAdapter); not our code"
declare -A own_options=(
  [content_windows_test]="new_delete_type_mismatch=0"
  [notice_windows_test]="new_delete_type_mismatch=0"
)
declare -A own_reason=(
  [content_windows_test]="$webengine_reason"
  [notice_windows_test]="$webengine_reason"
)
exclude="^($(IFS='|'; echo "${!own_options[*]}"))\$"

status=0
(cd "$build" && ctest --output-on-failure -j "${NA_TEST_JOBS:-2}" -E "$exclude" "$@") || status=1
for t in "${!own_options[@]}"; do
  echo "sanitize.sh: $t runs with ASAN_OPTIONS+=${own_options[$t]}: ${own_reason[$t]}"
  (cd "$build" && ASAN_OPTIONS="$ASAN_OPTIONS:${own_options[$t]}" ctest --output-on-failure -R "^$t\$" "$@") || status=1
done

# The service reports leaks when it ends, so stop it before reading its log.
NA_BUILD_DIR="$build" bash "$root/scripts/service.sh" stop test
if tail -c +"$((log_start + 1))" "$svc_log" 2>/dev/null |
    grep -E "ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:" >/dev/null; then
  echo "sanitize.sh: the service reported errors (see $svc_log):" >&2
  tail -c +"$((log_start + 1))" "$svc_log" | grep -E -A25 "ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:" | head -80 >&2
  status=1
fi
if [ "$status" = 0 ]; then echo "sanitize.sh: every test passed under ASan + UBSan with leak detection"; fi
exit $status
