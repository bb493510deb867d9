#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Key names follow the keyboard layout of the X server: `kivo --keytest`
# names each key by the character that the layout prints on it when the
# game's font has it, and shows the table's name beside it when that differs.
# Usage: layout_names.sh KIVO
set -eu
kivo=$1
. "$(dirname "$0")/xserver.sh"
start_xvfb 1280x1024
# The server forgets a keymap when its last client leaves: the window
# manager stays.
start_window_manager

fail=0
# Whether the file holds every one of the lines after it; the key test prints
# each line as its byte comes.
printed() {
    local file=$1 line
    shift
    for line in "$@"; do grep -qxF -- "$line" "$file" || return 1; done
}
# layout | keys to press, by their names in that layout | lines expected
check() {
    local layout=$1 presses=$2 out
    shift 2
    out="$work/$layout.txt"
    setxkbmap "$layout"
    "$kivo" --keytest >"$out" 2>"$work/$layout.err" &
    local pid=$!
    focus "$(kivo_window)"
    xdotool key --delay 60 $presses
    wait_for printed "$out" "$@" || true
    kill -TERM "$pid"
    wait "$pid" || { echo "$layout: kivo --keytest ended with status $?"; fail=1; }
    local line
    for line in "$@"; do
        grep -qxF "$line" "$out" || { echo "$layout: missing: $line"; fail=1; }
    done
    [ "$fail" -eq 0 ] || { echo "--- $layout output:"; cat "$out" "$work/$layout.err"; }
}

# The layout the table was made for: the same names.
check se "aring odiaeresis a Left" \
    $'byte 1A: key 26 press "\x8F"' $'byte 27: key 39 press "\x99"' 'byte 1E: key 30 press "A"' \
    'byte 4B: key 203 press "Left arrow"'
check us "bracketleft semicolon equal KP_End" \
    $'byte 1A: key 26 press "[", in the table "\x8F"' $'byte 27: key 39 press ";", in the table "\x99"' \
    'byte 0D: key 13 press "=", in the table "Apostrophe"' 'byte 4F: key 79 press "1 (pad)"'
# Z and Y change places; the German Ü is not in the font, so the key keeps the
# table's name; the key beside the left shift, which the table does not name,
# has the name of its letter.
check de "z y udiaeresis adiaeresis less" \
    'byte 15: key 21 press "Z", in the table "Y"' 'byte 2C: key 44 press "Y", in the table "Z"' \
    $'byte 1A: key 26 press "\x8F"' $'byte 28: key 40 press "\x8E"' \
    'byte 56: key 86 press "<", in the table (no name)'
check fr "a q" 'byte 10: key 16 press "A", in the table "Q"' 'byte 1E: key 30 press "Q", in the table "A"'
exit "$fail"
