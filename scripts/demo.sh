#!/usr/bin/env bash
# demo.sh BUILD BUILD_TYPE DATA: triangulates the synthetic scene, or the dinosaur and house
# sequences of the folder DATA (may be empty). In GNU Octave when it is installed (the tables,
# and pictures in BUILD/pictures); otherwise through the stand-in host with the Linux scene module (the
# same tables, no pictures), installing the few packages that build needs.
set -euo pipefail
build=$1 build_type=$2 data=$3
top=$(cd "$(dirname "$0")/.." && pwd)
cmake=${CMAKE:-cmake}
configure() { "$cmake" -S "$top" -B "$build" -DCMAKE_BUILD_TYPE="$build_type" -DQUELLAN_DATA="$data" >/dev/null; }

if command -v octave-cli >/dev/null && command -v mkoctfile >/dev/null; then
  configure
  "$cmake" --build "$build" -j "$(nproc)" --target octave >/dev/null
  octave-cli -q -f -H --eval \
    "addpath('$build/dist/octave'); quellan_demo('$data', '$build/pictures');" </dev/null
else
  echo "GNU Octave is not installed: the demo runs through the stand-in host, without pictures"
  echo "(Debian packages octave liboctave-dev gnuplot-nox bring Octave and the pictures)"
  bash "$top/demo/needs.sh"
  configure
  "$cmake" --build "$build" -j "$(nproc)" --target quellan_demo_host >/dev/null
  "$build/demo/quellan-demo" "$build/dist/private/quellan_scene.mexa64" ${data:+"$data"}
fi
