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
xdotool windowfocus --sync "$window" 2>/dev/null || true

fail=0
size() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    echo "${WIDTH}x${HEIGHT}"
}
# Waits until the game's clock has passed the script's picture NAME: the
# recording, under its temporary name until the session ends, says so as it
# happens, however slow the machine is.
reached() {
    for _ in $(seq 600); do grep -q " shot $1\$" "$work"/session.txt* 2>/dev/null && return; sleep 0.05; done
    echo "the game never reached $1"; fail=1
}
reached in_match
xdotool key alt+Return
sleep 1
if [ "$(size)" != 640x480 ]; then echo "in the match Alt+Enter changed the window to $(size)"; fail=1; fi
reached front_end
xdotool key alt+Return
# The window manager takes its time on a loaded machine.
for _ in $(seq 100); do [ "$(size)" = 1920x1080 ] && break; sleep 0.1; done
if [ "$(size)" != 1920x1080 ]; then echo "on the front end Alt+Enter left the window at $(size)"; fail=1; fi
kill -TERM "$pid"
wait "$pid" || { echo "kivo ended with status $?"; fail=1; }
# The Enter press that came with Alt in the match reached the game.
if ! awk '$2 == "bytes" && $1 >= 5000 && $1 < 9500 && / 1C/ { found = 1 } END { exit !found }' "$work/session.txt"; then
    echo "the game did not get the Enter of Alt+Enter in the match"
    grep bytes "$work/session.txt" | tail -n 20
    fail=1
fi
exit "$fail"
