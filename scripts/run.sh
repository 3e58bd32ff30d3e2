#!/usr/bin/env bash
# Installs what is missing and builds the plug-in library for x86-64 and i386
# (x86-64 only when ZQ_NO_I386=1). ZQ_JOBS sets the build parallelism.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=i386-native.sh
. "$root/scripts/i386-native.sh"
bash "$root/scripts/install-deps.sh"
flavours=(x86_64 i386)
if [ "${ZQ_NO_I386:-0}" = "1" ]; then flavours=(x86_64); fi
for f in "${flavours[@]}"; do
  bash "$root/scripts/build.sh" "$f" -DZQ_BUILD_TESTS=OFF
done

# Fills the array cmd with the words that start the host program of the
# flavour (the i386 one under user-mode emulation) with its plug-in and the
# demo projects. The demo is the x86-64 build's: its tool folder holds
# native programs, which the emulated host can start for Build and Upload
# (the i386 tools would need the emulator too). Its configuration lives in a
# folder of its own in the flavour's build tree, made once: a fresh one lists
# the second-generation demo first and the first-generation demo last, which
# makes the latter current. The files opened are always those of the project
# that the configuration makes current (the last one listed, as the plug-in
# reads it at start). Without the demo the host loads the plug-in alone.
host_command() {
  local build="$root/build/$1" demo="$root/build/x86_64"
  cmd=("$build/host/zq-host")
  if [ "$1" = i386 ]; then cmd=(qemu-i386 "${cmd[@]}"); fi
  local cfg="$build/demo-config" conf="$demo/tools/bin/zq-democonf"
  if [ -x "$conf" ] && [ -f "$demo/demo/q1/demo-q1.proj" ] && [ -f "$demo/demo/q2/demo-q2.proj" ] &&
     { [ -f "$cfg/plugins/ZQ-DBG/ZQ-DBG.conf" ] ||
       "$conf" "$cfg" "$demo/demo/q2/demo-q2.proj" "$demo/demo/q1/demo-q1.proj" >/dev/null; }; then
    cmd+=(--config "$cfg" "$build/ZQ-DBG.so")
    local file
    while IFS= read -r file; do cmd+=("$file"); done < <("$conf" --current-files "$cfg")
  else
    cmd+=("$build/ZQ-DBG.so")
  fi
}

# The words given, each quoted for the shell, on one line.
quoted() {
  local out=() word
  for word in "$@"; do out+=("$(printf '%q' "$word")"); done
  echo "${out[*]}"
}

for f in "${flavours[@]}"; do
  lib="$root/build/$f/ZQ-DBG.so"
  if [ -f "$lib" ]; then echo "ZQ-DBG plug-in ($f): $lib"; else echo "ZQ-DBG plug-in ($f): no component built yet"; fi
  host="$root/build/$f/host/zq-host"
  if [ -x "$host" ]; then
    echo "host program ($f): $host"
    # A kernel without 32-bit support cannot start the i386 host itself.
    if [ "$f" = i386 ] && ! i386_runs_natively; then
      host_command i386
      echo "  this kernel cannot start 32-bit programs; start it as: $(quoted "${cmd[@]}")"
    fi
  fi
done

# The x86-64 host window with the plug-in and the demo projects: the command
# that opens it is printed, with or without a display, and with a display it
# is opened at once.
build="$root/build/x86_64"
if [ -x "$build/host/zq-host" ] && [ -f "$build/ZQ-DBG.so" ]; then
  host_command x86_64
  echo "start the IDE with the demos (x86_64): $(quoted "${cmd[@]}")"
  if [ -n "${DISPLAY:-}" ]; then exec "${cmd[@]}"; fi
  echo "No display: the host window was not opened; run the command above where a display is set, or under xvfb-run."
else
  echo "No host window built for x86_64: nothing to start. Plug-in: $build/ZQ-DBG.so"
fi
