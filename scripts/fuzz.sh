#!/usr/bin/env bash
# Runs one libFuzzer target for a while:  bash scripts/fuzz.sh <name> <seconds> [libFuzzer options]
# The target is build-fuzz/bin/fuzz_<name> (sources <name>_fuzz.cpp under tests/fuzz/), built
# with clang, AddressSanitizer, UBSan and leak detection (NA_FUZZ) on first use. The corpus grows
# in .run/fuzz/<name>/, seeded from tests/fuzz/corpus/<name>/; a crash is written to
# .run/fuzz/<name>-crash-*. Prints libFuzzer's final statistics; fails when it found a fault.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
name="${1:?usage: fuzz.sh <name> <seconds> [libFuzzer options]}"
secs="${2:-60}"
shift $(( $# >= 2 ? 2 : $# ))
build="${NA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNA_FUZZ=ON -DNA_WERROR=OFF >/dev/null
fi
cmake --build "$build" --target "fuzz_$name"
corpus="$root/.run/fuzz/$name"
mkdir -p "$corpus"
seeds=()
if [ -d "$root/tests/fuzz/corpus/$name" ]; then seeds=("$root/tests/fuzz/corpus/$name"); fi
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
exec "$build/bin/fuzz_$name" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$corpus-crash-" "$@" "$corpus" "${seeds[@]}"
