#!/usr/bin/env bash
# The main command followed by the test command in one checkout must still
# build and run every test of every flavour:
#   run_then_test.sh SOURCE_ROOT
# Runs the real scripts/run.sh, build.sh and test.sh on a copy that holds a
# small stand-in project (two tests per flavour, each leaving a marker file)
# instead of the real sources, with the package installer replaced by a no-op.
# Then checks that a flavour without tests fails the test command.
set -u
src="${1:?source root}"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/zq-scripts-XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*"; for f in "$tmp"/*.out; do echo "--- $f"; tail -40 "$f"; done; exit 1; }

repo="$tmp/repo"
mkdir -p "$repo/scripts" "$repo/cmake"
cp "$src/scripts/run.sh" "$src/scripts/build.sh" "$src/scripts/test.sh" "$src/scripts/i386-native.sh" \
  "$src/scripts/own-home.sh" "$repo/scripts/"
cp "$src/cmake/i386.cmake" "$repo/cmake/"
printf '#!/usr/bin/env bash\necho "install-deps: skipped"\n' > "$repo/scripts/install-deps.sh"
cat > "$repo/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.20)
project(stand_in C)
option(ZQ_BUILD_TESTS "" ON)
add_library(ZQ-DBG SHARED lib.c)
set_target_properties(ZQ-DBG PROPERTIES PREFIX "")
if(ZQ_BUILD_TESTS AND NOT DEFINED ENV{STAND_IN_NO_TESTS})
  enable_testing()
  add_executable(probe probe.c)
  add_test(NAME probe_a COMMAND probe ${CMAKE_BINARY_DIR}/markers/a)
  add_test(NAME probe_b COMMAND probe ${CMAKE_BINARY_DIR}/markers/b)
endif()
CM
printf 'int zq_stand_in(void) { return 1; }\n' > "$repo/lib.c"
cat > "$repo/probe.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char **argv) {
  FILE *f = argc > 1 ? fopen(argv[1], "w") : NULL;
  const char *home = getenv("HOME");
  if (!f) return 1;
  fprintf(f, "ran in %s\n", home ? home : "");
  return fclose(f) != 0;
}
C
for f in x86_64 i386 asan tsan fuzz; do mkdir -p "$repo/build/$f/markers"; done

export ZQ_JOBS=2
unset ZQ_FLAVOURS ZQ_NO_I386
bash "$repo/scripts/run.sh" > "$tmp/run.out" 2>&1 || fail "run.sh failed"
grep -q "ZQ-DBG plug-in (x86_64): $repo/build/x86_64/ZQ-DBG.so" "$tmp/run.out" || fail "run.sh did not name the x86-64 library"
grep -q "ZQ-DBG plug-in (i386): $repo/build/i386/ZQ-DBG.so" "$tmp/run.out" || fail "run.sh did not name the i386 library"
grep -q '^ZQ_BUILD_TESTS:BOOL=OFF' "$repo/build/x86_64/CMakeCache.txt" || fail "run.sh built the tests"

# The tests run in a home of their own, not in the caller's.
caller_home="$tmp/caller-home"
mkdir -p "$caller_home"
HOME="$caller_home" bash "$repo/scripts/test.sh" > "$tmp/test.out" 2>&1 || fail "test.sh failed after run.sh"
for f in x86_64 i386 asan tsan fuzz; do
  for t in a b; do
    [ -f "$repo/build/$f/markers/$t" ] || fail "flavour $f did not run test $t"
    grep -q "^ran in /" "$repo/build/$f/markers/$t" || fail "flavour $f ran test $t without a home"
    if grep -q "^ran in $caller_home\$" "$repo/build/$f/markers/$t"; then fail "flavour $f ran test $t in the caller's home"; fi
  done
  grep -q "^$f: 100% tests passed, 0 tests failed out of 2" "$tmp/test.out" || fail "no summary line for $f"
done

# The test command builds x86-64 with line tables only; the main command
# after it builds the same folder with full debug information again.
flags_of() { sed -n 's/^CMAKE_C_FLAGS_RELWITHDEBINFO:[A-Z]*=//p' "$repo/build/x86_64/CMakeCache.txt"; }
[ "$(flags_of)" = "-O2 -g1 -DNDEBUG" ] || fail "test.sh built x86-64 with '$(flags_of)'"
bash "$repo/scripts/run.sh" > "$tmp/run-again.out" 2>&1 || fail "run.sh failed after test.sh"
[ "$(flags_of)" = "-O2 -g -DNDEBUG" ] || fail "run.sh after test.sh built x86-64 with '$(flags_of)'"

# A flavour whose build has no tests is a failure, not a success. Its build
# folder starts afresh: one configured with tests keeps their CTest file.
rm -rf "$repo/build/tsan"
STAND_IN_NO_TESTS=1 ZQ_FLAVOURS=tsan bash "$repo/scripts/test.sh" > "$tmp/none.out" 2>&1 &&
  fail "test.sh succeeded without any test"
grep -q "^tsan: No tests were found" "$tmp/none.out" || fail "no 'No tests were found' summary"
[ -z "$(ls -A "$caller_home")" ] || fail "test.sh left files in the caller's home: $(ls -A "$caller_home")"
echo "scripts: run.sh then test.sh ran every test of every flavour"
