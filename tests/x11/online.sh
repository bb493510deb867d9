#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Two windows of one online session on loopback: the host's script starts a
# match; a real key press sent to the joiner's window turns worm 0 on both
# machines, and both take the same pictures of the screen.
# Usage: online.sh KIVO DATA_DIR
set -eu
kivo=$1
data=$2
. "$(dirname "$0")/xserver.sh"
start_xvfb 1600x800

two_worm_start >"$work/host.txt"
: >"$work/join.txt"
for t in $(seq 14000 1500 20000); do
    echo "$t shot s$t" | tee -a "$work/host.txt" >>"$work/join.txt"
done
echo "21000 close" | tee -a "$work/host.txt" >>"$work/join.txt"
mkdir "$work/host" "$work/join" "$work/replay"

"$kivo" --data "$data" --scale 1 --host 127.0.0.1:0 --expect 2 --script "$work/host.txt" --record "$work/host.rec" \
    --shots "$work/host" >"$work/host.out" 2>"$work/host.err" &
host_pid=$!
wait_for grep -q ', port ' "$work/host.err" || { echo "the host did not say its port"; cat "$work/host.err"; exit 1; }
port=$(sed -n 's/.*, port \([0-9]*\).*/\1/p' "$work/host.err")
"$kivo" --data "$data" --scale 1 --join "127.0.0.1:$port" --script "$work/join.txt" --record "$work/join.rec" \
    --shots "$work/join" >"$work/join.out" 2>"$work/join.err" &
join_pid=$!
window=$(timeout "$give_up_s" xdotool search --sync --onlyvisible --name '^KIVO - online as machine 1 ' | head -n 1)
focus "$window"
# Worm 0 (A and D) turns left in the round that starts at 13 s, once the
# host's recording shows the clock there, until the host has the press (the
# script gave A to worm 0 once before).
wait_for in_recording "$work/host.rec" ' shot s14000$' || { echo "the host never reached s14000"; exit 1; }
xdotool keydown a
wait_for recorded_times "$work/host.rec" 1E 2 || true
xdotool keyup a
title=$(xdotool getwindowname "$window")
wait "$join_pid" "$host_pid"

fail=0
case "$title" in
"KIVO - online as machine 1 of 2, lead "*) ;;
*) echo "the joiner's window title does not show the session: $title"; fail=1 ;;
esac
grep -q ' bytes 1E$' "$work/host.rec" || { echo "the joiner's key did not reach the host"; fail=1; }
[ "$(grep ' bytes ' "$work/host.rec")" = "$(grep ' bytes ' "$work/join.rec")" ] ||
    { echo "the two machines got different key bytes"; fail=1; }
for shot in "$work"/host/*.png; do
    cmp -s "$shot" "$work/join/$(basename "$shot")" || { echo "the joiner differs at $(basename "$shot")"; fail=1; }
done
[ "$(ls "$work/host" | wc -l)" -eq 5 ] || { echo "pictures missing: $(ls "$work/host")"; fail=1; }
# Without the joiner's key the worm would have gone straight.
grep -v -E ' bytes (1E|9E)$' "$work/host.rec" >"$work/unturned.rec"
"$kivo" --headless --data "$data" --script "$work/unturned.rec" --shots "$work/replay" >/dev/null 2>&1
cmp -s "$work/host/s20000.png" "$work/replay/s20000.png" && { echo "the key changed nothing"; fail=1; }
if [ "$fail" -ne 0 ]; then
    diff "$work/host.rec" "$work/join.rec"
    echo "--- host:"; cat "$work/host.err"; echo "--- joiner:"; cat "$work/join.err"; cat "$work/host.rec"
fi
exit "$fail"
