// Feasibility for the certified optimum (optimum_feasible.h).
#include "optimum_feasible.h"

#include <cmath>

#include "optimum_dense.h"

namespace quellan {
namespace opt {

bool move_in_front(const probdata& P, vec3* X) {
    const int m = P.m;
    double tau = 0;
    // A row of constant depth (c = 0) is in front everywhere or nowhere, and no projection moves
    // it: it is left out, and where its depth is not positive there is no point to find.
    for (int i = 0; i < m; ++i) {
        const double c = maxnorm3(P.C, i, m);
        if (!(c > 0)) {
            if (!(P.d[i] > 0)) return false;
            continue;
        }
        const double w = detail::affine(P.C, P.d[i], i, m, *X) / c;
        if (w > tau) tau = w;
    }
    if (!(tau > 0)) tau = 1;
    for (long it = 0; it < 64L * m + 64; ++it) {
        int low = -1;
        double lw = 0;
        for (int i = 0; i < m; ++i) {
            const double c = maxnorm3(P.C, i, m);
            if (!(c > 0)) continue;
            const double w = detail::affine(P.C, P.d[i], i, m, *X) / c;
            if (!(w > 0) && (low < 0 || w < lw)) {
                low = i;
                lw = w;
            }
        }
        if (low < 0) return true;
        const double c0 = at(P.C, low, 0, m), c1 = at(P.C, low, 1, m), c2 = at(P.C, low, 2, m);
        const double cc = (c0 * c0 + c1 * c1) + c2 * c2;
        if (!(cc > 0)) return false;
        const double w = detail::affine(P.C, P.d[low], low, m, *X);
        const double step = (tau * maxnorm3(P.C, low, m) - w) / cc;
        X->x = X->x + step * c0;
        X->y = X->y + step * c1;
        X->z = X->z + step * c2;
        if (!finite(X->x) || !finite(X->y) || !finite(X->z)) return false;
    }
    return false;
}

namespace {

// The rows rows[0..n-1] (ascending, n <= 4) with weights that make sum mu_i c_i vanish: where
// the rows' c are nonzero in r components and n = r + 1, the last weight 1 and the others the
// solution of those r equations in double; then checked by checkfarkas (which encloses the exact
// solution about them). True with the certificate in *f.
bool close_farkas(const probdata& P, const int* rows, int n, farkas* f) {
    const int m = P.m;
    int comp[3], r = 0;
    for (int q = 0; q < 3; ++q) {
        bool any = false;
        for (int k = 0; k < n; ++k) any = any || at(P.C, rows[k], q, m) != 0;
        if (any) comp[r++] = q;
    }
    if (n != r + 1) return false;
    farkas g;
    g.n = n;
    for (int k = 0; k < n; ++k) g.rows[k] = rows[k];
    g.mu[n - 1] = 1;
    if (r > 0) {
        double A[8][8], b[8], y[8];
        for (int e = 0; e < r; ++e) {
            for (int k = 0; k < r; ++k) A[e][k] = at(P.C, rows[k], comp[e], m);
            b[e] = -at(P.C, rows[n - 1], comp[e], m);
        }
        if (!solve_dense(A, b, r, y)) return false;
        for (int k = 0; k < r; ++k) {
            if (!(y[k] >= 0) || !finite(y[k])) return false;
            g.mu[k] = y[k];
        }
    }
    if (!checkfarkas(P, g)) return false;
    *f = g;
    return true;
}

}  // namespace

int phase_one(const probdata& P, double* scratch, vec3* X, farkas* f) {
    const int m = P.m;
    double* s = scratch;  // the row scales (0: a row of constant depth, left out)
    for (int i = 0; i < m; ++i) {
        const double c = maxnorm3(P.C, i, m);
        if (!(c > 0)) {
            // Constant depth d_i: in front everywhere (left out), or nowhere (the row alone is
            // the certificate: mu = 1, sum mu c = 0, d_i <= 0).
            if (!(P.d[i] > 0)) {
                farkas g;
                g.n = 1;
                g.rows[0] = i;
                g.mu[0] = 1;
                if (!checkfarkas(P, g)) return 0;
                *f = g;
                return 2;
            }
            s[i] = 0;
            continue;
        }
        // A power of two p with 1 <= c p < 2 (exact halvings and doublings).
        double p = 1;
        while (c * p >= 2) p = 0.5 * p;
        while (c * p < 1) p = 2 * p;
        s[i] = p;
    }
    // Columns: 0..m-1 the rows, m nu, m+1..m+3 the artificials.
    auto col = [&](int j, double a[4]) {
        if (j < m) {
            for (int k = 0; k < 3; ++k) a[k] = at(P.C, j, k, m) * s[j];
            a[3] = 1;
        } else if (j == m) {
            a[0] = a[1] = a[2] = 0;
            a[3] = 1;
        } else {
            a[0] = a[1] = a[2] = a[3] = 0;
            a[j - m - 1] = 1;
        }
    };
    auto cost = [&](int j) { return j < m ? P.d[j] * s[j] : (j == m ? 1.0 : 0.0); };
    int basis[4] = {m + 1, m + 2, m + 3, m};
    double Bi[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    double xB[4] = {0, 0, 0, 1};
    const double tol = 1e-12;
    auto pivot = [&](int r, const double u[4], int j) {
        const double pr = u[r];
        for (int c = 0; c < 4; ++c) Bi[r][c] = Bi[r][c] / pr;
        xB[r] = xB[r] / pr;
        for (int q = 0; q < 4; ++q) {
            if (q == r || u[q] == 0) continue;
            const double fq = u[q];
            for (int c = 0; c < 4; ++c) Bi[q][c] = Bi[q][c] - fq * Bi[r][c];
            xB[q] = xB[q] - fq * xB[r];
        }
        basis[r] = j;
    };
    // The artificials out of the basis where a row column can take their place.
    for (int r = 0; r < 3; ++r) {
        if (basis[r] <= m) continue;
        for (int j = 0; j < m; ++j) {
            if (s[j] == 0) continue;
            double a[4], u[4];
            col(j, a);
            for (int q = 0; q < 4; ++q)
                u[q] = ((Bi[q][0] * a[0] + Bi[q][1] * a[1]) + Bi[q][2] * a[2]) + Bi[q][3] * a[3];
            if (std::fabs(u[r]) > 1e-9) {
                pivot(r, u, j);
                break;
            }
        }
    }
    double pi[4] = {0, 0, 0, 0};
    bool optimal = false;
    for (long it = 0; it < 50L * (m + 4); ++it) {
        for (int c = 0; c < 4; ++c) {
            double v = 0;
            for (int q = 0; q < 4; ++q) v = v + cost(basis[q]) * Bi[q][c];
            pi[c] = v;
        }
        int enter = -1;
        double u[4];
        for (int j = 0; j <= m && enter < 0; ++j) {
            bool inb = j < m && s[j] == 0;
            for (int q = 0; q < 4; ++q) inb = inb || basis[q] == j;
            if (inb) continue;
            double a[4];
            col(j, a);
            const double rc =
                cost(j) - (((pi[0] * a[0] + pi[1] * a[1]) + pi[2] * a[2]) + pi[3] * a[3]);
            const double size = std::fabs(cost(j)) + 1;
            if (rc < -tol * size) {
                enter = j;
                for (int q = 0; q < 4; ++q)
                    u[q] =
                        ((Bi[q][0] * a[0] + Bi[q][1] * a[1]) + Bi[q][2] * a[2]) + Bi[q][3] * a[3];
            }
        }
        if (enter < 0) {
            optimal = true;
            break;
        }
        int leave = -1;
        double best = 0;
        for (int q = 0; q < 4; ++q) {
            if (!(u[q] > tol)) continue;
            const double ratio = xB[q] / u[q];
            if (leave < 0 || ratio < best || (ratio == best && basis[q] < basis[leave])) {
                leave = q;
                best = ratio;
            }
        }
        if (leave < 0) return 0;  // unbounded dual: cannot happen with the sum row
        pivot(leave, u, enter);
    }
    if (!optimal) return 0;
    const vec3 x{-pi[0], -pi[1], -pi[2]};
    bool front = finite(x.x) && finite(x.y) && finite(x.z);
    for (int i = 0; i < m && front; ++i) front = detail::affine(P.C, P.d[i], i, m, x) > 0;
    if (front) {
        *X = x;
        return 1;
    }
    // t = pi_4 <= 0 leaves a certificate in the basis; where t is a rounding error about 0 (the
    // depths cancel exactly: sum mu_i d_i = 0) its sign says nothing, and checkfarkas decides.
    farkas g;
    g.n = 0;
    for (int q = 0; q < 4; ++q)
        if (basis[q] < m && xB[q] > 0) {
            g.rows[g.n] = basis[q];
            g.mu[g.n++] = xB[q] * s[basis[q]];
        }
    if (g.n == 0) return 0;
    for (int a = 1; a < g.n; ++a)
        for (int b = a; b > 0 && g.rows[b] < g.rows[b - 1]; --b) {
            const int t = g.rows[b];
            g.rows[b] = g.rows[b - 1];
            g.rows[b - 1] = t;
            const double v = g.mu[b];
            g.mu[b] = g.mu[b - 1];
            g.mu[b - 1] = v;
        }
    if (g.n == 2) {
        // Two rows with opposite c: weights that cancel exactly in the largest component.
        int kb = 0;
        for (int k = 1; k < 3; ++k)
            if (std::fabs(at(P.C, g.rows[0], k, m)) > std::fabs(at(P.C, g.rows[0], kb, m))) kb = k;
        g.mu[0] = std::fabs(at(P.C, g.rows[1], kb, m));
        g.mu[1] = std::fabs(at(P.C, g.rows[0], kb, m));
    }
    if (checkfarkas(P, g)) {
        *f = g;
        return 2;
    }
    // The basis's weights are rounded, and where the rows' c span fewer than three dimensions
    // (cameras in a plane) the basis holds fewer rows than a certificate needs: weights closed
    // on the basis's rows, else on them and one row more.
    if (close_farkas(P, g.rows, g.n, f)) return 2;
    for (int j = 0; j < m && j < 4096 && g.n < 4; ++j) {
        if (holds(g.rows, g.n, j)) continue;
        int rows[4];
        int n = 0;
        for (int t = 0; t < g.n; ++t) rows[n++] = g.rows[t];
        rows[n++] = j;
        for (int b = n - 1; b > 0 && rows[b] < rows[b - 1]; --b) {
            const int t = rows[b];
            rows[b] = rows[b - 1];
            rows[b - 1] = t;
        }
        if (close_farkas(P, rows, n, f)) return 2;
    }
    return 0;
}

bool opposite_pair(const probdata& P, farkas* f) {
    const int m = P.m;
    for (int i = 0; i < m && i < 4096; ++i) {
        int kb = 0;
        for (int k = 1; k < 3; ++k)
            if (std::fabs(at(P.C, i, k, m)) > std::fabs(at(P.C, i, kb, m))) kb = k;
        const double ci = at(P.C, i, kb, m);
        if (ci == 0) continue;
        for (int j = i + 1; j < m && j < 4096; ++j) {
            const double cj = at(P.C, j, kb, m);
            if (!(cj * ci < 0)) continue;
            farkas g;
            g.n = 2;
            g.rows[0] = i;
            g.rows[1] = j;
            g.mu[0] = std::fabs(cj);
            g.mu[1] = std::fabs(ci);
            if (checkfarkas(P, g)) {
                *f = g;
                return true;
            }
        }
    }
    return false;
}

}  // namespace opt
}  // namespace quellan
