#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Quick taps of real keys from xdotool on the worm row of a window each move
# the cursor once, and the recording of the session replays them alike:
# after each run of taps Space enables the worm under the cursor, and the
# kept settings of the window and of the headless replay both tell which.
# Usage: quick_taps.sh KIVO DATA_DIR
set -eu
kivo=$1
data=$2
. "$(dirname "$0")/xserver.sh"
start_xvfb 1280x1024

# Without the title animation the menu comes at once.
cp -r "$data" "$work/data"
rm "$work/data/data.004"

"$kivo" --data "$work/data" --scale 1 --config "$work/window.cfg" --record "$work/rec.txt" >"$work/window.out" 2>&1 &
pid=$!
window=$(kivo_window)
xdotool windowfocus --sync "$window"
sleep 1

# KEY COUNT HOLD_S GAP_S: COUNT taps of KEY, each held HOLD_S seconds, the
# next GAP_S seconds after the release; then Space once they are all seen.
taps() {
    local steps=() i
    for i in $(seq "$2"); do steps+=(keydown "$1" sleep "$3" keyup "$1" sleep "$4"); done
    xdotool "${steps[@]}"
    sleep 0.8
    xdotool key space
    sleep 0.5
}
taps Right 5 0.01 0.12  # to worm 6
taps Left 5 0.02 0.09   # to worm 1
taps Right 3 0 0.17     # to worm 4
kill -TERM "$pid"
wait "$pid" || true

"$kivo" --headless --data "$work/data" --script "$work/rec.txt" --config "$work/replay.cfg" >"$work/replay.out" 2>&1

fail=0
worms() { grep '^worm ' "$1" | cut -d' ' -f1-3; }
want=$(printf 'worm 1 on\nworm 2 off\nworm 3 off\nworm 4 on\nworm 5 off\nworm 6 on')
if [ "$(worms "$work/window.cfg")" != "$want" ]; then
    echo "the window enabled other worms:"; worms "$work/window.cfg"; fail=1
fi
if [ "$(worms "$work/replay.cfg")" != "$(worms "$work/window.cfg")" ]; then
    echo "the replay enabled other worms:"; worms "$work/replay.cfg"; fail=1
fi
if [ "$fail" -ne 0 ]; then
    echo "--- recording:"; cat "$work/rec.txt"; echo "--- window output:"; cat "$work/window.out"
fi
exit "$fail"
