#!/usr/bin/env bash
# install_test.sh CMAKE SRC BUILD WORK CXX: installs the library component of the build tree BUILD
# into WORK/prefix, checks what the prefix holds (the public headers, the static libraries, the
# package config; no internal header, no module, nothing of dist/), and builds and runs the
# consumer project beside this script against it with the compiler CXX, found by
# find_package(quellan) alone. SRC: the source tree, whose include/quellan/ must be installed
# whole.
set -euo pipefail
cmake=$1 src=$2 build=$3 work=$4 cxx=$5
here=$(cd "$(dirname "$0")" && pwd)
prefix=$work/prefix
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work"
mkdir -p "$work"
"$cmake" --install "$build" --component library --prefix "$prefix" >"$work/install.log"

(cd "$prefix" && find . -type f | sort) >"$work/files.txt"
for f in lib/libquellan_core.a lib/libquellan_scene.a lib/cmake/quellan/quellanConfig.cmake \
         lib/cmake/quellan/quellanConfigVersion.cmake lib/cmake/quellan/quellanTargets.cmake; do
  grep -qxF "./$f" "$work/files.txt" || fail "the install has no $f (it has: $(tr '\n' ' ' <"$work/files.txt"))"
done
if grep -vE '^\./(include/quellan/[a-z0-9_]+\.h|lib/libquellan_[a-z]+\.a|lib/cmake/quellan/quellan[A-Za-z-]*\.cmake)$' \
     "$work/files.txt"; then
  fail "the install holds files beyond the library, its headers and its config (above)"
fi
# Every public header of the source tree is installed, includes only installed headers, and
# compiles on its own against the prefix.
for h in "$src"/include/quellan/*.h; do
  grep -qxF "./include/quellan/$(basename "$h")" "$work/files.txt" || fail "$h is not installed"
done
for h in "$prefix"/include/quellan/*.h; do
  for inc in $(sed -n 's/^#include "\(.*\)".*/\1/p' "$h"); do
    [ -f "$(dirname "$h")/$inc" ] || [ -f "$prefix/include/$inc" ] \
      || fail "$(basename "$h") includes \"$inc\", which is not installed"
  done
  echo "#include \"quellan/$(basename "$h")\"" \
    | "$cxx" -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" -x c++ - \
    || fail "quellan/$(basename "$h") does not compile on its own"
done

"$cmake" -S "$here/consumer" -B "$work/consumer" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log"; fail "the consumer does not configure"; }
"$cmake" --build "$work/consumer" >"$work/build.log" 2>&1 \
  || { cat "$work/build.log"; fail "the consumer does not build"; }
"$work/consumer/consumer"
