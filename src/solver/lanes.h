// Lane types of the row passes. A row pass (passes.h) is written once over a lane type L, which
// says what one step of the pass holds in L::V and where its numbers come from:
//   lane1   one row (plain doubles, any processor);
//   lane2   two consecutive rows of one problem (SSE2, in every x86-64);
//   lane4   four consecutive rows of one problem (AVX2, chosen at run time);
//   tracks4 row i of four problems side by side, one problem a lane (AVX2).
// Written with the compiler's vector extensions and a few of its built-ins, so that no header is
// needed (the macOS module is compiled without any system header).
//
// Every lane does what the one-row code does to one row: each product, sum, quotient and square
// root is rounded on its own (IEEE square root and division are exact per lane, and the build
// never contracts products and sums into fused multiply-adds; nothing here asks for one).
// max(r, F) is the running maximum of one lane: it returns r only when r > F, so a NaN r never
// enters, a tie keeps F, and a maximum that starts at +0 is never negative (min(r, F) likewise
// returns r only when r < F). For values that are not NaN the largest one has one bit pattern
// whatever the order in which lanes are combined.
//
// What a lane type provides:
//   n        lanes; rows: rows one step takes (n for the row lanes, 1 for tracks4)
//   V, M     a value in every lane, and a lane mask
//   src      the data: quellan::probdata, or tracks (four problems)
//   load(a, idx)    element idx of array a in every lane (a: a field of src)
//   put(res, i, r)  the residuals r of step i into the residual array(s)
//   S, spread       a step or a coordinate (one double, or one a lane) and its value in every lane
//   splat, sqrt, max, min, gt, lt, both, pick, mask (bit k set when lane k of a mask is),
//   get (lane k)
//   I, bits_apart   an integer in every lane, and the bit patterns of two values subtracted
//   Q, probes, probe, fold3, move   the three probes of a bisection step (passes.h)
#ifndef QUELLAN_LANES_H
#define QUELLAN_LANES_H

#include <cmath>

#include "quellan_internal.h"

#define QUELLAN_INLINE inline __attribute__((always_inline))
// The short loops over probes and steps unrolled at every optimisation level, so that their
// vectors stay in registers.
#define QUELLAN_UNROLL _Pragma("GCC unroll 16")

namespace quellan {
namespace detail {

// One row.
struct lane1 {
    static constexpr int n = 1, rows = 1;
    using V = double;
    using M = bool;
    using src = probdata;
    using half = lane1;
    using S = double;  // a step or a coordinate: one for every lane
    static QUELLAN_INLINE V load(const double* a, int idx) { return a[idx]; }
    static QUELLAN_INLINE void put(double* res, int i, V v) { res[i] = v; }
    static QUELLAN_INLINE V spread(S s) { return s; }
    static QUELLAN_INLINE V splat(double x) { return x; }
    static QUELLAN_INLINE V sqrt(V v) { return std::sqrt(v); }
    static QUELLAN_INLINE V max(V r, V F) { return r > F ? r : F; }
    static QUELLAN_INLINE V min(V r, V F) { return r < F ? r : F; }
    static QUELLAN_INLINE M gt(V a, V b) { return a > b; }
    static QUELLAN_INLINE M lt(V a, V b) { return a < b; }
    static QUELLAN_INLINE M both(M a, M b) { return a && b; }
    static QUELLAN_INLINE V pick(M m, V a, V b) { return m ? a : b; }
    static QUELLAN_INLINE int mask(M m) { return m ? 1 : 0; }
    static QUELLAN_INLINE double get(V v, int) { return v; }
    // The bit patterns of a and b as integers, b's subtracted (modulo 2^64).
    using I = long long;
    static QUELLAN_INLINE I bits_apart(V a, V b) {
        unsigned long long x, y;
        __builtin_memcpy(&x, &a, sizeof x);
        __builtin_memcpy(&y, &b, sizeof y);
        return static_cast<long long>(x - y);
    }

    // Probes of a bisection step: F at t - 1e-8, t and t + 1e-8, one a value.
    static constexpr int Q = 3;
    static QUELLAN_INLINE void probes(double a, double b, double c, V* P) {
        P[0] = a;
        P[1] = b;
        P[2] = c;
    }
    // Probe k (0, 1, 2) in every lane.
    static QUELLAN_INLINE V probe(const V* P, int k) { return P[k]; }
    static QUELLAN_INLINE void fold3(const V* acc, V* G) {
        G[0] = acc[0];
        G[1] = acc[1];
        G[2] = acc[2];
    }
    // +1 falling through t (lower = t), -1 rising through t (upper = t), 0 a turn or a flat.
    static QUELLAN_INLINE int move(const V* G) {
        if (G[0] > G[1] && G[1] > G[2]) return 1;
        if (G[1] > G[0] && G[2] > G[1]) return -1;
        return 0;
    }
};

// One row of one of four problems stored side by side (bisect_packed_until): element
// idx of an array at a[4 * idx], the array's pointer already moved to its problem.
struct strided1 : lane1 {
    static QUELLAN_INLINE V load(const double* a, int idx) { return a[4 * idx]; }
};

}  // namespace detail
}  // namespace quellan

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUELLAN_LANES 1

