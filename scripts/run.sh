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
for f in "${flavours[@]}"; do
  lib="$root/build/$f/ZQ-DBG.so"
  if [ -f "$lib" ]; then echo "ZQ-DBG plug-in ($f): $lib"; else echo "ZQ-DBG plug-in ($f): no component built yet"; fi
  host="$root/build/$f/host/zq-host"
  if [ -x "$host" ]; then
    echo "host program ($f): $host"
    # A kernel without 32-bit support cannot start the i386 host itself.
    if [ "$f" = i386 ] && ! i386_runs_natively; then
      echo "  this kernel cannot start 32-bit programs; start it as: qemu-i386 $host"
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
