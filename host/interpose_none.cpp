// No watching where the C library's functions cannot be interposed this way.
#include "interpose.h"

namespace host {

bool interposing_available() { return false; }
void watch_module(const void*) {}
void reset_watch() {}
long stdout_flushes() { return -1; }
long other_flushes() { return -1; }
long allocations() { return -1; }
long outstanding() { return -1; }
void fail_allocations_above(std::size_t) {}

}  // namespace host
