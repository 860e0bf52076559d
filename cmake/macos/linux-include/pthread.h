// For the Linux build of the macOS sources (macos/CMakeLists.txt), which sees no system header
// either: the two thread functions of the scene's workers, declared by us as glibc defines them.
#ifndef QUELLAN_SHIM_PTHREAD_H
#define QUELLAN_SHIM_PTHREAD_H

extern "C" {
typedef unsigned long pthread_t;
typedef union pthread_attr_t pthread_attr_t;
int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg);
int pthread_join(pthread_t thread, void** value);
}

#endif