// Functions that use four lanes; the caller makes sure the processor has AVX2.
#define QUELLAN_AVX2 __attribute__((target("avx2")))
#define QUELLAN_AVX2_INLINE inline __attribute__((always_inline, target("avx2")))
// Every function defined between the two gets the attribute of QUELLAN_AVX2: the row passes of
// passes.h are included once outside (for one and two lanes) and once inside (for four).
#if defined(__clang__)
#define QUELLAN_AVX2_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define QUELLAN_AVX2_END _Pragma("clang attribute pop")
#else
#define QUELLAN_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define QUELLAN_AVX2_END _Pragma("GCC pop_options")
#endif

namespace quellan {
namespace detail {

typedef double d2 __attribute__((vector_size(16)));
typedef long long m2 __attribute__((vector_size(16)));
typedef double d4 __attribute__((vector_size(32)));
typedef long long m4 __attribute__((vector_size(32)));
typedef unsigned long long u4 __attribute__((vector_size(32)));

// Two consecutive rows.
struct lane2 {
    static constexpr int n = 2, rows = 2;
    using V = d2;
    using M = m2;
    using src = probdata;
    using half = lane1;
    using S = double;
    static QUELLAN_INLINE V load(const double* a, int idx) {
        V v;
        __builtin_memcpy(&v, a + idx, sizeof v);
        return v;
    }
    static QUELLAN_INLINE void put(double* res, int i, V v) {
        __builtin_memcpy(res + i, &v, sizeof v);
    }
    static QUELLAN_INLINE V splat(double x) { return V{x, x}; }
    static QUELLAN_INLINE V spread(S s) { return splat(s); }
    static QUELLAN_INLINE V sqrt(V v) { return __builtin_ia32_sqrtpd(v); }
    static QUELLAN_INLINE V max(V r, V F) { return __builtin_ia32_maxpd(r, F); }
    static QUELLAN_INLINE V min(V r, V F) { return __builtin_ia32_minpd(r, F); }
    // Ordered comparisons: false in a lane where either value is NaN.
    static QUELLAN_INLINE M gt(V a, V b) { return (M)(a > b); }
    static QUELLAN_INLINE M lt(V a, V b) { return (M)(a < b); }
    static QUELLAN_INLINE M both(M a, M b) { return a & b; }
    // m ? a : b, lane by lane (m all ones or all zeros).
    static QUELLAN_INLINE V pick(M m, V a, V b) { return (V)((m & (M)a) | (~m & (M)b)); }
    static QUELLAN_INLINE int mask(M m) { return __builtin_ia32_movmskpd((V)m); }
    static QUELLAN_INLINE double get(V v, int k) { return v[k]; }

    // Probes: (t - 1e-8, t) and (t + 1e-8, t again).
    static constexpr int Q = 2;
    static QUELLAN_INLINE void probes(double a, double b, double c, V* P) {
        P[0] = V{a, b};
        P[1] = V{c, b};
    }
    static QUELLAN_INLINE V probe(const V* P, int k) {
        switch (k) {
            case 0: return __builtin_shufflevector(P[0], P[0], 0, 0);
            case 1: return __builtin_shufflevector(P[0], P[0], 1, 1);
            default: return __builtin_shufflevector(P[1], P[1], 0, 0);
        }
    }
    // (max a, max b) over the two lanes of each.
    static QUELLAN_INLINE V fold2(V a, V b) {
        return __builtin_ia32_maxpd(__builtin_shufflevector(a, b, 0, 2),
                                    __builtin_shufflevector(a, b, 1, 3));
    }
    static QUELLAN_INLINE void fold3(const V* acc, V* G) {
        G[0] = fold2(acc[0], acc[1]);
        G[1] = fold2(acc[2], acc[1]);
    }
    static QUELLAN_INLINE int move(const V* G) {
        const V next = __builtin_shufflevector(G[0], G[1], 1, 2);  // (F0, F+) against (F-, F0)
        if (mask(gt(G[0], next)) == 3) return 1;                   // F- > F0 and F0 > F+: falling
        if (mask(lt(G[0], next)) == 3) return -1;                  // F0 > F- and F+ > F0: rising
        return 0;
    }
};

// Four consecutive rows.
struct lane4 {
    static constexpr int n = 4, rows = 4;
    using V = d4;
    using M = m4;
    using src = probdata;
    using half = lane2;
    using S = double;
    static QUELLAN_AVX2_INLINE V load(const double* a, int idx) {
        V v;
        __builtin_memcpy(&v, a + idx, sizeof v);
        return v;
    }
    static QUELLAN_AVX2_INLINE void put(double* res, int i, V v) {
        __builtin_memcpy(res + i, &v, sizeof v);
    }
    static QUELLAN_AVX2_INLINE V splat(double x) { return V{x, x, x, x}; }
    static QUELLAN_AVX2_INLINE V spread(S s) { return splat(s); }
    static QUELLAN_AVX2_INLINE V sqrt(V v) { return __builtin_ia32_sqrtpd256(v); }
    static QUELLAN_AVX2_INLINE V max(V r, V F) { return __builtin_ia32_maxpd256(r, F); }
    static QUELLAN_AVX2_INLINE V min(V r, V F) { return __builtin_ia32_minpd256(r, F); }
    static QUELLAN_AVX2_INLINE M gt(V a, V b) { return (M)(a > b); }
    static QUELLAN_AVX2_INLINE M lt(V a, V b) { return (M)(a < b); }
    static QUELLAN_AVX2_INLINE M both(M a, M b) { return a & b; }
    static QUELLAN_AVX2_INLINE V pick(M m, V a, V b) { return (V)((m & (M)a) | (~m & (M)b)); }
    static QUELLAN_AVX2_INLINE int mask(M m) { return __builtin_ia32_movmskpd256((V)m); }
    static QUELLAN_AVX2_INLINE double get(V v, int k) { return v[k]; }
    using I = m4;
    static QUELLAN_AVX2_INLINE I bits_apart(V a, V b) { return (I)((u4)a - (u4)b); }

