#!/usr/bin/env bash
# Installs what is missing and builds the plug-in library for x86-64 and i386.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
for f in x86_64 i386; do
  bash "$root/scripts/build.sh" "$f" -DZQ_BUILD_TESTS=OFF
done
for f in x86_64 i386; do
  lib="$root/build/$f/ZQ-DBG.so"
  if [ -f "$lib" ]; then echo "ZQ-DBG plug-in ($f): $lib"; else echo "ZQ-DBG plug-in ($f): no component built yet"; fi
done
