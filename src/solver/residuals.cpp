// The worst residual of a point and the rows active near it.
#include "lanes.h"
#include "quellan.h"
#include "rows.h"

namespace quellan {

namespace detail {

namespace {

#if defined(QUELLAN_LANES)
void cpuid(unsigned leaf, unsigned sub, unsigned r[4]) {
    __asm__ __volatile__("cpuid" : "=a"(r[0]), "=b"(r[1]), "=c"(r[2]), "=d"(r[3]) : "a"(leaf), "c"(sub));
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

double getres1(const double* A1, const double* A2, const double* b1, const double* b2,
               const double* C, const double* d, int m, const vec3* X, double* res) {
    // Running maximum from +0: a NaN or non-positive residual never replaces it.
    double F = 0.0;
    for (int i = 0; i < m; ++i) {
        const double r = residual(A1, A2, b1, b2, C, d, i, m, *X);
        res[i] = r;
        if (r > F) F = r;
    }
    return F;
}

int getactive1(const double* res, int m, double F, double tol, int* active) {
    // Strictly inside the band F*tol below F; false for NaN on either side, so no row qualifies
    // when tol <= 0, tol is NaN, F = 0 or F = +inf.
    int n = 0;
    for (int i = 0; i < m; ++i) {
        if (F * tol > F - res[i]) {
            active[n] = i;
            ++n;
            if (n == 4) break;
        }
    }
    return n;
}

#if defined(QUELLAN_LANES)

// Rows i and i+1 at once.
QUELLAN_INLINE d2 affine2(const double* M, const double* c, int i, int m, d2 x, d2 y, d2 z) {
    return ((x * load2(M + i) + y * load2(M + (i + m))) + z * load2(M + (i + 2 * m))) + load2(c + i);
}

QUELLAN_INLINE d2 residual2(const double* A1, const double* A2, const double* b1,
                            const double* b2, const double* C, const double* d, int i, int m,
                            d2 x, d2 y, d2 z) {
    const d2 u = affine2(A1, b1, i, m, x, y, z);
    const d2 v = affine2(A2, b2, i, m, x, y, z);
    const d2 w = affine2(C, d, i, m, x, y, z);
    return sqrt2(u * u + v * v) / w;
}

QUELLAN_INLINE void take2(d2 F2, double* F) {
    if (F2[0] > *F) *F = F2[0];
    if (F2[1] > *F) *F = F2[1];
}

double getres2(const double* A1, const double* A2, const double* b1, const double* b2,
               const double* C, const double* d, int m, const vec3* X, double* res) {
    const d2 x = splat2(X->x), y = splat2(X->y), z = splat2(X->z);
    d2 F2 = splat2(0.0);
    int i = 0;
    for (; i + 2 <= m; i += 2) {
        const d2 r = residual2(A1, A2, b1, b2, C, d, i, m, x, y, z);
        store2(res + i, r);
        F2 = max2(r, F2);
    }
    double F = 0.0;
    take2(F2, &F);
    for (; i < m; ++i) {
        const double r = residual(A1, A2, b1, b2, C, d, i, m, *X);
        res[i] = r;
        if (r > F) F = r;
    }
    return F;
}

QUELLAN_AVX2_INLINE d4 affine4(const double* M, const double* c, int i, int m, d4 x, d4 y, d4 z) {
    return ((x * load4(M + i) + y * load4(M + (i + m))) + z * load4(M + (i + 2 * m))) + load4(c + i);
}

QUELLAN_AVX2 double getres4(const double* A1, const double* A2, const double* b1,
                            const double* b2, const double* C, const double* d, int m,
                            const vec3* X, double* res) {
    const d4 x = splat4(X->x), y = splat4(X->y), z = splat4(X->z);
    d4 F4 = splat4(0.0);
    int i = 0;
    for (; i + 4 <= m; i += 4) {
        const d4 u = affine4(A1, b1, i, m, x, y, z);
        const d4 v = affine4(A2, b2, i, m, x, y, z);
        const d4 w = affine4(C, d, i, m, x, y, z);
        const d4 r = sqrt4(u * u + v * v) / w;
        store4(res + i, r);
        F4 = max4(r, F4);
    }
    double F = 0.0;
    for (int k = 0; k < 4; ++k)
        if (F4[k] > F) F = F4[k];
    if (i + 2 <= m) {
        const d2 r = residual2(A1, A2, b1, b2, C, d, i, m, splat2(X->x), splat2(X->y), splat2(X->z));
        store2(res + i, r);
        take2(r, &F);
        i += 2;
    }
    if (i < m) {
        const double r = residual(A1, A2, b1, b2, C, d, i, m, *X);
        res[i] = r;
        if (r > F) F = r;
    }
    return F;
}

// The band test of two rows at once; the qualifying rows are taken in ascending order.
int getactive2(const double* res, int m, double F, double tol, int* active) {
    const double band = F * tol;
    const d2 band2 = splat2(band), F2 = splat2(F);
    int n = 0;
    int i = 0;
    for (; i + 2 <= m; i += 2) {
        const int bits = mask2(gt2(band2, F2 - load2(res + i)));
        if (!bits) continue;
        for (int k = 0; k < 2; ++k) {
            if (bits & (1 << k)) {
                active[n] = i + k;
                if (++n == 4) return n;
            }
        }
    }
    for (; i < m; ++i) {
        if (band > F - res[i]) {
            active[n] = i;
            if (++n == 4) break;
        }
    }
    return n;
}

QUELLAN_AVX2 int getactive4(const double* res, int m, double F, double tol, int* active) {
    const double band = F * tol;
    const d4 band4 = splat4(band), F4 = splat4(F);
    int n = 0;
    int i = 0;
    for (; i + 4 <= m; i += 4) {
        const int bits = mask4(gt4(band4, F4 - load4(res + i)));
        if (!bits) continue;
        for (int k = 0; k < 4; ++k) {
            if (bits & (1 << k)) {
                active[n] = i + k;
                if (++n == 4) return n;
            }
        }
    }
    for (; i < m; ++i) {
        if (band > F - res[i]) {
            active[n] = i;
            if (++n == 4) break;
        }
    }
    return n;
}

#endif

}  // namespace

lanes widest() { return widest_here; }

double getres_on(lanes l, const double* A1, const double* A2, const double* b1, const double* b2,
                 const double* C, const double* d, int m, const vec3* X, double* res) {
#if defined(QUELLAN_LANES)
    if (l == lanes::four) return getres4(A1, A2, b1, b2, C, d, m, X, res);
    if (l == lanes::two) return getres2(A1, A2, b1, b2, C, d, m, X, res);
#endif
    (void)l;
    return getres1(A1, A2, b1, b2, C, d, m, X, res);
}

int getactive_on(lanes l, const double* res, int m, double F, double tol, int* active) {
#if defined(QUELLAN_LANES)
    if (l == lanes::four) return getactive4(res, m, F, tol, active);
    if (l == lanes::two) return getactive2(res, m, F, tol, active);
#endif
    (void)l;
    return getactive1(res, m, F, tol, active);
}

}  // namespace detail

double getres(const double* A1, const double* A2, const double* b1, const double* b2,
              const double* C, const double* d, int m, const vec3* X, double* res) {
    return detail::getres_on(detail::widest(), A1, A2, b1, b2, C, d, m, X, res);
}

int getactive(const double* res, int m, double F, double tol, int* active) {
    return detail::getactive_on(detail::widest(), res, m, F, tol, active);
}

}  // namespace quellan
