// The small dense solves of the certified optimum (optimum_dense.h).
#include "optimum_dense.h"

#include <cmath>

#include "optimum_internal.h"

namespace quellan {
namespace opt {
namespace {

template <int N>
bool solve_dense_n(double A[8][8], double* b, double* x) {
    // The augmented matrix in a local array whose rows are interchanged by value: no pointers
    // to follow, and the compiler sees every access.
    double M[N][N + 1];
    for (int r = 0; r < N; ++r) {
        for (int c = 0; c < N; ++c) M[r][c] = A[r][c];
        M[r][N] = b[r];
    }
    double inv[N];
    for (int c = 0; c < N; ++c) {
        int piv = c;
        double best = std::fabs(M[c][c]);
        for (int r = c + 1; r < N; ++r)
            if (std::fabs(M[r][c]) > best) {
                best = std::fabs(M[r][c]);
                piv = r;
            }
        if (!(best > 0)) return false;
        if (piv != c)
            for (int k = c; k <= N; ++k) {
                const double t = M[c][k];
                M[c][k] = M[piv][k];
                M[piv][k] = t;
            }
        // One division a column: the pivot's reciprocal (the back substitution uses it too).
        inv[c] = 1.0 / M[c][c];
        for (int r = c + 1; r < N; ++r) {
            const double f = M[r][c] * inv[c];
            for (int k = c + 1; k <= N; ++k) M[r][k] = M[r][k] - f * M[c][k];
        }
    }
    for (int r = N - 1; r >= 0; --r) {
        double s = M[r][N];
        for (int k = r + 1; k < N; ++k) s = s - M[r][k] * x[k];
        x[r] = s * inv[r];
        if (!(x[r] - x[r] == 0)) return false;  // not finite
    }
    return true;
}

}  // namespace

bool solve_dense(double A[8][8], double* b, int n, double* x) {
    switch (n) {
        case 1: return solve_dense_n<1>(A, b, x);
        case 2: return solve_dense_n<2>(A, b, x);
        case 3: return solve_dense_n<3>(A, b, x);
        case 4: return solve_dense_n<4>(A, b, x);
        case 5: return solve_dense_n<5>(A, b, x);
        case 6: return solve_dense_n<6>(A, b, x);
        case 7: return solve_dense_n<7>(A, b, x);
        case 8: return solve_dense_n<8>(A, b, x);
    }
    return false;
}

double cofactors3(const double A[8][8], double c[6]) {
    c[0] = A[1][1] * A[2][2] - A[1][2] * A[1][2];
    c[1] = A[0][2] * A[1][2] - A[0][1] * A[2][2];
    c[2] = A[0][1] * A[1][2] - A[0][2] * A[1][1];
    c[3] = A[0][0] * A[2][2] - A[0][2] * A[0][2];
    c[4] = A[0][1] * A[0][2] - A[0][0] * A[1][2];
    c[5] = A[0][0] * A[1][1] - A[0][1] * A[0][1];
    return (A[0][0] * c[0] + A[0][1] * c[1]) + A[0][2] * c[2];
}

bool solve_sym3(const double S[8][8], const double* r, double* y) {
    double c[6];
    const double det = cofactors3(S, c);
    const double c00 = c[0], c01 = c[1], c02 = c[2], c11 = c[3], c12 = c[4], c22 = c[5];
    const double diag = (S[0][0] * S[1][1]) * S[2][2];
    if (!(S[0][0] > 0 && S[1][1] > 0 && S[2][2] > 0 && det > 1e-6 * diag && finite(diag)))
        return false;
    const double id = 1 / det;
    y[0] = ((c00 * r[0] + c01 * r[1]) + c02 * r[2]) * id;
    y[1] = ((c01 * r[0] + c11 * r[1]) + c12 * r[2]) * id;
    y[2] = ((c02 * r[0] + c12 * r[1]) + c22 * r[2]) * id;
    return finite(y[0]) && finite(y[1]) && finite(y[2]);
}

bool cholesky_shifted(const double B[3][3], double Lf[3][3]) {
    double big = 0;
    for (int k = 0; k < 3; ++k)
        if (std::fabs(B[k][k]) > big) big = std::fabs(B[k][k]);
    if (!(big > 0) || !std::isfinite(big)) return false;
    double tau = 0;
    for (int attempt = 0; attempt < 60; ++attempt) {
        bool okf = true;
        for (int r = 0; r < 3 && okf; ++r)
            for (int c = 0; c <= r; ++c) {
                double sum = B[r][c] + (r == c ? tau : 0.0);
                for (int k = 0; k < c; ++k) sum = sum - Lf[r][k] * Lf[c][k];
                if (r == c) {
                    if (!(sum > 1e-13 * big)) {
                        okf = false;
                        break;
                    }
                    Lf[r][r] = std::sqrt(sum);
                } else {
                    Lf[r][c] = sum / Lf[c][c];
                }
            }
        if (okf) return true;
        tau = tau == 0 ? 1e-10 * big : 4 * tau;
    }
    return false;
}

void cholesky_solve(const double Lf[3][3], const double b[3], double x[3]) {
    double y[3];
    for (int r = 0; r < 3; ++r) {
        double s = b[r];
        for (int k = 0; k < r; ++k) s = s - Lf[r][k] * y[k];
        y[r] = s / Lf[r][r];
    }
    for (int r = 2; r >= 0; --r) {
        double s = y[r];
        for (int k = r + 1; k < 3; ++k) s = s - Lf[k][r] * x[k];
        x[r] = s / Lf[r][r];
    }
}

bool solve_bordered(const double A[8][8], const double* b, double* y) {
    double c[6];
    const double det = cofactors3(A, c);
    const double c00 = c[0], c01 = c[1], c02 = c[2], c11 = c[3], c12 = c[4], c22 = c[5];
    const double size =
        (std::fabs(A[0][0] * c00) + std::fabs(A[0][1] * c01)) + std::fabs(A[0][2] * c02);
    if (!(std::fabs(det) > 1e-6 * size) || !finite(size)) return false;
    const double d[3] = {A[0][3], A[1][3], A[2][3]};
    double a[3], e[3];
    const double r[3] = {b[0], b[1], b[2]};
    a[0] = (c00 * r[0] + c01 * r[1]) + c02 * r[2];
    a[1] = (c01 * r[0] + c11 * r[1]) + c12 * r[2];
    a[2] = (c02 * r[0] + c12 * r[1]) + c22 * r[2];
    e[0] = (c00 * d[0] + c01 * d[1]) + c02 * d[2];
    e[1] = (c01 * d[0] + c11 * d[1]) + c12 * d[2];
    e[2] = (c02 * d[0] + c12 * d[1]) + c22 * d[2];
    const double de = (d[0] * e[0] + d[1] * e[1]) + d[2] * e[2];
    const double demag = (std::fabs(d[0] * e[0]) + std::fabs(d[1] * e[1])) + std::fabs(d[2] * e[2]);
    if (!(std::fabs(de) > 1e-6 * demag)) return false;
    const double mu = (((d[0] * a[0] + d[1] * a[1]) + d[2] * a[2]) - b[3] * det) / de;
    const double id = 1 / det;
    for (int k = 0; k < 3; ++k) y[k] = (a[k] - mu * e[k]) * id;
    y[3] = mu;
    return finite(y[0]) && finite(y[1]) && finite(y[2]) && finite(mu);
}

bool invert4(const double N[4][4], double Ni[4][4]) {
    double A[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) A[r][c] = c < 4 ? N[r][c] : (c - 4 == r ? 1.0 : 0.0);
    for (int c = 0; c < 4; ++c) {
        int piv = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(A[r][c]) > std::fabs(A[piv][c])) piv = r;
        if (!(std::fabs(A[piv][c]) > 0)) return false;
        for (int k = 0; k < 8; ++k) {
            const double t = A[c][k];
            A[c][k] = A[piv][k];
            A[piv][k] = t;
        }
        const double inv = 1 / A[c][c];
        for (int k = 0; k < 8; ++k) A[c][k] = A[c][k] * inv;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = A[r][c];
            if (f == 0) continue;
            for (int k = 0; k < 8; ++k) A[r][k] = A[r][k] - f * A[c][k];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            Ni[r][c] = A[r][c + 4];
            if (!finite(Ni[r][c])) return false;
        }
    return true;
}

}  // namespace opt
}  // namespace quellan
