#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A window that joins an address where no KIVO host listens opens at once and
# says on its picture that it looks for one; Esc gives the search up, and
# without it the window says that nobody answered before the program ends,
# with status 1 either way.
# Usage: looking_for_host.sh KIVO DATA_DIR
set -eu
kivo=$1
data=$2
. "$(dirname "$0")/xserver.sh"
start_xvfb 1280x1024

# The discard port, where nothing answers a KIVO machine.
port=9

# Whether the window's picture shows something over its black: the message.
says_something() {
    import -window "$1" -depth 8 "ppm:$work/window.ppm" 2>/dev/null || return 1
    [ "$(convert "$work/window.ppm" -format '%[fx:maxima]' info:)" != 0 ]
}

fail=0
for how in esc wait; do
    "$kivo" --data "$data" --scale 1 --join "127.0.0.1:$port" >"$work/$how.out" 2>"$work/$how.err" &
    pid=$!
    window=$(kivo_window)
    wait_for says_something "$window" || { echo "$how: the window shows nothing while it looks for the host"; fail=1; }
    if [ "$how" = esc ]; then
        focus "$window"
        xdotool key Escape
        expected="gave up looking for a KIVO host at 127.0.0.1:$port"
    else
        expected="cannot reach a KIVO host at 127.0.0.1:$port"
    fi
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 1 ] || { echo "$how: status $status, not 1"; fail=1; }
    grep -qF "$expected" "$work/$how.err" || { echo "$how: no line \"$expected\""; cat "$work/$how.err"; fail=1; }
done
exit "$fail"
