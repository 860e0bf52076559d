# Link rule of the macOS cross build (see macos-x86_64.cmake).
set(CMAKE_CXX_CREATE_SHARED_MODULE
    "${QUELLAN_LD64} -arch x86_64 -platform_version macos 10.15 10.15 -bundle <LINK_FLAGS> -o <TARGET> <OBJECTS> <LINK_LIBRARIES>")
