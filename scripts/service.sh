#!/usr/bin/env bash
# The reference service (food_service_server), one instance per kind and port.
#
#   scripts/service.sh start  [dev|test]   start it and wait until it answers; harmless when running
#   scripts/service.sh stop   [dev|test]   stop the instance this script started (by its pid)
#   scripts/service.sh status [dev|test]
#
# dev  = port NA_SERVICE_PORT (8088) against the MariaDB dev instance NA_DB_PORT (3307)
# test = port NA_TEST_SERVICE_PORT (18088) against NA_TEST_DB_PORT (3309), test hooks on, no
#        limit on new token seeds or editor sign-ins (the tests ask for them at a high rate;
#        the limit tests start instances of their own)
# The binary is ${NA_BUILD_DIR:-build}/bin/food_service_server; pid and log files are kept in
# .run/service-<inst>-<port>/. The database password comes from NA_SERVICE_DB_PASSWORD
# (environment, never the command line) or the service's default. The token offset is this
# checkout's generated secret of the instance (scripts/token-secret.sh), written with the mode
# into .run/service-<inst>-<port>/service.ini, never onto the command line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmd="${1:-status}"
inst="${2:-dev}"
case "$inst" in
  dev)  port="${NA_SERVICE_PORT:-8088}"; dbport="${NA_DB_PORT:-3307}"; hooks=(); mode=demo ;;
  # The test suite asks for a fresh seed for nearly every request from one address and signs
  # in again for most tests: those rates are lifted there (the limit tests start their own
  # instances).
  test) port="${NA_TEST_SERVICE_PORT:-18088}"; dbport="${NA_TEST_DB_PORT:-3309}"
        hooks=(--test-hooks --token-rate=1000000 --token-burst=1000000 --token-global-rate=1000000
               --token-global-burst=1000000 --login-rate=1000000 --login-burst=1000000
               --unit-login-rate=1000000 --unit-login-burst=1000000); mode=test ;;
  *) echo "service.sh: unknown instance '$inst' (dev or test)" >&2; exit 2 ;;
esac
build="${NA_BUILD_DIR:-$root/build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
bin="$build/bin/food_service_server"
dir="$root/.run/service-$inst-$port"
pidf="$dir/service.pid"
logf="$dir/service.log"

answering() {
  curl -s -o /dev/null -m 2 "http://127.0.0.1:$port/food_service/gettoken.php"
}

running() {
  [ -f "$pidf" ] && kill -0 "$(cat "$pidf")" 2>/dev/null
}

start() {
  if running; then echo "service.sh: $inst service already running on 127.0.0.1:$port"; return 0; fi
  if [ ! -x "$bin" ]; then echo "service.sh: $bin not built" >&2; exit 1; fi
  mkdir -p "$dir"
  local secret; secret="$(bash "$root/scripts/token-secret.sh" get "$inst")"
  # The demo program's own unit (school_config.unitid 1 of the demo data) reviews the doctor applications.
  (umask 077; printf '[server]\nmode=%s\n\n[token]\noffset=%s\n\n[session]\nreview_units=1\n' "$mode" "$secret" \
    > "$dir/service.ini")
  "$bin" --config="$dir/service.ini" --listen=127.0.0.1 --port="$port" --db-host=127.0.0.1 --db-port="$dbport" "${hooks[@]}" \
    --log-file="$logf" </dev/null >>"$dir/stderr.log" 2>&1 &
  echo $! > "$pidf"
  local i
  for i in $(seq 1 100); do
    if ! running; then break; fi
    if answering; then echo "service.sh: $inst service running on 127.0.0.1:$port (database port $dbport)"; return 0; fi
    sleep 0.1
  done
  echo "service.sh: the $inst service did not start; see $dir/stderr.log" >&2
  tail -5 "$dir/stderr.log" >&2 || true
  if running; then kill "$(cat "$pidf")" || true; fi
  rm -f "$pidf"
  exit 1
}

stop() {
  if running; then
    local pid; pid="$(cat "$pidf")"
    kill "$pid"
    local i; for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid" || true; fi
    rm -f "$pidf"
    echo "service.sh: $inst service stopped"
  else
    rm -f "$pidf"
    echo "service.sh: $inst service not running"
  fi
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  status) if running && answering; then echo "running on 127.0.0.1:$port"; else echo "stopped"; exit 1; fi ;;
  *) echo "usage: service.sh start|stop|status [dev|test]" >&2; exit 2 ;;
esac
