#!/usr/bin/env bash
# Renders the demo phrase through the installed plug-in, one file per machine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
render="$build/calvetra-render"
demo="$root/demo"
mkdir -p "$demo"

# The machines as a host lists them.
mapfile -t machines < <("$render" --values Machine)
[ "${#machines[@]}" -gt 0 ] || { echo "demo: calvetra-render listed no machines" >&2; exit 1; }
for m in "${machines[@]}"; do
    out="$demo/phrase-$m.wav"
    "$render" --signal phrase --set "Machine=$m" --out "$out" > "$demo/phrase-$m.txt"
    echo "demo: $out"
done

# The phrase through each factory sound (the sound files of the source tree); the
# renders of sounds no longer in the bank go first.
mkdir -p "$demo/suoni"
rm -f "$demo/suoni/"*.wav "$demo/suoni/"*.txt
for sound in "$root"/resources/suoni/*.qvsuono; do
    name="$(basename "$sound" .qvsuono)"
    out="$demo/suoni/$name.wav"
    "$render" --signal phrase --state "$sound" --out "$out" > "$demo/suoni/$name.txt"
    echo "demo: $out"
done

# The editor in a few states.
"$build/calvetra-snapshot" "$demo"

# A picture of each machine's echoes: a click through the repeats.
"$build/calvetra-echoplot" "$demo"

echo "The demo is in $demo: the phrase through each machine (phrase-*.wav) and each factory sound (suoni/*.wav), the editor (editor*.png), each machine's echoes (echoes-*.png)."
