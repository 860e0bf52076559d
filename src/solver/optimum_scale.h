// The certified optimum's problem brought to unit range by exact powers of two, and its answer
// taken back. Multiplying a row's u, v and w by one power of two leaves its residual as it is;
// the coordinates by another (the columns by its inverse) moves the point and nothing else; the
// numerators of every row by a third scales every residual alike. Within the normal range of
// doubles each is exact and commutes with every rounding, so the scaled problem's residuals are
// the original's times an exact power of two, bit for bit; and since the scales are read from
// the data and the start by their exponents alone, a problem and any exact power-of-two
// rescaling of its rows, coordinates or the whole of it come to the same scaled problem, hence
// the same verdict and the same bits up to the exact scale. In unit range no square of a
// numerator underflows or overflows unless the residuals themselves are out of range.
#ifndef QUELLAN_OPTIMUM_SCALE_H
#define QUELLAN_OPTIMUM_SCALE_H

#include "optimum_internal.h"

namespace quellan {
namespace opt {

// The k with 2^k <= v < 2^(k+1), for finite v > 0 (subnormals too): read from the exponent
// field (no library function: the macOS build has none beyond the compiler's built-ins), a
// subnormal v brought into the normal range first by 2^256.
inline int exponent_of(double v) {
    int k = 0;
    if (v < 0x1p-1022) {
        v = v * 0x1p256;
        k = -256;
    }
    unsigned long long b;
    __builtin_memcpy(&b, &v, sizeof b);
    return k + static_cast<int>((b >> 52) & 0x7ffu) - 1023;
}

// r = v 2^k (k < 0) is the least normal double 2^-1022 only by rounding: the exact product lies
// just below it (where v's significand is all ones) and rounds up to a normal result, which is
// then no sign of exactness. Exact where v is a power of two or subnormal (scaled up).
inline bool rounded_to_least_normal(double r, double v) {
    unsigned long long b;
    __builtin_memcpy(&b, &v, sizeof b);
    return std::fabs(r) == 0x1p-1022 && std::fabs(v) >= 0x1p-1022 &&
           (b & 0x000fffffffffffffull) != 0;
}

// The power of two 2^k <= v < 2^(k+1) of a finite v > 0.
double power_of_two_of(double v);

// 2^k for -1022 <= k <= 1023, written into the exponent field.
inline double pow2(int k) {
    const unsigned long long b = static_cast<unsigned long long>(k + 1023) << 52;
    double r;
    __builtin_memcpy(&r, &b, sizeof r);
    return r;
}

// r = v 2^k lost nothing: r is a normal double (not one rounded up to the least), or zero from
// zero.
inline bool kept_scaled(double r, double v) {
    const double a = std::fabs(r);
    if (a > 0x1p-1022) return a <= 1.7976931348623157e308;
    return a == 0 ? v == 0 : a == 0x1p-1022 && !rounded_to_least_normal(r, v);
}

double scale2_wide(double v, int k);
bool scale2_exact_wide(double v, int k, double* out);

// v 2^k, in steps that stay in range wherever v 2^k is: exact where v 2^k is a normal double
// (or zero from zero), else rounded (or infinite).
inline double scale2(double v, int k) {
    return k >= -1000 && k <= 1000 ? v * pow2(k) : scale2_wide(v, k);
}

// v 2^k into *out, true when it is exact: a normal double (or zero from zero) that gives v back.
inline bool scale2_exact(double v, int k, double* out) {
    if (!(k >= -1000 && k <= 1000)) return scale2_exact_wide(v, k, out);
    *out = v * pow2(k);
    return kept_scaled(*out, v);
}

// The scales: the point's coordinate k is X_k = 2^coord[k] X'_k (X' the scaled problem's), row
// i's u, v and w multiplied by 2^row[i], and every numerator by 2^uv besides, so that a residual
// is r = 2^-uv r'.
struct unitscale {
    int coord[3];
    int uv;
    const double* row;  // the m exponents (whole numbers, as doubles)
};

// Doubles of storage to_unit_range needs for m rows.
inline long long unit_range_storage(int m) { return 13LL * m; }

// The scaled problem *Q (its arrays in store: unit_range_storage(P.m) doubles) and start *X0:
// each coordinate by its own power of two, that of the start's coordinate (or, where it is zero,
// the largest over the rows of the depth offset over that coordinate's depth coefficient, else
// of a numerator offset over its coefficient; where nothing gives one, the largest of the
// others'); the largest of each row's depth coefficients and offset (or, where all are zero, of
// its numerator ones) in [1, 2), the largest numerator coefficient or offset over the rows in
// [1, 2). Each scale depends on the data only through exponents, so that an exact power-of-two
// rescaling of the rows, the numerators, the whole problem, or each coordinate where the start
// has it nonzero, gives the same *Q. False when a coefficient cannot be scaled exactly (it would
// leave the normal range: the data's spread is beyond what doubles hold), leaving nothing usable
// in *Q. P finite, m >= 1.
bool to_unit_range(const probdata& P, const vec3& start, double* store, probdata* Q, vec3* X0,
                   unitscale* s);

}  // namespace opt
}  // namespace quellan

#endif
