#!/usr/bin/env bash
# install-deps.sh while another program holds the package manager's lock:
#   install_deps_lock_test.sh SOURCE_ROOT
# Stand-in apt-get, dpkg, dpkg-query and sudo on PATH (the real package
# manager and its locks are never touched): every package is missing, and
# apt-get reports a held lock for as many calls as the test asks.
set -u
src="${1:?source root}"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/zq-deps-XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*"; for f in "$tmp"/*.out "$tmp"/calls; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done; exit 1; }

bin="$tmp/bin"
mkdir -p "$bin"
cat > "$bin/apt-get" <<'SH'
#!/usr/bin/env bash
# Logs its arguments; fails on a held lock while FAKE_LOCKED_CALLS > calls so
# far, or with another error when FAKE_OTHER_ERROR is set. While the file
# FAKE_LOCK_FILE exists another program holds dpkg's lock: like the real
# apt-get, it then waits without a word for up to DPkg::Lock::Timeout seconds,
# and fails on the lock when that is 0 or runs out.
n=$(( $(cat "$FAKE_DIR/count" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$FAKE_DIR/count"
echo "apt-get $*" >> "$FAKE_DIR/calls"
if [ "$n" -le "${FAKE_LOCKED_CALLS:-0}" ]; then
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
if [ -n "${FAKE_LOCK_FILE:-}" ] && [ -e "$FAKE_LOCK_FILE" ]; then
  timeout=0
  for a in "$@"; do case "$a" in DPkg::Lock::Timeout=*) timeout="${a#*=}" ;; esac; done
  end=$((SECONDS + timeout))
  while [ -e "$FAKE_LOCK_FILE" ] && [ "$SECONDS" -lt "$end" ]; do sleep 0.1; done
  if [ -e "$FAKE_LOCK_FILE" ]; then
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 777 (unattended-upgr)" >&2
    exit 100
  fi
fi
if [ -n "${FAKE_OTHER_ERROR:-}" ]; then echo "E: The repository is not signed." >&2; exit 100; fi
# FAKE_INSTALL_OFFLINE=SEC: the install downloads for SEC seconds, then fails
# without a network.
if [ -n "${FAKE_INSTALL_OFFLINE:-}" ] && [[ " $* " == *" install "* ]]; then
  sleep "$FAKE_INSTALL_OFFLINE"
  echo "E: Failed to fetch http://deb.example/pool/main/libgtk2.0-dev.deb  Temporary failure resolving 'deb.example'" >&2
  exit 100
fi
exit 0
SH
# Nothing is installed; each look-up takes FAKE_QUERY_DELAY seconds (a busy machine).
printf '#!/bin/sh\nsleep "${FAKE_QUERY_DELAY:-0}"\nexit 1\n' > "$bin/dpkg-query"
printf '#!/bin/sh\necho i386\n' > "$bin/dpkg"             # the i386 architecture is there
printf '#!/bin/sh\nexec "$@"\n' > "$bin/sudo"
chmod +x "$bin"/*

run() {  # run NAME [VAR=value...]: install-deps.sh with the stand-ins
  local name="$1"; shift
  rm -f "$tmp/count" "$tmp/calls"
  env PATH="$bin:$PATH" FAKE_DIR="$tmp" "$@" bash "$src/scripts/install-deps.sh" > "$tmp/$name.out" 2>&1
}

# The lock is released after two calls: the script says it waits, then goes on.
run released FAKE_LOCKED_CALLS=2 ZQ_APT_LOCK_WAIT=60 || fail "install-deps.sh failed although the lock was released"
grep -q "holds the package manager's lock (held by process 4242 (apt-get)); waiting for it, at most 60s (ZQ_APT_LOCK_WAIT)" "$tmp/released.out" || fail "no message about the wait"
[ "$(grep -c "holds the package manager's lock" "$tmp/released.out")" = 1 ] || fail "the wait was announced more than once"
grep -q "Could not get lock" "$tmp/released.out" && fail "the lock errors of the retried calls were shown"
[ "$(grep -c '^apt-get .* update -qq$' "$tmp/calls")" = 3 ] || fail "apt-get update was not run until the lock was free"
grep -q '^apt-get -o DPkg::Lock::Timeout=0 install -y -qq --no-install-recommends .*libgtk2.0-dev' "$tmp/calls" ||
  fail "apt-get install was not run, or was let wait for dpkg's lock by itself (silently)"
grep -q "install-deps: done" "$tmp/released.out" || fail "install-deps.sh did not finish"

# dpkg's lock is held when the install begins: the wait is announced while it
# lasts, naming the holder and the bound, and the install goes on once the
# lock is free.
touch "$tmp/dpkg-lock"
rm -f "$tmp/count" "$tmp/calls"
env PATH="$bin:$PATH" FAKE_DIR="$tmp" FAKE_LOCK_FILE="$tmp/dpkg-lock" ZQ_APT_LOCK_WAIT=120 \
  bash "$src/scripts/install-deps.sh" > "$tmp/dpkg.out" 2>&1 &
pid=$!
for _ in $(seq 300); do
  grep -q "waiting for it" "$tmp/dpkg.out" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
announced=0
grep -q "holds the package manager's lock (held by process 777 (unattended-upgr)); waiting for it, at most 120s (ZQ_APT_LOCK_WAIT)" "$tmp/dpkg.out" && announced=1
rm -f "$tmp/dpkg-lock"
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill "$pid" 2>/dev/null
wait "$pid"; rc=$?
[ "$announced" = 1 ] || fail "30 s into the wait for dpkg's lock nothing had said so"
[ "$rc" = 0 ] || fail "install-deps.sh failed after the lock was released"
grep -q "lock is free; going on" "$tmp/dpkg.out" || fail "the end of the wait was not told"
grep -q "install-deps: done" "$tmp/dpkg.out" || fail "install-deps.sh did not finish"

# A lock that is never released: the wait is bounded and the script fails with
# the reason. Finding the missing packages takes longer than the whole wait:
# that time is not waiting for the lock and does not use it up.
run held FAKE_LOCKED_CALLS=1000 ZQ_APT_LOCK_WAIT=3 FAKE_QUERY_DELAY=0.1 &&
  fail "install-deps.sh succeeded although the lock stayed held"
grep -q "holds the package manager's lock.*; waiting for it, at most 3s" "$tmp/held.out" || fail "no message about the wait"
[ "$(grep -c '^apt-get .* update -qq$' "$tmp/calls")" -ge 2 ] || fail "apt-get update was not tried again while the lock was held"
grep -q "Could not get lock" "$tmp/held.out" || fail "the last lock error was not shown"
grep -q "stayed locked for 3s" "$tmp/held.out" || fail "no message that the wait ran out"
grep -q " install " "$tmp/calls" && fail "apt-get install ran after a failed update"

# Any other failure is not waited for.
run other FAKE_OTHER_ERROR=1 ZQ_APT_LOCK_WAIT=60 && fail "install-deps.sh succeeded although apt-get failed"
[ "$(wc -l < "$tmp/calls")" = 1 ] || fail "a failure that is not a lock was retried"
grep -q "not signed" "$tmp/other.out" || fail "apt-get's error was not shown"
grep -q "waiting for it" "$tmp/other.out" && fail "a failure that is not a lock was announced as a wait"
# The update waits for the lock; the install then runs past the end of that
# wait and fails for another reason: its own error is shown, and the lock,
# free by then, is not blamed.
run offline FAKE_LOCKED_CALLS=1 FAKE_INSTALL_OFFLINE=3 ZQ_APT_LOCK_WAIT=3 &&
  fail "install-deps.sh succeeded although the install failed"
grep -q " install " "$tmp/calls" || fail "apt-get install did not run after the wait for the lock"
grep -q "Temporary failure resolving" "$tmp/offline.out" || fail "the install's own error was not shown"
grep -q "stayed locked" "$tmp/offline.out" && fail "a failure after the lock was free was blamed on the lock"
echo "install-deps lock wait: ok"
