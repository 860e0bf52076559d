# The cross builds of the modules: each platform is a CMake project of its own configured with
# a toolchain file, built inside this tree (<build>/platforms/<name>), writing its modules into
# <build>/dist.
#
# quellan_add_platform(<name> PROJECT <dir under cmake/> TOOLCHAIN <file under cmake/>
#                      [PROGRAMS <programs it needs, a|b for either>] [PACKAGES <Debian packages>]
#                      [DEPENDS <targets>] [ARGS <cache settings>])
# Where a program is missing the platform is skipped, saying which packages bring it (or, with
# QUELLAN_REQUIRE_ALL, the configuration fails). QUELLAN_PLATFORM_<name>_DIR is its build tree;
# QUELLAN_PLATFORMS lists the platforms being built (target platform_<name> each).
include(ExternalProject)

function(quellan_add_platform name)
  cmake_parse_arguments(ARG "" "PROJECT;TOOLCHAIN" "PROGRAMS;PACKAGES;DEPENDS;ARGS" ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/platforms/${name})
  set(QUELLAN_PLATFORM_${name}_DIR ${dir} PARENT_SCOPE)
  foreach(program IN LISTS ARG_PROGRAMS)
    string(REPLACE "|" ";" names "${program}")
    list(GET names 0 first)
    string(MAKE_C_IDENTIFIER "QUELLAN_HAVE_${first}" var)
    find_program(${var} NAMES ${names})
    if(NOT ${var})
      list(JOIN ARG_PACKAGES " " packages)
      if(QUELLAN_REQUIRE_ALL)
        message(FATAL_ERROR "cannot build the ${name} modules: ${program} is missing "
                            "(Debian packages ${packages})")
      endif()
      message(STATUS "skipping the ${name} modules: install Debian packages ${packages}")
      return()
    endif()
  endforeach()
  set(QUELLAN_PLATFORMS ${QUELLAN_PLATFORMS} ${name} PARENT_SCOPE)
  ExternalProject_Add(platform_${name}
    SOURCE_DIR ${QUELLAN_TOP}/cmake/${ARG_PROJECT}
    BINARY_DIR ${dir}
    PREFIX ${CMAKE_BINARY_DIR}/platforms/${name}-ep
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${QUELLAN_TOP}/cmake/${ARG_TOOLCHAIN}
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
               -DQUELLAN_STAGE=${QUELLAN_STAGE}
               ${ARG_ARGS}
    DEPENDS ${ARG_DEPENDS}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
endfunction()

# Windows x86-64: the modules and the stand-in host for Windows (host/ under its build tree).
quellan_add_platform(windows PROJECT windows TOOLCHAIN mingw-w64-x86_64.cmake
  PROGRAMS x86_64-w64-mingw32-g++ PACKAGES g++-mingw-w64-x86-64)

# macOS x86-64.
quellan_add_platform(macos PROJECT macos TOOLCHAIN macos-x86_64.cmake
  PROGRAMS "clang++|clang++-14" "ld64.lld|ld64.lld-14" PACKAGES clang lld)

# The Linux twin of the macOS modules: the same project with the same clang for Linux, whose
# answers stand in for the macOS modules' (tests/cross).
quellan_add_platform(macos-twin PROJECT macos TOOLCHAIN clang-linux-x86_64.cmake
  PROGRAMS "clang++|clang++-14" PACKAGES clang
  DEPENDS host_mx host_mex
  ARGS -DQUELLAN_HOST_MX=$<TARGET_FILE:host_mx> -DQUELLAN_HOST_MEX=$<TARGET_FILE:host_mex>)

# macOS on Apple silicon (arm64).
quellan_add_platform(macos-arm64 PROJECT macos TOOLCHAIN macos-arm64.cmake
  PROGRAMS "clang++|clang++-14" "ld64.lld|ld64.lld-14" PACKAGES clang lld)

# The Linux twin of the Apple silicon modules, with the stand-in host built for arm64 Linux
# beside it (host/ of its build tree): tests/cross runs them under qemu-aarch64.
quellan_add_platform(macos-arm64-twin PROJECT macos TOOLCHAIN clang-linux-aarch64.cmake
  PROGRAMS "clang++|clang++-14" aarch64-linux-gnu-g++ qemu-aarch64
  PACKAGES clang g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user)
