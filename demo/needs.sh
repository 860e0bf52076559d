#!/usr/bin/env bash
# Installs the Debian packages that the demo's stand-in host build needs, when any is missing:
# a C++ compiler, CMake, and googletest (the build's configuration asks for it).
set -euo pipefail
need=(cmake g++ libgtest-dev)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if ! command -v apt-get >/dev/null; then
  echo "the demo needs ${missing[*]}: install them with your package manager" >&2
  exit 1
fi
SUDO=
if [ "$(id -u)" != 0 ]; then
  if command -v sudo >/dev/null; then SUDO=sudo; else
    echo "the demo needs ${missing[*]}: run as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi
echo "installing for the demo: ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
