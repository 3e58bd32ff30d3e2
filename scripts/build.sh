#!/usr/bin/env bash
# Configures and builds one flavour into build/<flavour>.
#   x86_64  native 64-bit build
#   i386    32-bit build (-m32 -msse2 -mfpmath=sse) against Debian's i386 libraries
#   asan    x86-64 with AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan    x86-64 with ThreadSanitizer; with the tests, the test programs
#           of the model and the debugger only (those that run threads
#           against each other) and what they link
#   fuzz    clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer:
#           the component libraries the fuzz targets need and the targets of fuzz/
# Extra arguments go to CMake's configure step.
#   ZQ_JOBS  build parallelism (default: the number of cores)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
flavour="${1:?usage: build.sh x86_64|i386|asan|tsan|fuzz [cmake args]}"; shift
# Packages come from the system, never from the caller's own CMake package
# registry (~/.cmake/packages): the build does not depend on the home.
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)

# shellcheck source=i386-native.sh
. "$root/scripts/i386-native.sh"
# The i386 and checking flavours exist to run the tests: line tables are
# enough for their backtraces and cost far less to compile and link than full
# debug information. The sanitizer builds use -O1, the usual level for them.
light_rel=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
# The x86-64 flavour's own flags, full debug information, given explicitly:
# the test command builds the same folder with line tables only (extra
# arguments come later and win), and the CMake cache would keep those.
full_rel=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG")
light_dbg=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1")
case "$flavour" in
  x86_64) args+=("${full_rel[@]}") ;;
  i386)   args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/i386.cmake" "${light_rel[@]}")
          # Some kernels cannot start 32-bit programs; the tests then run under
          # user-mode emulation.
          if ! i386_runs_natively; then args+=(-DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/qemu-i386); fi ;;
  asan)   args+=(-DZQ_SANITIZE=ON "${light_dbg[@]}") ;;
  tsan)   args+=(-DZQ_TSAN=ON "-DZQ_TEST_FOLDERS=model;modelQ2;debugger" "${light_dbg[@]}") ;;
  fuzz)   args+=(-DZQ_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${light_dbg[@]}") ;;
  *) echo "build.sh: unknown flavour $flavour" >&2; exit 2 ;;
esac
jobs="${ZQ_JOBS:-$(nproc)}"
cmake -S "$root" -B "$root/build/$flavour" "${args[@]}" "$@" >/dev/null
cmake --build "$root/build/$flavour" -j "$jobs"
