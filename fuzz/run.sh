#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs fuzz targets of a build configured with -DKIVO_FUZZ=ON for SECONDS
# seconds each, one after the other (all of them when none is named), and prints
# libFuzzer's figures for each. Every run starts from the target's seeds, its
# regression inputs in fuzz/regressions/TARGET and the corpus that earlier runs
# left in BUILD/fuzz/corpus/TARGET; a finding is kept in BUILD/fuzz/findings.
# Usage: fuzz/run.sh BUILD SECONDS [TARGET...]
set -eu
build=$(cd "$1" && pwd)
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=${*:-pcx fli sample soundcfg script net discovery settings session}
status=0
for target in $targets; do
    corpus=$build/fuzz/corpus/$target
    findings=$build/fuzz/findings
    log=$build/fuzz/$target.log
    mkdir -p "$corpus" "$findings"
    inputs=("$corpus" "$build/fuzz/seeds/$target")
    [ -d "$here/regressions/$target" ] && inputs+=("$here/regressions/$target")
    if "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/$target-" \
        "${inputs[@]}" >"$log" 2>&1; then
        result=clean
    else
        result="FINDING (see $log)"
        status=1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
    last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    corp=$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' <<<"$last")
    echo "$target: $result; ${runs:-?} runs in $seconds s (${rate:-?}/s), cov ${cov:-?}, ft ${ft:-?}, corpus ${corp:-?}, peak RSS ${rss:-?} MB"
    [ "$result" = clean ] || tail -n 40 "$log"
done
exit $status
