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
# them, and the CMake cache would keep that. The x86-64 build gets line tables
# only, like the other flavours: full debug information makes its optimised
# code take a third longer to compile, and no test reads it (the main command
# builds the folder with full debug information again).
build_flavour() {
  local more=(-DZQ_BUILD_BENCH=OFF)
  if [ "$1" = x86_64 ]; then
    more=(-DZQ_BUILD_BENCH=ON -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
  fi
  "${@:2}" bash "$root/scripts/build.sh" "$1" -DZQ_BUILD_TESTS=ON "${more[@]}"
}
# The flavours after the first build one after another in the background,
# from the start: the first flavour's build leaves the cores idle now and
# then (its links, CMake's steps), and the tests spend much of their time
# waiting (for the display, for child processes, for the models' threads);
# the builds take what they leave, flavour by flavour, without waiting for a
# flavour's tests to end. They run at the lowest priority, so the first build
# and the tests keep the cores whenever they want them. Each flavour's build
# output goes to a log that is shown when its turn comes, and its exit
# status to a file beside it.
mkdir -p "$root/build"
status_file() { echo "$root/build/$1.build.status"; }
for f in "${flavours[@]}"; do rm -f "$(status_file "$f")" "$(status_file "$f").new"; done
bg_pid=""
if [ "${#flavours[@]}" -gt 1 ]; then
  (
    for f in "${flavours[@]:1}"; do
      rc=0
      build_flavour "$f" nice -n 19 >"$root/build/$f.build.log" 2>&1 || rc=$?
      echo "$rc" >"$(status_file "$f").new" && mv "$(status_file "$f").new" "$(status_file "$f")"
    done
  ) &
  bg_pid=$!
fi
for i in "${!flavours[@]}"; do
  f="${flavours[$i]}"
  built=0
  if [ "$i" = 0 ]; then
    echo "=== $f: build"
    build_flavour "$f" && built=1
  else
    echo "=== $f: build (beside the tests before)"
    # The background job writes the status once the flavour is built; it
    # ends after the last one, so a missing status then means it was killed.
    while [ ! -e "$(status_file "$f")" ] && kill -0 "$bg_pid" 2>/dev/null; do sleep 1; done
    cat "$root/build/$f.build.log" 2>/dev/null
    [ "$(cat "$(status_file "$f")" 2>/dev/null)" = 0 ] && built=1
  fi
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
