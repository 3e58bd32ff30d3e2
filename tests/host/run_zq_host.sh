#!/usr/bin/env bash
# Runs the host program with the test plug-in under the fixture's X server:
#   run_zq_host.sh DISPLAY_FILE LSAN_SUPPRESSIONS ZQ_HOST PLUGIN OTHER_ABI_PLUGIN [EMULATOR...]
# Exits 77 (skipped) when there is no X server.
set -u
display_file="$1"; supp="$2"; host="$3"; plugin="$4"; other="$5"; shift 5
emu=("$@")
display="$(head -n1 "$display_file" 2>/dev/null || true)"
if [ -z "$display" ]; then echo "skipped: no X server for the GUI tests"; exit 77; fi
export DISPLAY="$display"
# Allocation stacks from the whole unwinder, so suppressions naming GTK's and
# GLib's functions match (the fast one stops at GLib's frames, which have no
# frame pointers); 12 frames reach them, as in the harness.
export LSAN_OPTIONS="suppressions=$supp:print_suppressions=0:fast_unwind_on_malloc=0:malloc_context_size=12"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/zq-host-run-XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*"; echo "--- output"; cat "$tmp/out"; echo "--- calls"; cat "$tmp/cfg/plugins/zqtest/calls.log" 2>/dev/null; exit 1; }

printf 'int main(void)\n{\n  return 0;\n}\n' > "$tmp/main.c"
timeout 120 "${emu[@]}" "$host" --config "$tmp/cfg" --quit-after 1500 --auto-answer "$plugin" "$tmp/main.c" \
  > "$tmp/out" 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "zq-host exited with $rc"
grep -q '^zq-host: loaded ZQ-Test 0.1$' "$tmp/out" || fail "no load line"
grep -q '^zq-host: time is up, closing$' "$tmp/out" || fail "no quit line"
grep -q '^zq-host: unloaded$' "$tmp/out" || fail "no unload line"
log="$tmp/cfg/plugins/zqtest/calls.log"
[ "$(head -n3 "$log" | tr '\n' '|')" = "version_check 69|set_info|init records ok mkdir 0|" ] || fail "entry points out of order"
grep -q '^cleanup ticks ran$' "$log" || fail "plugin_cleanup not called after the timers ran"

# A plug-in built for another ABI is refused before plugin_init.
timeout 120 "${emu[@]}" "$host" --config "$tmp/cfg2" --quit-after 500 "$other" > "$tmp/out" 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "refused plug-in: exit $rc"
grep -q 'was built for another plug-in ABI than 69' "$tmp/out" || fail "no ABI message"
[ ! -e "$tmp/cfg2/plugins/zqtest/calls.log" ] || fail "refused plug-in was initialised"

# Bad command lines.
"${emu[@]}" "$host" > "$tmp/out" 2>&1; [ $? -eq 2 ] || fail "no plug-in argument accepted"
"${emu[@]}" "$host" --quit-after x "$plugin" > "$tmp/out" 2>&1; [ $? -eq 2 ] || fail "bad --quit-after accepted"
echo "zq-host program: passed"
