#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# How long a machine takes to catch up with a host that has played for
# MINUTES minutes (ten by default): the host plays two worms in a window on
# SDL's dummy drivers on the real clock, steering now and then; then a
# second machine joins, replays the session so far and says how long that
# took. Usage: bench/net_catch_up.sh BUILD_DIR [MINUTES]
set -eu
build=${1:-build}
minutes=${2:-10}
kivo="$build/kivo"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
join_s=$((minutes * 60))
{
    t=8300
    for code in 57 28 30 32 205 57 28 36 38 208 28; do
        echo "$t press $code"; echo "$((t + 50)) release $code"; t=$((t + 350))
    done
    for t in $(seq 14000 1300 $(((join_s + 10) * 1000))); do
        key=$((t / 1300 % 2 ? 30 : 38)); echo "$t press $key"; echo "$((t + 300)) release $key"
    done
    echo "$(((join_s + 10) * 1000)) close"
} >"$work/host.txt"
echo "$(((join_s + 8) * 1000)) close" >"$work/join.txt"
"$kivo" --data "$build/data" --host 127.0.0.1:0 --script "$work/host.txt" >/dev/null 2>"$work/host.err" &
for _ in $(seq 100); do grep -q ', port ' "$work/host.err" && break; sleep 0.05; done
port=$(sed -n 's/.*, port \([0-9]*\).*/\1/p' "$work/host.err")
sleep "$join_s"
"$kivo" --headless --data "$build/data" --join "127.0.0.1:$port" --script "$work/join.txt" >/dev/null 2>"$work/join.err"
sed -n 's/^kivo: //p' "$work/join.err" | grep 'caught up'
