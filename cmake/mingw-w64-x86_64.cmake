# Cross build for Windows x86-64 with Debian's mingw-w64 (g++-mingw-w64-x86-64).
#   cmake -S cmake/windows -B <dir> -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# (the top-level build does this as its platform windows, cmake/platforms.cmake)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUELLAN_MINGW x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER ${QUELLAN_MINGW}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER ${QUELLAN_MINGW}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER ${QUELLAN_MINGW}-windres)
# Import libraries are made from our own .def files.
find_program(QUELLAN_DLLTOOL ${QUELLAN_MINGW}-dlltool REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${QUELLAN_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
