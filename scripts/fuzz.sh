#!/usr/bin/env bash
# fuzz.sh SECONDS: runs each libFuzzer target of the sanitizer tree (preset asan-ubsan) for
# SECONDS, all at once, going on from the corpus of the last run (build-asan/fuzz/<name>/corpus,
# grown from the seeds in tests/fuzz/corpus). An input that breaks an invariant or that a
# sanitizer reports is kept as build-asan/fuzz/<name>/crash-* and fails the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?usage: fuzz.sh SECONDS}
cmake=${CMAKE:-cmake}
cd "$top"
"$cmake" --preset asan-ubsan >/dev/null
"$cmake" --build --preset asan-ubsan -j "$(nproc 2>/dev/null || echo 2)" --target fuzz_core fuzz_gateway fuzz_scene fuzz_optimum \
  fuzz_colmap_text fuzz_colmap_binary fuzz_bundler
status=0
pids=()
for name in core gateway scene optimum colmap_text colmap_binary bundler; do
  bash tests/fuzz/run.sh build-asan/tests/fuzz/fuzz_$name tests/fuzz/corpus/$name \
    build-asan/fuzz/$name "$seconds" keep &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
