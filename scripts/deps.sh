#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
# Runs apt-get directly as root, through sudo otherwise.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git
    # applies the diffs of cmake/framework-patches to the framework's wrappers
    patch
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev fonts-dejavu-core
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libflac-dev libvorbis-dev libogg-dev libfftw3-dev
    libgtest-dev libbenchmark-dev
    xvfb xauth
    # a JACK server (dummy driver) for the standalone application's tests
    jackd2
    # jalv (its GTK generic controls under Xvfb): an LV2 host of Debian's for the LV2 tests
    jalv
    # Ardour 7, headless through its Lua session tool: the test of VST3 presets in a real host
    ardour
    # lv2info, and the LV2 core description it names plug-in classes from
    lilv-utils lv2-dev
    # lv2_validate's checker (sord_validate), and the lilv the tests' LV2 host is built on
    sordi liblilv-dev
    # Other makers' delay plug-ins (LV2), timed beside ours by calvetra-bench --peers.
    calf-plugins lsp-plugins-lv2
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "error: missing packages (${missing[*]}) and neither root nor sudo is available" >&2
    exit 1
fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
