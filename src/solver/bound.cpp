// The interval of steps along a direction over which every changing depth stays positive.
#include "quellan.h"

namespace quellan {

void getbound(const double* C, const double* d, int m, const vec3* X, const vec3* dir, double* lo,
              double* hi) {
    double l = 0.0;
    double h = Inf;
    for (int i = 0; i < m; ++i) {
        const double s = (C[i] * dir->x + C[i + m] * dir->y) + C[i + 2 * m] * dir->z;
        const double w = ((C[i] * X->x + C[i + m] * X->y) + C[i + 2 * m] * X->z) + d[i];
        const double t = (-w) / s;  // the step at which this depth reaches zero
        if (s > 0) {
            if (t > l) l = t;       // positive only beyond t
        } else if (s < 0) {
            if (t < h) h = t;       // positive only short of t
        }                           // s zero or NaN: no bound
    }
    *lo = l;
    *hi = h;
}

}  // namespace quellan
