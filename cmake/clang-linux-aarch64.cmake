# The Linux twin of the Apple silicon module (see macos/CMakeLists.txt): the same clang and the
# same flags for aarch64-linux-gnu, against Debian's arm64 cross C and C++ libraries
# (libc6-dev-arm64-cross, libstdc++ of g++-aarch64-linux-gnu). Its programs run under
# qemu-aarch64 (Debian qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUELLAN_SYSROOT /usr/aarch64-linux-gnu)

find_program(CMAKE_C_COMPILER NAMES clang clang-14 REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang++ clang++-14 REQUIRED)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
find_program(QUELLAN_QEMU NAMES qemu-aarch64 qemu-aarch64-static)
if(QUELLAN_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUELLAN_QEMU} -L ${QUELLAN_SYSROOT})
endif()

set(CMAKE_FIND_ROOT_PATH ${QUELLAN_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
