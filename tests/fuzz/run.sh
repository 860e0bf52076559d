#!/usr/bin/env bash
# run.sh FUZZER SEEDS WORK SECONDS [fresh|keep]: runs a libFuzzer target for SECONDS on the seed
# corpus SEEDS. The corpus it grows lives in WORK/corpus: fresh (the default, ctest) starts it
# anew from the seeds, keep (make fuzz) goes on from the last run's. An input that breaks an
# invariant, or that a sanitizer reports, is kept as WORK/crash-* and fails the run.
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3 seconds=$4 mode=${5:-fresh}
mkdir -p "$work"
if [ "$mode" = fresh ]; then rm -rf "$work/corpus"; fi
mkdir -p "$work/corpus"
cp -n "$seeds"/* "$work/corpus/" 2>/dev/null || true
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus" >"$work/log.txt" 2>&1 || status=$?
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done )' "$work/log.txt" || true
if [ "$status" != 0 ]; then
  tail -60 "$work/log.txt"
  echo "FAIL: $(basename "$fuzzer") (the input is kept in $work)"
  exit 1
fi
echo "ok: $(basename "$fuzzer"), $seconds s, corpus of $(ls "$work/corpus" | wc -l) inputs"
