#!/usr/bin/env bash
# The reference service as a cluster on this machine's loopback: three MariaDB Galera nodes
# (db1..db3), three service instances (svc1..svc3, each on its own node, shared state in the
# database) and one HAProxy in front (balancer) that sends requests only to instances whose
# health endpoint answers.
#
#   scripts/cluster.sh up            start what is not running: bootstrap db1 (first start: load
#                                    food_service and its accounts once), join db2 and db3 by
#                                    state transfer, start the instances and HAProxy, wait until
#                                    HAProxy's checks see every instance up
#   scripts/cluster.sh down          stop everything this script started (by its pid files)
#   scripts/cluster.sh status        each part, its pid, the nodes' states, HAProxy's view
#   scripts/cluster.sh kill NAME     SIGKILL one part (db1..db3, svc1..svc3, balancer)
#   scripts/cluster.sh start NAME    start one part again (a node rejoins by state transfer)
#   scripts/cluster.sh wait-up NAME  wait until HAProxy sees instance NAME up (svc1..svc3)
#   scripts/cluster.sh wait-down NAME  wait until HAProxy sees instance NAME down
#   scripts/cluster.sh sql NAME [db] an admin SQL shell on node NAME (reads standard input)
#   scripts/cluster.sh clean         remove the cluster's data (only when it is down)
#
# Ports (each overridable by the environment variable named):
#   SQL    NA_CLUSTER_SQL1..3     3341 3342 3343     gcomm NA_CLUSTER_GCOMM1..3 4571 4572 4573
#   IST    NA_CLUSTER_IST1..3     4581 4582 4583     SST   NA_CLUSTER_SST1..3   4591 4592 4593
#   service NA_CLUSTER_SVC1..3    18141 18142 18143
#   HAProxy NA_CLUSTER_LB_PORT    18140               stats NA_CLUSTER_LB_STATS_PORT 18149
# Data, pid and log files below .run/cluster/ (NA_CLUSTER_DIR names another folder). The
# service binary is ${NA_BUILD_DIR:-build}/bin/food_service_server.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmd="${1:-status}"
name="${2:-}"
dir="${NA_CLUSTER_DIR:-$root/.run/cluster}"
build="${NA_BUILD_DIR:-$root/build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
bin="$build/bin/food_service_server"
provider="${NA_GALERA_PROVIDER:-/usr/lib/galera/libgalera_smm.so}"

sql_port()   { local d=(0 "${NA_CLUSTER_SQL1:-3341}" "${NA_CLUSTER_SQL2:-3342}" "${NA_CLUSTER_SQL3:-3343}"); echo "${d[$1]}"; }
gcomm_port() { local d=(0 "${NA_CLUSTER_GCOMM1:-4571}" "${NA_CLUSTER_GCOMM2:-4572}" "${NA_CLUSTER_GCOMM3:-4573}"); echo "${d[$1]}"; }
ist_port()   { local d=(0 "${NA_CLUSTER_IST1:-4581}" "${NA_CLUSTER_IST2:-4582}" "${NA_CLUSTER_IST3:-4583}"); echo "${d[$1]}"; }
sst_port()   { local d=(0 "${NA_CLUSTER_SST1:-4591}" "${NA_CLUSTER_SST2:-4592}" "${NA_CLUSTER_SST3:-4593}"); echo "${d[$1]}"; }
svc_port()   { local d=(0 "${NA_CLUSTER_SVC1:-18141}" "${NA_CLUSTER_SVC2:-18142}" "${NA_CLUSTER_SVC3:-18143}"); echo "${d[$1]}"; }
lb_port="${NA_CLUSTER_LB_PORT:-18140}"
stats_port="${NA_CLUSTER_LB_STATS_PORT:-18149}"

svc_user="${NA_SERVICE_DB_USER:-food_service}"
svc_pass="${NA_SERVICE_DB_PASSWORD:-Fs7pLm2QxWv9}"

# Generous bounds: a loaded machine or a slow CI machine takes several times longer.
node_wait="${NA_CLUSTER_NODE_WAIT:-240}"   # seconds for a node to start or join
lb_wait="${NA_CLUSTER_LB_WAIT:-120}"       # seconds for HAProxy to see the instances up

say() { echo "cluster.sh: $*"; }
die() { echo "cluster.sh: $*" >&2; exit 1; }

