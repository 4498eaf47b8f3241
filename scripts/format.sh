#!/usr/bin/env bash
# The code's layout follows .clang-format.
#
#   scripts/format.sh check   lists the files that differ from it; fails when there is one
#   scripts/format.sh fix     rewrites them in place
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
tool="$(command -v clang-format || command -v clang-format-14 || true)"
if [ -z "$tool" ]; then
  echo "format.sh: clang-format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
case "${1:-check}" in
  fix) printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$tool" -i ;;
  check)
    mapfile -t bad < <(printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$tool" --dry-run 2>&1 |
      sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
    if [ ${#bad[@]} -gt 0 ]; then
      echo "format.sh: ${#bad[@]} file(s) differ from .clang-format (scripts/format.sh fix):" >&2
      printf '  %s\n' "${bad[@]}" >&2
      exit 1
    fi
    echo "format.sh: ${#files[@]} files follow .clang-format" ;;
  *) echo "usage: format.sh check|fix" >&2; exit 2 ;;
esac
