#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# How much faster than real time a scripted headless session runs: the
# title, the menu, and then six worms (nobody steers) playing rounds of one
# match until the clock reads 150 s. Usage: bench/headless_speed.sh BUILD_DIR
set -eu
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
    t=8000
    for code in 57 205 57 205 57 205 57 205 57 205 57 208 28; do
        t=$((t + 300)); echo "$t press $code"; echo "$((t + 50)) release $code"
    done
    echo "150000 close"
} >"$work/script.txt"
start=$(date +%s.%N)
"$build/kivo" --headless --script "$work/script.txt" --data "$build/data" >/dev/null
seconds=$(echo "$(date +%s.%N) - $start" | bc)
echo "150 s of play took ${seconds} s: $(echo "150 / $seconds" | bc) times faster than real time"
