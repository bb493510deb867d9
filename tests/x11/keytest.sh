#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Key presses sent to a real X server reach `kivo --keytest` with the key
# codes of the PC keyboard: the whole input path, from X through SDL to the
# keyboard handler; and held keys come up when the window loses the focus.
set -eu
kivo=$1
. "$(dirname "$0")/xserver.sh"
start_xvfb 1280x1024

"$kivo" --keytest >"$work/out.txt" 2>"$work/err.txt" &
kivo_pid=$!
window=$(kivo_window)
focus "$window"
# Whether the key test has printed the line; it prints each as the byte comes.
printed() {
    grep -qxF "$1" "$work/out.txt"
}
# Keypad keys go by their Num-Lock-off names, which xdotool does not wrap in
# Num Lock presses.
xdotool key --delay 60 a Left KP_End KP_Enter Control_R Shift_L+z
# A key still held when the window loses its focus is released in the table.
xdotool keydown b
wait_for printed 'byte 30: key 48 press "B"' || true
xdotool windowunmap "$window"
wait_for printed 'byte B0: key 48 release "B"' || true
xdotool keyup b
kill -TERM "$kivo_pid"
status=0
wait "$kivo_pid" || status=$?

fail=0
expect() {
    if ! grep -qxF "$1" "$work/out.txt"; then
        echo "missing: $1"
        fail=1
    fi
}
expect 'byte 1E: key 30 press "A"'
expect 'byte 9E: key 30 release "A"'
expect 'byte E0: prefix'
expect 'byte 4B: key 203 press "Left arrow"'
expect 'byte CB: key 203 release "Left arrow"'
expect 'byte 4F: key 79 press "1 (pad)"'
expect 'byte 1C: key 156 press "Enter (pad)"'
expect 'byte 1D: key 157 press "Right Ctrl"'
expect 'byte 2A: key 42 press "Left shift"'
expect 'byte 2C: key 44 press "Z"'
expect 'byte 30: key 48 press "B"'
expect 'byte B0: key 48 release "B"'
if [ "$status" -ne 0 ]; then
    echo "kivo --keytest ended with status $status"
    fail=1
fi
if [ "$fail" -ne 0 ]; then
    echo "--- output:"; cat "$work/out.txt"; echo "--- errors:"; cat "$work/err.txt"
fi
exit "$fail"
