// The worst residual of a point and the rows active near it, in the widest form of the row
// passes this processor runs (dispatch.cpp).
#include "quellan_internal.h"

namespace quellan {

double getres(const double* A1, const double* A2, const double* b1, const double* b2,
              const double* C, const double* d, int m, const vec3* X, double* res) {
    return detail::getres_on(detail::widest(), A1, A2, b1, b2, C, d, m, X, res);
}

int getactive(const double* res, int m, double F, double tol, int* active) {
    return detail::getactive_on(detail::widest(), res, m, F, tol, active);
}

}  // namespace quellan
