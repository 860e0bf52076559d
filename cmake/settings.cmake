# What every build of quellan shares, whichever CMake project includes it (the top-level one
# and the cross builds it drives): C++17; the source lists and code-generation flags of
# src/module.mk; exact floating point on every target; warnings as errors on our own targets;
# compile_commands.json; the function that builds a MEX module for a platform (cmake/mex.cmake).
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

get_filename_component(QUELLAN_TOP ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(QUELLAN_SRC ${QUELLAN_TOP}/src)

# src/module.mk: `NAME = words` lines, $(NAME) referring to a name defined above. Each name
# becomes a CMake list of the same name; source lists become absolute paths.
file(STRINGS ${QUELLAN_SRC}/module.mk quellan_mk_lines REGEX "^[A-Za-z_][A-Za-z0-9_]* *=")
foreach(line IN LISTS quellan_mk_lines)
  string(REGEX MATCH "^([A-Za-z_][A-Za-z0-9_]*) *= *(.*)$" _ "${line}")
  set(name ${CMAKE_MATCH_1})
  set(value "${CMAKE_MATCH_2}")
  while(value MATCHES "\\$\\(([A-Za-z_][A-Za-z0-9_]*)\\)")
    set(ref ${CMAKE_MATCH_1})
    list(JOIN ${ref} " " refvalue)
    string(REPLACE "$(${ref})" "${refvalue}" value "${value}")
  endwhile()
  separate_arguments(value UNIX_COMMAND "${value}")
  set(${name} ${value})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUELLAN_SRC}/module.mk)

# Absolute paths of the sources, e.g. QUELLAN_quellan_SOURCES for the module quellan.
list(TRANSFORM QUELLAN_CORE_SOURCES PREPEND ${QUELLAN_SRC}/)
list(TRANSFORM QUELLAN_SCENE_SOURCES PREPEND ${QUELLAN_SRC}/)
list(TRANSFORM QUELLAN_OPTIMUM_SOURCES PREPEND ${QUELLAN_SRC}/)
list(TRANSFORM QUELLAN_IO_SOURCES PREPEND ${QUELLAN_SRC}/)
foreach(module IN LISTS QUELLAN_MODULES)
  set(QUELLAN_${module}_SOURCES ${${module}_SOURCES})
  list(TRANSFORM QUELLAN_${module}_SOURCES PREPEND ${QUELLAN_SRC}/)
endforeach()
set(QUELLAN_MODULE_INCLUDE ${QUELLAN_TOP}/include ${QUELLAN_SRC}/internal ${QUELLAN_SRC}/gateway
    ${QUELLAN_SRC}/solver ${QUELLAN_SRC}/scene)

# Where a module goes inside a folder of modules: private/ for QUELLAN_PRIVATE_MODULES.
function(quellan_module_dir var module dir)
  if(module IN_LIST QUELLAN_PRIVATE_MODULES)
    set(${var} ${dir}/private PARENT_SCOPE)
  else()
    set(${var} ${dir} PARENT_SCOPE)
  endif()
endfunction()

# The release level of every build; other build types (Debug, the sanitizer tree) keep CMake's.
list(JOIN QUELLAN_OPT_FLAGS " " CMAKE_C_FLAGS_RELEASE)
list(JOIN QUELLAN_OPT_FLAGS " " CMAKE_CXX_FLAGS_RELEASE)
add_compile_options(${QUELLAN_FP_FLAGS})
set(QUELLAN_WARNINGS ${QUELLAN_WARNING_FLAGS} -Werror)

include(${CMAKE_CURRENT_LIST_DIR}/mex.cmake)
