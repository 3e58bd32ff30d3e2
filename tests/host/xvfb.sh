#!/usr/bin/env bash
# Test fixture: starts or stops a private Xvfb for the GUI tests.
#   xvfb.sh start DIR [WxH]  writes the display (":N") into DIR/display, or
#                            leaves the file empty when no X server can be
#                            started; the screen is WxH (default 1600x1200)
#   xvfb.sh stop DIR         stops the server started into DIR
# Xvfb chooses a free display number itself (-displayfd); it listens on no
# TCP port. Start never fails: without a server the GUI tests skip.
set -u
cmd="${1:?start|stop}"; dir="${2:?state folder}"; screen="${3:-1600x1200}"
case "$screen" in
  [0-9]*x[0-9]*) ;;
  *) echo "xvfb: the screen size is WIDTHxHEIGHT, not $screen" >&2; exit 2 ;;
esac
mkdir -p "$dir"

stop_server() {
  [ -f "$dir/pid" ] || return 0
  local pid; pid="$(cat "$dir/pid")"
  rm -f "$dir/pid"
  [ -n "$pid" ] || return 0
  # Only our own server: the pid must still be an Xvfb.
  if [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = "Xvfb" ]; then
    kill "$pid" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null
  fi
  return 0
}

case "$cmd" in
  start)
    stop_server
    : > "$dir/display"
    rm -f "$dir/displayfd"
    if ! command -v Xvfb >/dev/null 2>&1; then
      echo "xvfb: Xvfb is not installed; the GUI tests will be skipped"
      exit 0
    fi
    setsid Xvfb -displayfd 3 -nolisten tcp -screen 0 "${screen}x24" \
      3>"$dir/displayfd" >"$dir/xvfb.log" 2>&1 </dev/null &
    pid=$!
    echo "$pid" > "$dir/pid"
    for _ in $(seq 1 200); do
      if [ -s "$dir/displayfd" ] && grep -q '^[0-9][0-9]*$' "$dir/displayfd"; then break; fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    num="$(grep -m1 '^[0-9][0-9]*$' "$dir/displayfd" 2>/dev/null || true)"
    if [ -z "$num" ] || ! kill -0 "$pid" 2>/dev/null; then
      echo "xvfb: could not start Xvfb; the GUI tests will be skipped"
      cat "$dir/xvfb.log" 2>/dev/null | tail -5
      stop_server
      exit 0
    fi
    echo ":$num" > "$dir/display"
    echo "xvfb: display :$num (pid $pid)"
    ;;
  stop)
    stop_server
    : > "$dir/display"
    ;;
  *) echo "usage: xvfb.sh start|stop DIR [WxH]" >&2; exit 2 ;;
esac
