#!/usr/bin/env bash
# toolbox.sh TOP STAGE: STAGE/toolbox, the one folder a MATLAB or GNU Octave user puts on the
# path. It holds every MATLAB module of STAGE (<function>.mexa64, .mexw64, .mexmac*) and the
# Octave modules of STAGE/octave (<function>.mex) beside quellan.m, which holds their help, with
# the helpers, private/ (with the private modules of STAGE/private and STAGE/octave/private),
# quellan_setup.m, Contents.m and functionSignatures.json of TOP/matlab.
# The help and the module must share a folder: a quellan.m in a folder ahead of the module
# hides it.
set -euo pipefail
top=$1 stage=$2
box=$stage/toolbox
rm -rf "$box"
mkdir -p "$box/private"
cp "$top"/matlab/*.m "$top/matlab/functionSignatures.json" "$box/"
cp "$top"/matlab/private/*.m "$box/private/"
shopt -s nullglob
modules=("$stage"/*.mexa64 "$stage"/*.mexw64 "$stage"/*.mexmac* "$stage"/octave/*.mex)
for f in "${modules[@]}"; do cp -p "$f" "$box/"; done
private=("$stage"/private/*.mex?* "$stage"/octave/private/*.mex)
for f in "${private[@]}"; do cp -p "$f" "$box/private/"; done
echo "wrote $box: $(cd "$box" && echo *.mex* private/*.mex*)"
