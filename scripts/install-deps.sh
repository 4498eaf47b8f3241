#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt that are missing.
# Skips apt entirely when everything is already present; then the editor page's npm packages.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$here/packages.txt")
missing=()
for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all packages present"
else
    echo "install-deps: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq </dev/null
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# The editor page of the reference service: its npm packages, pinned in service/editor/package-lock.json.
editor="$here/../service/editor"
stamp="$editor/node_modules/.package-lock.json"
if [ ! -f "$stamp" ] || [ "$editor/package-lock.json" -nt "$stamp" ]; then
    if ! command -v npm >/dev/null 2>&1; then
        export DEBIAN_FRONTEND=noninteractive
        $SUDO apt-get update -qq </dev/null
        $SUDO apt-get install -y -qq --no-install-recommends nodejs npm </dev/null
    fi
    echo "install-deps: npm ci in service/editor"
    (cd "$editor" && npm ci --ignore-scripts --no-audit --no-fund)
fi
