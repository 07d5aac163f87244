#!/usr/bin/env bash
# The main job: installs what is missing, builds Release, installs the plug-in
# (VST3 into ~/.vst3, LV2 into ~/.lv2) and the standalone application (into
# ~/.local/bin, with its desktop entry), and renders the demo into demo/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"

bash "$root/scripts/deps.sh"
# The plug-in and the tools only; the test command builds the rest.
bash "$root/scripts/build.sh" Calvetra_VST3 Calvetra_LV2 Calvetra_Standalone calvetra-render calvetra-snapshot calvetra-echoplot calvetra-bench

artefacts="$build/Calvetra_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/QV-Calvetra.vst3" "$HOME/.lv2/QV-Calvetra.lv2"
cp -r "$artefacts/VST3/QV-Calvetra.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/QV-Calvetra.lv2" "$HOME/.lv2/"
echo "installed $HOME/.vst3/QV-Calvetra.vst3"
echo "installed $HOME/.lv2/QV-Calvetra.lv2 (the factory sounds among its presets)"

# The factory sounds in a VST3 host's own preset list: ~/.vst3/presets/<vendor>/<plug-in>,
# under the names the plug-in gives the host.
vendor="$("$build/calvetra-render" --plugin "$HOME/.vst3/QV-Calvetra.vst3" --info | sed -n 's/^Vendor: //p')"
product="$("$build/calvetra-render" --plugin "$HOME/.vst3/QV-Calvetra.vst3" --info | sed -n 's/^Name: //p')"
[ -n "$vendor" ] && [ -n "$product" ] || { echo "main: the VST3 named no vendor or name" >&2; exit 1; }
presets="$HOME/.vst3/presets/$vendor/$product"
rm -rf "$presets"
mkdir -p "$presets"
cp "$build/vst3-presets/"*.vstpreset "$presets/"
echo "installed $(ls "$presets" | wc -l) factory sounds into $presets"

# The delay without a DAW: the application, and its entry in the desktop's menus.
bin="$HOME/.local/bin"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
applications="$data/applications"
# The mark of the logo, square, as the menus' icon.
icon="$data/icons/hicolor/256x256/apps/qv-calvetra.png"
mkdir -p "$bin" "$applications" "$(dirname "$icon")"
install -m 755 "$artefacts/Standalone/QV-Calvetra" "$bin/QV-Calvetra"
install -m 644 "$root/resources/qv-calvetra-icon.png" "$icon"
cat > "$applications/qv-calvetra.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=QV-Calvetra
GenericName=Delay
Comment=Delay stereo a 12 macchine, da suonare senza DAW
Exec="$bin/QV-Calvetra"
Icon=$icon
Terminal=false
Categories=AudioVideo;Audio;
Keywords=delay;eco;chitarra;
EOF
echo "installed $bin/QV-Calvetra"
echo "installed $icon"
echo "installed $applications/qv-calvetra.desktop"

bash "$root/scripts/demo.sh"
