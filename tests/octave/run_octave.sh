#!/bin/sh
# Runs one Octave test: run_octave.sh OCTAVE_CLI TESTS_DIR STATEMENT
# No startup files, no history, no terminal.
cli=$1
dir=$2
shift 2
if ! command -v "$cli" >/dev/null 2>&1; then
  echo "octave-cli is missing: install Debian packages octave liboctave-dev" >&2
  exit 1
fi
exec "$cli" -q -f -H --eval "addpath('$dir'); $*" </dev/null
