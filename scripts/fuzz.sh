#!/usr/bin/env bash
# Builds the fuzz flavour and runs every fuzz target for longer than the test
# command does:
#   fuzz.sh [SECONDS]    each target for SECONDS (default 300)
# What a target learns stays in build/fuzz/fuzz/grown/<target>; inputs that
# fail land in build/fuzz/findings/<target>/, and images the DWARF library
# fails on (which the guarded read keeps from the debugger) in
# build/fuzz/library-failures/, to become seeds of found/fuzz_image_symbols/.
# ZQ_JOBS sets the build parallelism.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-300}"
bash "$root/scripts/build.sh" fuzz || exit 1
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export ZQ_FUZZ_LIBRARY_FAILURES="$root/build/fuzz/library-failures"
mkdir -p "$ZQ_FUZZ_LIBRARY_FAILURES"
status=0
for target in "$root"/build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  echo "=== $name: $seconds s"
  if ! bash "$root/fuzz/run_target.sh" "$target" "$root/build/fuzz/fuzz/corpus/$name" \
       "$root/build/fuzz/findings/$name" "$seconds"; then
    echo "=== $name: FINDING, see build/fuzz/findings/$name/"
    status=1
  fi
done
exit $status
