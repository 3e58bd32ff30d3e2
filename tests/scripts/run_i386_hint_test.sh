#!/usr/bin/env bash
# run.sh names the i386 host program and, on a kernel that cannot start
# 32-bit programs, the qemu-i386 command that starts it:
#   run_i386_hint_test.sh SOURCE_ROOT
# Runs the real run.sh on a copy whose installer and build are stand-ins that
# make the files run.sh reports; a stand-in gcc on PATH decides whether a
# 32-bit program starts.
set -u
src="${1:?source root}"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/zq-run-XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*"; for f in "$tmp"/*.out; do echo "--- $f"; cat "$f"; done; exit 1; }

repo="$tmp/repo"
mkdir -p "$repo/scripts" "$tmp/bin"
cp "$src/scripts/run.sh" "$src/scripts/i386-native.sh" "$repo/scripts/"
printf '#!/usr/bin/env bash\necho "install-deps: skipped"\n' > "$repo/scripts/install-deps.sh"
cat > "$repo/scripts/build.sh" <<'SH'
#!/usr/bin/env bash
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mkdir -p "$root/build/$1/host"
: > "$root/build/$1/ZQ-DBG.so"
printf '#!/bin/sh\n' > "$root/build/$1/host/zq-host"
chmod +x "$root/build/$1/host/zq-host"
SH
# gcc -m32 ... -o P: P is a program that starts (FAKE_I386=native) or one the
# kernel refuses, as a kernel without 32-bit support does.
cat > "$tmp/bin/gcc" <<'SH'
#!/usr/bin/env bash
out=""
while [ $# -gt 0 ]; do if [ "$1" = -o ]; then out="$2"; shift; fi; shift; done
if [ "$FAKE_I386" = native ]; then printf '#!/bin/sh\nexit 0\n' > "$out"; else printf '\177ELF\001\001\001' > "$out"; fi
chmod +x "$out"
SH
chmod +x "$tmp/bin/gcc"

run() {  # run NAME native|none
  env -u DISPLAY PATH="$tmp/bin:$PATH" FAKE_I386="$2" bash "$repo/scripts/run.sh" > "$tmp/$1.out" 2>&1
}
host="$repo/build/i386/host/zq-host"

run none none || fail "run.sh failed"
grep -qx "host program (i386): $host" "$tmp/none.out" || fail "run.sh did not name the i386 host"
grep -qx "  this kernel cannot start 32-bit programs; start it as: qemu-i386 $host" "$tmp/none.out" ||
  fail "run.sh did not give the qemu-i386 command"
[ "$(grep -c qemu-i386 "$tmp/none.out")" = 1 ] || fail "the qemu-i386 command was given for another program too"

run native native || fail "run.sh failed"
grep -qx "host program (i386): $host" "$tmp/native.out" || fail "run.sh did not name the i386 host"
grep -q qemu-i386 "$tmp/native.out" && fail "run.sh gave the qemu-i386 command on a machine that starts 32-bit programs"
echo "run.sh i386 hint: ok"
