#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A session played in real time in a window, its keys given by a script and
# by real key presses from xdotool, is recorded with --record; the recording
# replayed headless and in a window takes the same pictures of the screen.
# Usage: record_replay.sh KIVO DATA_DIR
set -eu
kivo=$1
data=$2
. "$(dirname "$0")/xserver.sh"
start_xvfb 1280x1024

# Worm 0 on A/D, worm 1 on J/L, "Go worms!" at 11.8 s; pictures every
# 1.5 s of the match.
{ two_worm_start; echo "15000 press 38"; echo "15800 release 38"; } >"$work/script.txt"
for t in $(seq 13000 1500 26500); do echo "$t shot s$t" >>"$work/script.txt"; done
echo "27000 close" >>"$work/script.txt"

mkdir "$work/live" "$work/replay" "$work/window"
"$kivo" --data "$data" --scale 1 --script "$work/script.txt" --record "$work/rec.txt" --shots "$work/live" \
    >"$work/live.out" 2>&1 &
kivo_pid=$!
window=$(kivo_window)
focus "$window"
# Worm 0 turns left, then right, in the round that starts at 13 s: each key
# is pressed once the game's clock has passed a picture, and held until the
# game has it (the script gave A and D to worm 0 once before).
turn() {
    wait_for in_recording "$work/rec.txt" " shot $1\$" || { echo "the game never reached $1"; exit 1; }
    xdotool keydown "$2"
    wait_for recorded_times "$work/rec.txt" "$3" 2 || true
    xdotool keyup "$2"
}
turn s14500 a 1E
turn s16000 d 20
wait "$kivo_pid"

"$kivo" --headless --data "$data" --script "$work/rec.txt" --shots "$work/replay" >"$work/replay.out" 2>&1
"$kivo" --data "$data" --scale 1 --script "$work/rec.txt" --shots "$work/window" >"$work/window.out" 2>&1

fail=0
real_presses=$(grep -c ' bytes 1E$' "$work/rec.txt" || true)
if [ "$real_presses" -lt 2 ]; then
    echo "the real key presses are not in the recording"; fail=1
fi
grep -q ' biostime ' "$work/rec.txt" || { echo "no reading of the tick count in the recording"; fail=1; }
for shot in "$work"/live/*.png; do
    name=$(basename "$shot")
    for replay in replay window; do
        cmp -s "$shot" "$work/$replay/$name" || { echo "$replay differs at $name"; fail=1; }
    done
done
[ "$(ls "$work/live" | wc -l)" -eq 10 ] || { echo "pictures missing: $(ls "$work/live")"; fail=1; }
for out in replay window; do
    diff "$work/live.out" "$work/$out.out" || { echo "the $out's output differs"; fail=1; }
done
if [ "$fail" -ne 0 ]; then
    echo "--- recording:"; cat "$work/rec.txt"; echo "--- live output:"; cat "$work/live.out"
fi
exit "$fail"
