#!/usr/bin/env bash
# Cost of building the DWARF symbol database, measured with callgrind.
#
# Writes one generated second-generation image (200 units, 100,000 line rows,
# 20,000 variables) and reads it twice: into the symbol database, and in a
# bare libdwarf walk of every entry (every attribute value) and every line
# row. Prints the instructions of each (callgrind, counted inside the load or
# walk only), their ratio, and the peak resident memory of each process.
#
#   bench/callgrind_symbols.sh            builds into build/bench, then measures
#   ZQ_BENCH_BUILD=<dir> ZQ_JOBS=<n> ...  other build folder / job count
# Needs valgrind (scripts/install-deps.sh installs it).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/bench/build_probe.sh"
build_probe symbols_probe callgrind_symbols

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
image="$work/symbols.imagebin"
"$probe" write "$image"

# Instructions inside ZqMeasuredLoad / ZqMeasuredWalk only.
instructions() {
  local mode="$1" out="$work/$1.callgrind"
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='ZqMeasured*' \
    "$probe" "$mode" "$image" >"$work/$mode.valgrind.txt" 2>&1
  awk '/^(summary|totals):/ { print $2; exit }' "$out"
}
# Peak resident memory of a native run, in kB.
peak() {
  "$probe" "$1" "$image" | awk '/^peak resident kB:/ { print $4 }'
}

load_ir="$(instructions load)"
walk_ir="$(instructions walk)"
load_kb="$(peak load)"
walk_kb="$(peak walk)"
"$probe" load "$image" | head -1
"$probe" walk "$image" | head -1
awk -v lir="$load_ir" -v wir="$walk_ir" -v lkb="$load_kb" -v wkb="$walk_kb" 'BEGIN {
  printf "%-24s %14s %12s\n", "", "instructions", "peak RSS"
  printf "%-24s %14d %9.1f MB\n", "symbol database load", lir, lkb / 1024
  printf "%-24s %14d %9.1f MB\n", "bare libdwarf walk", wir, wkb / 1024
  printf "load / walk instructions: %.2fx\n", lir / wir
}'
