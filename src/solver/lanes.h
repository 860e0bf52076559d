// Vector lanes for the row passes: two doubles (SSE2, in every x86-64) and four (AVX2, chosen at
// run time). Written with the compiler's vector extensions and a few of its built-ins, so that no
// header is needed (the macOS module is compiled without any system header).
//
// Every lane does what the scalar code does to one row: each product, sum, quotient and square
// root is rounded on its own (IEEE square root and division are exact per lane, and the build
// never contracts products and sums into fused multiply-adds; nothing here asks for one).
// max(r, F) is the running maximum of one lane: it returns r only when r > F, so a NaN r never
// enters, a tie keeps F, and a maximum that starts at +0 is never negative. For values that are
// not NaN the largest one has one bit pattern whatever the order in which lanes are combined.
#ifndef QUELLAN_LANES_H
#define QUELLAN_LANES_H

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUELLAN_LANES 1

namespace quellan {
namespace detail {

typedef double d2 __attribute__((vector_size(16)));
typedef long long m2 __attribute__((vector_size(16)));
typedef double d4 __attribute__((vector_size(32)));
typedef long long m4 __attribute__((vector_size(32)));

#define QUELLAN_INLINE inline __attribute__((always_inline))
// The short loops over probes and steps unrolled at every optimisation level, so that their
// vectors stay in registers.
#define QUELLAN_UNROLL _Pragma("GCC unroll 16")
// Functions that use four lanes; the caller makes sure the processor has AVX2.
#define QUELLAN_AVX2 __attribute__((target("avx2")))
#define QUELLAN_AVX2_INLINE inline __attribute__((always_inline, target("avx2")))

// Two lanes (SSE2).
QUELLAN_INLINE d2 load2(const double* p) {
    d2 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
QUELLAN_INLINE void store2(double* p, d2 v) { __builtin_memcpy(p, &v, sizeof v); }
QUELLAN_INLINE d2 splat2(double x) { return d2{x, x}; }
QUELLAN_INLINE d2 sqrt2(d2 v) { return __builtin_ia32_sqrtpd(v); }
QUELLAN_INLINE d2 max2(d2 r, d2 F) { return __builtin_ia32_maxpd(r, F); }
// Ordered comparisons: false in a lane where either value is NaN.
QUELLAN_INLINE m2 gt2(d2 a, d2 b) { return (m2)(a > b); }
QUELLAN_INLINE m2 lt2(d2 a, d2 b) { return (m2)(a < b); }
// Bit k set when lane k of m is set.
QUELLAN_INLINE int mask2(m2 m) { return __builtin_ia32_movmskpd((d2)m); }
// m ? a : b, lane by lane (m all ones or all zeros).
QUELLAN_INLINE d2 pick2(m2 m, d2 a, d2 b) { return (d2)((m & (m2)a) | (~m & (m2)b)); }

// Four lanes (AVX2).
QUELLAN_AVX2_INLINE d4 load4(const double* p) {
    d4 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
QUELLAN_AVX2_INLINE void store4(double* p, d4 v) { __builtin_memcpy(p, &v, sizeof v); }
QUELLAN_AVX2_INLINE d4 splat4(double x) { return d4{x, x, x, x}; }
QUELLAN_AVX2_INLINE d4 sqrt4(d4 v) { return __builtin_ia32_sqrtpd256(v); }
QUELLAN_AVX2_INLINE d4 max4(d4 r, d4 F) { return __builtin_ia32_maxpd256(r, F); }
QUELLAN_AVX2_INLINE m4 gt4(d4 a, d4 b) { return (m4)(a > b); }
QUELLAN_AVX2_INLINE m4 lt4(d4 a, d4 b) { return (m4)(a < b); }
QUELLAN_AVX2_INLINE int mask4(m4 m) { return __builtin_ia32_movmskpd256((d4)m); }
QUELLAN_AVX2_INLINE d4 pick4(m4 m, d4 a, d4 b) { return (d4)((m & (m4)a) | (~m & (m4)b)); }

}  // namespace detail
}  // namespace quellan

#endif
#endif
