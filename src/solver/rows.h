// The row quantities, evaluated in one place so that every operation uses the same grouping:
//   u = ((x*A1[i] + y*A1[i+m]) + z*A1[i+2m]) + b1[i]   (v from A2, b2; the depth w from C, d)
//   r = sqrt(u*u + v*v) / w
// Each product and sum is rounded on its own; the build never contracts them into fused
// multiply-adds.
#ifndef QUELLAN_ROWS_H
#define QUELLAN_ROWS_H

#include <cmath>

#include "steps.h"

namespace quellan {
namespace detail {

// ((x*M[i] + y*M[i+m]) + z*M[i+2m]) + c
inline double affine(const double* M, double c, int i, int m, const vec3& X) {
    return ((X.x * M[i] + X.y * M[i + m]) + X.z * M[i + 2 * m]) + c;
}

inline double residual(const double* A1, const double* A2, const double* b1, const double* b2,
                       const double* C, const double* d, int i, int m, const vec3& X) {
    const double u = affine(A1, b1[i], i, m, X);
    const double v = affine(A2, b2[i], i, m, X);
    const double w = affine(C, d[i], i, m, X);
    return std::sqrt(u * u + v * v) / w;
}

// sqrt(x*x + y*y + z*z), the squares added from left to right.
inline double length(const vec3& v) { return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z); }

inline vec3 sub(const vec3& a, const vec3& b) { return vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace detail
}  // namespace quellan

#endif
