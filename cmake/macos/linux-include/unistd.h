// For the Linux build of the macOS sources (macos/CMakeLists.txt), which sees no system header
// either: the processor count of the scene's default workers, declared by us as glibc has it.
#ifndef QUELLAN_SHIM_UNISTD_H
#define QUELLAN_SHIM_UNISTD_H

extern "C" {
long sysconf(int name);
}
#define _SC_NPROCESSORS_ONLN 84

#endif
