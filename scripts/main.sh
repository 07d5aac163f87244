#!/usr/bin/env bash
# The main job: installs what is missing, builds Release, installs the plug-in
# (VST3 into ~/.vst3, LV2 into ~/.lv2) and renders the demo into demo/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"

bash "$root/scripts/deps.sh"
# The plug-in and the tools only; the test command builds the rest.
bash "$root/scripts/build.sh" Calvetra_VST3 Calvetra_LV2 calvetra-render calvetra-snapshot calvetra-echoplot calvetra-bench

artefacts="$build/Calvetra_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/QV-Calvetra.vst3" "$HOME/.lv2/QV-Calvetra.lv2"
cp -r "$artefacts/VST3/QV-Calvetra.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/QV-Calvetra.lv2" "$HOME/.lv2/"
echo "installed $HOME/.vst3/QV-Calvetra.vst3"
echo "installed $HOME/.lv2/QV-Calvetra.lv2"

bash "$root/scripts/demo.sh"
