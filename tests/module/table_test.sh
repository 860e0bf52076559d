#!/usr/bin/env bash
# The module's answers on the table of problems equal the core library's, byte for byte.
#   table_test.sh QTABLE LOADER MODULE WORKDIR [DATA]
set -euo pipefail
qtable=$1 loader=$2 module=$3 work=$4 data=${5:-}
[ -f "$module" ] || { echo "FAIL: $module is missing"; exit 1; }
mkdir -p "$work"
if [ -n "$data" ]; then "$qtable" gen "$data" > "$work/problems.txt"; else "$qtable" gen > "$work/problems.txt"; fi
n=$(wc -l < "$work/problems.txt")
[ "$n" -gt 0 ] || { echo "FAIL: empty table"; exit 1; }
"$qtable" solve "$work/problems.txt" > "$work/expected.txt"
"$loader" table "$module" "$work/problems.txt" > "$work/module.txt"
cmp "$work/expected.txt" "$work/module.txt"
echo "$n problems, the same answers"
