#!/usr/bin/env bash
# Installs what is missing and builds the plug-in library for x86-64 and i386
# (x86-64 only when ZQ_NO_I386=1). ZQ_JOBS sets the build parallelism.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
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
  if [ -x "$host" ]; then echo "host program ($f): $host"; fi
done
