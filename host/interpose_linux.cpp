// fflush, malloc and free of the test executables, counting what the watched module does.
#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstdio>

#include "interpose.h"

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void __libc_free(void* p);

namespace {

// The range is half-open. While both ends are 0 no address can fall in it, so nothing is counted.
std::uintptr_t module_lo = 0, module_hi = 0;  // the watched module's mapped range
long flushes_stdout = 0, flushes_other = 0, mallocs = 0;
std::size_t fail_above = 0;
void* held[64];  // the module's live allocations
int nheld = 0;

bool from_module(const void* caller) {
    const auto a = reinterpret_cast<std::uintptr_t>(caller);
    return a >= module_lo && a < module_hi;
}

struct search {
    std::uintptr_t address, lo, hi;
    bool found;
};

// Callback of dl_iterate_phdr, run once per loaded object. It spans the object's PT_LOAD segments
// from lowest start to highest end: base 0x1000 with segments at 0x0 (size 0x200) and 0x800 (size
// 0x100) gives 0x1000 up to 0x1900. Returning 1 ends the walk at the object that holds the
// address.
int find_object(dl_phdr_info* info, std::size_t, void* data) {
    search* s = static_cast<search*>(data);
    // Starting inverted leaves an object without PT_LOAD segments an empty range, which matches no
    // address.
    std::uintptr_t lo = UINTPTR_MAX, hi = 0;
    for (int k = 0; k < info->dlpi_phnum; ++k) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[k];
        if (ph.p_type != PT_LOAD) continue;
        const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (start < lo) lo = start;
        if (start + ph.p_memsz > hi) hi = start + ph.p_memsz;
    }
    if (s->address >= lo && s->address < hi) {
        s->lo = lo;
        s->hi = hi;
        s->found = true;
        return 1;
    }
    return 0;
}

}  // namespace

namespace host {

bool interposing_available() { return true; }

void watch_module(const void* address_in_module) {
    search s{reinterpret_cast<std::uintptr_t>(address_in_module), 0, 0, false};
    dl_iterate_phdr(find_object, &s);
    module_lo = s.found ? s.lo : 0;
    module_hi = s.found ? s.hi : 0;
}

void reset_watch() {
    flushes_stdout = flushes_other = mallocs = 0;
    nheld = 0;
}

long stdout_flushes() { return flushes_stdout; }
long other_flushes() { return flushes_other; }
long allocations() { return mallocs; }
long outstanding() { return nheld; }
void fail_allocations_above(std::size_t bytes) { fail_above = bytes; }

}  // namespace host

extern "C" {

int fflush(FILE* stream) {
    static int (*next)(FILE*) = nullptr;
    // The return address has to be taken here, in the interposed function itself; inside
    // from_module it would name this file's own code.
    if (from_module(__builtin_return_address(0))) {
        if (stream == stdout) ++flushes_stdout;
        else ++flushes_other;
    }
    if (!next) {
        // RTLD_NEXT finds the definition that follows this one in the search order, where a plain
        // lookup could return this very function and recurse. The result is kept for later calls.
        void* f = dlsym(RTLD_NEXT, "fflush");
        next = reinterpret_cast<int (*)(FILE*)>(f);
    }
    return next(stream);
}

void* malloc(std::size_t size) {
    // Goes straight to __libc_malloc instead of through dlsym, which may allocate and so come back
    // in here.
    if (!from_module(__builtin_return_address(0))) return __libc_malloc(size);
    ++mallocs;
    // The call is already counted, so allocations() includes refused ones. With a limit of 100, a
    // request for 100 bytes passes and one for 101 returns null.
    if (fail_above != 0 && size > fail_above) return nullptr;
    void* p = __libc_malloc(size);
    if (p && nheld < 64) held[nheld++] = p;
    return p;
}

// The caller is not checked: a block is recognised by its address, so one the module allocated
// leaves the table whoever frees it. Null is never recorded and simply passes through.
void free(void* p) {
    for (int k = 0; k < nheld; ++k) {
        if (held[k] == p) {
            // The last entry fills the hole, as order does not matter: freeing a from {a, b, c}
            // leaves {c, b}.
            held[k] = held[--nheld];
            break;
        }
    }
    __libc_free(p);
}

}  // extern "C"
