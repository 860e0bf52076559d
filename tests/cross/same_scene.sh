#!/usr/bin/env bash
# same_scene.sh REFERENCE COMMAND...: the command (a loader triangulating its scenes through a
# scene module, `loader scene ...`) writes exactly the reference's outputs, byte for byte (line
# ends aside: a Windows program under wine may end its lines with CR LF).
set -euo pipefail
reference=$1
shift
[ -s "$reference" ] || { echo "FAIL: no outputs in $reference"; exit 1; }
got=$(mktemp)
trap 'rm -f "$got"' EXIT
if ! "$@" | tr -d '\r' > "$got"; then
  echo "FAIL: $* failed"; head -c 300 "$got"; exit 1
fi
if ! cmp -s "$reference" "$got"; then
  echo "FAIL: the outputs differ from the reference's:"
  diff "$reference" "$got" | cut -c1-200 | head -10
  exit 1
fi
echo "$(wc -l < "$got") outputs, byte for byte the reference's"
