#!/usr/bin/env bash
# run.sh prints the command that starts the x86-64 host with the plug-in and
# the demo projects, quoted for the shell, and writes their configuration,
# with or without a display; with one it starts the host at once. It names
# the i386 host program and, on a kernel that cannot start 32-bit programs,
# the qemu-i386 command that starts it with the i386 plug-in and the demos:
#   run_start_commands_test.sh SOURCE_ROOT
# Runs the real run.sh on a copy (in a folder whose name has a space), with a
# home of its own, whose installer and build are stand-ins that make the
# files run.sh reports; a stand-in gcc on PATH decides whether a 32-bit
# program starts, and the commands given are run with a stand-in host and
# qemu-i386 that record their words.
set -u
src="${1:?source root}"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/zq-run-XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*"; for f in "$tmp"/*.out; do echo "--- $f"; cat "$f"; done; exit 1; }

repo="$tmp/my repo"
mkdir -p "$repo/scripts" "$tmp/bin"
cp "$src/scripts/run.sh" "$src/scripts/i386-native.sh" "$repo/scripts/"
printf '#!/usr/bin/env bash\necho "install-deps: skipped"\n' > "$repo/scripts/install-deps.sh"
# The build makes the plug-in and the host; the x86-64 build also the demo
# projects and a zq-democonf that writes a configuration naming the current
# (last) project and lists that project's files (unless FAKE_NO_DEMO=1).
cat > "$repo/scripts/build.sh" <<'SH'
#!/usr/bin/env bash
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
b="$root/build/$1"
mkdir -p "$b/host"
: > "$b/ZQ-DBG.so"
printf '#!/usr/bin/env bash\nprintf "%%s\\n" "$@" > "$HOST_WORDS"\n' > "$b/host/zq-host"
chmod +x "$b/host/zq-host"
if [ "$1" = x86_64 ] && [ "${FAKE_NO_DEMO:-0}" != 1 ]; then
  mkdir -p "$b/tools/bin" "$b/demo/q1" "$b/demo/q2"
  : > "$b/demo/q1/demo-q1.proj"; : > "$b/demo/q2/demo-q2.proj"
  cat > "$b/tools/bin/zq-democonf" <<'CONF'
#!/usr/bin/env bash
if [ "$1" = --current-files ]; then
  p="$(cat "$2/plugins/ZQ-DBG/ZQ-DBG.conf")"
  printf '%s\n' "$(dirname "$p")/main.s" "$(dirname "$p")/rou tines.s"
  exit 0
fi
mkdir -p "$1/plugins/ZQ-DBG"
echo "${@: -1}" > "$1/plugins/ZQ-DBG/ZQ-DBG.conf"
echo "zq-democonf: wrote $1/plugins/ZQ-DBG/ZQ-DBG.conf"
CONF
  chmod +x "$b/tools/bin/zq-democonf"
fi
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
# qemu-i386 WORDS...: writes its words one a line.
printf '#!/usr/bin/env bash\nprintf "%%s\\n" "$@" > "$QEMU_WORDS"\n' > "$tmp/bin/qemu-i386"
chmod +x "$tmp/bin/gcc" "$tmp/bin/qemu-i386"

run() {  # run NAME native|none [VARIABLE=VALUE...]
  local name="$1" i386="$2"; shift 2
  rm -rf "$repo/build"
  env -u DISPLAY HOME="$tmp/home" PATH="$tmp/bin:$PATH" FAKE_I386="$i386" HOST_WORDS="$tmp/$name-host-words" "$@" bash "$repo/scripts/run.sh" > "$tmp/$name.out" 2>&1
}
i386="$repo/build/i386"
host="$i386/host/zq-host"
hint_prefix="  this kernel cannot start 32-bit programs; start it as: "

x86="$repo/build/x86_64"
demo="$x86/demo"
start_prefix="start the IDE with the demos (x86_64): "

# The words that the command printed after prefix gives the program it
# starts (first), when a shell runs it.
check_command() {  # check_command NAME PREFIX PROGRAM EXPECTED-WORDS...
  local name="$1" prefix="$2" program="$3"; shift 3
  local line; line="$(grep -F "$prefix" "$tmp/$name.out")" || fail "$name: run.sh did not give the command: $prefix"
  local cmd="${line#"$prefix"}"
  [ "$(eval "printf '%s\n' $cmd" | head -1)" = "$program" ] || fail "$name: the command does not start $program: $cmd"
  rm -f "$tmp/words"
  ( cd "$tmp" && PATH="$tmp/bin:$PATH" QEMU_WORDS="$tmp/words" HOST_WORDS="$tmp/words" eval "$cmd" ) ||
    fail "$name: the command does not run: $cmd"
  printf '%s\n' "$@" > "$tmp/expected"
  diff "$tmp/expected" "$tmp/words" > "$tmp/$name-words.out" || fail "$name: $program got other words than expected"
}
check_hint() {  # check_hint NAME EXPECTED-WORDS...
  local name="$1"; shift
  check_command "$name" "$hint_prefix" qemu-i386 "$@"
  [ "$(grep -c qemu-i386 "$tmp/$name.out")" = 1 ] || fail "$name: the qemu-i386 command was given for another program too"
}

run none none || fail "run.sh failed"
grep -qx "host program (i386): $host" "$tmp/none.out" || fail "run.sh did not name the i386 host"
check_hint none "$host" --config "$i386/demo-config" "$i386/ZQ-DBG.so" "$demo/q1/main.s" "$demo/q1/rou tines.s"
# The configuration lists the second-generation demo, then the first, which is current.
grep -qx "$demo/q1/demo-q1.proj" "$i386/demo-config/plugins/ZQ-DBG/ZQ-DBG.conf" ||
  fail "the i386 configuration does not make the first-generation demo current"

# Without a display the x86-64 host is not started, yet its command is
# given and the demo configuration written, the first-generation demo
# current.
[ -e "$tmp/none-host-words" ] && fail "run.sh started the host without a display"
check_command none "$start_prefix" "$x86/host/zq-host" --config "$x86/demo-config" "$x86/ZQ-DBG.so" \
  "$demo/q1/main.s" "$demo/q1/rou tines.s"
grep -qx "$demo/q1/demo-q1.proj" "$x86/demo-config/plugins/ZQ-DBG/ZQ-DBG.conf" ||
  fail "the x86-64 configuration does not make the first-generation demo current"
[ -e "$tmp/home" ] && fail "run.sh wrote into the home folder"

# Without the demo the commands still load the plug-in.
run nodemo none FAKE_NO_DEMO=1 || fail "run.sh failed without the demo"
check_hint nodemo "$host" "$i386/ZQ-DBG.so"
check_command nodemo "$start_prefix" "$x86/host/zq-host" "$x86/ZQ-DBG.so"

# With a display run.sh starts the host with the command it gave.
run display native DISPLAY=:77 || fail "run.sh failed with a display"
check_command display "$start_prefix" "$x86/host/zq-host" --config "$x86/demo-config" \
  "$x86/ZQ-DBG.so" "$demo/q1/main.s" "$demo/q1/rou tines.s"
diff "$tmp/words" "$tmp/display-host-words" > "$tmp/display-started.out" ||
  fail "with a display run.sh did not start the host with the command it gave"

run native native || fail "run.sh failed"
grep -qx "host program (i386): $host" "$tmp/native.out" || fail "run.sh did not name the i386 host"
grep -q qemu-i386 "$tmp/native.out" && fail "run.sh gave the qemu-i386 command on a machine that starts 32-bit programs"
echo "run.sh start commands: ok"
