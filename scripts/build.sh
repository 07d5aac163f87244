#!/usr/bin/env bash
# Configures and builds the project in build/release. Extra arguments are ninja targets.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
jobs="${CALVETRA_JOBS:-$(nproc)}"

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --parallel "$jobs" ${1:+--target "$@"}
