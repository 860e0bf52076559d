#!/usr/bin/env bash
# run.sh PYTHON SOURCE VENV TESTS: a fresh virtual environment of PYTHON that sees the system's
# packages, `pip install --no-build-isolation` of SOURCE into it (no package index), then pytest
# on TESTS with the installed package (not the source folder) on the path.
set -euo pipefail
export PYTHONDONTWRITEBYTECODE=1  # nothing written into the source tree
python=$1 source=$2 venv=$3 tests=$4
rm -rf "$venv"
"$python" -m venv --system-site-packages "$venv"
"$venv/bin/python" -m pip install --quiet --no-build-isolation --no-index --no-deps "$source"
cd "$tests"
exec "$venv/bin/python" -m pytest -q -p no:cacheprovider "$tests"
