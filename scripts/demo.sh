#!/usr/bin/env bash
# demo.sh BUILD BUILD_TYPE DATA [MODEL]: triangulates the synthetic scene, and with DATA (may be
# empty) the dinosaur and house sequences of that folder too; or the reconstruction MODEL (a
# COLMAP model folder or a Bundler .out file; Octave only). Installs what the demo and its pictures need when
# any is missing (demo/needs.sh; as root or through sudo), then runs it in GNU Octave: the tables,
# and pictures in BUILD/pictures. Where Octave cannot be installed, it says which packages are
# missing and runs through the stand-in host with the Linux scene module (the same tables, no
# pictures).
set -euo pipefail
build=$1 build_type=$2 data=$3 model=${4:-}
top=$(cd "$(dirname "$0")/.." && pwd)
cmake=${CMAKE:-cmake}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
. "$top/scripts/apt.sh"
. "$top/demo/needs.sh"
configure() { "$cmake" -S "$top" -B "$build" -DCMAKE_BUILD_TYPE="$build_type" -DQUELLAN_DATA="$data" >/dev/null; }

mapfile -t missing < <(apt_needed "${demo_checks[@]}")
if [ ${#missing[@]} -gt 0 ]; then
  apt_install "the demo and its pictures" "${missing[@]}" ||
    echo "without ${missing[*]} the demo does what it can (see above)" >&2
fi

if have_any octave-cli && have_any mkoctfile; then
  configure
  "$cmake" --build "$build" -j "$jobs" --target octave >/dev/null
  # Every path travels in the environment, never inside the Octave statement: a folder name
  # with a quote in it is then only a name, not code.
  export QUELLAN_DEMO_TOOLBOX=$build/dist/octave QUELLAN_DEMO_PICTURES=$build/pictures
  if [ -n "$model" ]; then
    QUELLAN_DEMO_MODEL=$model octave-cli -q -f -H --eval \
      "addpath(getenv('QUELLAN_DEMO_TOOLBOX')); quellan_demo(getenv('QUELLAN_DEMO_MODEL'), getenv('QUELLAN_DEMO_PICTURES'));" </dev/null
    exit 0
  fi
  QUELLAN_DEMO_DATA=$data octave-cli -q -f -H --eval \
    "addpath(getenv('QUELLAN_DEMO_TOOLBOX')); quellan_demo(getenv('QUELLAN_DEMO_DATA'), getenv('QUELLAN_DEMO_PICTURES'));" </dev/null
else
  if [ -n "$model" ]; then
    echo "the demo of a reconstruction (MODEL=) needs GNU Octave: Debian packages octave liboctave-dev" >&2
    exit 1
  fi
  echo "GNU Octave is not installed: the demo runs through the stand-in host, without pictures"
  echo "(Debian packages octave liboctave-dev gnuplot-nox fonts-freefont-otf bring Octave and the pictures)"
  mapfile -t missing < <(apt_needed "${demo_host_checks[@]}")
  if [ ${#missing[@]} -gt 0 ]; then
    echo "the demo cannot run: it needs the Debian packages ${missing[*]}" >&2
    exit 1
  fi
  configure
  "$cmake" --build "$build" -j "$jobs" --target quellan_demo_host >/dev/null
  "$build/demo/quellan-demo" "$build/dist/private/quellan_scene.mexa64"
  if [ -n "$data" ]; then
    "$build/demo/quellan-demo" "$build/dist/private/quellan_scene.mexa64" "$data"
  fi
fi
