#!/usr/bin/env bash
# Installs the Debian packages that building and testing quellan need, when any is missing.
#
# What is checked is what the build, the tests and the demo use (a program, a header, a
# library, a font), not only the package that usually brings it: a package can be installed
# without what it recommends (Octave without fonts-freefont-otf draws no text, and its plots
# fail with "ft_text_renderer: invalid bounding box"), and a file can be missing from an
# installed package. Each line below: the package, then what must be there once it is.
set -euo pipefail
. "$(dirname "$0")/apt.sh"
# A module that the system's python3 imports (Debian's python3-* packages are for it; the
# Python package's tests run in a virtual environment of it).
have_py() { [ -x /usr/bin/python3 ] && /usr/bin/python3 -c "import $1" >/dev/null 2>&1; }

# package | check (a shell command)
checks=(
  "cmake|have_any cmake"
  "make|have_any make"
  "zip|have_any zip"
  "g++|have_any g++"
  "binutils|have_any objdump readelf"
  "clang|have_any clang++ clang++-14"
  "lld|have_any ld64.lld-14 ld64.lld"
  "llvm|have_any llvm-objdump llvm-objdump-14"
  "llvm|have_any llvm-nm llvm-nm-14"
  "llvm|have_any llvm-mc llvm-mc-14"
  "clang-format|have_any clang-format clang-format-14"
  "libclang-rt-14-dev|have_glob '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a'"
  "googletest|have_file /usr/src/googletest/CMakeLists.txt"
  "libgtest-dev|have_file /usr/include/gtest/gtest.h"
  "libbenchmark-dev|have_file /usr/include/benchmark/benchmark.h"
  "g++-mingw-w64-x86-64|have_any x86_64-w64-mingw32-g++"
  "g++-aarch64-linux-gnu|have_any aarch64-linux-gnu-g++"
  "libc6-dev-arm64-cross|have_file /usr/aarch64-linux-gnu/include/stdio.h"
  "qemu-user|have_any qemu-aarch64"
  "wine64|have_any /usr/lib/wine/wine64 /usr/lib64/wine/wine64"
  "octave|have_any octave-cli"
  "liboctave-dev|have_any mkoctfile"
  "gnuplot-nox|have_any gnuplot"
  "octave-parallel|have_glob '/usr/share/octave/packages/parallel-*/parcellfun.m'"
  "fonts-freefont-otf|have_font"
  "coinor-libipopt-dev|have_file /usr/include/coin/IpIpoptApplication.hpp"
  "libeigen3-dev|have_file /usr/include/eigen3/Eigen/Core"
  "libceres-dev|have_file /usr/include/ceres/ceres.h"
  "python3-dev|have_glob '/usr/include/python3*/Python.h'"
  "python3-venv|have_glob '/usr/lib/python3*/ensurepip/__init__.py'"
  "python3-pybind11|have_file /usr/include/pybind11/pybind11.h"
  "pybind11-dev|have_file /usr/lib/cmake/pybind11/pybind11Config.cmake"
  "python3-numpy|have_py numpy"
  "python3-pytest|have_py pytest"
  "python3-pandas|have_py pandas"
  "python3-dask|have_py dask.dataframe"
  "python3-distributed|have_py distributed"
  "colmap|have_any colmap"
)

mapfile -t missing < <(apt_needed "${checks[@]}")
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
# An installed package whose file is missing is installed again.
APT_INSTALL_OPTS=--reinstall apt_install "the build and the tests" "${missing[@]}" || exit 1

# Whatever is still not there is said, with the check that failed.
status=0
for line in "${checks[@]}"; do
  if ! eval "${line#*|}"; then
    echo "still missing after installing ${line%%|*}: ${line#*|}" >&2
    status=1
  fi
done
exit $status
