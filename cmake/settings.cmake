# What every build of quellan shares, whichever CMake project includes it: C++17, and exact
# floating point. Every product and sum is rounded on its own: never contract them into fused
# multiply-adds, on every target, whatever else is added to the flags (and never -ffast-math or
# anything it implies). Warnings are errors on our own targets.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
add_compile_options(-ffp-contract=off)
set(QUELLAN_WARNINGS -Wall -Wextra -Werror)
