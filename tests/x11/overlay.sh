#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The overlay over the window's picture, under a real X server with a window
# manager, for each scaling and fullscreen setting: the band is there and the
# screen around it is untouched; what changes under it is drawn with the band
# over it; a picture of the screen never holds it; replaced by a shorter one
# or cleared, it leaves the window showing the screen exactly; and it shows
# over the dark window of text mode. overlay_window draws the screen and the
# overlay with the platform's own window.
# Usage: overlay.sh OVERLAY_WINDOW WINDOW_CHECK
set -eu
program=$1
check=$2
. "$(dirname "$0")/xserver.sh"
start_xvfb 1920x1080
start_window_manager

message='waiting for machine 2 (3 s)\nyou were dropped from the session: nothing came from you for 2 s'
note='bo joined'
fail=0

# One step of overlay_window; its answer in $answer.
step() {
    echo "$1" >&"${win[1]}"
    read -r answer <&"${win[0]}" || answer="error: overlay_window ended: $(cat "$dir/err.txt")"
    case "$answer" in
    ok*) ;;
    *) echo "$name: $1: $answer"; return 1 ;;
    esac
}

# The window's picture as $dir/$1.ppm.
picture() {
    wait_for import -window "$window" -depth 8 "ppm:$dir/$1.ppm" 2>"$dir/import.txt" ||
        { echo "$name: no picture of the window: $(cat "$dir/import.txt")"; fail=1; }
}

# Whether the window has the size of the case.
sized() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "${WIDTH}x${HEIGHT}" = "$size" ]
}

# The window's picture $2 shows the screen's picture $1, with the band of
# the rectangle $3 over it when there is one.
compare() {
    # shellcheck disable=SC2086
    result=$("$check" "$dir/$1.png" "$dir/$2.ppm" $area "$scaling" ${3:-}) || { echo "$name: $2: $result"; fail=1; }
}

steps() {
    step settle && step screen && step "shot $dir/screen.png" || return
    step "show $message" || return
    band=${answer#ok }
    picture shown && compare screen shown "$band"
    step "shot $dir/shot.png" || return
    cmp -s "$dir/screen.png" "$dir/shot.png" || { echo "$name: the picture of the screen holds the band"; fail=1; }

    step change && step "shot $dir/changed.png" || return
    picture changed && compare changed changed "$band"
    step change || return
    picture changed-back
    cmp -s "$dir/shown.ppm" "$dir/changed-back.ppm" ||
        { echo "$name: the screen changed back, the window differs"; fail=1; }

    step "show $note" || return
    picture replaced && compare screen replaced "${answer#ok }"
    step clear || return
    picture cleared && compare screen cleared

    step black && step "shot $dir/black.png" && step text && step "show $note" || return
    picture dark && compare black dark "${answer#ok }"
    step clear || return
    picture dark-cleared && compare black dark-cleared
}

# name | overlay_window's options | what is done to the window | window size | area shown (x y w h) | scaling
while IFS='|' read -r name options action size area scaling; do
    dir="$work/$name"
    mkdir -p "$dir"
    # shellcheck disable=SC2086
    coproc win { "$program" $area $options 2>"$dir/err.txt"; }
    window=$(kivo_window)
    [ -z "$action" ] || eval "xdotool $action"
    if ! wait_for sized; then
        echo "$name: window ${WIDTH}x${HEIGHT}, not $size"; fail=1
    else
        steps || fail=1
    fi
    input=${win[1]}
    exec {input}>&-
    wait "$win_PID" || { echo "$name: overlay_window failed: $(cat "$dir/err.txt")"; fail=1; }
done <<'CASES'
scale 1|--scale 1||640x480|0 0 640 480|fit
scale 2|--scale 2||1280x960|0 0 1280 960|fit
resized, fitted|--scale 1|windowsize $window 1000 600|1000x600|100 0 800 600|fit
fullscreen|--fullscreen||1920x1080|240 0 1440 1080|fit
fullscreen, integer|--fullscreen --integer||1920x1080|320 60 1280 960|integer
CASES
exit "$fail"
