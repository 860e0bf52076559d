# Link rule of the macOS cross builds (see macos-x86_64.cmake, macos-arm64.cmake): the toolchain
# file sets QUELLAN_LD64_ARCH and QUELLAN_MACOS_MIN.
set(CMAKE_CXX_CREATE_SHARED_MODULE
    "${QUELLAN_LD64} -arch ${QUELLAN_LD64_ARCH} -platform_version macos ${QUELLAN_MACOS_MIN} ${QUELLAN_MACOS_MIN} -bundle <LINK_FLAGS> -o <TARGET> <OBJECTS> <LINK_LIBRARIES>")
