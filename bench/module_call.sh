#!/usr/bin/env bash
# The whole module per call, for small m: the library's descend, the shipped Linux module through
# the stand-in host, and in GNU Octave the mkoctfile build and the shipped module.
#   module_call.sh BUILD DIST OUT.md
# Writes nothing (and says so) when a module or a tool is missing.
set -uo pipefail
build=$1 dist=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
tool=$build/bench/module_call
work=$build/bench-results/module
mkdir -p "$work"
if [ ! -x "$tool" ] || [ ! -f "$dist/quellan.mexa64" ]; then
  echo "module_call: $tool or $dist/quellan.mexa64 missing: not measured" >&2
  exit 0
fi
"$tool" "$dist/quellan.mexa64" "$work/problems.txt" > "$work/host.txt" || exit 0

octave_run() {  # module, extra environment
  local mod=$1; shift
  command -v octave-cli >/dev/null || return 1
  [ -f "$mod" ] || return 1
  env "$@" octave-cli -q -f -H --eval \
    "addpath('$here'); module_call('$mod', '$work/problems.txt', '$top/tests/octave')" </dev/null
}
octave_run "$dist/octave/quellan.mex" > "$work/octave.txt" 2>"$work/octave.err" || : > "$work/octave.txt"
shims=$build/tests/octave/shims
if [ -f "$shims/libmx.so" ]; then
  mkdir -p "$work/mexa64"
  cp "$dist/quellan.mexa64" "$work/mexa64/quellan.mex"
  octave_run "$work/mexa64/quellan.mex" "LD_LIBRARY_PATH=$shims" > "$work/shipped.txt" 2>"$work/shipped.err" || : > "$work/shipped.txt"
else
  : > "$work/shipped.txt"
fi

loop=$(awk '$1 == "loop" { printf "%.2f", $3 }' "$work/octave.txt")
fmt() { if [ -n "$1" ]; then printf '%.2f µs' "$1"; else printf '–'; fi; }
{
  echo "Per call, median of 7 rounds of 2000 calls; synthetic scenes, tol 1e-3. The stand-in host"
  echo "makes the inputs once; each call checks them, makes the three outputs and frees the scratch."
  echo "Its overhead is mostly its own guard pages: every array it makes (the outputs, the scratch) is"
  echo "mapped between two inaccessible pages, a few system calls each; GNU Octave is the real host."
  if [ -n "$loop" ]; then
    echo "In Octave the same loop around a call of the built-in \`[r, c, p] = size(A1)\` costs $loop µs."
  fi
  echo
  echo "| m | library descend | module via stand-in host | host call overhead | Octave, mkoctfile build | Octave, shipped quellan.mexa64 |"
  echo "|---|---|---|---|---|---|"
  while read -r name m lib host; do
    oct=$(awk -v n="$name" '$1 == n { print $3 }' "$work/octave.txt")
    shp=$(awk -v n="$name" '$1 == n { print $3 }' "$work/shipped.txt")
    over=$(awk -v a="$host" -v b="$lib" 'BEGIN { printf "%.2f µs", a - b }')
    printf '| %s | %.2f µs | %.2f µs | %s | %s | %s |\n' "$m" "$lib" "$host" "$over" \
      "$(fmt "$oct")" "$(fmt "$shp")"
  done < "$work/host.txt"
  echo
} > "$out"
echo "module_call: wrote $out"
