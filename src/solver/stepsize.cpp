// Step length by bisection on the worst residual, probed at t - 1e-8, t and t + 1e-8.
//
// Each bisection step reads every row once and evaluates the three probes on it. With four
// lanes and at most three rows, where each step waits for the one before rather than for the
// arithmetic, a pass also evaluates the probes of both midpoints the step can lead to,
// (lower + t) * 0.5 after a rise and (t + upper) * 0.5 after a fall, and decides two steps: the
// steps and their results are those of the plain bisection.
#include <cmath>

#include "lanes.h"
#include "quellan.h"
#include "rows.h"

namespace quellan {

namespace detail {

namespace {

// One row at a time.
double bisect1(const double* A1, const double* A2, const double* b1, const double* b2,
               const double* C, const double* d, int m, const vec3& X, const vec3& dir,
               double lower, double upper, double t) {
    for (;;) {
        if (!(upper - lower > 1e-6)) return t;
        t = (lower + upper) * 0.5;
        const double sm = t - 1e-8, sp = t + 1e-8;
        const vec3 Pm{X.x + sm * dir.x, X.y + sm * dir.y, X.z + sm * dir.z};
        const vec3 P0{X.x + t * dir.x, X.y + t * dir.y, X.z + t * dir.z};
        const vec3 Pp{X.x + sp * dir.x, X.y + sp * dir.y, X.z + sp * dir.z};
        double Fm = 0.0, F0 = 0.0, Fp = 0.0;
        for (int i = 0; i < m; ++i) {
            const double rm = residual(A1, A2, b1, b2, C, d, i, m, Pm);
            const double r0 = residual(A1, A2, b1, b2, C, d, i, m, P0);
            const double rp = residual(A1, A2, b1, b2, C, d, i, m, Pp);
            if (rm > Fm) Fm = rm;
            if (r0 > F0) F0 = r0;
            if (rp > Fp) Fp = rp;
        }
        if (Fm > F0 && F0 > Fp) {
            lower = t;  // falling through t
        } else if (F0 > Fm && Fp > F0) {
            upper = t;  // rising through t
        } else {
            return t;   // a turn or a flat
        }
    }
}

#if defined(QUELLAN_LANES)

// Two lanes. A step's worst residuals sit in two vectors, lo = (F at t - 1e-8, F at t) and
// hi = (F at t + 1e-8, F at t again).

QUELLAN_INLINE d2 quotient2(d2 u, d2 v, d2 w) { return sqrt2(u * u + v * v) / w; }

// (max a, max b) over the two lanes of each.
QUELLAN_INLINE d2 fold2(d2 a, d2 b) {
    return max2(__builtin_shufflevector(a, b, 0, 2), __builtin_shufflevector(a, b, 1, 3));
}

// The move of one bisection step: +1 falling through t (lower = t), -1 rising through t
// (upper = t), 0 a turn or a flat.
QUELLAN_INLINE int move2(d2 lo, d2 hi) {
    const d2 next = __builtin_shufflevector(lo, hi, 1, 2);  // (F0, F+) against (F-, F0)
    if (mask2(gt2(lo, next)) == 3) return 1;   // F- > F0 and F0 > F+: falling
    if (mask2(lt2(lo, next)) == 3) return -1;  // F0 > F- and F+ > F0: rising
    return 0;
}

// Worst residuals at the probes of step t. Rows in pairs go across the rows (Pairs: m >= 2),
// the last row of an odd m (T = 1) across the probes.
template <int T, bool Pairs>
QUELLAN_INLINE void worst2(const double* A1, const double* A2, const double* b1,
                           const double* b2, const double* C, const double* d, int m,
                           const vec3& X, const vec3& dir, double t, d2* lo, d2* hi) {
    // Each lane X_c + step * dir_c, the offset step rounded first.
    const d2 Sl = d2{t - 1e-8, t}, Sh = d2{t + 1e-8, t};
    const d2 pxl = splat2(X.x) + Sl * splat2(dir.x), pxh = splat2(X.x) + Sh * splat2(dir.x);
    const d2 pyl = splat2(X.y) + Sl * splat2(dir.y), pyh = splat2(X.y) + Sh * splat2(dir.y);
    const d2 pzl = splat2(X.z) + Sl * splat2(dir.z), pzh = splat2(X.z) + Sh * splat2(dir.z);
    *lo = *hi = splat2(0.0);
    int i = 0;
    if (Pairs) {
        // Probe k's coordinates in both lanes: k = 0 at t - 1e-8, 1 at t, 2 at t + 1e-8.
        const d2 x[3] = {__builtin_shufflevector(pxl, pxl, 0, 0),
                         __builtin_shufflevector(pxl, pxl, 1, 1),
                         __builtin_shufflevector(pxh, pxh, 0, 0)};
        const d2 y[3] = {__builtin_shufflevector(pyl, pyl, 0, 0),
                         __builtin_shufflevector(pyl, pyl, 1, 1),
                         __builtin_shufflevector(pyh, pyh, 0, 0)};
        const d2 z[3] = {__builtin_shufflevector(pzl, pzl, 0, 0),
                         __builtin_shufflevector(pzl, pzl, 1, 1),
                         __builtin_shufflevector(pzh, pzh, 0, 0)};
        d2 acc[3] = {splat2(0.0), splat2(0.0), splat2(0.0)};
        for (; i + 2 <= m; i += 2) {
            const d2 a1x = load2(A1 + i), a1y = load2(A1 + (i + m)), a1z = load2(A1 + (i + 2 * m));
            const d2 a2x = load2(A2 + i), a2y = load2(A2 + (i + m)), a2z = load2(A2 + (i + 2 * m));
            const d2 cx = load2(C + i), cy = load2(C + (i + m)), cz = load2(C + (i + 2 * m));
            const d2 e1 = load2(b1 + i), e2 = load2(b2 + i), e3 = load2(d + i);
            QUELLAN_UNROLL
            for (int k = 0; k < 3; ++k) {
                const d2 u = ((x[k] * a1x + y[k] * a1y) + z[k] * a1z) + e1;
                const d2 v = ((x[k] * a2x + y[k] * a2y) + z[k] * a2z) + e2;
                const d2 w = ((x[k] * cx + y[k] * cy) + z[k] * cz) + e3;
                acc[k] = max2(quotient2(u, v, w), acc[k]);
            }
        }
        *lo = fold2(acc[0], acc[1]);
        *hi = fold2(acc[2], acc[1]);
    }
    if (T == 1) {
        const d2 a1x = splat2(A1[i]), a1y = splat2(A1[i + m]), a1z = splat2(A1[i + 2 * m]);
        const d2 a2x = splat2(A2[i]), a2y = splat2(A2[i + m]), a2z = splat2(A2[i + 2 * m]);
        const d2 cx = splat2(C[i]), cy = splat2(C[i + m]), cz = splat2(C[i + 2 * m]);
        const d2 e1 = splat2(b1[i]), e2 = splat2(b2[i]), e3 = splat2(d[i]);
        const d2 ul = ((pxl * a1x + pyl * a1y) + pzl * a1z) + e1;
        const d2 vl = ((pxl * a2x + pyl * a2y) + pzl * a2z) + e2;
        const d2 wl = ((pxl * cx + pyl * cy) + pzl * cz) + e3;
        *lo = max2(quotient2(ul, vl, wl), *lo);
        const d2 uh = ((pxh * a1x + pyh * a1y) + pzh * a1z) + e1;
        const d2 vh = ((pxh * a2x + pyh * a2y) + pzh * a2z) + e2;
        const d2 wh = ((pxh * cx + pyh * cy) + pzh * cz) + e3;
        *hi = max2(quotient2(uh, vh, wh), *hi);
    }
}

// The bisection from the bracket [lower, upper] and its midpoint t, two lanes, m >= 1. (Two
// steps a pass do not pay with two lanes: the arithmetic, not the wait, bounds them.)
template <int T, bool Pairs>
double bisect2(const double* A1, const double* A2, const double* b1, const double* b2,
               const double* C, const double* d, int m, const vec3& X, const vec3& dir,
               double lower, double upper, double t) {
    for (;;) {
        if (!(upper - lower > 1e-6)) return t;
        t = (lower + upper) * 0.5;
        d2 lo, hi;
        worst2<T, Pairs>(A1, A2, b1, b2, C, d, m, X, dir, t, &lo, &hi);
        const int mv = move2(lo, hi);
        if (mv == 0) return t;  // a turn or a flat
        if (mv > 0) lower = t;  // falling through t
        else upper = t;         // rising through t
    }
}

// Four lanes. A step's probes sit in one vector: (F at t - 1e-8, F at t, F at t + 1e-8,
// F at t again).

QUELLAN_AVX2_INLINE d4 quotient4(d4 u, d4 v, d4 w) { return sqrt4(u * u + v * v) / w; }

QUELLAN_AVX2_INLINE d4 lane4(d4 v, int k) {
    switch (k) {
        case 0: return __builtin_shufflevector(v, v, 0, 0, 0, 0);
        case 1: return __builtin_shufflevector(v, v, 1, 1, 1, 1);
        default: return __builtin_shufflevector(v, v, 2, 2, 2, 2);
    }
}

// (max a0, max a1, max a2, max a2) over the four lanes of each.
QUELLAN_AVX2_INLINE d4 fold3(d4 a0, d4 a1, d4 a2) {
    const d4 m01 = max4(__builtin_shufflevector(a0, a1, 0, 4, 2, 6),
                        __builtin_shufflevector(a0, a1, 1, 5, 3, 7));
    const d4 m22 = max4(__builtin_shufflevector(a2, a2, 0, 4, 2, 6),
                        __builtin_shufflevector(a2, a2, 1, 5, 3, 7));
    return max4(__builtin_shufflevector(m01, m22, 0, 1, 4, 5),
                __builtin_shufflevector(m01, m22, 2, 3, 6, 7));
}

// The move of one bisection step: +1 falling through t (lower = t), -1 rising through t
// (upper = t), 0 a turn or a flat.
QUELLAN_AVX2_INLINE int move4(d4 G) {
    const d4 next = __builtin_shufflevector(G, G, 1, 2, 3, 3);
    if ((mask4(gt4(G, next)) & 3) == 3) return 1;   // F- > F0 and F0 > F+: falling
    if ((mask4(lt4(G, next)) & 3) == 3) return -1;  // F0 > F- and F+ > F0: rising
    return 0;
}

// Worst residuals at the probes of the steps s[0..K-1]: G[j] holds, in its lanes, F at
// s[j] - 1e-8, s[j], s[j] + 1e-8 (and again s[j]). Rows in blocks of four go across the rows;
// the rows left (all of them when m < 4) go across the probes of each step.
// T = m % 4, the number of rows left after the blocks, known when compiled; Blocks = m >= 4.
template <int K, int T, bool Blocks>
QUELLAN_AVX2_INLINE void worst4(const double* A1, const double* A2, const double* b1,
                                const double* b2, const double* C, const double* d, int m,
                                const vec3& X, const vec3& dir, const double* s, d4* G) {
    d4 px[K], py[K], pz[K];
    QUELLAN_UNROLL
    for (int j = 0; j < K; ++j) {
        // Each lane X_c + step * dir_c, the offset step rounded first.
        const d4 S = d4{s[j] - 1e-8, s[j], s[j] + 1e-8, s[j]};
        px[j] = splat4(X.x) + S * splat4(dir.x);
        py[j] = splat4(X.y) + S * splat4(dir.y);
        pz[j] = splat4(X.z) + S * splat4(dir.z);
        G[j] = splat4(0.0);
    }
    int i = 0;
    if (Blocks) {
        d4 x[K][3], y[K][3], z[K][3], acc[K][3];
        QUELLAN_UNROLL
        for (int j = 0; j < K; ++j)
            QUELLAN_UNROLL
            for (int k = 0; k < 3; ++k) {
                x[j][k] = lane4(px[j], k);
                y[j][k] = lane4(py[j], k);
                z[j][k] = lane4(pz[j], k);
                acc[j][k] = splat4(0.0);
            }
        for (; i + 4 <= m; i += 4) {
            const d4 a1x = load4(A1 + i), a1y = load4(A1 + (i + m)), a1z = load4(A1 + (i + 2 * m));
            const d4 a2x = load4(A2 + i), a2y = load4(A2 + (i + m)), a2z = load4(A2 + (i + 2 * m));
            const d4 cx = load4(C + i), cy = load4(C + (i + m)), cz = load4(C + (i + 2 * m));
            const d4 e1 = load4(b1 + i), e2 = load4(b2 + i), e3 = load4(d + i);
            QUELLAN_UNROLL
            for (int j = 0; j < K; ++j)
                QUELLAN_UNROLL
                for (int k = 0; k < 3; ++k) {
                    const d4 u = ((x[j][k] * a1x + y[j][k] * a1y) + z[j][k] * a1z) + e1;
                    const d4 v = ((x[j][k] * a2x + y[j][k] * a2y) + z[j][k] * a2z) + e2;
                    const d4 w = ((x[j][k] * cx + y[j][k] * cy) + z[j][k] * cz) + e3;
                    acc[j][k] = max4(quotient4(u, v, w), acc[j][k]);
                }
        }
        QUELLAN_UNROLL
        for (int j = 0; j < K; ++j) G[j] = fold3(acc[j][0], acc[j][1], acc[j][2]);
    }
    QUELLAN_UNROLL
    for (int r = 0; r < T; ++r, ++i) {
        QUELLAN_UNROLL
        for (int j = 0; j < K; ++j) {
            const d4 u = ((px[j] * splat4(A1[i]) + py[j] * splat4(A1[i + m])) +
                          pz[j] * splat4(A1[i + 2 * m])) + splat4(b1[i]);
            const d4 v = ((px[j] * splat4(A2[i]) + py[j] * splat4(A2[i + m])) +
                          pz[j] * splat4(A2[i + 2 * m])) + splat4(b2[i]);
            const d4 w = ((px[j] * splat4(C[i]) + py[j] * splat4(C[i + m])) +
                          pz[j] * splat4(C[i + 2 * m])) + splat4(d[i]);
            G[j] = max4(quotient4(u, v, w), G[j]);
        }
    }
}

// The bisection from the bracket [lower, upper] and its midpoint t, four lanes, m >= 1.
template <bool Twice, int T, bool Blocks>
QUELLAN_AVX2 double bisect4(const double* A1, const double* A2, const double* b1,
                            const double* b2, const double* C, const double* d, int m,
                            const vec3* X, const vec3* dir, double lower, double upper,
                            double t) {
    for (;;) {
        if (!(upper - lower > 1e-6)) return t;
        t = (lower + upper) * 0.5;
        if (!Twice) {
            d4 G[1];
            worst4<1, T, Blocks>(A1, A2, b1, b2, C, d, m, *X, *dir, &t, G);
            const int mv = move4(G[0]);
            if (mv == 0) return t;  // a turn or a flat
            if (mv > 0) lower = t;  // falling through t
            else upper = t;         // rising through t
            continue;
        }
        // t and the midpoints of both brackets it can leave: (lower + t) * 0.5 after a rise,
        // (t + upper) * 0.5 after a fall.
        const double s[3] = {t, (lower + t) * 0.5, (t + upper) * 0.5};
        d4 G[3];
        worst4<3, T, Blocks>(A1, A2, b1, b2, C, d, m, *X, *dir, s, G);
        int mv = move4(G[0]);
        if (mv == 0) return t;
        if (mv > 0) lower = t;
        else upper = t;
        if (!(upper - lower > 1e-6)) return t;
        t = mv > 0 ? s[2] : s[1];  // (lower + upper) * 0.5 of the bracket just narrowed
        mv = move4(mv > 0 ? G[2] : G[1]);
        if (mv == 0) return t;
        if (mv > 0) lower = t;
        else upper = t;
    }
}

#endif

}  // namespace

double stepsize_on(lanes l, const double* A1, const double* A2, const double* b1,
                   const double* b2, const double* C, const double* d, int m, const vec3* X,
                   const vec3* dir, double lo, double hi) {
    if (lo >= hi) return 0.0;  // empty interval (false for a NaN end)
    // minNum / maxNum: a NaN end is dropped. The bracket is not reordered.
    const double upper = std::fmin(hi, 10.0);
    const double lower = std::fmax(0.0, lo);
    const double t = (upper + lower) * 0.5;
    if (m < 1) {
        // No rows: the first midpoint, when the bracket is wide enough for a step.
        if (!(upper - lower > 1e-6)) return t;
        return (lower + upper) * 0.5;
    }
#if defined(QUELLAN_LANES)
    if (l == lanes::four) {
        // Up to three rows: every row across the probes, two steps a pass.
        if (m == 1) return bisect4<true, 1, false>(A1, A2, b1, b2, C, d, m, X, dir, lower, upper, t);
        if (m == 2) return bisect4<true, 2, false>(A1, A2, b1, b2, C, d, m, X, dir, lower, upper, t);
        if (m == 3) return bisect4<true, 3, false>(A1, A2, b1, b2, C, d, m, X, dir, lower, upper, t);
        switch (m % 4) {
            case 0: return bisect4<false, 0, true>(A1, A2, b1, b2, C, d, m, X, dir, lower, upper, t);
            case 1: return bisect4<false, 1, true>(A1, A2, b1, b2, C, d, m, X, dir, lower, upper, t);
            case 2: return bisect4<false, 2, true>(A1, A2, b1, b2, C, d, m, X, dir, lower, upper, t);
            default: return bisect4<false, 3, true>(A1, A2, b1, b2, C, d, m, X, dir, lower, upper, t);
        }
    }
    if (l == lanes::two) {
        if (m == 1) return bisect2<1, false>(A1, A2, b1, b2, C, d, m, *X, *dir, lower, upper, t);
        return m % 2 ? bisect2<1, true>(A1, A2, b1, b2, C, d, m, *X, *dir, lower, upper, t)
                     : bisect2<0, true>(A1, A2, b1, b2, C, d, m, *X, *dir, lower, upper, t);
    }
#endif
    (void)l;
    return bisect1(A1, A2, b1, b2, C, d, m, *X, *dir, lower, upper, t);
}

}  // namespace detail

double stepsize(const double* A1, const double* A2, const double* b1, const double* b2,
                const double* C, const double* d, int m, const vec3* X, const vec3* dir, double lo,
                double hi) {
    return detail::stepsize_on(detail::widest(), A1, A2, b1, b2, C, d, m, X, dir, lo, hi);
}

}  // namespace quellan
