// For the Linux build of the macOS sources (macos/CMakeLists.txt), which sees no system header
// either: the gateway's scratch from the C library, declared by us.
#ifndef QUELLAN_SHIM_STDLIB_H
#define QUELLAN_SHIM_STDLIB_H

extern "C" {
void* malloc(decltype(sizeof 0) size);
void free(void* p);
}

#endif
