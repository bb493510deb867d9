#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The pace of the pictures shown in a window under Xvfb with SDL's software
# path, at scale 2, over a minute of play: two worms that nobody steers, round
# after round. The window logs, for each picture, the retrace it belongs to
# and when it was shown (KIVO_PRESENT_LOG); from that come the spacing of the
# pictures of neighbouring retraces and how late each was shown after its
# retrace. Other work on the machine shows in the worst figures: run it on a
# quiet one. Usage: bench/frame_pacing.sh BUILD_DIR [SECONDS]
set -eu
build=${1:-build}
seconds=${2:-60}
. "$(dirname "$0")/../tests/x11/xserver.sh"
start_xvfb 1920x1080

# Worm 0 on A/D, worm 1 on J/L, "Go worms!" at 11.8 s.
start_ms=13000
end_ms=$((start_ms + seconds * 1000))
{ two_worm_start; echo "$end_ms close"; } >"$work/script.txt"
KIVO_PRESENT_LOG="$work/presents.txt" "$build/kivo" --data "$build/data" --scale 2 --script "$work/script.txt" >/dev/null 2>&1

awk -v from="$start_ms" '$1 >= from * 1000' "$work/presents.txt" >"$work/play.txt"
period_us=$(awk 'BEGIN { print 1000000 / 60 }')
awk -v period="$period_us" 'NR > 1 && $1 - due < period + 1 { print ($2 - shown) / 1000 } { due = $1; shown = $2 }' \
    "$work/play.txt" | sort -g >"$work/spacing.txt"
awk '{ print ($2 - $1) / 1000 }' "$work/play.txt" | sort -g >"$work/late.txt"
median() { awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }' "$1"; }
p99() { awk '{ v[NR] = $1 } END { print v[int(NR * 0.99 + 0.5)] }' "$1"; }
worst() { tail -n 1 "$1"; }
least() { head -n 1 "$1"; }
echo "pictures shown in $seconds s of play: $(wc -l <"$work/play.txt")"
echo "spacing of neighbouring retraces' pictures (ms): median $(median "$work/spacing.txt"), least $(least "$work/spacing.txt"), most $(worst "$work/spacing.txt")"
echo "shown after the retrace (ms): median $(median "$work/late.txt"), 99th percentile $(p99 "$work/late.txt"), worst $(worst "$work/late.txt")"
echo "pictures more than 2 ms late: $(awk '$1 > 2' "$work/late.txt" | wc -l)"
