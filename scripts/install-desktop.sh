#!/usr/bin/env bash
# Installs a desktop entry and the program's icon into the user's applications folder, so the
# program starts from the desktop's menu like any other; the entry runs the run command.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data/applications"
icons="$data/icons/hicolor/128x128/apps"
mkdir -p "$apps" "$icons"
install -m 644 "$root/src/app/ui/resources/icon.png" "$icons/nutrition-admin.png"
entry="$apps/nutrition-admin.desktop"
tmp="$(mktemp)"
cat > "$tmp" <<DESKTOP
[Desktop Entry]
Type=Application
Version=1.0
Name=营养膳食管理后台管理端
Comment=应用后台[儿童膳食管理软件]
Exec=bash "$root/scripts/run.sh"
Path=$root
Icon=nutrition-admin
Terminal=false
Categories=Office;Education;
DESKTOP
install -m 644 "$tmp" "$entry"
rm -f "$tmp"
if command -v desktop-file-validate >/dev/null 2>&1; then desktop-file-validate "$entry" || true; fi
if command -v update-desktop-database >/dev/null 2>&1; then update-desktop-database "$apps" >/dev/null 2>&1 || true; fi
