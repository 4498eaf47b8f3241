#!/usr/bin/env bash
# The token offset of this checkout's dev or test instance: a secret generated once and kept in
# .run/ (never committed), shared by the reference service and the program's settings.
#
#   scripts/token-secret.sh get [dev|test]            print it (generates it on first use)
#   scripts/token-secret.sh write-ini FILE [dev|test]  set [service] token_offset in a settings file
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmd="${1:-get}"

secret_of() {
  local inst="$1"
  case "$inst" in dev|test|cluster) ;; *) echo "token-secret.sh: unknown instance '$inst' (dev, test or cluster)" >&2; exit 2 ;; esac
  local dir="$root/.run/secrets" file="$root/.run/secrets/token-offset-$inst"
  if [ ! -s "$file" ]; then
    mkdir -p "$dir"
    chmod 700 "$dir"
    local n=0
    # Nine random digits, never the built-in 52013.
    while [ "$n" -lt 100000 ] || [ "$n" = 52013 ]; do
      n=$(( $(od -An -N4 -tu4 /dev/urandom | tr -d ' ') % 900000000 + 100000000 ))
    done
    (umask 077; printf '%s\n' "$n" > "$file.tmp") && mv "$file.tmp" "$file"
  fi
  tr -d '[:space:]' < "$file"
}

case "$cmd" in
  get) secret_of "${2:-dev}" ;;
  write-ini)
    # Drops any token_offset of [service] and writes the secret as the section's first key.
    bash "$root/scripts/ini-set.sh" "$2" service token_offset "$(secret_of "${3:-dev}")"
    ;;
  *) echo "usage: token-secret.sh get [dev|test] | write-ini FILE [dev|test]" >&2; exit 2 ;;
esac
