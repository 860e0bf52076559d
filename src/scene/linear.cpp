// The linear (DLT) estimate: normal matrix of the unit-length equations, cyclic Jacobi.
#include "quellan_internal.h"

#include <cmath>

namespace quellan {

// Adds two equations, u P3 - P1 and v P3 - P2, whose products with the homogeneous point vanish
// for an exact observation. M accumulates over calls, so it must start at zero.
void linear_add(normal4* N, const double P1[4], const double P2[4], const double P3[4], double u,
                double v) {
    double(&M)[4][4] = N->M;
    for (int rr = 0; rr < 2; ++rr) {
        const double s = rr == 0 ? u : v;
        const double* Pr = rr == 0 ? P1 : P2;
        double row[4];
        double len = 0;
        for (int k = 0; k < 4; ++k) {
            row[k] = s * P3[k] - Pr[k];
            len += row[k] * row[k];
        }
        len = std::sqrt(len);
        // Also true for a NaN length, so such a row is skipped instead of spreading NaN through
        // the sum.
        if (!(len > 0)) continue;
        for (double& e : row) e /= len;
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) M[a][b] += row[a] * row[b];
    }
}

// Diagonalizes M in place: the accumulated sums are gone afterwards, so no further linear_add can
// follow on the same N.
bool linear_solve(normal4* N, double X[3]) {
    double(&M)[4][4] = N->M;
    // Cyclic Jacobi: the eigenvectors in V's columns, the eigenvalues on M's diagonal.
    double V[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int sweep = 0; sweep < 60; ++sweep) {
        double off = 0;
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b) off += M[a][b] * M[a][b];
        if (off < 1e-300) break;
        for (int p = 0; p < 4; ++p) {
            for (int q = p + 1; q < 4; ++q) {
                // Already zero: no rotation is needed, and theta would divide by zero.
                if (M[p][q] == 0) continue;
                const double theta = (M[q][q] - M[p][p]) / (2 * M[p][q]);
                // The smaller root of t^2 + 2 theta t - 1 = 0, keeping the rotation within 45
                // degrees. With diagonal entries 2, 2 and M[p][q] = 1, theta is 0, t is 1, and the
                // diagonal becomes 1 and 3.
                const double t =
                    (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < 4; ++k) {
                    const double mkp = M[k][p], mkq = M[k][q];
                    M[k][p] = c * mkp - s * mkq;
                    M[k][q] = s * mkp + c * mkq;
                }
                // Rows must follow columns, using their updated values, to complete J^T M J and
                // keep M symmetric.
                for (int k = 0; k < 4; ++k) {
                    const double mpk = M[p][k], mqk = M[q][k];
                    M[p][k] = c * mpk - s * mqk;
                    M[q][k] = s * mpk + c * mqk;
                }
                for (int k = 0; k < 4; ++k) {
                    const double vkp = V[k][p], vkq = V[k][q];
                    V[k][p] = c * vkp - s * vkq;
                    V[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
    return linear_finish(N, V, X);
}

bool linear_finish(const normal4* N, const double V[4][4], double X[3]) {
    const double(&M)[4][4] = N->M;
    // The eigenvector of the smallest eigenvalue minimizes the sum of squared residuals among unit
    // vectors.
    int best = 0;
    for (int k = 1; k < 4; ++k)
        if (M[k][k] < M[best][best]) best = k;
    const double h = V[3][best];
    // Refuses a zero or NaN fourth coordinate; a tiny one may still overflow the division, hence
    // the final check. X is already overwritten when that check fails.
    if (!(std::fabs(h) > 0)) return false;
    for (int k = 0; k < 3; ++k) X[k] = V[k][best] / h;
    return std::isfinite(X[0]) && std::isfinite(X[1]) && std::isfinite(X[2]);
}

}  // namespace quellan
