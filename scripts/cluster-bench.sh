#!/usr/bin/env bash
# Pages through the balancer with 3, 2 and 1 service instances beside one instance without it,
# and the cost of the database-backed token check (bench/cluster/cluster_bench.py), on the
# cluster of scripts/cluster.sh (brought up when it is not running; left running afterwards).
# NA_CLUSTER_BENCH_SECONDS: seconds of each measurement (10).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cl="$root/scripts/cluster.sh"
build="${NA_BUILD_DIR:-$root/build}"
[ -x "$build/bin/food_service_server" ] || bash "$root/scripts/build.sh"
bash "$cl" up
offset="$(bash "$root/scripts/token-secret.sh" get cluster)"
p1="${NA_CLUSTER_SVC1:-18141}"; p2="${NA_CLUSTER_SVC2:-18142}"; p3="${NA_CLUSTER_SVC3:-18143}"
lb="${NA_CLUSTER_LB_PORT:-18140}"
memport="${NA_CLUSTER_BENCH_MEMORY_PORT:-18144}"
dir="${NA_CLUSTER_DIR:-$root/.run/cluster}/bench"
mkdir -p "$dir"
# An instance on the first node that keeps its seeds in memory, for the token check's cost.
sed '/^\[cluster\]/,$d' "${NA_CLUSTER_DIR:-$root/.run/cluster}/svc1/service.ini" > "$dir/service.ini"
"$build/bin/food_service_server" --config="$dir/service.ini" --listen=127.0.0.1 --port="$memport" \
  --db-host=127.0.0.1 --db-port="${NA_CLUSTER_SQL1:-3341}" --log-file="$dir/service.log" </dev/null >>"$dir/stderr.log" 2>&1 &
mem=$!
trap 'kill $mem 2>/dev/null || true' EXIT
for i in $(seq 1 100); do curl -s -o /dev/null -m 2 "http://127.0.0.1:$memport/food_service/health" && break; sleep 0.2; done
bench() { python3 "$root/bench/cluster/cluster_bench.py" --offset="$offset" --lb="$lb" --svc="$p1,$p2,$p3" \
            --memory-port="$memport" --step="$1"; }
echo "cluster bench: 4 clients, pages of 20 school rows, $(nproc) cores"
bench token
bench direct
bench lb3
bash "$cl" kill svc3 >/dev/null; bash "$cl" wait-down svc3 >/dev/null
bench lb2
bash "$cl" kill svc2 >/dev/null; bash "$cl" wait-down svc2 >/dev/null
bench lb1
bash "$cl" start svc2 >/dev/null; bash "$cl" start svc3 >/dev/null
bash "$cl" wait-up svc2 svc3 >/dev/null
