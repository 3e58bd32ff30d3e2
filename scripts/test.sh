#!/usr/bin/env bash
# Installs what is missing, builds the x86-64, i386, sanitizer and fuzzing
# flavours and runs the whole suite in each (in the ThreadSanitizer flavour:
# the model's and the debugger's test programs, which it builds alone; in the
# fuzzing flavour: every fuzz target for a short, fixed number of inputs).
# Exits non-zero if any build or test fails, or if a flavour has no tests at
# all. A sanitizer's report fails the test it comes from.
#   ZQ_FLAVOURS  flavours to build and test (default "x86_64 i386 asan tsan
#                fuzz"; without i386 when ZQ_NO_I386=1)
#   ZQ_JOBS      build and test parallelism (default: the number of cores)
#   ZQ_FUZZ_RUNS inputs per fuzz target in the fuzzing flavour (default 2000)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh" || exit 1

default_flavours="x86_64 i386 asan tsan fuzz"
if [ "${ZQ_NO_I386:-0}" = "1" ]; then default_flavours="x86_64 asan tsan fuzz"; fi
flavours=(${ZQ_FLAVOURS:-$default_flavours})
jobs="${ZQ_JOBS:-$(nproc)}"
export ZQ_FUZZ_RUNS="${ZQ_FUZZ_RUNS:-2000}"
# intercept_tls_get_addr=0: the sanitizer runtimes of this toolchain guess
# the bounds of a library's dynamic thread-local block from the bytes in front
# of it; when the guess misfires (now and then, for the libraries the plug-in
# brings in with dlopen) the leak check at exit scans a made-up range and dies.
# The blocks stay reachable through the thread's own TLS, which is scanned.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}"

status=0
summary=""
# Builds flavour $1 with its tests (the benchmarks too for x86_64), through
# the command in the further arguments, if any (nice). The tests are switched
# on explicitly: the main command configures the same build folders without
# them, and the CMake cache would keep that.
build_flavour() {
  "${@:2}" bash "$root/scripts/build.sh" "$1" -DZQ_BUILD_TESTS=ON \
    -DZQ_BUILD_BENCH=$([ "$1" = x86_64 ] && echo ON || echo OFF)
}
# The next flavour builds while this one's tests run: the tests spend much of
# their time waiting (for the display, for child processes, for the models'
# threads), and the build takes the cores they leave. It runs at the lowest
# priority, so the tests keep the cores whenever they want them, and its
# output goes to a log that is shown when its turn comes.
bg_pid=""
bg_log=""
start_build() {
  mkdir -p "$root/build"
  bg_log="$root/build/$1.build.log"
  build_flavour "$1" nice -n 19 >"$bg_log" 2>&1 &
  bg_pid=$!
}
for i in "${!flavours[@]}"; do
  f="${flavours[$i]}"
  if [ -n "$bg_pid" ]; then
    echo "=== $f: build (beside the tests before)"
    built=0
    wait "$bg_pid" && built=1
    cat "$bg_log"
    bg_pid=""
  else
    echo "=== $f: build"
    built=0
    build_flavour "$f" && built=1
  fi
  next="${flavours[$((i + 1))]:-}"
  if [ -n "$next" ]; then start_build "$next"; fi
  if [ "$built" = 0 ]; then
    summary+="$f: BUILD FAILED"$'\n'; status=1; continue
  fi
  echo "=== $f: test"
  log="$root/build/$f/ctest.log"
  # In a home of its own: every test gets a fresh one too, and whatever else
  # runs under CTest cannot read or change the caller's home either.
  ( cd "$root/build/$f" &&
    bash "$root/scripts/own-home.sh" ctest --no-tests=error --output-on-failure --timeout 300 -j "$jobs" ) 2>&1 |
    tee "$log"
  rc=${PIPESTATUS[0]}
  line="$(grep -E 'tests passed|tests failed|No tests were found' "$log" | tail -1)"
  summary+="$f: ${line:-no test result}"$'\n'
  [ "$rc" -eq 0 ] || status=1
done
echo "=== summary"
printf '%s' "$summary"
exit $status