    // Probes: (t - 1e-8, t, t + 1e-8, t again).
    static constexpr int Q = 1;
    static QUELLAN_AVX2_INLINE void probes(double a, double b, double c, V* P) {
        P[0] = V{a, b, c, b};
    }
    static QUELLAN_AVX2_INLINE V probe(const V* P, int k) {
        switch (k) {
            case 0: return __builtin_shufflevector(P[0], P[0], 0, 0, 0, 0);
            case 1: return __builtin_shufflevector(P[0], P[0], 1, 1, 1, 1);
            default: return __builtin_shufflevector(P[0], P[0], 2, 2, 2, 2);
        }
    }
    // (max a0, max a1, max a2, max a2) over the four lanes of each.
    static QUELLAN_AVX2_INLINE void fold3(const V* acc, V* G) {
        const V m01 = max(__builtin_shufflevector(acc[0], acc[1], 0, 4, 2, 6),
                          __builtin_shufflevector(acc[0], acc[1], 1, 5, 3, 7));
        const V m22 = max(__builtin_shufflevector(acc[2], acc[2], 0, 4, 2, 6),
                          __builtin_shufflevector(acc[2], acc[2], 1, 5, 3, 7));
        G[0] = max(__builtin_shufflevector(m01, m22, 0, 1, 4, 5),
                   __builtin_shufflevector(m01, m22, 2, 3, 6, 7));
    }
    static QUELLAN_AVX2_INLINE int move(const V* G) {
        const V next = __builtin_shufflevector(G[0], G[0], 1, 2, 3, 3);
        if ((mask(gt(G[0], next)) & 3) == 3) return 1;   // F- > F0 and F0 > F+: falling
        if ((mask(lt(G[0], next)) & 3) == 3) return -1;  // F0 > F- and F+ > F0: rising
        return 0;
    }
};

// Row i of four problems (detail::tracks), problem k in lane k.
struct tracks4 : lane4 {
    static constexpr int rows = 1;
    using src = tracks;
    using S = V;  // every problem its own step and point
    static QUELLAN_AVX2_INLINE V load(const double* const* a, int idx) {
        return V{a[0][idx], a[1][idx], a[2][idx], a[3][idx]};
    }
    static QUELLAN_AVX2_INLINE void put(double* const* res, int i, V v) {
        res[0][i] = v[0];
        res[1][i] = v[1];
        res[2][i] = v[2];
        res[3][i] = v[3];
    }
    static QUELLAN_AVX2_INLINE V spread(S s) { return s; }

    // Every probe in a vector of its own: lane k of P[q] is probe q of problem k.
    static constexpr int Q = 3;
    static QUELLAN_AVX2_INLINE void probes(S a, S b, S c, V* P) {
        P[0] = a;
        P[1] = b;
        P[2] = c;
    }
    static QUELLAN_AVX2_INLINE V probe(const V* P, int k) { return P[k]; }
    static QUELLAN_AVX2_INLINE void fold3(const V* acc, V* G) {
        G[0] = acc[0];
        G[1] = acc[1];
        G[2] = acc[2];
    }
};

// Row i of four problems stored side by side (bisect_packed_until): element idx of
// problem k at a[4 * idx + k], so that one load gives the four.
struct packed4 : tracks4 {
    using src = probdata;
    static QUELLAN_AVX2_INLINE V load(const double* a, int idx) {
        V v;
        __builtin_memcpy(&v, a + 4 * idx, sizeof v);
        return v;
    }
};

}  // namespace detail
}  // namespace quellan

#endif
#endif
