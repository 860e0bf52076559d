#!/usr/bin/env bash
# Installs the Debian packages that building and testing quellan need, when any is missing.
set -euo pipefail
need=(cmake g++ clang lld make googletest libgtest-dev libbenchmark-dev binutils
      g++-mingw-w64-x86-64 wine64 llvm clang-format
      g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user
      octave liboctave-dev gnuplot-nox octave-parallel
      coinor-libipopt-dev libeigen3-dev)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
if [ "$(id -u)" != 0 ]; then
  if command -v sudo >/dev/null; then SUDO=sudo; else
    echo "missing Debian packages: ${missing[*]} (run as root: apt-get install ${missing[*]})" >&2
    exit 1
  fi
else
  SUDO=
fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
