// The residuals at a point from numerators and depths in double-double (quellan_internal.h).
#include <cmath>

#include "dd.h"
#include "quellan_internal.h"

namespace quellan {
namespace detail {
namespace {

// Row i of M times X plus c, the products exact and the sum in double-double, rounded once.
double accurate_affine(const double* M, double c, int i, int m, const vec3& X) {
    const dd p0 = twoprod(X.x, M[i]);
    const dd p1 = twoprod(X.y, M[i + m]);
    const dd p2 = twoprod(X.z, M[i + 2 * m]);
    const dd s = add(add(add(p0, p1), p2), c);
    return s.hi + s.lo;
}

}  // namespace

double getres_accurate(const probdata& p, const vec3& X, double* res) {
    const int m = p.m;
    double F = 0;
    for (int i = 0; i < m; ++i) {
        const double u = accurate_affine(p.A1, p.b1[i], i, m, X);
        const double v = accurate_affine(p.A2, p.b2[i], i, m, X);
        const double w = accurate_affine(p.C, p.d[i], i, m, X);
        res[i] = std::sqrt(u * u + v * v) / w;
        if (res[i] != res[i]) {
            // The splitting of a product overflows beyond about 2^996 (a far point): in double.
            const double ud = affine(p.A1, p.b1[i], i, m, X), vd = affine(p.A2, p.b2[i], i, m, X);
            res[i] = std::sqrt(ud * ud + vd * vd) / affine(p.C, p.d[i], i, m, X);
        }
        if (i == 0 || res[i] > F) F = res[i];
    }
    return F;
}

}  // namespace detail
}  // namespace quellan
