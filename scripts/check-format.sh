#!/usr/bin/env bash
# check-format.sh CLANG_FORMAT TOP: every C and C++ file of the repository TOP (git's list, or
# the files under its source folders outside a checkout) is as .clang-format formats it, except
# those listed in scripts/format-pending.txt. Prints the changes clang-format would make.
set -euo pipefail
export LC_ALL=C
clang_format=$1 top=$2
cd "$top"
command -v "$clang_format" >/dev/null \
  || { echo "FAIL: $clang_format is missing: install Debian package clang-format (make deps)"; exit 1; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files --cached --others --exclude-standard -- '*.c' '*.cpp' '*.h')
else
  files=$(find src host tests bench demo cmake -name '*.c' -o -name '*.cpp' -o -name '*.h' | sort)
fi
pending=$(grep -v '^#' scripts/format-pending.txt || true)
checked=0 bad=0
for f in $files; do
  [ -f "$f" ] || continue
  grep -qxF "$f" <<<"$pending" && continue
  checked=$((checked + 1))
  if ! out=$("$clang_format" --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" -); then
    echo "$out" | head -40
    bad=$((bad + 1))
  fi
done
if [ "$bad" != 0 ]; then
  echo "FAIL: $bad of $checked files are not formatted: clang-format -i <file> ($("$clang_format" --version))"
  exit 1
fi
echo "$checked files formatted as .clang-format says ($(wc -l <<<"$pending") pending)"