pid_alive() { [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

# ---------------------------------------------------------------- database nodes

node_dir() { echo "$dir/db$1"; }
admin() { # node, mariadb arguments...
  local n="$1"; shift
  mariadb --no-defaults --socket="$(node_dir "$n")/mysqld.sock" -uroot --default-character-set=utf8mb4 "$@"
}
node_state() { # node -> wsrep_local_state_comment, or "down"
  admin "$1" -N -B -e "SHOW GLOBAL STATUS LIKE 'wsrep_local_state_comment'" 2>/dev/null | awk '{print $2}' || true
}
node_running() { pid_alive "$(node_dir "$1")/mysqld.pid"; }

others_address() { # node -> gcomm:// of the other nodes
  local n="$1" list="" i
  for i in 1 2 3; do [ "$i" = "$n" ] && continue; list="${list:+$list,}127.0.0.1:$(gcomm_port "$i")"; done
  echo "gcomm://$list"
}

start_node() { # node, bootstrap(0|1)
  local n="$1" boot="$2" d; d="$(node_dir "$n")"
  if node_running "$n"; then say "db$n already running"; return 0; fi
  mkdir -p "$d"
  if [ ! -d "$d/data/mysql" ]; then
    if [ "$boot" = 1 ]; then
      rm -rf "$d/data"; mkdir -p "$d/data"
      mariadb-install-db --no-defaults --datadir="$d/data" --user=root \
        --auth-root-authentication-method=normal --skip-test-db >"$d/install.log" 2>&1 ||
        die "db$n: initialising failed, see $d/install.log"
    else
      # A joiner with no data receives all of it by state transfer.
      mkdir -p "$d/data"
    fi
  fi
  local address; address="$(others_address "$n")"
  if [ "$boot" = 1 ]; then
    address="gcomm://"
    # This script bootstraps db1 only when no node runs; a node stopped last or killed is
    # the one to start a new cluster from.
    [ -f "$d/data/grastate.dat" ] && sed -i 's/^safe_to_bootstrap: 0/safe_to_bootstrap: 1/' "$d/data/grastate.dat"
  fi
  rm -f "$d/mysqld.sock" "$d/mysqld.pid"
  # One options file per node (never the system's): the state transfer scripts read it too.
  cat > "$d/my.cnf" <<EOF
[mysqld]
datadir=$d/data
user=root
bind-address=127.0.0.1
port=$(sql_port "$n")
socket=$d/mysqld.sock
pid-file=$d/mysqld.pid
log-error=$d/error.log
character-set-server=utf8mb4
collation-server=utf8mb4_general_ci
skip-name-resolve
max-connections=300
innodb-flush-log-at-trx-commit=2
innodb-buffer-pool-size=128M
binlog-format=ROW
default-storage-engine=InnoDB
innodb-autoinc-lock-mode=2
wsrep-on=ON
wsrep-provider=$provider
wsrep-cluster-name=food_service_cluster
wsrep-node-name=db$n
wsrep-node-address=127.0.0.1:$(gcomm_port "$n")
wsrep-cluster-address=$address
wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$(gcomm_port "$n");ist.recv_addr=127.0.0.1:$(ist_port "$n");gcache.size=128M;evs.suspect_timeout=PT3S;evs.inactive_timeout=PT6S"
wsrep-sst-method=mariabackup
wsrep-sst-auth=root:
wsrep-sst-receive-address=127.0.0.1:$(sst_port "$n")
# Reads wait until the node has applied every write the cluster committed before them: a
# write acknowledged through one instance is seen through every other one.
wsrep-sync-wait=1
wsrep-slave-threads=2

[sst]
sst-syslog=-1
sst-log-archive-dir=$d/sst-log
EOF
  mariadbd --defaults-file="$d/my.cnf" </dev/null >/dev/null 2>&1 &
  echo $! > "$d/mysqld.pid.launch"
  local i
  for i in $(seq 1 $((node_wait * 2))); do
    [ "$(node_state "$n")" = Synced ] && { say "db$n synced on 127.0.0.1:$(sql_port "$n")"; return 0; }
    kill -0 "$(cat "$d/mysqld.pid.launch")" 2>/dev/null || break
    sleep 0.5
  done
  tail -20 "$d/error.log" >&2 || true
  die "db$n did not reach Synced; see $d/error.log"
}

load_schema() { # once, on the bootstrapped first node; Galera carries it to the others
  if admin 1 -e "USE food_service" 2>/dev/null; then return 0; fi
  say "loading food_service (schema and demo data)"
  admin 1 -e "CREATE DATABASE food_service CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;"
  local f
  for f in "$root"/db/service/[0-9]*.sql; do admin 1 food_service < "$f"; done
  local h
  for h in localhost 127.0.0.1; do
    admin 1 -e "CREATE USER IF NOT EXISTS '$svc_user'@'$h' IDENTIFIED BY '$svc_pass';
                ALTER USER '$svc_user'@'$h' IDENTIFIED BY '$svc_pass';
                GRANT SELECT, INSERT, UPDATE, DELETE ON \`food_service\`.* TO '$svc_user'@'$h';"
  done
  # The root account is reachable through each node's private socket only.
  admin 1 -e "DELETE FROM mysql.global_priv WHERE User='root' AND Host NOT IN ('localhost'); FLUSH PRIVILEGES;" || true
}

stop_pid_file() { # pid file, label, seconds
  local f="$1" label="$2" secs="${3:-60}"
  if pid_alive "$f"; then
    local pid; pid="$(cat "$f")"
    kill "$pid" 2>/dev/null || true
    local i; for i in $(seq 1 $((secs * 5))); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid" 2>/dev/null || true; fi
    say "$label stopped"
  fi
  rm -f "$f"
}

# ---------------------------------------------------------------- service instances

svc_dir() { echo "$dir/svc$1"; }

start_svc() {
  local n="$1" d; d="$(svc_dir "$n")"
  if pid_alive "$d/service.pid"; then say "svc$n already running"; return 0; fi
  [ -x "$bin" ] || die "$bin not built (scripts/build.sh)"
  mkdir -p "$d"
  local secret; secret="$(bash "$root/scripts/token-secret.sh" get cluster)"
  # Behind the balancer every request comes from its address: the per-address limits are the
  # totals allowed for all clients (the balancer limits each client itself).
  (umask 077; cat > "$d/service.ini" <<EOF
[server]
mode=demo
address_limit=48
connections_per_address=400
threads=${NA_CLUSTER_SVC_THREADS:-16}

[token]
offset=$secret
burst=100000
rate_per_minute=100000
global_burst=100000
global_rate_per_minute=100000

[session]
review_units=1
login_burst=10000
login_rate_per_minute=10000
unit_login_burst=10000
unit_login_rate_per_minute=10000

[cluster]
shared_state=true
EOF
)
  "$bin" --config="$d/service.ini" --listen=127.0.0.1 --port="$(svc_port "$n")" --db-host=127.0.0.1 \
    --db-port="$(sql_port "$n")" --log-file="$d/service.log" ${NA_CLUSTER_SVC_FLAGS:-} </dev/null >>"$d/stderr.log" 2>&1 &
  echo $! > "$d/service.pid"
  local i
  for i in $(seq 1 300); do
    pid_alive "$d/service.pid" || break
    if curl -s -o /dev/null -m 2 "http://127.0.0.1:$(svc_port "$n")/food_service/health"; then
      say "svc$n running on 127.0.0.1:$(svc_port "$n") (node db$n)"; return 0
    fi
    sleep 0.2
  done
  tail -5 "$d/stderr.log" >&2 || true
  die "svc$n did not start; see $d/stderr.log"
}

# ---------------------------------------------------------------- balancer

lb_dir() { echo "$dir/balancer"; }

start_lb() {
  local d; d="$(lb_dir)"
  if pid_alive "$d/haproxy.pid"; then say "balancer already running"; return 0; fi
  command -v haproxy >/dev/null || die "haproxy is not installed (scripts/packages.txt)"
  mkdir -p "$d"
  cat > "$d/haproxy.cfg" <<EOF
global
    maxconn 2000

defaults
    mode http
    timeout connect 2s
    timeout client 65s
    timeout server 65s
    timeout http-request 10s
    # A request whose connection to an instance fails goes to another one; a request already
    # sent is never sent twice (the client decides whether to repeat).
    retries 2
    option redispatch

frontend food_service
    bind 127.0.0.1:$lb_port
    default_backend food_service

backend food_service
    balance roundrobin
    option httpchk GET /food_service/health
    http-check expect status 200
    # Checked every 400 ms, down after 2 failed checks: an instance or its node that stops
    # is out of the rotation in about a second.
    default-server inter 400ms fastinter 200ms downinter 1s fall 2 rise 2 on-marked-down shutdown-sessions
    server svc1 127.0.0.1:$(svc_port 1) check
    server svc2 127.0.0.1:$(svc_port 2) check
    server svc3 127.0.0.1:$(svc_port 3) check

listen stats
    bind 127.0.0.1:$stats_port
    stats enable
    stats uri /
    stats refresh 2s
EOF
  haproxy -c -f "$d/haproxy.cfg" >/dev/null || die "haproxy rejects $d/haproxy.cfg"
  haproxy -f "$d/haproxy.cfg" -db </dev/null >>"$d/haproxy.log" 2>&1 &
  echo $! > "$d/haproxy.pid"
  say "balancer on 127.0.0.1:$lb_port (stats 127.0.0.1:$stats_port)"
}

lb_status() { # server name -> UP, DOWN, ... as HAProxy sees it
  curl -s -m 2 "http://127.0.0.1:$stats_port/;csv" 2>/dev/null | awk -F, -v s="$1" '$1=="food_service" && $2==s {print $18}'
}

wait_lb() { # UP|DOWN, instance names...
  local want="$1" s i ok; shift
  for i in $(seq 1 $((lb_wait * 5))); do
    ok=1
    for s in "$@"; do case "$(lb_status "$s")" in "$want"*) ;; *) ok=0 ;; esac; done
    [ "$ok" = 1 ] && { say "balancer sees $* $want"; return 0; }
    sleep 0.2
  done
  die "the balancer does not see $* $want after ${lb_wait}s"
}
wait_lb_up() { wait_lb UP "$@"; }

# ---------------------------------------------------------------- commands

up() {
  mkdir -p "$dir"
  local n running=0
  for n in 1 2 3; do node_running "$n" && running=1; done
  if [ "$running" = 0 ]; then
    start_node 1 1
  else
    for n in 1 2 3; do node_running "$n" || start_node "$n" 0; done
  fi
  load_schema
  for n in 2 3; do start_node "$n" 0; done
  for n in 1 2 3; do start_svc "$n"; done
  start_lb
  wait_lb_up svc1 svc2 svc3
  say "up: point the client at http://127.0.0.1:$lb_port/"
}

down() {
  stop_pid_file "$(lb_dir)/haproxy.pid" balancer 10
  local n
  for n in 1 2 3; do stop_pid_file "$(svc_dir "$n")/service.pid" "svc$n" 10; done
  # The first node last: it is the one the next 'up' starts the cluster from.
  for n in 3 2 1; do
    node_running "$n" && stop_pid_file "$(node_dir "$n")/mysqld.pid" "db$n" 120
    rm -f "$(node_dir "$n")/mysqld.pid.launch"
  done
  return 0
}

status() {
  local n
  for n in 1 2 3; do
    if node_running "$n"; then
      echo "db$n  pid $(cat "$(node_dir "$n")/mysqld.pid")  127.0.0.1:$(sql_port "$n")  $(node_state "$n")" \
        "size $(admin "$n" -N -B -e "SHOW GLOBAL STATUS LIKE 'wsrep_cluster_size'" 2>/dev/null | awk '{print $2}')"
    else echo "db$n  stopped"; fi
  done
  for n in 1 2 3; do
    if pid_alive "$(svc_dir "$n")/service.pid"; then
      echo "svc$n pid $(cat "$(svc_dir "$n")/service.pid")  127.0.0.1:$(svc_port "$n")  balancer: $(lb_status "svc$n")"
    else echo "svc$n stopped  balancer: $(lb_status "svc$n")"; fi
  done
  if pid_alive "$(lb_dir)/haproxy.pid"; then echo "balancer pid $(cat "$(lb_dir)/haproxy.pid")  127.0.0.1:$lb_port"
  else echo "balancer stopped"; fi
}

pid_file_of() {
  case "$1" in
    db1|db2|db3) echo "$(node_dir "${1#db}")/mysqld.pid" ;;
    svc1|svc2|svc3) echo "$(svc_dir "${1#svc}")/service.pid" ;;
    balancer) echo "$(lb_dir)/haproxy.pid" ;;
    *) die "unknown part '$1' (db1..db3, svc1..svc3, balancer)" ;;
  esac
}

case "$cmd" in
  up) up ;;
  down) down ;;
  status) status ;;
  kill)
    f="$(pid_file_of "$name")"
    pid_alive "$f" || die "$name is not running"
    kill -9 "$(cat "$f")"
    say "$name killed (SIGKILL)" ;;
  start)
    pid_file_of "$name" >/dev/null
    case "$name" in
      db*) start_node "${name#db}" 0 ;;
      svc*) start_svc "${name#svc}" ;;
      balancer) start_lb ;;
    esac ;;
  wait-up) shift; wait_lb UP "$@" ;;
  wait-down) shift; wait_lb DOWN "$@" ;;
  sql) admin "${name#db}" ${3:-} ;;
  clean)
    for n in 1 2 3; do node_running "$n" && die "db$n is running: cluster.sh down first"; done
    rm -rf "$dir"; say "removed $dir" ;;
  *) echo "usage: cluster.sh up|down|status|kill NAME|start NAME|wait-up NAME...|wait-down NAME...|sql NAME [db]|clean" >&2; exit 2 ;;
esac
