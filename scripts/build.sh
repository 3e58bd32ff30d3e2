#!/usr/bin/env bash
# Configures and builds one flavour into build/<flavour>.
#   x86_64  native 64-bit build
#   i386    32-bit build (-m32 -msse2 -mfpmath=sse) against Debian's i386 libraries
#   asan    x86-64 with AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan    x86-64 with ThreadSanitizer
# Extra arguments go to CMake's configure step.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
flavour="${1:?usage: build.sh x86_64|i386|asan|tsan [cmake args]}"; shift
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)

i386_runs_natively() {
  local dir; dir="$(mktemp -d)"
  printf 'int main(void){return 0;}\n' > "$dir/p.c"
  local ok=1
  if gcc -m32 "$dir/p.c" -o "$dir/p" 2>/dev/null && "$dir/p" 2>/dev/null; then ok=0; fi
  rm -rf "$dir"
  return $ok
}
case "$flavour" in
  x86_64) ;;
  i386)   args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/i386.cmake")
          # Some kernels cannot start 32-bit programs; the tests then run under
          # user-mode emulation.
          if ! i386_runs_natively; then args+=(-DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/qemu-i386); fi ;;
  asan)   args+=(-DZQ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  tsan)   args+=(-DZQ_TSAN=ON) ;;
  *) echo "build.sh: unknown flavour $flavour" >&2; exit 2 ;;
esac
jobs="${ZQ_JOBS:-$(nproc)}"
cmake -S "$root" -B "$root/build/$flavour" "${args[@]}" "$@" >/dev/null
cmake --build "$root/build/$flavour" -j "$jobs"
