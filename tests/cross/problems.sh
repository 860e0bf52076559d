#!/usr/bin/env bash
# problems.sh QTABLE DIR [DATA]: the table of problems (DIR/problems.txt, with the real tracks
# of DATA when given) and the core library's answers to it (DIR/answers.txt), which every
# module must reproduce byte for byte; and the certified optima of the core library
# (DIR/optima.txt, with the hard problems of DIR/hard.txt), which every compiler variant's
# build of the library must reproduce, and the least-squares points from them (DIR/l2.txt).
set -euo pipefail
qtable=$1 dir=$2 data=${3:-}
mkdir -p "$dir"
"$qtable" gen $data > "$dir/problems.txt"
"$qtable" solve "$dir/problems.txt" > "$dir/answers.txt"
"$qtable" hard > "$dir/hard.txt"
"$qtable" optimum "$dir/problems.txt" "$dir/hard.txt" > "$dir/optima.txt"
"$qtable" l2 "$dir/problems.txt" "$dir/hard.txt" > "$dir/l2.txt"
echo "$(wc -l < "$dir/problems.txt") problems${data:+ (with the tracks of $data)}"
