#!/usr/bin/env bash
# Project-local MariaDB instances. They never touch a system MariaDB: own data folder
# below .run/, own port and socket, --no-defaults.
#
#   scripts/db.sh start  [dev|test]   start (initialise and load on first start); harmless when running
#   scripts/db.sh stop   [dev|test]   stop the instance this script started
#   scripts/db.sh reset  [dev|test]   drop and reload both databases (schema + demo data)
#   scripts/db.sh reset-local   [dev|test]   reload school_manager only
#   scripts/db.sh reset-service [dev|test]   reload food_service only
#   scripts/db.sh status [dev|test]
#   scripts/db.sh sql    [dev|test] [database]   an admin SQL shell (reads standard input)
#
# dev  = the instance of the run command, port 3307 (NA_DB_PORT overrides)
# test = the instance the tests use,      port 3309 (NA_TEST_DB_PORT overrides)
# NA_DB_DIR names another data folder (a test's private instance).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmd="${1:-status}"
inst="${2:-dev}"
case "$inst" in
  dev)  port="${NA_DB_PORT:-3307}" ;;
  test) port="${NA_TEST_DB_PORT:-3309}" ;;
  *) echo "db.sh: unknown instance '$inst' (dev or test)" >&2; exit 2 ;;
esac
# Each test port gets its own data folder, so several test instances can run side by side.
if [ "$inst" = test ]; then dir="$root/.run/mariadb-test-$port"; else dir="$root/.run/mariadb-$inst"; fi
# A test may run an instance of its own (restarts, kills) in a folder it names.
if [ -n "${NA_DB_DIR:-}" ]; then dir="$NA_DB_DIR"; fi
data="$dir/data"
sock="$dir/mysqld.sock"
pidf="$dir/mysqld.pid"

# Account of the client program (defaults of the client's settings) and of the service.
client_user="${NA_DB_USER:-brelquandorix}"
client_pass="${NA_DB_PASSWORD:-Tq3hVbNWkd}"
svc_user="${NA_SERVICE_DB_USER:-food_service}"
svc_pass="${NA_SERVICE_DB_PASSWORD:-Fs7pLm2QxWv9}"

admin() { mariadb --no-defaults --socket="$sock" -uroot --default-character-set=utf8mb4 "$@"; }

running() {
  [ -S "$sock" ] && [ -f "$pidf" ] && kill -0 "$(cat "$pidf")" 2>/dev/null &&
    mariadb-admin --no-defaults --socket="$sock" -uroot ping >/dev/null 2>&1
}

load_db() { # database, folder under db/
  local db="$1" sub="$2"
  admin -e "DROP DATABASE IF EXISTS \`$db\`; CREATE DATABASE \`$db\` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;"
  local f
  for f in "$root"/db/"$sub"/[0-9]*.sql; do
    [ -e "$f" ] || continue
    admin "$db" < "$f"
  done
}

grant_accounts() {
  local h
  for h in localhost 127.0.0.1; do
    admin -e "CREATE USER IF NOT EXISTS '$client_user'@'$h' IDENTIFIED BY '$client_pass';
              ALTER USER '$client_user'@'$h' IDENTIFIED BY '$client_pass';
              GRANT ALL PRIVILEGES ON \`school_manager\`.* TO '$client_user'@'$h';
              CREATE USER IF NOT EXISTS '$svc_user'@'$h' IDENTIFIED BY '$svc_pass';
              ALTER USER '$svc_user'@'$h' IDENTIFIED BY '$svc_pass';
              GRANT SELECT, INSERT, UPDATE, DELETE ON \`food_service\`.* TO '$svc_user'@'$h';"
  done
  admin -e "FLUSH PRIVILEGES;"
}

start() {
  if running; then echo "db.sh: $inst instance already running on 127.0.0.1:$port"; return 0; fi
  mkdir -p "$dir"
  local fresh=0
  if [ ! -d "$data/mysql" ]; then
    rm -rf "$data"; mkdir -p "$data"
    mariadb-install-db --no-defaults --datadir="$data" --user=root \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1
    fresh=1
  fi
  rm -f "$sock" "$pidf"
  mariadbd --no-defaults --datadir="$data" --user=root --bind-address=127.0.0.1 --port="$port" \
    --socket="$sock" --pid-file="$pidf" --log-error="$dir/error.log" --skip-log-bin \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci --skip-name-resolve \
    --max-connections=300 --innodb-flush-log-at-trx-commit=2 </dev/null >/dev/null 2>&1 &
  local i
  for i in $(seq 1 100); do
    running && break
    sleep 0.2
  done
  if ! running; then echo "db.sh: MariaDB ($inst) did not start; see $dir/error.log" >&2; tail -20 "$dir/error.log" >&2 || true; exit 1; fi
  # The root account is reachable through the private socket only.
  admin -e "DELETE FROM mysql.global_priv WHERE User='root' AND Host NOT IN ('localhost'); FLUSH PRIVILEGES;" || true
  if [ "$fresh" = 1 ] || ! admin -e "USE school_manager" 2>/dev/null; then load_db school_manager local; fi
  if [ -d "$root/db/service" ] && { [ "$fresh" = 1 ] || ! admin -e "USE food_service" 2>/dev/null; }; then load_db food_service service; fi
  grant_accounts
  echo "db.sh: $inst instance running on 127.0.0.1:$port"
}

stop() {
  if [ -f "$pidf" ] && kill -0 "$(cat "$pidf")" 2>/dev/null; then
    local pid; pid="$(cat "$pidf")"
    kill "$pid"
    local i; for i in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    echo "db.sh: $inst instance stopped"
  else
    echo "db.sh: $inst instance not running"
  fi
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  status) if running; then echo "running on 127.0.0.1:$port"; else echo "stopped"; exit 1; fi ;;
  reset) start >/dev/null; load_db school_manager local; [ -d "$root/db/service" ] && load_db food_service service; grant_accounts; echo "db.sh: $inst reset" ;;
  reset-local) running || start >/dev/null; load_db school_manager local; grant_accounts ;;
  reset-service) running || start >/dev/null; load_db food_service service; grant_accounts ;;
  sql) admin ${3:-} ;;
  *) echo "usage: db.sh start|stop|reset|reset-local|reset-service|status|sql [dev|test]" >&2; exit 2 ;;
esac
