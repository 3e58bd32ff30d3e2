#!/usr/bin/env bash
# Compares the dynamic symbols that ZQ-DBG.so defines with the global list of
# the linker version script, both ways:
#   exports_test.sh LIBRARY MAP
# A name the library exports but the map lacks, or one the map names but the
# library does not define, fails the test with the list of differences.
set -u
lib="${1:?library}"; map="${2:?version script}"
[ -f "$lib" ] || { echo "FAILED: no library at $lib"; exit 1; }
[ -f "$map" ] || { echo "FAILED: no version script at $map"; exit 1; }

tmp="$(mktemp -d "${TMPDIR:-/tmp}/zq-exports-XXXXXX")"
trap 'rm -rf "$tmp"' EXIT

# The map's global names: comments removed, the text between "global:" and
# "local:" split at ";" and white space.
perl -0777 -ne 's{/\*.*?\*/}{}gs; s{#[^\n]*}{}g;
  if (/global:(.*?)(local:|\}\s*;)/s) { print "$_\n" for grep { length } split /[\s;]+/, $1 }' \
  "$map" | sort -u > "$tmp/map"
# The library's defined dynamic symbols, without version suffixes.
if ! nm -D --defined-only "$lib" > "$tmp/nm" 2>"$tmp/nm.err"; then
  echo "FAILED: nm cannot read $lib"; cat "$tmp/nm.err"; exit 1
fi
awk 'NF >= 3 { sub(/@.*/, "", $3); print $3 }' "$tmp/nm" | sort -u > "$tmp/lib"

if [ ! -s "$tmp/map" ]; then echo "FAILED: no global names found in $map"; exit 1; fi
extra="$(comm -23 "$tmp/lib" "$tmp/map")"
missing="$(comm -13 "$tmp/lib" "$tmp/map")"
status=0
if [ -n "$extra" ]; then
  echo "FAILED: ZQ-DBG.so exports names that $map does not list:"
  printf '  %s\n' $extra
  echo "Add them to the global list of the map, or keep them out of the library's interface."
  status=1
fi
if [ -n "$missing" ]; then
  echo "FAILED: $map lists names that ZQ-DBG.so does not export:"
  printf '  %s\n' $missing
  echo "Remove them from the map, or define them with default visibility (hidden symbols are never exported)."
  status=1
fi
[ "$status" -ne 0 ] || echo "exports: the $(wc -l < "$tmp/lib") exported names match the map"
exit $status
