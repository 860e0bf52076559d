#!/usr/bin/env bash
# sanitize.sh [SECONDS]: the address and undefined-behaviour sanitizer tree (CMake preset
# asan-ubsan, built by clang in build-asan/): the core, the gateway, the stand-in host and
# their tests, and the libFuzzer targets for SECONDS each (default 60), every report of a
# sanitizer a failure. make test runs it after the release tree's tests.
#
# Run in this tree: the core's unit tests, the loader on the table of problems and the error
# paths of the Linux module through the sanitized host (the module itself is built as shipped,
# without sanitizers: a host does not give it their run-time), and the fuzz targets, in which
# the gateway, the core and the host are all sanitized. The module's own test program watches
# the module's malloc and free by defining them itself, which a sanitizer's allocator does not
# allow: it runs in the release tree only.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
cmake=${CMAKE:-cmake}
ctest=${CTEST:-ctest}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cd "$top"
"$cmake" --preset asan-ubsan -DQUELLAN_FUZZ_SECONDS="$seconds" >/dev/null
"$cmake" --build --preset asan-ubsan -j "$jobs" \
  --target core_tests qtable loader cross_calls quellan_mexa64 fuzz_core fuzz_gateway \
  fuzz_colmap_text fuzz_colmap_binary fuzz_bundler io_tests fuzz_scene fuzz_optimum
"$ctest" --preset asan-ubsan -j "$jobs" -R '^(core\.|io\.|module_table$|cross_linux_errors$|fuzz\.)'
