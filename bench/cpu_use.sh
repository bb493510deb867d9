#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# CPU use of the game in a window under Xvfb with SDL's software path, at
# scale 2: in a wait loop on a menu row, on the worm row with its pulsing
# cursor, and in a round. Usage: bench/cpu_use.sh BUILD_DIR
set -eu
build=${1:-build}
kivo="$build/kivo"
work=$(mktemp -d)
display=":$((100 + $$ % 400))"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=$display SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.05; done

# Real-time script: the worm row from 9 s, a menu row from 14 s, a round of
# two worms from 22 s.
cat >"$work/script.txt" <<'SCRIPT'
14000 press 208
14050 release 208
20000 press 200
20050 release 200
20500 press 57
20550 release 57
20900 press 205
20950 release 205
21300 press 57
21350 release 57
21700 press 208
21750 release 208
22100 press 28
22150 release 28
31000 close
SCRIPT
"$kivo" --scale 2 --script "$work/script.txt" >/dev/null 2>&1 &
pid=$!
start=$(date +%s.%N)
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
at() { sleep "$(echo "$1 - ($(date +%s.%N) - $start)" | bc)"; }
hz=$(getconf CLK_TCK)
measure() {  # name from to (seconds of the program clock)
    at "$2"; local t0; t0=$(ticks)
    at "$3"; local t1; t1=$(ticks)
    echo "$1: $(echo "scale=2; 100 * ($t1 - $t0) / $hz / ($3 - $2)" | bc)% of one core"
}
measure "worm row (cursor pulsing)" 9 14
measure "menu row (waiting for a key)" 15 20
measure "round of two worms" 24 30
wait "$pid"
