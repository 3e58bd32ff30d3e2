#!/usr/bin/env bash
# Installs from Debian whatever the build and the tests need and is missing.
# Safe to run any number of times: it only touches apt when a package is absent.
#   ZQ_NO_I386=1  leaves out the i386 architecture and its packages
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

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
    $SUDO dpkg --add-architecture i386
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
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: done"
