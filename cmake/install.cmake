# The C++ library as an installed package, in the install component `library`:
#
#   cmake --install build --component library --prefix <prefix>
#
# writes <prefix>/include/quellan/ (the public headers), <prefix>/lib/ (libquellan_core.a,
# libquellan_scene.a and the scene's linear estimate, libquellan_linear.a) and
# <prefix>/lib/cmake/quellan/ (the package config), so that a CMake project finds it with
#
#   find_package(quellan REQUIRED)        # CMAKE_PREFIX_PATH=<prefix>
#   target_link_libraries(app PRIVATE quellan::core)     # or quellan::scene (it has the core)
#
# The component is left out of a plain `cmake --install build` (EXCLUDE_FROM_ALL), which stays
# what `make` runs: the deliverables of <build>/dist into dist/, nothing else. The internal
# header (src/internal/) is never installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUELLAN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quellan)
set_target_properties(quellan_core PROPERTIES EXPORT_NAME core)
set_target_properties(quellan_scene PROPERTIES EXPORT_NAME scene)
set_target_properties(quellan_linear PROPERTIES EXPORT_NAME linear)
install(TARGETS quellan_core quellan_scene quellan_linear EXPORT quellan_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library EXCLUDE_FROM_ALL
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Every public header: the folder include/quellan/ as it is, so a new header there is installed
# without a list to update.
install(DIRECTORY ${QUELLAN_TOP}/include/quellan DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT library EXCLUDE_FROM_ALL FILES_MATCHING PATTERN "*.h")
install(EXPORT quellan_targets NAMESPACE quellan:: FILE quellanTargets.cmake
  DESTINATION ${QUELLAN_CMAKE_DIR} COMPONENT library EXCLUDE_FROM_ALL)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/quellanConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/quellanConfig.cmake INSTALL_DESTINATION ${QUELLAN_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/quellanConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quellanConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/quellanConfigVersion.cmake
  DESTINATION ${QUELLAN_CMAKE_DIR} COMPONENT library EXCLUDE_FROM_ALL)
