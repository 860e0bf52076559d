# Cross build for macOS x86-64 (10.15 and later) with Debian's clang and ld64.lld, without any
# SDK: the module is linked against our own text stubs (macos/*.tbd) and compiled against our
# own declarations of the few C library functions it uses (macos/include).
#   cmake -S cmake/macos -B <dir> -DCMAKE_TOOLCHAIN_FILE=cmake/macos-x86_64.cmake
# (the top-level build does this as its platform macos, cmake/platforms.cmake)
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 19.0.0)

find_program(CMAKE_C_COMPILER NAMES clang clang-14 REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang++ clang++-14 REQUIRED)
set(CMAKE_C_COMPILER_TARGET x86_64-apple-macos10.15)
set(CMAKE_CXX_COMPILER_TARGET x86_64-apple-macos10.15)
find_program(QUELLAN_LD64 NAMES ld64.lld-14 ld64.lld REQUIRED)
set(QUELLAN_LD64_ARCH x86_64)
set(QUELLAN_MACOS_MIN 10.15)

# Nothing can be linked into an executable here; no SDK, no Xcode.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_OSX_SYSROOT "" CACHE STRING "" FORCE)
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "" FORCE)

# A bundle is linked by ld64.lld itself (the clang driver would look for an SDK and compiler-rt).
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/macos/rules.cmake)
