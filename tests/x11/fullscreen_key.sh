#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The fullscreen key in a match whose worm is steered with one of its keys:
# Alt+Enter leaves the window as it is and the game gets the Enter; on the
# front end after the match the same keys toggle fullscreen.
# Usage: fullscreen_key.sh KIVO DATA_DIR
set -eu
kivo=$1
data=$2
. "$(dirname "$0")/xserver.sh"
start_xvfb 1920x1080
start_window_manager

# Without the title animation the menu comes at once. Worm 0 on Enter and D,
# worm 1 on J and L, "Go worms!" at 4.5 s; Esc at 9.5 s ends the match. The
# clock reading that places the worms is fixed, so that the first round lasts
# until 12 s and the Esc is sure to fall in it. The test ends the game itself
# once it has looked, so that a loaded machine that runs the test late cannot
# find the game gone.
cp -r "$data" "$work/data"
rm "$work/data/data.004"
t=1000
for code in 57 28 28 32 205 57 28 36 38 208 28; do
    echo "$t press $code"
    echo "$((t + 50)) release $code"
    t=$((t + 350))
done >"$work/script.txt"
printf '4800 biostime 998879\n5500 shot in_match\n9500 press 1\n9550 release 1\n13500 shot front_end\n' >>"$work/script.txt"

"$kivo" --data "$work/data" --script "$work/script.txt" --record "$work/session.txt" --shots "$work/shots" --scale 1 \
    >"$work/out.txt" 2>&1 &
pid=$!
window=$(kivo_window)
focus "$window"

fail=0
size() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    echo "${WIDTH}x${HEIGHT}"
}
is_size() {
    [ "$(size)" = "$1" ]
}
# Waits until the game's clock has passed the script's picture NAME.
reached() {
    wait_for in_recording "$work/session.txt" " shot $1\$" || { echo "the game never reached $1"; fail=1; }
}
# Whether the Enter press that came with Alt in the match reached the game.
got_enter_in_match() {
    awk '$2 == "bytes" && $1 >= 5000 && $1 < 9500 && / 1C/ { found = 1 } END { exit !found }' "$work"/session.txt* \
        2>/dev/null
}
# Whether the game has got that Enter, or its clock has passed the Esc without it.
enter_or_esc() {
    got_enter_in_match || awk '$1 >= 9500 { found = 1 } END { exit !found }' "$work"/session.txt* 2>/dev/null
}
reached in_match
xdotool key alt+Return
# A key that the game gets is one that did not toggle fullscreen.
wait_for enter_or_esc || true
if [ "$(size)" != 640x480 ]; then echo "in the match Alt+Enter changed the window to $(size)"; fail=1; fi
reached front_end
xdotool key alt+Return
wait_for is_size 1920x1080 || { echo "on the front end Alt+Enter left the window at $(size)"; fail=1; }
kill -TERM "$pid"
wait "$pid" || { echo "kivo ended with status $?"; fail=1; }
if ! got_enter_in_match; then
    echo "the game did not get the Enter of Alt+Enter in the match"
    grep bytes "$work/session.txt" | tail -n 20
    fail=1
fi
exit "$fail"
