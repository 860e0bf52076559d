// For the Linux build of the macOS sources (macos/CMakeLists.txt), which sees no system header
// either: what the gateway uses of the C library's stdio, declared by us as glibc defines it.
#ifndef QUELLAN_SHIM_STDIO_H
#define QUELLAN_SHIM_STDIO_H

extern "C" {
typedef struct _IO_FILE FILE;
extern FILE* stdout;
int fflush(FILE* stream);
}
#define stdout stdout

#endif
