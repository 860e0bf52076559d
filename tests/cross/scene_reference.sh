#!/usr/bin/env bash
# scene_reference.sh QTABLE LOADER MODULE SCENES REFERENCE [DATA]: writes the scenes (a synthetic
# one and the sequences of the data folder DATA) into SCENES, and the outputs of the Linux scene
# module MODULE on them into REFERENCE, which every other platform's module must reproduce.
set -euo pipefail
qtable=$1 loader=$2 module=$3 scenes=$4 reference=$5 data=${6:-}
mkdir -p "$(dirname "$scenes")" "$(dirname "$reference")"
"$qtable" scenes ${data:+"$data"} > "$scenes"
"$loader" scene "$module" "$scenes" > "$reference"
echo "$(wc -l < "$scenes") scenes, $(wc -l < "$reference") outputs of $module"
