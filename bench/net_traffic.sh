#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# An online match at MACHINES machines (six worms by default) on this
# computer, each in a window under Xvfb on the real clock: the lead the host
# chooses on loopback, the bytes each machine sends a second, and the CPU
# time of the host during SECONDS of rounds against the same session
# replayed by one machine alone, and, where perf can sample the host, the
# part of its time spent in the networking: the session's code, ENet and
# the kernel's UDP path (on loopback that includes the receiving side).
# Usage: bench/net_traffic.sh BUILD_DIR [SECONDS] [MACHINES]
set -eu
build=${1:-build}
seconds=${2:-60}
machines=${3:-6}
kivo="$build/kivo"
work=$(mktemp -d)
display=":$((100 + $$ % 400))"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=$display SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.05; done

keys=(30 32 36 38 44 46 16 18 47 49 51 53)
from=25 to=$((25 + seconds)) end=$((27 + seconds))
last=$((machines - 1))
tap() { echo "$t press $1"; echo "$((t + 50)) release $1"; t=$((t + 350)); }
{
    t=8300
    for w in $(seq 0 "$last"); do
        [ "$w" -gt 0 ] && tap 205
        for code in 57 28 ${keys[$((2 * w))]} ${keys[$((2 * w + 1))]}; do tap "$code"; done
    done
    tap 208; tap 28
} >"$work/m0.txt"
for m in $(seq 0 "$last"); do
    # Every machine turns its own worm now and then.
    for t in $(seq $((22000 + 500 * m)) 3100 $((end * 1000))); do
        key=${keys[$((2 * m + t / 3100 % 2))]}
        echo "$t press $key"; echo "$((t + 400)) release $key"
    done >>"$work/m$m.txt"
    echo "$((end * 1000)) close" >>"$work/m$m.txt"
done

# Run in the background, exec makes the job the program itself, whose CPU
# time the measure reads.
run() { exec "$kivo" --scale 1 --data "$build/data" "$@"; }
run --host 127.0.0.1:0 --expect "$machines" --script "$work/m0.txt" --record "$work/host.rec" >/dev/null 2>"$work/m0.err" &
pids=($!)
for _ in $(seq 100); do grep -q ', port ' "$work/m0.err" && break; sleep 0.05; done
port=$(sed -n 's/.*, port \([0-9]*\).*/\1/p' "$work/m0.err")
for m in $(seq 1 "$last"); do
    run --join "127.0.0.1:$port" --script "$work/m$m.txt" >/dev/null 2>"$work/m$m.err" &
    pids+=($!)
done

hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
sample_hz=1000
cpu_between() {  # pid from to name: percent of a core between those seconds from now
    sleep "$2"; local t0; t0=$(ticks "$1")
    perf record -q -F "$sample_hz" -g -o "$work/$4.perf" -p "$1" -- sleep "$(($3 - $2))" >/dev/null 2>&1 ||
        sleep "$(($3 - $2))"
    local t1; t1=$(ticks "$1")
    echo "scale=2; 100 * ($t1 - $t0) / $hz / ($3 - $2)" | bc
}
networking() {  # name: percent of a core in the networking's samples
    [ -s "$work/$1.perf" ] || { echo "not sampled (no perf)"; return; }
    perf script -i "$work/$1.perf" -F ip,sym 2>/dev/null | awk -v hz="$sample_hz" -v s="$seconds" 'BEGIN { RS = "" }
        /net::|enet_|udp|inet_|ip_(rcv|finish|output|local)/ { n++ }
        END { printf "%.2f%% of one core\n", 100 * n / hz / s }'
}
host_cpu=$(cpu_between "${pids[0]}" "$from" "$to" online)
wait "${pids[@]}"
run --script "$work/host.rec" >/dev/null 2>&1 &
alone=$!
alone_cpu=$(cpu_between "$alone" "$from" "$to" alone)
wait "$alone"

sed -n 's/.*lead \([0-9]* ms\).*/lead on loopback: \1/p' "$work/m0.err" | tail -n 1
for m in $(seq 0 "$last"); do
    echo "machine $m sends $(sed -n 's/.*sent [0-9]* bytes (\([0-9]*\) a second).*/\1/p' "$work/m$m.err") bytes a second"
done
echo "CPU of the host during the rounds: ${host_cpu}% of one core online, ${alone_cpu}% alone"
echo "of which the networking: $(networking online) online, $(networking alone) alone"
