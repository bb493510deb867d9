#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A window whose session waits for a frozen machine says so on its picture,
# over the game's screen, which its own pictures of the screen do not show.
# Usage: waiting_overlay.sh KIVO DATA_DIR
set -eu
kivo=$1
data=$2
. "$(dirname "$0")/xserver.sh"
start_xvfb 1280x1024

two_worm_start >"$work/host.txt"
echo "14000 shot playing" >>"$work/host.txt"
echo "60000 close" | tee -a "$work/host.txt" >"$work/join.txt"
mkdir "$work/shots"
"$kivo" --data "$data" --scale 1 --host 127.0.0.1:0 --expect 2 --script "$work/host.txt" --shots "$work/shots" \
    >"$work/host.out" 2>"$work/host.err" &
host_pid=$!
wait_for grep -q ', port ' "$work/host.err" || { echo "the host did not say its port"; exit 1; }
port=$(sed -n 's/.*, port \([0-9]*\).*/\1/p' "$work/host.err")
"$kivo" --headless --data "$data" --join "127.0.0.1:$port" --name bo --script "$work/join.txt" \
    >"$work/join.out" 2>"$work/join.err" &
join_pid=$!
window=$(timeout "$give_up_s" xdotool search --sync --onlyvisible --name '^KIVO - online as machine 0 ' | head -n 1)
wait_for test -f "$work/shots/playing.png" || { echo "the match never started"; exit 1; }
kill -STOP "$join_pid"

# Whether the window's picture holds the band's letters, white, which the
# game's screen in a round has nowhere but in its panel.
says_it_waits() {
    xdotool getwindowname "$window" | grep -q 'waiting for machine 1 (bo)' || return 1
    import -window "$window" -depth 8 -crop 540x120+0+0 "ppm:$work/top.ppm" 2>/dev/null || return 1
    [ "$(convert "$work/top.ppm" -fill black +opaque white -format '%[fx:maxima]' info:)" != 0 ]
}
fail=0
wait_for says_it_waits || { echo "the host's window does not say what it waits for"; fail=1; }
kill -KILL "$join_pid"
kill -TERM "$host_pid"
wait "$host_pid" || true
exit "$fail"
