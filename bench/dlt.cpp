// Linear least-squares triangulation (DLT) by SVD.
#include <Eigen/Dense>

#include "alternatives.h"

namespace qbench {

bool have_eigen() { return true; }

// Each view gives two rows, A1 X + b1 = 0 and A2 X + b2 = 0, in homogeneous X, so four unknowns
// need at least two views.
bool dlt(const qtable::problem& p, double x[3]) {
    const int m = p.m;
    if (m < 2) return false;
    Eigen::Matrix<double, Eigen::Dynamic, 4> A(2 * m, 4);
    const std::size_t n = static_cast<std::size_t>(m);
    for (int i = 0; i < m; ++i) {
        const std::size_t r = static_cast<std::size_t>(i);
        for (int k = 0; k < 3; ++k) {
            A(2 * i, k) = p.A1[r + k * n];
            A(2 * i + 1, k) = p.A2[r + k * n];
        }
        A(2 * i, 3) = p.b1[r];
        A(2 * i + 1, 3) = p.b2[r];
    }
    Eigen::JacobiSVD<Eigen::Matrix<double, Eigen::Dynamic, 4>> svd(A, Eigen::ComputeFullV);
    // Singular values come in decreasing order, so the last column of V minimises |A h| over unit
    // h. Dividing by h(3) gives the point: (2, 4, 6, 2) becomes (1, 2, 3).
    const Eigen::Vector4d h = svd.matrixV().col(3);
    if (!(h(3) != 0)) return false;
    for (int k = 0; k < 3; ++k) x[k] = h(k) / h(3);
    return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]);
}

}  // namespace qbench
