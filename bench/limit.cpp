/*
 * Finds the largest sqrt(|n1 + n2|) / w over m residuals, with one, two or four residuals at a
 * time. A1, A2 and C each hold three columns of m values one after another, hence the offsets m
 * and 2m, while b1, b2 and d hold one column. The vector forms keep a maximum per lane, fold the
 * lanes into one, then finish the leftover residuals one by one. A caller must see cpu_has_avx2
 * return true before using the AVX2 form.
 */
#include "limit.h"

#include <immintrin.h>

#include <cmath>

namespace qbench {

namespace {

// |x|: the square root then never sees a negative sum (no slow path, whatever the data).
inline double mag(double x) { return std::fabs(x); }

}  // namespace

// The maximum starts at zero, so m = 0 returns 0, and a negative or NaN ratio is never taken.
double limit_scalar(const double* A1, const double* A2, const double* b1, const double* b2,
                    const double* C, const double* d, int m) {
    double F = 0.0;
    for (int i = 0; i < m; ++i) {
        // The additions are paired exactly as in the vector forms; floating-point sums depend on
        // their order, so another grouping could change the last bits.
        const double num = ((A1[i] + A1[i + m]) + (A1[i + 2 * m] + b1[i])) +
                           ((A2[i] + A2[i + m]) + (A2[i + 2 * m] + b2[i]));
        const double den = (C[i] + C[i + m]) + (C[i + 2 * m] + d[i]);
        const double r = std::sqrt(mag(num)) / den;
        if (r > F) F = r;
    }
    return F;
}

double limit_sse2(const double* A1, const double* A2, const double* b1, const double* b2,
                  const double* C, const double* d, int m) {
    // All bits but the sign: the AND below gives the absolute value, as mag does.
    const __m128d abs = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    __m128d F = _mm_setzero_pd();
    int i = 0;
    for (; i + 2 <= m; i += 2) {
        const __m128d n1 =
            _mm_add_pd(_mm_add_pd(_mm_loadu_pd(A1 + i), _mm_loadu_pd(A1 + i + m)),
                       _mm_add_pd(_mm_loadu_pd(A1 + i + 2 * m), _mm_loadu_pd(b1 + i)));
        const __m128d n2 =
            _mm_add_pd(_mm_add_pd(_mm_loadu_pd(A2 + i), _mm_loadu_pd(A2 + i + m)),
                       _mm_add_pd(_mm_loadu_pd(A2 + i + 2 * m), _mm_loadu_pd(b2 + i)));
        const __m128d w = _mm_add_pd(_mm_add_pd(_mm_loadu_pd(C + i), _mm_loadu_pd(C + i + m)),
                                     _mm_add_pd(_mm_loadu_pd(C + i + 2 * m), _mm_loadu_pd(d + i)));
        const __m128d r = _mm_div_pd(_mm_sqrt_pd(_mm_and_pd(_mm_add_pd(n1, n2), abs)), w);
        F = _mm_max_pd(r, F);  // a NaN r leaves F
    }
    double f[2];
    _mm_storeu_pd(f, F);
    double out = f[1] > f[0] ? f[1] : f[0];
    // The residual left when m is odd: for m = 5 the pairs cover 0 to 3 and this takes 4.
    for (; i < m; ++i) {
        const double num = ((A1[i] + A1[i + m]) + (A1[i + 2 * m] + b1[i])) +
                           ((A2[i] + A2[i + m]) + (A2[i + 2 * m] + b2[i]));
        const double r = std::sqrt(mag(num)) / ((C[i] + C[i + m]) + (C[i + 2 * m] + d[i]));
        if (r > out) out = r;
    }
    return out;
}

// The attribute allows AVX2 instructions in this function alone, so the rest can be built for
// older processors.
__attribute__((target("avx2"))) double limit_avx2(const double* A1, const double* A2,
                                                  const double* b1, const double* b2,
                                                  const double* C, const double* d, int m) {
    const __m256d abs = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    __m256d F = _mm256_setzero_pd();
    int i = 0;
    for (; i + 4 <= m; i += 4) {
        const __m256d n1 =
            _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(A1 + i), _mm256_loadu_pd(A1 + i + m)),
                          _mm256_add_pd(_mm256_loadu_pd(A1 + i + 2 * m), _mm256_loadu_pd(b1 + i)));
        const __m256d n2 =
            _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(A2 + i), _mm256_loadu_pd(A2 + i + m)),
                          _mm256_add_pd(_mm256_loadu_pd(A2 + i + 2 * m), _mm256_loadu_pd(b2 + i)));
        const __m256d w =
            _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(C + i), _mm256_loadu_pd(C + i + m)),
                          _mm256_add_pd(_mm256_loadu_pd(C + i + 2 * m), _mm256_loadu_pd(d + i)));
        const __m256d r =
            _mm256_div_pd(_mm256_sqrt_pd(_mm256_and_pd(_mm256_add_pd(n1, n2), abs)), w);
        // The order of the operands matters: when either is NaN the instruction returns the
        // second, so F survives.
        F = _mm256_max_pd(r, F);
    }
    double f[4];
    _mm256_storeu_pd(f, F);
    double out = 0.0;
    for (double v : f)
        if (v > out) out = v;
    // Up to three residuals remain: for m = 7 one block covers 0 to 3 and this takes 4, 5 and 6.
    for (; i < m; ++i) {
        const double num = ((A1[i] + A1[i + m]) + (A1[i + 2 * m] + b1[i])) +
                           ((A2[i] + A2[i + m]) + (A2[i + 2 * m] + b2[i]));
        const double r = std::sqrt(mag(num)) / ((C[i] + C[i + m]) + (C[i + 2 * m] + d[i]));
        if (r > out) out = r;
    }
    return out;
}

bool cpu_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}  // namespace qbench
