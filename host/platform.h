// The few things the stand-in host needs of the operating system, behind one small interface:
// opening a module and finding its symbols, and memory followed by an inaccessible page.
// platform.cpp has a POSIX and a Windows branch.
#ifndef QUELLAN_HOST_PLATFORM_H
#define QUELLAN_HOST_PLATFORM_H

#include <cstddef>
#include <string>

namespace host {

// A loaded module; null when it could not be opened (why says what went wrong).
void* open_library(const char* path, std::string* why);
void* find_symbol(void* library, const char* name);
void close_library(void* library);

// bytes of zeroed, writable memory that end 8-byte aligned right before an inaccessible page
// (and start after one). Null for 0 bytes. Aborts when the system refuses.
void* guarded_alloc(std::size_t bytes);
void guarded_free(void* p, std::size_t bytes);

}  // namespace host

#endif
