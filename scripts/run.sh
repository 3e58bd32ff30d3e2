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

# The command that starts the i386 host under user-mode emulation with the
# i386 plug-in and the demo projects, as the x86-64 host is started below,
# each word quoted for the shell. The demo is the x86-64 build's: its tool
# folder holds native programs, which the emulated host can start for Build
# and Upload (the i386 tools would need the emulator too). Its configuration
# lives in a folder of its own in the i386 build tree, made once.
i386_host_command() {
  local build="$root/build/i386" demo="$root/build/x86_64"
  local cmd=(qemu-i386 "$build/host/zq-host")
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
  local quoted=() word
  for word in "${cmd[@]}"; do quoted+=("$(printf '%q' "$word")"); done
  echo "${quoted[*]}"
}

for f in "${flavours[@]}"; do
  lib="$root/build/$f/ZQ-DBG.so"
  if [ -f "$lib" ]; then echo "ZQ-DBG plug-in ($f): $lib"; else echo "ZQ-DBG plug-in ($f): no component built yet"; fi
  host="$root/build/$f/host/zq-host"
  if [ -x "$host" ]; then
    echo "host program ($f): $host"
    # A kernel without 32-bit support cannot start the i386 host itself.
    if [ "$f" = i386 ] && ! i386_runs_natively; then
      echo "  this kernel cannot start 32-bit programs; start it as: $(i386_host_command)"
    fi
  fi
done

# With a display, start the host window with the plug-in and the demo
# projects; their configuration lives in a folder of its own in the build
# tree. A fresh configuration lists the second-generation demo first and the
# first-generation demo last, which makes the latter current. The files
# opened are always those of the project that the configuration makes
# current (the last one listed, as the plug-in reads it at start).
build="$root/build/x86_64"
host="$build/host/zq-host"
democonf="$build/tools/bin/zq-democonf"
if [ -n "${DISPLAY:-}" ] && [ -x "$host" ] && [ -f "$build/ZQ-DBG.so" ] && [ -f "$build/demo/q1/demo-q1.proj" ]; then
  cfg="$build/demo-config"
  if [ ! -f "$cfg/plugins/ZQ-DBG/ZQ-DBG.conf" ]; then
    "$democonf" "$cfg" "$build/demo/q2/demo-q2.proj" "$build/demo/q1/demo-q1.proj"
  fi
  files=()
  while IFS= read -r f; do files+=("$f"); done < <("$democonf" --current-files "$cfg")
  exec "$host" --config "$cfg" "$build/ZQ-DBG.so" "${files[@]}"
else
  echo "No display (or no host window built): not starting the host. Plug-in: $build/ZQ-DBG.so; demo projects: $build/demo"
fi
