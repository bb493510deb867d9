#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The window under a real X server with a window manager: its size for
# --scale, after a resize (fitted and integer scaling), in fullscreen from
# the start and after the toggle key (Alt+Enter, another key, or none); and
# in each, every pixel of the window shows the menu as the screen memory
# holds it, enlarged in the scaling of the run. Usage: display.sh KIVO
# DATA_DIR WINDOW_CHECK
set -eu
kivo=$1
data=$2
check=$3
. "$(dirname "$0")/xserver.sh"
start_xvfb 1920x1080
start_window_manager

# Without the title animation the menu comes at once; Down leads to the
# menu row, which stays still.
cp -r "$data" "$work/data"
rm "$work/data/data.004"
printf '1000 press 208\n1050 release 208\n2000 shot menu\n60000 close\n' >"$work/script.txt"

fail=0
# Whether the window has its size and shows the menu as the screen memory
# holds it; why not is in $dir/why.txt.
shows_menu() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "${WIDTH}x${HEIGHT}" = "$size" ] || { echo "window ${WIDTH}x${HEIGHT}, not $size" >"$dir/why.txt"; return 1; }
    import -window "$window" -depth 8 "ppm:$dir/window.ppm" 2>"$dir/why.txt" || return 1
    # shellcheck disable=SC2086
    "$check" "$dir/menu.png" "$dir/window.ppm" $area "$scaling" >"$dir/why.txt"
}
# name | kivo's options | what is done to the window | a key byte the game gets from it, so that
# the key did not toggle | window size | area shown (x y w h) | scaling
while IFS='|' read -r name options action byte size area scaling; do
    dir="$work/$name"
    mkdir -p "$dir"
    # shellcheck disable=SC2086
    "$kivo" --data "$work/data" --script "$work/script.txt" --record "$dir/rec.txt" --shots "$dir" $options \
        >"$dir/out.txt" 2>&1 &
    pid=$!
    window=$(kivo_window)
    focus "$window"
    # The action comes once the menu stands still, so that it always meets the same screen.
    wait_for test -f "$dir/menu.png" || { echo "$name: no picture of the menu"; fail=1; }
    [ -z "$action" ] || eval "xdotool $action"
    if [ -n "$byte" ] && ! wait_for in_recording "$dir/rec.txt" " bytes (.* )?$byte( |\$)"; then
        echo "$name: the game did not get the key byte $byte"; fail=1
    fi
    # The window manager and the game take their time on a loaded machine.
    wait_for shows_menu || { echo "$name: $(cat "$dir/why.txt")"; fail=1; }
    kill -TERM "$pid"
    wait "$pid" || true
done <<'CASES'
scale 2|--scale 2|||1280x960|0 0 1280 960|fit
resized, fitted|--scale 1|windowsize $window 1000 600||1000x600|100 0 800 600|fit
resized, nearest|--scale 1 --scaling nearest|windowsize $window 1000 600||1000x600|100 0 800 600|nearest
resized, integer|--scale 1 --scaling integer|windowsize $window 1000 600||1000x600|180 60 640 480|integer
resized taller, integer|--scale 1 --scaling integer|windowsize $window 1300 1000||1300x1000|10 20 1280 960|integer
fullscreen|--fullscreen|||1920x1080|240 0 1440 1080|fit
fullscreen, nearest|--fullscreen --scaling nearest|||1920x1080|240 0 1440 1080|nearest
fullscreen, integer|--fullscreen --scaling integer|||1920x1080|320 60 1280 960|integer
Alt+Enter toggles|--scale 1|key alt+Return||1920x1080|240 0 1440 1080|fit
F11 toggles back|--fullscreen --fullscreen-key f11|key F11||1280x960|0 0 1280 960|fit
no toggle key|--scale 1 --fullscreen-key none|key alt+Return|1C|640x480|0 0 640 480|fit
CASES
exit "$fail"
