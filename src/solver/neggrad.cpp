// Unit negative gradients of the active rows' residuals.
//
// For r = p / w with p = |(u, v)|, the gradient is (u*a1 + v*a2) / (p*w) - (p / w^2) * c.
// q = (u*a1 + v*a2) * (w / p) - p * c is w^2 times it, so -q / |q| is the unit negative gradient
// for either sign of the depth, with no division by w.
#include <cmath>

#include "quellan_internal.h"

namespace quellan {

void getneggrad(const double* A1, const double* A2, const double* b1, const double* b2,
                const double* C, const double* d, int m, const vec3* X, int n, const int* active,
                vec3* const* grads) {
    for (int k = 0; k < n; ++k) {
        const int i = active[k];
        const double u = detail::affine(A1, b1[i], i, m, *X);
        const double v = detail::affine(A2, b2[i], i, m, *X);
        const double w = detail::affine(C, d[i], i, m, *X);
        const double p = std::sqrt(u * u + v * v);
        const double wp = w / p;
        const double qx = (u * A1[i] + v * A2[i]) * wp - p * C[i];
        const double qy = (u * A1[i + m] + v * A2[i + m]) * wp - p * C[i + m];
        const double qz = (u * A1[i + 2 * m] + v * A2[i + 2 * m]) * wp - p * C[i + 2 * m];
        const double L = std::sqrt((qx * qx + qy * qy) + qz * qz);
        vec3* g = grads[k];
        g->x = (-qx) / L;
        g->y = (-qy) / L;
        g->z = (-qz) / L;
    }
}

}  // namespace quellan
