#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# When the X server goes away under the game, in the title or in the menu,
# the game closes as for the close button, within a moment, instead of
# waiting for ever on the dead connection. Usage: server_gone.sh KIVO DATA_DIR
set -eu
kivo=$1
data=$2
. "$(dirname "$0")/xserver.sh"
fail=0
gone() {
    ! kill -0 "$pid" 2>/dev/null
}
# At 2 s of the game's clock the title animation plays, at 9.5 s the menu is up.
for moment in 2000 9500; do
    start_xvfb 800x600
    echo "$moment shot at" >"$work/script.txt"
    "$kivo" --data "$data" --script "$work/script.txt" --shots "$work" >"$work/out.txt" 2>&1 &
    pid=$!
    kivo_window >/dev/null
    wait_for test -f "$work/at.png" || { echo "at $moment ms: the game's clock never got there"; exit 1; }
    kill "$xvfb"
    status=0
    if ! wait_for gone; then
        echo "at $moment ms: still running $give_up_s s after the X server went away"; kill -9 "$pid"; fail=1
    fi
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || { echo "at $moment ms: ended with $status"; fail=1; }
    grep -q "Thanks for playing KIVO" "$work/out.txt" || { echo "at $moment ms: no farewell"; cat "$work/out.txt"; fail=1; }
    rm -rf "$work"
done
exit "$fail"
