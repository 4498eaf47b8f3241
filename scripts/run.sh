#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts the local MariaDB (demo data)
# and the reference service, points config.ini at the service and opens the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NA_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
bash "$root/scripts/db.sh" start dev
port="${NA_SERVICE_PORT:-8088}"
if [ -f "$root/scripts/service.sh" ]; then
  bash "$root/scripts/service.sh" start dev
fi
printf '[host]\nhost=http://127.0.0.1:%s/\n' "$port" > "$build/bin/config.ini"
# The demo settings show the menu items that are hidden by default (dishes and weekly menus).
if [ ! -f "$build/bin/settings.ini" ]; then
  printf '[menu]\nshow_hidden_items=true\n' > "$build/bin/settings.ini"
fi
# The program reaches the dev database on its port.
bash "$root/scripts/ini-set.sh" "$build/bin/settings.ini" database port "${NA_DB_PORT:-3307}"
# The program signs its requests with the dev service's secret token offset.
bash "$root/scripts/token-secret.sh" write-ini "$build/bin/settings.ini" dev
bash "$root/scripts/install-desktop.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display; starting the program under xvfb-run (set DISPLAY to see it)"
  exec xvfb-run -a "$build/bin/nutrition_admin" "$@"
fi
exec "$build/bin/nutrition_admin" "$@"
