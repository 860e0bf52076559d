// Feasibility for the certified optimum (optimum_feasible.h).
#include "optimum_feasible.h"

#include <cmath>

namespace quellan {
namespace opt {

bool move_in_front(const probdata& P, vec3* X) {
    const int m = P.m;
    double tau = 0;
    for (int i = 0; i < m; ++i) {
        const double c = maxnorm3(P.C, i, m);
        const double w = detail::affine(P.C, P.d[i], i, m, *X) / c;
        if (w > tau) tau = w;
    }
    if (!(tau > 0)) tau = 1;
    for (long it = 0; it < 64L * m + 64; ++it) {
        int low = -1;
        double lw = 0;
        for (int i = 0; i < m; ++i) {
            const double c = maxnorm3(P.C, i, m);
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

int phase_one(const probdata& P, double* scratch, vec3* X, farkas* f) {
    const int m = P.m;
    double* s = scratch;  // the row scales
    for (int i = 0; i < m; ++i) {
        const double c = maxnorm3(P.C, i, m);
        if (!(c > 0)) return 0;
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
            bool inb = false;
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
    if (!checkfarkas(P, g)) return 0;
    *f = g;
    return 2;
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
