// The interval of steps along a direction over which every changing depth stays positive.
#include "quellan_internal.h"

namespace quellan {

namespace detail {

// The first row in row order whose depth reaches zero at step zero while falling: the upper
// bound of the one-row pass when the lanes' bounds combine to a zero (+0 and -0 compare equal).
void first_zero(const double* C, const double* d, int m, const vec3& X, const vec3& dir,
                double* h) {
    for (int i = 0; i < m; ++i) {
        const double s = (C[i] * dir.x + C[i + m] * dir.y) + C[i + 2 * m] * dir.z;
        const double w = ((C[i] * X.x + C[i + m] * X.y) + C[i + 2 * m] * X.z) + d[i];
        const double t = (-w) / s;
        if (s < 0 && t == 0) {
            *h = t;
            return;
        }
    }
}

}  // namespace detail

void getbound(const double* C, const double* d, int m, const vec3* X, const vec3* dir, double* lo,
              double* hi) {
    detail::getbound_on(detail::widest(), C, d, m, X, dir, lo, hi);
}

}  // namespace quellan
