#!/usr/bin/env bash
# Runs a command in a home of its own:
#   own-home.sh COMMAND [ARGS...]
# HOME and the XDG folders (config, data, cache, state, runtime) point into a
# fresh folder under $TMPDIR (or /tmp), removed when the command ends; the
# command's exit status is passed on. The tests run this way (the GoogleTest
# programs' own main does the same, tests/TestMain.cpp), so nothing a test
# does depends on the home of the person running it or changes it.
# ZQ_UART_PORT=0 makes the debugging sessions that the command starts open
# their UART bridge on a port the system picks, never the default port of the
# user's own session.
set -u
root="$(mktemp -d "${TMPDIR:-/tmp}/zq-home-XXXXXX")" || { echo "own-home.sh: cannot create a home for the test" >&2; exit 1; }
trap 'rm -rf "$root"' EXIT
home="$root/home"
export HOME="$home"
export XDG_CONFIG_HOME="$home/.config"
export XDG_DATA_HOME="$home/.local/share"
export XDG_CACHE_HOME="$home/.cache"
export XDG_STATE_HOME="$home/.local/state"
export XDG_RUNTIME_DIR="$root/runtime"
export ZQ_UART_PORT=0
for d in "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"; do
  mkdir -p "$d" && chmod 700 "$d" || { echo "own-home.sh: cannot create $d" >&2; exit 1; }
done
"$@"
