#!/usr/bin/env bash
# The scene function's figures, bench/results/scene.md: the C++ measurements of
# quellan_scene_bench, and in GNU Octave the dinosaur tracks in one call of quellan_triangulate
# against the per-point M loop.
#   scene_call.sh BUILD STAGE OUT.md DATA
set -uo pipefail
build=$1 stage=$2 out=$3 data=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$build/bench-results/scene
mkdir -p "$work"
"$build/bench/quellan_scene_bench" ${data:+--data="$data"} --md="$work/cpp.md" || exit 1
: > "$work/octave.txt"
if [ -n "$data" ] && command -v octave-cli >/dev/null && [ -d "$stage/toolbox" ]; then
  octave-cli -q -f -H --eval "addpath('$here'); addpath('$stage/toolbox'); scene_call('$data')" \
    </dev/null > "$work/octave.txt" 2>"$work/octave.err" || : > "$work/octave.txt"
fi
get() { awk -v k="$1" '$1 == k { print $2 }' "$work/octave.txt"; }
{
  echo "# quellan_triangulate: measured figures"
  echo
  echo "Written by \`make bench${data:+ DATA=<folder>}\` on $(date -u +%Y-%m-%d), $(uname -m), $(env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc) cores"
  echo "(load average $(cut -d' ' -f1-3 /proc/loadavg) when it started: other work shares the machine,"
  echo "which the figures with many threads feel most)."
  echo
  if [ -s "$work/octave.txt" ]; then
    loop=$(get loop) one=$(get call1) all=$(get call0) tracks=$(get tracks) cores=$(get cores)
    echo "**In GNU Octave**, all $tracks dinosaur tracks (tol 1e-2, linear starts):"
    echo
    echo "| | per track | tracks per second | against the M loop |"
    echo "|---|---|---|---|"
    awk -v l="$loop" -v o="$one" -v a="$all" -v c="$cores" 'BEGIN {
      printf "| M loop: quellan_problem, quellan_linear, quellan, quellan_residuals per point | %.1f µs | %.3g | 1x |\n", 1e6 * l, 1 / l
      printf "| quellan_triangulate, one call, Threads 1 | %.2f µs | %.3g | %.0fx |\n", 1e6 * o, 1 / o, l / o
      printf "| quellan_triangulate, one call, default threads (%d) | %.2f µs | %.3g | %.0fx |\n", c, 1e6 * a, 1 / a, l / a
    }'
    echo
    echo "**Each helper per call in GNU Octave** (a point of three views), beside the module"
    echo "quellan called directly and an M function that calls it and nothing else (bench/one_mex_call.m):"
    echo
    echo "| call | time | against the M function around one module call |"
    echo "|---|---|---|"
    wrap=$(get wrapper)
    for k in module wrapper problem linear residuals; do
      v=$(get "$k")
      case $k in
        module) label="quellan (the module itself)" ;;
        wrapper) label="an M function calling quellan" ;;
        *) label="quellan_$k" ;;
      esac
      awk -v l="$label" -v v="$v" -v w="$wrap" 'BEGIN { printf "| %s | %.1f µs | %.2fx |\n", l, 1e6 * v, v / w }'
    done
    echo
  fi
  echo "**In C++** (quellan_scene_bench, the scene core as the modules run it):"
  echo
  cat "$work/cpp.md"
} > "$out"
echo "scene_call: wrote $out"
