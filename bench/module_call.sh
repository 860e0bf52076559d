#!/usr/bin/env bash
# The whole module per call, for small m: through the stand-in host and through Octave.
#   module_call.sh BUILD DIST OUT.md
# Writes nothing when the modules are not built yet.
set -uo pipefail
build=$1 dist=$2 out=$3
echo "module_call: not measured yet" >&2
exit 0
