// The small dense solves of the certified optimum (optimum_dense.h).
#include "optimum_dense.h"

#include <cmath>

#include "optimum_internal.h"

namespace quellan {
namespace opt {
namespace {

// Works on a copy with b carried as column N, so one row operation updates the matrix and the
// right-hand side together. The forward pass clears the entries below each pivot, then back
// substitution fills x from the last unknown up. A caller such as make_certificate can pass the
// same S and rhs here after solve_sym3 refuses them, because neither is changed.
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
        // Written as a negation so that a NaN on the diagonal is refused along with a column of
        // zeros: no comparison with NaN is true, so best stays NaN.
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
            // Starting at c + 1 leaves the old value in M[r][c] instead of a zero. Back
            // substitution reads only entries right of the diagonal, so the stale value does no
            // harm.
            for (int k = c + 1; k <= N; ++k) M[r][k] = M[r][k] - f * M[c][k];
        }
    }
    for (int r = N - 1; r >= 0; --r) {
        double s = M[r][N];
        for (int k = r + 1; k < N; ++k) s = s - M[r][k] * x[k];
        x[r] = s * inv[r];
        // The difference is 0 for a finite number and NaN for an infinity or a NaN. Testing each
        // unknown stops before a bad one enters the next sums, but x may then be partly written.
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
    // A size outside 1 to 8 has no instance and is refused with x untouched.
    return false;
}

// Reads only the diagonal and the entries above it. The signs are already in the cofactors, so the
// symmetric matrix they form, times r and divided by the determinant, solves the system. For the
// diagonal matrix (2, 3, 4), c becomes (12, 0, 0, 8, 0, 6) and the result is 24.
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
    // Comparing det with the diagonal's product makes the limit independent of the matrix's scale.
    // With a unit diagonal and S[0][1] = 0.9999999 as the only other entry, det is about 2e-7 and
    // the system is refused; with 0.999 it is about 2e-3 and passes. A NaN determinant fails the
    // comparison too.
    if (!(S[0][0] > 0 && S[1][1] > 0 && S[2][2] > 0 && det > 1e-6 * diag && finite(diag)))
        return false;
    const double id = 1 / det;
    y[0] = ((c00 * r[0] + c01 * r[1]) + c02 * r[2]) * id;
    y[1] = ((c01 * r[0] + c11 * r[1]) + c12 * r[2]) * id;
    y[2] = ((c02 * r[0] + c12 * r[1]) + c22 * r[2]) * id;
    return finite(y[0]) && finite(y[1]) && finite(y[2]);
}

