#!/usr/bin/env bash
# Builds everything and runs the whole test suite (under a virtual X server,
# for the tests that open menus, dialogs and windows). Then, unless
# CALVETRA_SANITIZERS=0: the whole suite again built with AddressSanitizer and
# UndefinedBehaviorSanitizer in build/asan (clang), with the fuzz targets' bounded
# runs and the short soak. With CALVETRA_TSAN=1 also the threaded suites built
# with ThreadSanitizer in build/tsan (left out by default: on two cores a third
# JUCE build does not fit the time a CI run has).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
jobs="${CALVETRA_JOBS:-$(nproc)}"

bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh"

run_suite() {
    local dir="$1"
    shift
    rm -rf "$dir/test-home"
    mkdir -p "$dir/test-home"
    # -noreset: a server whose last client leaves resets itself, and a test
    # process connecting at that moment loses its connection (SIGPIPE, "X
    # connection broken"); with many short test processes side by side that
    # moment comes now and then.
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
        ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 900 "$@"
}

run_suite "$build"

if [ "${CALVETRA_SANITIZERS:-1}" = 0 ]; then
    exit 0
fi

# --- Sanitizer trees (ASan: clang, its runtimes, libFuzzer and lld) ---
if ! command -v clang++ >/dev/null 2>&1 || ! command -v ld.lld >/dev/null 2>&1 \
    || [ ! -e "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null)" ]; then
    echo "Installing: clang libclang-rt-14-dev lld"
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev lld
fi

configure_tree() {
    local dir="$1" type="$2"
    shift 2
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
    fi
}

# Every suite, the fuzz targets and the short soak under ASan + UBSan.
asan="$root/build/asan"
# -O0 (not JUCE's Release -O3): JUCE's large module sources compile about three
# times faster than at -O1, which is what lets this tree fit a two-core CI run;
# the sanitizers check unoptimised code just as well.
configure_tree "$asan" RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O0 -DNDEBUG" \
    -DCALVETRA_SANITIZE=address,undefined -DCALVETRA_FUZZ=ON
cmake --build "$asan" --parallel "$jobs"
# The factory bank's listening tables render every sound through the plug-in; at
# -O0 with the sanitizers that is most of the tree's time and adds no new code path
# per row. Here they keep one sound in ten (rows 01, 11, ... 51) and leave out the
# whole-bank comparison; the Release suite above runs every row.
bank_rows_left_to_release='^Sounds/(FactoryBank|Lv2FactorySound|HostPresets)\..*/[0-9][02-9]_|^FactoryBankAsAWhole\.'
run_suite "$asan" -E "$bank_rows_left_to_release"

if [ "${CALVETRA_TSAN:-0}" != 1 ]; then
    exit 0
fi

# The suites with threads (loading while processing, state restores, the
# track-name reaction, the editor's timer) and the short soak under TSan (GCC's).
tsan="$root/build/tsan"
tsan_targets=(tests_plugin_ir tests_plugin_state tests_plugin_editor calvetra-soak)
configure_tree "$tsan" Release -DCALVETRA_SANITIZE=thread
cmake --build "$tsan" --parallel "$jobs" --target "${tsan_targets[@]}"
# Suites not built in this tree register as <suite>_NOT_BUILT.
run_suite "$tsan" -E '_NOT_BUILT$'
