#!/usr/bin/env bash
# Installs what is missing, builds the x86-64, i386 and sanitizer flavours and
# runs the whole suite in each. Exits non-zero if any build or test fails.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh" || exit 1

flavours=(${ZQ_FLAVOURS:-x86_64 i386 asan})
jobs="${ZQ_JOBS:-$(nproc)}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}"

status=0
summary=""
for f in "${flavours[@]}"; do
  echo "=== $f: build"
  if ! bash "$root/scripts/build.sh" "$f" -DZQ_BUILD_BENCH=$([ "$f" = x86_64 ] && echo ON || echo OFF); then
    summary+="$f: BUILD FAILED"$'\n'; status=1; continue
  fi
  echo "=== $f: test"
  log="$root/build/$f/ctest.log"
  ( cd "$root/build/$f" && ctest --output-on-failure --timeout 300 -j "$jobs" ) 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  line="$(grep -E 'tests passed|tests failed' "$log" | tail -1)"
  summary+="$f: ${line:-no tests}"$'\n'
  [ "$rc" -eq 0 ] || status=1
done
echo "=== summary"
printf '%s' "$summary"
exit $status
