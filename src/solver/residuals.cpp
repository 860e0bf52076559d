// The worst residual of a point and the rows active near it; which form of the row passes this
// processor runs.
#include "lanes.h"
#include "quellan_internal.h"

namespace quellan {

namespace detail {

namespace {

#if defined(QUELLAN_LANES)
void cpuid(unsigned leaf, unsigned sub, unsigned r[4]) {
    __asm__ __volatile__("cpuid"
                         : "=a"(r[0]), "=b"(r[1]), "=c"(r[2]), "=d"(r[3])
                         : "a"(leaf), "c"(sub));
}

// AVX2 needs the instructions (leaf 7) and a system that saves the ymm registers (OSXSAVE, and
// the xmm and ymm bits of XCR0).
lanes detect() {
    unsigned r[4];
    cpuid(0, 0, r);
    if (r[0] < 7) return lanes::two;
    cpuid(1, 0, r);
    const bool osxsave = (r[2] >> 27) & 1u, avx = (r[2] >> 28) & 1u;
    if (!osxsave || !avx) return lanes::two;
    unsigned xcr0, high;
    __asm__ __volatile__("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0u));
    if ((xcr0 & 6u) != 6u) return lanes::two;
    cpuid(7, 0, r);
    return (r[1] >> 5) & 1u ? lanes::four : lanes::two;
}
#else
lanes detect() { return lanes::one; }
#endif

// Set when the library is loaded and only read afterwards. Before that (a call from another
// library's load-time code) it reads as lanes::one, which gives the same bits.
const lanes widest_here = detect();

}  // namespace

lanes widest() { return widest_here; }

}  // namespace detail

double getres(const double* A1, const double* A2, const double* b1, const double* b2,
              const double* C, const double* d, int m, const vec3* X, double* res) {
    return detail::getres_on(detail::widest(), A1, A2, b1, b2, C, d, m, X, res);
}

int getactive(const double* res, int m, double F, double tol, int* active) {
    return detail::getactive_on(detail::widest(), res, m, F, tol, active);
}

}  // namespace quellan
