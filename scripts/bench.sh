#!/usr/bin/env bash
# bench.sh BUILD STAGE OUT DATA BUILD_TYPE: the figures of `make bench` from the programs and
# modules of the build tree BUILD (its deliverables in STAGE) into OUT (figures.md, the plot
# time_vs_m.png and its data; scene.md, the figures of quellan_triangulate; outliers.md, those
# of the outliers at a threshold; model.md, reading a reconstruction against triangulating
# it; l2.md, the least-squares point against Ceres and a hand-written descent). Needs Google
# Benchmark; Ipopt for the accuracy figures, gnuplot
# for the plot. DATA may be empty. Takes a few minutes.
set -euo pipefail
build=$1 stage=$2 out=$3 data=$4 build_type=$5
here=$(cd "$(dirname "$0")/.." && pwd)
tmp=$build/bench-results
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1

[ -x "$build/bench/quellan_bench" ] \
  || { echo "bench: Google Benchmark missing: install Debian package libbenchmark-dev" >&2; exit 1; }
command -v gnuplot >/dev/null \
  || { echo "bench: gnuplot missing: install Debian package gnuplot-nox" >&2; exit 1; }
[ "$build_type" = Release ] || echo "bench: build type '$build_type'; the figures are meant for Release" >&2

mkdir -p "$out" "$tmp"
"$build/bench/quellan_bench" ${data:+--data="$data"} \
  --md="$tmp/speed.md" --plot="$out/time_vs_m.dat" \
  --benchmark_out="$tmp/benchmark.json" --benchmark_out_format=json
rm -f "$tmp/accuracy.md"
if [ -x "$build/bench/quellan_accuracy" ]; then
  "$build/bench/quellan_accuracy" ${data:+--data="$data"} --md="$tmp/accuracy.md"
else
  echo "bench: Ipopt missing (Debian package coinor-libipopt-dev): no accuracy figures"
fi
rm -f "$tmp/optimum.md"
if [ -x "$build/bench/quellan_optimum" ]; then
  "$build/bench/quellan_optimum" ${data:+--data="$data"} --md="$tmp/optimum.md"
fi
rm -f "$tmp/module.md"
bash "$here/bench/module_call.sh" "$build" "$stage" "$tmp/module.md"
bash "$here/bench/scene_call.sh" "$build" "$stage" "$out/scene.md" "$data"
"$build/bench/quellan_outliers" ${data:+--data="$data"} --md="$out/outliers.md"
"$build/bench/quellan_model_bench" --dir="$tmp/model" --md="$out/model.md"
{
  echo "# The least-squares point against Ceres and a hand-written Levenberg-Marquardt"
  echo
  echo "Written by \`make bench\` on $(date -u +%Y-%m-%d), $(uname -m); pinned to one core."
  echo
  pin=; command -v taskset >/dev/null && pin="taskset -c 0"
  $pin "$build/bench/quellan_l2_bench" ${data:+--data="$data"} --rounds=5
} > "$out/l2.md"
bash "$here/bench/report.sh" "$out" "$tmp/speed.md" "$tmp/accuracy.md" "$tmp/optimum.md" "$tmp/module.md" \
  "make bench${data:+ DATA=<folder>}"
