// Watching what a module does with the C library during a call: its flushes and its heap.
//
// On Linux the executable that links interpose_linux.cpp defines fflush, malloc and free itself
// (and exports them), so a module's references bind to these ahead of the C library's; they
// count what callers inside the watched module do and pass everything on. Elsewhere
// (interpose_none.cpp) nothing is watched and available() is false.
#ifndef QUELLAN_HOST_INTERPOSE_H
#define QUELLAN_HOST_INTERPOSE_H

#include <cstddef>

namespace host {

bool interposing_available();

// Watch the loaded module that holds this address (a symbol of it).
void watch_module(const void* address_in_module);

// Clears every counter below (the failure threshold stays).
void reset_watch();

long stdout_flushes();  // fflush(stdout) by the module
long other_flushes();   // fflush of any other stream (or of all) by the module
long allocations();     // malloc calls by the module
long outstanding();     // of those that succeeded, not yet freed

// malloc by the module returns null for more than this many bytes; 0 = never.
void fail_allocations_above(std::size_t bytes);

}  // namespace host

#endif
