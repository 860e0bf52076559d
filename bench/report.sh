#!/usr/bin/env bash
# Puts the parts measured by `make bench` together: bench/results/figures.md and the plot.
#   report.sh OUTDIR SPEED.md ACCURACY.md OPTIMUM.md MODULE.md "COMMAND"
set -euo pipefail
out=$1 speed=$2 accuracy=$3 optimum=$4 module=$5 cmd=$6
here=$(cd "$(dirname "$0")" && pwd)
gnuplot -e "data='$out/time_vs_m.dat'; out='$out/time_vs_m.png'" "$here/plot.gp"
{
  echo "# quellan: measured figures"
  echo
  echo "Written by \`$cmd\` on $(date -u +%Y-%m-%d), $(uname -m), $(nproc) cores;"
  echo "$(g++ --version | head -1). Single-threaded runs; the machine may have had other load."
  echo
  echo "## Speed"
  echo
  cat "$speed"
  echo
  echo "![time per problem and cost per residual against m](time_vs_m.png)"
  echo
  echo "## Accuracy: relative gap to the exact minimax optimum"
  echo
  if [ -s "$accuracy" ]; then cat "$accuracy"; else echo "Not measured (Ipopt not installed)."; echo; fi
  echo "## The certified optimum against a verified reference"
  echo
  if [ -s "$optimum" ]; then cat "$optimum"; else echo "Not measured (Ipopt not installed)."; echo; fi
  echo "## The whole module per call"
  echo
  if [ -s "$module" ]; then cat "$module"; else echo "Not measured (the built modules were not found)."; echo; fi
} > "$out/figures.md"
echo "wrote $out/figures.md and $out/time_vs_m.png"
