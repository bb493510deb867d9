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
for after in 2 9.5; do
    start_xvfb 800x600
    "$kivo" --data "$data" >"$work/out.txt" 2>&1 &
    pid=$!
    kivo_window >/dev/null
    sleep "$after"
    kill "$xvfb"
    status=0
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        echo "after $after s: still running 5 s after the X server went away"; kill -9 "$pid"; fail=1
    fi
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || { echo "after $after s: ended with $status"; fail=1; }
    grep -q "Thanks for playing KIVO" "$work/out.txt" || { echo "after $after s: no farewell"; cat "$work/out.txt"; fail=1; }
    rm -rf "$work"
done
exit "$fail"
