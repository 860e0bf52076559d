# quellan_add_mex(<target> NAME <function> PLATFORM <platform>
#                 [OUTPUT_DIR <dir>] [SOURCES <extra sources>] [DEFINITIONS <definitions>]
#                 [MAP <export map>] [MACOS_FLAGS])
#
# A MEX module of the function <function> (its sources: QUELLAN_<function>_SOURCES, from
# src/module.mk) for one platform, written as <function>.<suffix> into OUTPUT_DIR (default: the
# current binary directory). Every module compiles the core itself with QUELLAN_MODULE_FLAGS
# and QUELLAN_OPT_FLAGS, and exports only mexFunction and mexfilerequiredapiversion.
#
#   linux         .mexa64: export map MAP (default src/gateway/quellan.map, version MEX),
#                 linked by the C driver with -z defs against the targets host_mx and host_mex
#                 (the stand-ins, or imported libraries of the same names), libm and libc; no
#                 run path (a module names no directory of the machine that built it).
#                 MACOS_FLAGS: compiled as the macOS modules are (no system headers, our own
#                 <cmath>), the Linux twin whose answers stand in for theirs.
#   windows       .mexw64: mingw-w64; imports through import libraries made from
#                 cmake/windows/libmx.def and libmex.def, exports from a .def of the module.
#   macos-x86_64  .mexmaci64: clang and ld64.lld (cmake/macos-x86_64.cmake), our own text stubs.
#   macos-arm64   .mexmaca64: the same for Apple silicon (cmake/macos-arm64.cmake).
#
# A new platform is one more branch here (and a toolchain file, and a call of
# quellan_add_platform in cmake/platforms.cmake).
function(quellan_add_mex target)
  cmake_parse_arguments(ARG "MACOS_FLAGS" "NAME;PLATFORM;OUTPUT_DIR;MAP" "SOURCES;DEFINITIONS"
                        ${ARGN})
  if(NOT ARG_NAME OR NOT DEFINED QUELLAN_${ARG_NAME}_SOURCES)
    message(FATAL_ERROR "quellan_add_mex(${target}): NAME must be a function of src/module.mk")
  endif()
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(sources ${QUELLAN_${ARG_NAME}_SOURCES} ${ARG_SOURCES})
  set(macos_include ${QUELLAN_TOP}/cmake/macos/include)

  if(ARG_PLATFORM STREQUAL "linux")
    if(NOT ARG_MAP)
      set(ARG_MAP ${QUELLAN_SRC}/gateway/quellan.map)
    endif()
    add_library(${target} MODULE ${sources})
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${ARG_MAP} -Wl,-z,defs -Wl,--as-needed)
    # The libraries only, not their headers (a module sees nothing of the host), in the order
    # the module has always named them (libmex, libm, libmx); libm stays NEEDED even where every
    # maths call is inlined, and so do the libraries of <function>_LINUX_LIBS (src/module.mk).
    target_link_libraries(${target} PRIVATE $<TARGET_FILE:host_mex>
      "-Wl,--push-state,--no-as-needed" m ${${ARG_NAME}_LINUX_LIBS} "-Wl,--pop-state"
      $<TARGET_FILE:host_mx>)
    get_target_property(imported host_mx IMPORTED)
    if(NOT imported)
      add_dependencies(${target} host_mx host_mex)
    endif()
    set_target_properties(${target} PROPERTIES SUFFIX ".mexa64" POSITION_INDEPENDENT_CODE ON
      LINKER_LANGUAGE C LINK_DEPENDS ${ARG_MAP} SKIP_BUILD_RPATH ON)
  elseif(ARG_PLATFORM STREQUAL "windows")
    quellan_windows_implibs(implibs)
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.def)
    set(NAME ${ARG_NAME})
    configure_file(${QUELLAN_TOP}/cmake/windows/module.def.in ${def} @ONLY)
    add_library(${target} MODULE ${sources} ${def})
    add_dependencies(${target} quellan_implibs)
    # Without the symbol table, the link time stamp and an image base derived from the output
    # path (ld's auto image base hashes it): the same sources give the same file anywhere.
    target_link_options(${target} PRIVATE -static-libgcc -s -Wl,--no-insert-timestamp
      -Wl,--disable-auto-image-base)
    target_link_libraries(${target} PRIVATE ${implibs})
    set_target_properties(${target} PROPERTIES SUFFIX ".mexw64" LINKER_LANGUAGE C
      RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})
  elseif(ARG_PLATFORM MATCHES "^macos-(x86_64|arm64)$")
    set(ARG_MACOS_FLAGS ON)
    add_library(${target} MODULE ${sources})
    set(stubs ${QUELLAN_TOP}/cmake/macos/libmx.tbd ${QUELLAN_TOP}/cmake/macos/libmex.tbd
              ${QUELLAN_TOP}/cmake/macos/libSystem.tbd)
    set(exports ${QUELLAN_TOP}/cmake/macos/exports.txt)
    target_link_options(${target} PRIVATE -exported_symbols_list ${exports})
    # In this order: the load commands name @rpath/libmx, @rpath/libmex, then libSystem.
    target_link_libraries(${target} PRIVATE ${stubs})
    if(ARG_PLATFORM STREQUAL "macos-arm64")
      set(suffix ".mexmaca64")
    else()
      set(suffix ".mexmaci64")
    endif()
    set_target_properties(${target} PROPERTIES SUFFIX ${suffix} LINK_DEPENDS "${exports};${stubs}")
  else()
    message(FATAL_ERROR "quellan_add_mex(${target}): unknown PLATFORM '${ARG_PLATFORM}'")
  endif()

  target_include_directories(${target} PRIVATE ${QUELLAN_MODULE_INCLUDE})
  # A module is always built at the release level of src/module.mk, whatever the tree's build
  # type: at -O0 compilers call memset and the like, which are not among a module's imports.
  # A Debug tree adds only its -g.
  target_compile_options(${target} PRIVATE ${QUELLAN_WARNINGS} ${QUELLAN_MODULE_FLAGS}
    ${QUELLAN_OPT_FLAGS})
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  if(ARG_MACOS_FLAGS)
    # Every object of a macOS module, and of its Linux twin: no system header, our own <cmath>.
    target_compile_options(${target} PRIVATE -nostdlibinc)
    target_include_directories(${target} SYSTEM BEFORE PRIVATE ${macos_include})
    set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
    if(ARG_PLATFORM STREQUAL "linux")
      # The C library names that mexapi.h and the scene's threads take from the system
      # headers on Linux.
      target_include_directories(${target} SYSTEM BEFORE PRIVATE
        ${QUELLAN_TOP}/cmake/macos/linux-include)
    endif()
  endif()
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${ARG_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR} QUELLAN_NO_SANITIZE ON)
endfunction()

# The import libraries libmx.dll.a and libmex.dll.a (target quellan_implibs), made once per
# directory from our own .def files, which list exactly the interface functions a module may
# call.
function(quellan_windows_implibs var)
  set(implibs)
  foreach(lib libmx libmex)
    list(APPEND implibs ${CMAKE_CURRENT_BINARY_DIR}/implib/${lib}.dll.a)
  endforeach()
  if(NOT TARGET quellan_implibs)
    foreach(lib libmx libmex)
      set(out ${CMAKE_CURRENT_BINARY_DIR}/implib/${lib}.dll.a)
      set(def ${QUELLAN_TOP}/cmake/windows/${lib}.def)
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/implib
        COMMAND ${QUELLAN_DLLTOOL} --input-def ${def} --output-lib ${out}
        DEPENDS ${def}
        COMMENT "import library ${lib}.dll.a from ${lib}.def")
    endforeach()
    add_custom_target(quellan_implibs DEPENDS ${implibs})
  endif()
  set(${var} ${implibs} PARENT_SCOPE)
endfunction()
