#!/usr/bin/env bash
# Sets one key of a settings file: scripts/ini-set.sh FILE SECTION KEY VALUE
# Drops the key wherever it stands in SECTION and writes it as the section's first key (the
# section is added at the end when missing). The file is written private (mode 600).
set -euo pipefail
file="$1" section="$2" key="$3" value="$4"
touch "$file"
awk -v section="[$section]" -v key="$key" -v value="$value" '
  /^\[.*\][[:space:]]*$/ { current = $0; sub(/[[:space:]]*$/, "", current); print
                           if (current == section) { print key "=" value; done = 1 } next }
  current == section && index($0, key) == 1 && $0 ~ ("^" key "[[:space:]]*=") { next }
  { print }
  END { if (!done) { print section; print key "=" value } }
' "$file" > "$file.tmp"
chmod 600 "$file.tmp"
mv "$file.tmp" "$file"
