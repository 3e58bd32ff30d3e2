#!/usr/bin/env bash
# Installs from Debian whatever the build and the tests need and is missing.
# Safe to run any number of times: it only touches apt when a package is absent.
#   ZQ_NO_I386=1          leaves out the i386 architecture and its packages
#   ZQ_APT_LOCK_WAIT=SEC  how long to wait in all for the package manager's locks
#                         while another program holds them (default 600)
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# On a fresh machine automatic updates often hold the package manager's locks
# (dpkg's, and apt's lists and archives locks) for a few minutes. The package
# commands wait for them, up to ZQ_APT_LOCK_WAIT seconds in all. apt-get is told
# not to wait by itself (DPkg::Lock::Timeout=0): its own wait is silent, and the
# user would see nothing while it lasts. A command that fails on a held lock is
# tried again every few seconds instead; the script says so when the waiting
# begins and again at most once a minute, with the time that is left.
lock_wait="${ZQ_APT_LOCK_WAIT:-600}"
case "$lock_wait" in ''|*[!0-9]*) echo "install-deps: ZQ_APT_LOCK_WAIT must be a number of seconds" >&2; exit 2 ;; esac
lock_remind_every=60
# The time is counted from the first package command, so that the look-ups
# before it (slow on a busy machine) take none of it.
lock_deadline=""
lock_told=0
lock_told_at=0
lock_left() {
  [ -n "$lock_deadline" ] || { echo "$lock_wait"; return; }
  local left=$((lock_deadline - SECONDS)); echo $((left > 0 ? left : 0))
}
# "held by process 1234 (unattended-upgr)" from a lock error, when it names one.
lock_holder() {
  local h
  h="$(grep -oiE 'held by process [0-9]+( \([^)]*\))?' "$1" | head -n 1)" || true
  if [ -n "$h" ]; then echo " ($h)"; fi
}
# Runs a package command; while it fails because another program holds a
# lock, waits and runs it again. Its error output is shown once it is done.
with_lock_wait() {
  local err rc locked waited=0
  err="$(mktemp)"
  [ -n "$lock_deadline" ] || lock_deadline=$((SECONDS + lock_wait))
  while :; do
    rc=0
    locked=0
    "$@" 2>"$err" || rc=$?
    if [ "$rc" -ne 0 ] &&
       grep -qiE 'could not get lock|unable to (lock|acquire)|lock was locked|locked by another process' "$err"; then
      locked=1
    fi
    if [ "$locked" = 0 ] || [ "$(lock_left)" -eq 0 ]; then
      cat "$err" >&2
      rm -f "$err"
      # The lock is named only when it is what this last try failed on: a
      # command that fails for another reason after the time for the lock
      # has run out says its own error alone.
      if [ "$locked" = 1 ]; then
        echo "install-deps: the package manager stayed locked for ${lock_wait}s; try again when the other program is done" >&2
      elif [ "$rc" -eq 0 ] && [ "$waited" = 1 ]; then
        echo "install-deps: the package manager's lock is free; going on"
      fi
      return "$rc"
    fi
    waited=1
    if [ "$lock_told" = 0 ]; then
      echo "install-deps: another program (automatic updates, perhaps) holds the package manager's lock$(lock_holder "$err"); waiting for it, at most ${lock_wait}s (ZQ_APT_LOCK_WAIT)"
      lock_told=1
      lock_told_at=$SECONDS
    elif [ $((SECONDS - lock_told_at)) -ge "$lock_remind_every" ]; then
      echo "install-deps: still waiting for the package manager's lock$(lock_holder "$err"); $(lock_left)s left of ${lock_wait}s (ZQ_APT_LOCK_WAIT)"
      lock_told_at=$SECONDS
    fi
    sleep 2
  done
}
apt_get_once() {
  $SUDO env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=0 "$@"
}
apt_get() { with_lock_wait apt_get_once "$@"; }

HOST_PKGS=(
  g++ g++-multilib make cmake pkg-config binutils
  libgtk2.0-dev
  libboost-thread-dev libboost-system-dev libboost-filesystem-dev libboost-dev
  libdwarf-dev libelf-dev libftdi1-dev libusb-1.0-0-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth
  valgrind
  qemu-user
  clang libclang-rt-dev
)
I386_PKGS=(
  libgtk2.0-dev:i386
  libboost-thread1.74-dev:i386 libboost-system1.74-dev:i386
  libboost-filesystem1.74-dev:i386 libboost1.74-dev:i386
  libdwarf-dev:i386 libelf-dev:i386
  libftdi1-2:i386 libusb-1.0-0-dev:i386
  libgtest-dev:i386 libgmock-dev:i386
)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
for p in "${HOST_PKGS[@]}"; do installed "$p" || missing+=("$p"); done

want_i386=1
if [ "${ZQ_NO_I386:-0}" = "1" ]; then want_i386=0; fi
if [ "$want_i386" = "1" ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    with_lock_wait $SUDO env LC_ALL=C dpkg --add-architecture i386
    missing+=("${I386_PKGS[@]}")
  else
    for p in "${I386_PKGS[@]}"; do installed "$p" || missing+=("$p"); done
  fi
fi

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: done"
