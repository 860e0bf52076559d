#!/usr/bin/env bash
# same_answers.sh ANSWERS COMMAND...: the command (a loader solving the table of problems
# through a module) writes exactly the core library's answers, byte for byte.
set -euo pipefail
answers=$1
shift
[ -s "$answers" ] || { echo "FAIL: no answers in $answers"; exit 1; }
got=$(mktemp)
trap 'rm -f "$got"' EXIT
if ! "$@" > "$got"; then
  echo "FAIL: $* failed"; cat "$got" | head -5; exit 1
fi
if ! cmp -s "$answers" "$got"; then
  echo "FAIL: the answers differ from the core library's ($(diff "$answers" "$got" | grep -c '^>') lines):"
  diff "$answers" "$got" | head -10
  exit 1
fi
echo "$(wc -l < "$got") answers, byte for byte the core library's"
