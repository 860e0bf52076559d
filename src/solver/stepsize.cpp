// Step length by bisection on the worst residual, probed at t - 1e-8, t and t + 1e-8.
#include <cmath>

#include "quellan.h"
#include "rows.h"

namespace quellan {

namespace {

inline vec3 along(const vec3& X, double t, const vec3& dir) {
    return vec3{X.x + t * dir.x, X.y + t * dir.y, X.z + t * dir.z};
}

}  // namespace

double stepsize(const double* A1, const double* A2, const double* b1, const double* b2,
                const double* C, const double* d, int m, const vec3* X, const vec3* dir, double lo,
                double hi) {
    if (lo >= hi) return 0.0;  // empty interval (false for a NaN end)
    // minNum / maxNum: a NaN end is dropped. The bracket is not reordered.
    double upper = std::fmin(hi, 10.0);
    double lower = std::fmax(0.0, lo);
    double t = (upper + lower) * 0.5;
    for (;;) {
        if (!(upper - lower > 1e-6)) return t;
        t = (lower + upper) * 0.5;
        const vec3 Pm = along(*X, t - 1e-8, *dir);
        const vec3 P0 = along(*X, t, *dir);
        const vec3 Pp = along(*X, t + 1e-8, *dir);
        if (m < 1) return t;
        double Fm = 0.0, F0 = 0.0, Fp = 0.0;
        for (int i = 0; i < m; ++i) {
            const double rm = detail::residual(A1, A2, b1, b2, C, d, i, m, Pm);
            const double r0 = detail::residual(A1, A2, b1, b2, C, d, i, m, P0);
            const double rp = detail::residual(A1, A2, b1, b2, C, d, i, m, Pp);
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

}  // namespace quellan
