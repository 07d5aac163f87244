#!/usr/bin/env bash
# Builds everything and runs the whole test suite (under a virtual X server,
# for the tests that open menus, dialogs and windows).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"

bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh"

rm -rf "$build/test-home"
mkdir -p "$build/test-home"
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 900