// Each attempt refactors from the first row with a larger shift. Only the lower triangle of B is
// read and only that of Lf is written, so the entries above Lf's diagonal keep whatever the caller
// had there.
bool cholesky_shifted(const double B[3][3], double Lf[3][3]) {
    double big = 0;
    for (int k = 0; k < 3; ++k)
        if (std::fabs(B[k][k]) > big) big = std::fabs(B[k][k]);
    // big scales both the pivot limit and the shifts, so it must be positive and finite before
    // either means anything.
    if (!(big > 0) || !std::isfinite(big)) return false;
    double tau = 0;
    for (int attempt = 0; attempt < 60; ++attempt) {
        bool okf = true;
        for (int r = 0; r < 3 && okf; ++r)
            for (int c = 0; c <= r; ++c) {
                double sum = B[r][c] + (r == c ? tau : 0.0);
                for (int k = 0; k < c; ++k) sum = sum - Lf[r][k] * Lf[c][k];
                if (r == c) {
                    // Tested before the root, so that the root is of a positive number and later
                    // rows never divide by a zero Lf[c][c]. The break leaves only the column loop;
                    // okf in the row loop's condition ends the attempt. For the diagonal matrix
                    // (1, 1, 0) the third pivot fails unshifted, and passes at the first shift as
                    // 1e-10.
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

// Solves Lf y = b downwards, then Lf^T x = y upwards, where Lf[k][r] reads the transpose. It
// divides by the diagonal unchecked, so Lf must come from a factorization that returned true. b is
// used up before x is written, so both may be the same array.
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

// Takes d from column 3 of A and s from b[3]; row 3 of A is not read, and its corner entry counts
// as zero. With H the identity, d = (1, 0, 0), r = (3, 4, 5) and s = 1, mu is 3 - 1 = 2 and y is
// (1, 4, 5), which meets d' y = 1.
bool solve_bordered(const double A[8][8], const double* b, double* y) {
    double c[6];
    const double det = cofactors3(A, c);
    const double c00 = c[0], c01 = c[1], c02 = c[2], c11 = c[3], c12 = c[4], c22 = c[5];
    const double size =
        (std::fabs(A[0][0] * c00) + std::fabs(A[0][1] * c01)) + std::fabs(A[0][2] * c02);
    // size adds the determinant's three terms without their signs, so the ratio shows how much
    // cancelled. The absolute value lets an indefinite H through, which solve_sym3's test on the
    // diagonal may refuse.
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
    // The same cancellation test for the divisor of mu. A zero d gives 0 > 0 and is refused here.
    if (!(std::fabs(de) > 1e-6 * demag)) return false;
    const double mu = (((d[0] * a[0] + d[1] * a[1]) + d[2] * a[2]) - b[3] * det) / de;
    const double id = 1 / det;
    for (int k = 0; k < 3; ++k) y[k] = (a[k] - mu * e[k]) * id;
    y[3] = mu;
    return finite(y[0]) && finite(y[1]) && finite(y[2]) && finite(mu);
}

namespace {

// c must not overlap a or b, since its entries are written while theirs are still being read.
void cross3(const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double dot3(const double* a, const double* b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }

// y = H x for the symmetric H of entries h00 h01 h02 h11 h12 h22.
void symv3(const double h[6], const double* x, double* y) {
    y[0] = (h[0] * x[0] + h[1] * x[1]) + h[2] * x[2];
    y[1] = (h[1] * x[0] + h[3] * x[1]) + h[4] * x[2];
    y[2] = (h[2] * x[0] + h[4] * x[1]) + h[5] * x[2];
}

}  // namespace

// Each case finds y first, then keeps c = b - H y and projects it on the rows of D to read off l.
// Only the first K rows of D and entries of e and l are used. After a false return y and l may
// hold partial results.
bool solve_kkt_nullspace(const double h[6], const double D[3][3], int K, const double* b,
                         const double* e, double y[3], double* l) {
    double c[3];  // b - H y, which D' l must give
    if (K == 3) {
        // D square: y = D^-1 e by its cofactors (the rows' cross products), l = D^-T c.
        double z0[3], z1[3], z2[3];
        // z0 is perpendicular to D[1] and D[2], and its product with D[0] is det; z1 and z2 behave
        // alike for their rows. That is why the e-weighted sum over det meets all three equations,
        // and why c against each z gives one multiplier.
        cross3(D[1], D[2], z0);
        cross3(D[2], D[0], z1);
        cross3(D[0], D[1], z2);
        const double det = dot3(D[0], z0);
        const double size =
            (std::fabs(D[0][0] * z0[0]) + std::fabs(D[0][1] * z0[1])) + std::fabs(D[0][2] * z0[2]);
        if (!(std::fabs(det) > 1e-9 * size) || !finite(size)) return false;
        const double id = 1 / det;
        for (int k = 0; k < 3; ++k) y[k] = ((e[0] * z0[k] + e[1] * z1[k]) + e[2] * z2[k]) * id;
        double Hy[3];
        symv3(h, y, Hy);
        for (int k = 0; k < 3; ++k) c[k] = b[k] - Hy[k];
        l[0] = dot3(c, z0) * id;
        l[1] = dot3(c, z1) * id;
        l[2] = dot3(c, z2) * id;
    } else if (K == 2) {
        // The null space is z = D0 x D1; u0 = D1 x z and u1 = z x D0 give D p = e and l.
        double z[3], u0[3], u1[3];
        cross3(D[0], D[1], z);
        const double zz = dot3(z, z);
        const double dd = dot3(D[0], D[0]) * dot3(D[1], D[1]);
        // zz is the product of the squared lengths times the squared sine of the angle between the
        // rows, so 1e-18 refuses angles below about 1e-9 radians. A zero row fails as well.
        if (!(zz > 1e-18 * dd) || !finite(dd)) return false;
        const double iz = 1 / zz;
        cross3(D[1], z, u0);
        cross3(z, D[0], u1);
        double p[3], Hp[3], Hz[3], bp[3];
        for (int k = 0; k < 3; ++k) p[k] = (e[0] * u0[k] + e[1] * u1[k]) * iz;
        symv3(h, p, Hp);
        symv3(h, z, Hz);
        for (int k = 0; k < 3; ++k) bp[k] = b[k] - Hp[k];
        const double zHz = dot3(z, Hz);
        double hmax = 0;
        for (int k = 0; k < 6; ++k) hmax = std::fabs(h[k]) > hmax ? std::fabs(h[k]) : hmax;
        if (!(std::fabs(zHz) > 1e-12 * (hmax * zz))) return false;
        const double s = dot3(z, bp) / zHz;
        for (int k = 0; k < 3; ++k) y[k] = p[k] + s * z[k];
        // Reuses H p and H z to form b - H y without another product by H.
        for (int k = 0; k < 3; ++k) c[k] = bp[k] - s * Hz[k];
        l[0] = dot3(c, u0) * iz;
        l[1] = dot3(c, u1) * iz;
    } else if (K == 1) {
        // The null space spanned by u1 = D0 x (the axis where D0 is least) and u2 = D0 x u1 / |D0|.
        const double* d = D[0];
        const double dd = dot3(d, d);
        if (!(dd > 0) || !finite(dd)) return false;
        const double a0 = std::fabs(d[0]), a1 = std::fabs(d[1]), a2 = std::fabs(d[2]);
        double u1[3], u2[3];
        // Dropping the smallest component keeps at least two thirds of the squared length, so u1
        // cannot vanish. For d = (0, 3, 4), u1 is (0, 4, -3) and the scaled u2 is (-5, 0, 0): both
        // perpendicular to d and of equal length.
        if (a0 <= a1 && a0 <= a2) {
            u1[0] = 0;
            u1[1] = d[2];
            u1[2] = -d[1];
        } else if (a1 <= a2) {
            u1[0] = -d[2];
            u1[1] = 0;
            u1[2] = d[0];
        } else {
            u1[0] = d[1];
            u1[1] = -d[0];
            u1[2] = 0;
        }
        const double idd = 1 / dd, in = std::sqrt(idd);
        cross3(d, u1, u2);
        for (int k = 0; k < 3; ++k) u2[k] = u2[k] * in;
        double p[3], Hp[3], H1[3], H2[3], bp[3];
        for (int k = 0; k < 3; ++k) p[k] = (e[0] * d[k]) * idd;
        symv3(h, p, Hp);
        symv3(h, u1, H1);
        symv3(h, u2, H2);
        for (int k = 0; k < 3; ++k) bp[k] = b[k] - Hp[k];
        const double m00 = dot3(u1, H1), m01 = dot3(u1, H2), m11 = dot3(u2, H2);
        const double r0 = dot3(u1, bp), r1 = dot3(u2, bp);
        const double det = m00 * m11 - m01 * m01;
        const double size = std::fabs(m00 * m11) + m01 * m01;
        if (!(std::fabs(det) > 1e-12 * size) || !finite(size)) return false;
        const double idet = 1 / det;
        const double w0 = (m11 * r0 - m01 * r1) * idet, w1 = (m00 * r1 - m01 * r0) * idet;
        for (int k = 0; k < 3; ++k) y[k] = (p[k] + w0 * u1[k]) + w1 * u2[k];
        for (int k = 0; k < 3; ++k) c[k] = (bp[k] - w0 * H1[k]) - w1 * H2[k];
        l[0] = dot3(c, d) * idd;
    } else {
        return false;
    }
    for (int k = 0; k < 3; ++k)
        if (!finite(y[k])) return false;
    for (int t = 0; t < K; ++t)
        if (!finite(l[t])) return false;
    return true;
}

// Reduces [N | I] until the left half is the identity, which leaves the inverse in the right half.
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
            // Copied first, because the loop below overwrites A[r][c] at k = c while the later
            // columns still need the factor.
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
