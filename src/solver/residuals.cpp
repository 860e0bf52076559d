// The worst residual of a point and the rows active near it.
#include "quellan.h"
#include "rows.h"

namespace quellan {

double getres(const double* A1, const double* A2, const double* b1, const double* b2,
              const double* C, const double* d, int m, const vec3* X, double* res) {
    // Running maximum from +0: a NaN or non-positive residual never replaces it.
    double F = 0.0;
    for (int i = 0; i < m; ++i) {
        const double r = detail::residual(A1, A2, b1, b2, C, d, i, m, *X);
        res[i] = r;
        if (r > F) F = r;
    }
    return F;
}

int getactive(const double* res, int m, double F, double tol, int* active) {
    // Strictly inside the band F*tol below F; false for NaN on either side, so no row qualifies
    // when tol <= 0, tol is NaN, F = 0 or F = +inf.
    int n = 0;
    for (int i = 0; i < m; ++i) {
        if (F * tol > F - res[i]) {
            active[n] = i;
            ++n;
            if (n == 4) break;
        }
    }
    return n;
}

}  // namespace quellan
