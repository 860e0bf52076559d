# Cross build for macOS on Apple silicon (arm64, macOS 11 and later) with Debian's clang and
# ld64.lld, without any SDK, as macos-x86_64.cmake does for Intel: the same text stubs
# (macos/*.tbd list both architectures) and our own declarations (macos/include). ld64.lld signs
# an arm64 image ad hoc by default (Apple silicon runs no unsigned code).
#   cmake -S cmake/macos -B <dir> -DCMAKE_TOOLCHAIN_FILE=cmake/macos-arm64.cmake
# (the top-level build does this as its platform macos-arm64, cmake/platforms.cmake)
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(CMAKE_SYSTEM_VERSION 20.0.0)

find_program(CMAKE_C_COMPILER NAMES clang clang-14 REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang++ clang++-14 REQUIRED)
set(CMAKE_C_COMPILER_TARGET arm64-apple-macos11)
set(CMAKE_CXX_COMPILER_TARGET arm64-apple-macos11)
find_program(QUELLAN_LD64 NAMES ld64.lld-14 ld64.lld REQUIRED)
set(QUELLAN_LD64_ARCH arm64)
set(QUELLAN_MACOS_MIN 11.0)

# Nothing can be linked into an executable here; no SDK, no Xcode.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_OSX_SYSROOT "" CACHE STRING "" FORCE)
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "" FORCE)

# A bundle is linked by ld64.lld itself (the clang driver would look for an SDK and compiler-rt).
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/macos/rules.cmake)
