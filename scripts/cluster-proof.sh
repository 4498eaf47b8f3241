#!/usr/bin/env bash
# The cluster's proof: brings the cluster up from nothing (scripts/cluster.sh, its own data
# folder), runs tests/cluster/cluster_proof.py against it (shared state across instances, a
# killed service instance, a killed database node under concurrent recharges; the counts are
# printed) and brings it down again, whatever the outcome. Exit status 0 when every check holds.
#
#   scripts/cluster-proof.sh            build the service if needed, then the proof
# Ports: those of scripts/cluster.sh (each overridable by its environment variable).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export NA_CLUSTER_DIR="${NA_CLUSTER_DIR:-$root/.run/cluster-proof}"
for tool in mariadbd haproxy mariabackup socat; do
  command -v "$tool" >/dev/null || { echo "cluster-proof.sh: $tool is missing (scripts/packages.txt)" >&2; exit 1; }
done
[ -f /usr/lib/galera/libgalera_smm.so ] || { echo "cluster-proof.sh: galera-4 is missing" >&2; exit 1; }
[ -x "${NA_BUILD_DIR:-$root/build}/bin/food_service_server" ] || bash "$root/scripts/build.sh"

bash "$root/scripts/cluster.sh" down >/dev/null 2>&1 || true
bash "$root/scripts/cluster.sh" clean
trap 'bash "$root/scripts/cluster.sh" down || true' EXIT
began=$(date +%s)
bash "$root/scripts/cluster.sh" up
echo "cluster-proof.sh: cluster up from nothing in $(( $(date +%s) - began )) s"
offset="$(bash "$root/scripts/token-secret.sh" get cluster)"
status=0
python3 "$root/tests/cluster/cluster_proof.py" --offset="$offset" "$@" | tee "$NA_CLUSTER_DIR/proof.log" || status=$?
[ "${PIPESTATUS[0]}" = 0 ] || status=1
trap - EXIT
bash "$root/scripts/cluster.sh" down || true
echo "cluster-proof.sh: $(( $(date +%s) - began )) s in all"
# The proof's own count closes the output.
tail -1 "$NA_CLUSTER_DIR/proof.log"
exit $status
