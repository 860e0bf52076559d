#!/usr/bin/env bash
# agree.sh QTABLE VARIANTS_DIR [DATA]: the answers of the core built by each compiler variant
# (see mk/compilers.mk) are byte-identical to those of the native build.
set -euo pipefail
qtable=$1 variants=$2 data=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$qtable" gen $data > "$work/problems.txt"
"$qtable" solve "$work/problems.txt" > "$work/native.txt"
n=0
for v in gcc-O0 gcc-O3 clang-O0 clang-O3 gcc-O3-native clang-O3-native; do
  tool=$variants/$v/tests/table/qtable
  if [ ! -x "$tool" ]; then echo "FAIL: $v was not built ($tool); run make compilers"; exit 1; fi
  "$tool" solve "$work/problems.txt" > "$work/$v.txt"
  if ! cmp -s "$work/native.txt" "$work/$v.txt"; then
    echo "FAIL: $v differs from the native build:"
    diff "$work/native.txt" "$work/$v.txt" | head -20
    exit 1
  fi
  n=$((n + 1))
done
echo "$n builds agree on $(wc -l < "$work/problems.txt") problems"
