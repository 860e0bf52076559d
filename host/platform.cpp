// The operating-system shim of the stand-in host.
#include "platform.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace host {

namespace {

std::size_t page_size() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// Works for any positive unit, and exact multiples stay put: with unit 8, 5 gives 12 / 8 * 8 = 8
// and 8 gives 15 / 8 * 8 = 8.
std::size_t round_up(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

// Layout: guard page, data pages, guard page; the data ends where the second guard begins.
struct layout {
    std::size_t page, used, total;
};

layout layout_of(std::size_t bytes) {
    layout l;
    l.page = page_size();
    // Rounding to 8 keeps the returned pointer 8-byte aligned; up to 7 padding bytes may then lie
    // between the data and the guard.
    l.used = round_up(bytes, 8);
    // With 4096-byte pages, 20 bytes give used = 24 and total = 3 * 4096 = 12288.
    l.total = l.page + round_up(l.used, l.page) + l.page;
    return l;
}

[[noreturn]] void out_of_memory(std::size_t bytes) {
    std::fprintf(stderr, "host: cannot map %zu bytes\n", bytes);
    std::abort();
}

}  // namespace

void* open_library(const char* path, std::string* why) {
#if defined(_WIN32)
    HMODULE h = LoadLibraryA(path);
    if (!h && why) *why = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(h);
#else
    // RTLD_NOW makes an unresolved import fail here, not at its first call; RTLD_LOCAL keeps the
    // module's symbols from resolving those of libraries loaded later.
    void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!h && why) *why = dlerror();
    return h;
#endif
}

void* find_symbol(void* library, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

void close_library(void* library) {
    if (!library) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(library));
#else
    dlclose(library);
#endif
}

void* guarded_alloc(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    const layout l = layout_of(bytes);
#if defined(_WIN32)
    char* base = static_cast<char*>(
        VirtualAlloc(nullptr, l.total, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!base) out_of_memory(bytes);
    DWORD old;
    if (!VirtualProtect(base, l.page, PAGE_NOACCESS, &old) ||
        !VirtualProtect(base + l.total - l.page, l.page, PAGE_NOACCESS, &old))
        out_of_memory(bytes);
#else
    void* m = mmap(nullptr, l.total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) out_of_memory(bytes);
    char* base = static_cast<char*>(m);
    if (mprotect(base, l.page, PROT_NONE) != 0 ||
        mprotect(base + l.total - l.page, l.page, PROT_NONE) != 0)
        out_of_memory(bytes);
#endif
    // Counts back from the end: in the 20-byte example this is base + 8168, so the used bytes stop
    // at base + 8192, where the second guard starts.
    return base + l.total - l.page - l.used;  // fresh pages are zero
}

// bytes must equal the size given to guarded_alloc, because the mapping's start and length are
// recomputed from it, not stored.
void guarded_free(void* p, std::size_t bytes) {
    if (!p) return;
    const layout l = layout_of(bytes);
    char* base = static_cast<char*>(p) + l.used + l.page - l.total;
#if defined(_WIN32)
    // MEM_RELEASE requires size 0 and the exact address VirtualAlloc returned.
    VirtualFree(base, 0, MEM_RELEASE);
#else
    munmap(base, l.total);
#endif
}

}  // namespace host
