// The certified optimum (optimum.h): an active-set method over the rows, Newton's method on the
// optimality conditions of each small set, and the certificate of its value.
#include "quellan/optimum.h"

#include <cmath>

#include "dd.h"
#include "quellan_internal.h"

namespace quellan {
namespace {

using detail::dd;
using detail::mkdd;

// A point carried in double-double.
struct pt {
    dd x, y, z;
};

double maxnorm3(const double* M, int i, int m);
bool finite(double v);

vec3 tovec(const pt& X) { return vec3{X.x.hi, X.y.hi, X.z.hi}; }
pt topt(const vec3& v) { return pt{mkdd(v.x), mkdd(v.y), mkdd(v.z)}; }

double at(const double* M, int i, int k, int m) { return M[i + k * m]; }

// ((x*M[i] + y*M[i+m]) + z*M[i+2m]) + c in double-double.
dd affine(const double* M, double c, int i, int m, const pt& X) {
    dd s = detail::mul(X.x, M[i]);
    s = detail::add(s, detail::mul(X.y, M[i + m]));
    s = detail::add(s, detail::mul(X.z, M[i + 2 * m]));
    return detail::add(s, c);
}

// One row at a point, in double-double.
struct rowval {
    dd u, v, w, p, r;
};

// The point with the splitting of its coordinates done once (the same bits as affine()).
struct ptsplit {
    detail::ddsplit x, y, z;
};

ptsplit splitpt(const pt& X) {
    return ptsplit{detail::mksplit(X.x), detail::mksplit(X.y), detail::mksplit(X.z)};
}

inline dd affine(const double* M, double c, int i, int m, const ptsplit& X) {
    dd s = detail::mul(X.x, M[i]);
    s = detail::add(s, detail::mul(X.y, M[i + m]));
    s = detail::add(s, detail::mul(X.z, M[i + 2 * m]));
    return detail::add(s, c);
}

rowval evalrow(const probdata& P, int i, const ptsplit& X) {
    rowval q;
    q.u = affine(P.A1, P.b1[i], i, P.m, X);
    q.v = affine(P.A2, P.b2[i], i, P.m, X);
    q.w = affine(P.C, P.d[i], i, P.m, X);
    // The length and the quotient in double; excess() gives r - gamma to full precision.
    const double p = std::sqrt(q.u.hi * q.u.hi + q.v.hi * q.v.hi);
    q.p = mkdd(p);
    q.r = mkdd(p / q.w.hi);
    return q;
}

rowval evalrow(const probdata& P, int i, const pt& X) { return evalrow(P, i, splitpt(X)); }

// r - gamma from (u^2 + v^2 - (gamma w)^2) / ((p + gamma w) w), the numerator in double-double:
// accurate to the last bits even where r and gamma agree to many digits.
double excess(const rowval& q, const dd& gamma) {
    const dd gw = detail::mul(gamma, q.w);
    const dd num =
        detail::sub(detail::add(detail::mul(q.u, q.u), detail::mul(q.v, q.v)), detail::mul(gw, gw));
    return num.hi / ((q.p.hi + gw.hi) * q.w.hi);
}

// The residual of row i at X as getres computes it (detail::residual), and the depth *w.
double residw(const probdata& P, int i, const vec3& X, double* w) {
    const double u = detail::affine(P.A1, P.b1[i], i, P.m, X);
    const double v = detail::affine(P.A2, P.b2[i], i, P.m, X);
    *w = detail::affine(P.C, P.d[i], i, P.m, X);
    return std::sqrt(u * u + v * v) / *w;
}

// F at X as getres computes it; *worst receives the first row attaining it (-1 when F = 0), and
// *behind whether some depth is not positive (or NaN).
double worstat(const probdata& P, const vec3& X, int* worst, bool* behind, double* res = nullptr) {
    double F = 0;
    int wi = -1;
    bool b = false;
    for (int i = 0; i < P.m; ++i) {
        double w;
        const double r = residw(P, i, X, &w);
        if (res) res[i] = r;
        if (r > F) {
            F = r;
            wi = i;
        }
        if (!(w > 0)) b = true;
    }
    *worst = wi;
    *behind = b;
    return F;
}

template <int N>
bool linsolven(double A[8][8], double* b, double* x) {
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

// Gaussian elimination with partial pivoting of the n-by-n system A x = b (n <= 8); A and b
// are left as they are (the columns left of a pivot are not updated: they are not read again). One
// instance per size, so that each is unrolled; every one performs the same operations in the same
// order.
bool linsolve(double A[8][8], double* b, int n, double* x) {
    switch (n) {
        case 1: return linsolven<1>(A, b, x);
        case 2: return linsolven<2>(A, b, x);
        case 3: return linsolven<3>(A, b, x);
        case 4: return linsolven<4>(A, b, x);
        case 5: return linsolven<5>(A, b, x);
        case 6: return linsolven<6>(A, b, x);
        case 7: return linsolven<7>(A, b, x);
        case 8: return linsolven<8>(A, b, x);
    }
    return false;
}

// Gradient (and, when H is not null, Hessian) of r at X from the row's double-double values.
void gradhess(const probdata& P, int i, const rowval& q, double g[3], double H[3][3]) {
    const int m = P.m;
    const double u = q.u.hi, v = q.v.hi, w = q.w.hi, p = q.p.hi, r = q.r.hi;
    const double ip = 1 / p, iw = 1 / w;
    const double n1 = u * ip, n2 = v * ip;
    const double a1[3] = {P.A1[i], P.A1[i + m], P.A1[i + 2 * m]};
    const double a2[3] = {P.A2[i], P.A2[i + m], P.A2[i + 2 * m]};
    const double c[3] = {P.C[i], P.C[i + m], P.C[i + 2 * m]};
    double gp[3];
    for (int k = 0; k < 3; ++k) {
        gp[k] = a1[k] * n1 + a2[k] * n2;
        g[k] = (gp[k] - r * c[k]) * iw;
    }
    if (!H) return;
    // H[k][l] = ((((a1_k a1_l + a2_k a2_l) - gp_k gp_l) / p - g_k c_l) - c_k g_l) / w, written
    // out entry by entry.
    const double gk[3] = {g[0], g[1], g[2]};
    auto entry = [&](int k, int l) {
        const double hp = ((a1[k] * a1[l] + a2[k] * a2[l]) - gp[k] * gp[l]) * ip;
        return ((hp - gk[k] * c[l]) - c[k] * gk[l]) * iw;
    };
    const double h00 = entry(0, 0), h01 = entry(0, 1), h02 = entry(0, 2);
    const double h11 = entry(1, 1), h12 = entry(1, 2), h22 = entry(2, 2);
    H[0][0] = h00;
    H[0][1] = h01;
    H[0][2] = h02;
    H[1][0] = h01;
    H[1][1] = h11;
    H[1][2] = h12;
    H[2][0] = h02;
    H[2][1] = h12;
    H[2][2] = h22;
}

double normx(const pt& X) {
    const double a = std::fabs(X.x.hi), b = std::fabs(X.y.hi), c = std::fabs(X.z.hi);
    return a > b ? (a > c ? a : c) : (b > c ? b : c);
}

// Multipliers at X: the affine combination of the gradients of the k rows nearest to zero.
void startlambda(const double g[4][3], int k, double* lam) {
    double A[8][8], b[8], x[8];
    for (int s = 0; s < k; ++s) {
        for (int t = 0; t < k; ++t)
            A[s][t] = (g[s][0] * g[t][0] + g[s][1] * g[t][1]) + g[s][2] * g[t][2];
        A[s][k] = 1;
        A[k][s] = 1;
        b[s] = 0;
    }
    A[k][k] = 0;
    b[k] = 1;
    if (!linsolve(A, b, k + 1, x)) {
        for (int s = 0; s < k; ++s) lam[s] = 1.0 / k;
        return;
    }
    for (int s = 0; s < k; ++s) lam[s] = x[s];
}

const double kFar = 0x1p50;  // iterates beyond this many start scales: the optimum runs away

// The state of one small set of rows solved by Newton.
struct subsol {
    int k = 0;
    int rows[4];
    pt X;
    dd gamma;
    double lam[4];
    bool far = false;    // the iterates ran off towards infinity
    bool quick = false;  // solved in double (quickset): its value is good to rounding in double
};

// The longest fraction of the step D, at most 1, that leaves every row rows[0..n-1] at least a
// quarter of its depth w[t] at the point (a depth changes by c_i . D along the step).
double keepdepths(const probdata& P, const int* rows, int n, const double D[3], const double* w) {
    double alpha = 1;
    for (int t = 0; t < n; ++t) {
        const int i = rows[t];
        const double cd =
            (D[0] * at(P.C, i, 0, P.m) + D[1] * at(P.C, i, 1, P.m)) + D[2] * at(P.C, i, 2, P.m);
        if (cd < 0 && w[t] + cd < 0.25 * w[t]) {
            const double a = 0.75 * w[t] / -cd;
            if (a < alpha) alpha = a;
        }
    }
    return alpha;
}

// Newton's method on: r_t(X) = gamma (t in T), sum lam_t grad r_t = 0, sum lam_t = 1, from X.
// False when a row turns behind or the system is singular; s->far when X runs away.
bool newton(const probdata& P, subsol* s, double scale0, int* iters, bool haslam, int maxit,
            bool ddgrad = false, bool fixz = false) {
    const int k = s->k;
    const int n = 4 + k;
    s->quick = false;  // gamma in double-double from here
    rowval q[4];
    double g[4][3], H[4][3][3];
    // Start: gamma the largest residual, lam the nearest affine combination.
    double gmax = 0;
    const ptsplit x0 = splitpt(s->X);
    for (int t = 0; t < k; ++t) {
        q[t] = evalrow(P, s->rows[t], x0);
        if (!(q[t].w.hi > 0) || !(q[t].p.hi > 0)) return false;
        if (!haslam) gradhess(P, s->rows[t], q[t], g[t], nullptr);
        if (t == 0 || q[t].r.hi > gmax) {
            gmax = q[t].r.hi;
            s->gamma = q[t].r;
        }
    }
    if (!haslam) startlambda(g, k, s->lam);
    for (int it = 0; it < maxit; ++it) {
        ++*iters;
        if (it > 0) {
            const ptsplit xs = splitpt(s->X);
            for (int t = 0; t < k; ++t) {
                q[t] = evalrow(P, s->rows[t], xs);
                if (!(q[t].w.hi > 0) || !(q[t].p.hi > 0)) return false;
            }
        }
        for (int t = 0; t < k; ++t) gradhess(P, s->rows[t], q[t], g[t], H[t]);
        double A[8][8], b[8], dx[8];
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) A[r][c] = 0;
        double G[3] = {0, 0, 0}, N = -1;
        for (int t = 0; t < k; ++t) {
            for (int c = 0; c < 3; ++c) A[t][c] = g[t][c];
            A[t][3] = -1;
            b[t] = -excess(q[t], s->gamma);
            for (int c = 0; c < 3; ++c) G[c] = G[c] + s->lam[t] * g[t][c];
            N = N + s->lam[t];
        }
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                double h = 0;
                for (int t = 0; t < k; ++t) h = h + s->lam[t] * H[t][r][c];
                A[k + r][c] = h;
            }
            for (int t = 0; t < k; ++t) A[k + r][4 + t] = g[t][r];
            b[k + r] = -G[r];
        }
        if (ddgrad) {
            // The gradients' combination in double-double as well: where the level sets are long
            // needles, its rounding in double moves the point along them far more than the
            // certificate allows.
            dd Gd[3] = {mkdd(0.0), mkdd(0.0), mkdd(0.0)};
            for (int t = 0; t < k; ++t) {
                const int i = s->rows[t];
                const rowval& qt = q[t];
                const dd pd =
                    detail::sqrt(detail::add(detail::mul(qt.u, qt.u), detail::mul(qt.v, qt.v)));
                const dd n1 = detail::div(qt.u, pd), n2 = detail::div(qt.v, pd);
                const dd rd = detail::div(pd, qt.w);
                for (int c = 0; c < 3; ++c) {
                    const dd gp = detail::add(detail::mul(n1, at(P.A1, i, c, P.m)),
                                              detail::mul(n2, at(P.A2, i, c, P.m)));
                    const dd gc =
                        detail::div(detail::sub(gp, detail::mul(rd, at(P.C, i, c, P.m))), qt.w);
                    Gd[c] = detail::add(Gd[c], detail::mul(gc, s->lam[t]));
                }
            }
            for (int r = 0; r < 3; ++r) b[k + r] = -Gd[r].hi;
        }
        for (int t = 0; t < k; ++t) A[k + 3][4 + t] = 1;
        if (fixz) {
            // No row reads the third coordinate: its equation of the gradients becomes dz = 0.
            for (int c = 0; c < n; ++c) A[k + 2][c] = 0;
            A[k + 2][2] = 1;
            b[k + 2] = 0;
        }
        b[k + 3] = -N;
        if (fixz) {
            if (!linsolve(A, b, n, dx)) return false;
        } else {
            // The same system reduced to k + 2 unknowns: the last multiplier's step from the sum
            // of the others, gamma's from the last row's equation, which the others' equations
            // are taken relative to.
            const int K = k - 1;
            double Ar[8][8], br[8], y[8];
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) Ar[r][c] = A[k + r][c];
                for (int t = 0; t < K; ++t) Ar[r][3 + t] = g[t][r] - g[K][r];
                br[r] = b[k + r] - g[K][r] * b[k + 3];
            }
            for (int t = 0; t < K; ++t) {
                for (int c = 0; c < 3; ++c) Ar[3 + t][c] = g[t][c] - g[K][c];
                for (int u = 0; u < K; ++u) Ar[3 + t][3 + u] = 0;
                br[3 + t] = b[t] - b[K];
            }
            if (!linsolve(Ar, br, k + 2, y)) return false;
            for (int c = 0; c < 3; ++c) dx[c] = y[c];
            dx[3] = ((g[K][0] * y[0] + g[K][1] * y[1]) + g[K][2] * y[2]) - b[K];
            double sum = 0;
            for (int t = 0; t < K; ++t) {
                dx[4 + t] = y[3 + t];
                sum = sum + y[3 + t];
            }
            dx[4 + K] = b[k + 3] - sum;
            if (!finite(dx[3]) || !finite(dx[4 + K])) return false;
        }
        // Keep every depth of the set positive: at most three quarters of the way to zero.
        double wt[4];
        for (int t = 0; t < k; ++t) wt[t] = q[t].w.hi;
        const double alpha = keepdepths(P, s->rows, k, dx, wt);
        s->X.x = detail::add(s->X.x, alpha * dx[0]);
        s->X.y = detail::add(s->X.y, alpha * dx[1]);
        s->X.z = detail::add(s->X.z, alpha * dx[2]);
        s->gamma = detail::add(s->gamma, alpha * dx[3]);
        for (int t = 0; t < k; ++t) s->lam[t] = s->lam[t] + alpha * dx[4 + t];
        const double step = std::fabs(dx[0]) + std::fabs(dx[1]) + std::fabs(dx[2]);
        const double sx = normx(s->X);
        if (!(sx < kFar * scale0)) {
            s->far = true;
            return false;
        }
        if (alpha == 1 && step <= 1e-12 * (sx + scale0 * 1e-6)) return true;
    }
    return false;
}

// The exact fit: X with u_i = v_i = 0 for every row, by least squares on u_i / w_i, v_i / w_i
// with the depths of the current point, a few times. The result is judged by F alone.
void fitexact(const probdata& P, pt* X) {
    const int m = P.m;
    for (int it = 0; it < 4; ++it) {
        double A[8][8], b[8], dx[8];
        for (int r = 0; r < 3; ++r) {
            b[r] = 0;
            for (int c = 0; c < 3; ++c) A[r][c] = 0;
        }
        for (int i = 0; i < m; ++i) {
            const dd u = affine(P.A1, P.b1[i], i, m, *X);
            const dd v = affine(P.A2, P.b2[i], i, m, *X);
            const double w = affine(P.C, P.d[i], i, m, *X).hi;
            if (!(w > 0)) return;
            const double s = 1 / (w * w);
            for (int r = 0; r < 3; ++r) {
                const double a1r = at(P.A1, i, r, m), a2r = at(P.A2, i, r, m);
                for (int c = 0; c < 3; ++c)
                    A[r][c] = A[r][c] + s * (a1r * at(P.A1, i, c, m) + a2r * at(P.A2, i, c, m));
                b[r] = b[r] - s * (a1r * u.hi + a2r * v.hi);
            }
        }
        // A small ridge: the system is singular where the rows leave a direction free (one
        // view), and the exact fit is still its fixed point.
        const double ridge = 1e-12 * ((A[0][0] + A[1][1]) + A[2][2]);
        for (int r = 0; r < 3; ++r) A[r][r] = A[r][r] + ridge;
        if (!linsolve(A, b, 3, dx)) return;
        X->x = detail::add(X->x, dx[0]);
        X->y = detail::add(X->y, dx[1]);
        X->z = detail::add(X->z, dx[2]);
    }
}

// The cofactors of the leading symmetric 3-by-3 block of A (c00, c01, c02, c11, c12, c22 into
// c) and its determinant, expanded along the first row.
double cofactors3(const double A[8][8], double c[6]) {
    c[0] = A[1][1] * A[2][2] - A[1][2] * A[1][2];
    c[1] = A[0][2] * A[1][2] - A[0][1] * A[2][2];
    c[2] = A[0][1] * A[1][2] - A[0][2] * A[1][1];
    c[3] = A[0][0] * A[2][2] - A[0][2] * A[0][2];
    c[4] = A[0][1] * A[0][2] - A[0][0] * A[1][2];
    c[5] = A[0][0] * A[1][1] - A[0][1] * A[0][1];
    return (A[0][0] * c[0] + A[0][1] * c[1]) + A[0][2] * c[2];
}

// The symmetric 3-by-3 system S y = r by its cofactors, where S is positive definite and its
// determinant not far below the product of its diagonal (every product independent of the
// others: a short chain, where the elimination waits on each pivot); false otherwise, for the
// elimination with pivoting to take it.
bool solve3sym(const double S[8][8], const double* r, double* y) {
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

// The rows of a certificate at the small set's point: unit numerator directions and the
// numerator gradients.
struct certrows {
    double n1[4], n2[4], an[4][3], hv[4][3], w[4];
};

bool certprep(const probdata& P, const subsol& s, certrows* cr) {
    const int m = P.m;
    for (int t = 0; t < s.k; ++t) {
        const int i = s.rows[t];
        // The directions in double: their rounding turns z_t by an angle that changes |z_t| and
        // z_t . (u_t, v_t) only to second order.
        const vec3 x = tovec(s.X);
        const double u = detail::affine(P.A1, P.b1[i], i, m, x);
        const double v = detail::affine(P.A2, P.b2[i], i, m, x);
        const double w = detail::affine(P.C, P.d[i], i, m, x);
        const double p = std::sqrt(u * u + v * v);
        if (!(p > 0) || !(w > 0)) return false;
        const double n1 = u / p, n2 = v / p;
        cr->n1[t] = n1;
        cr->n2[t] = n2;
        cr->w[t] = w;
        for (int r = 0; r < 3; ++r) {
            const double a1 = at(P.A1, i, r, m), a2 = at(P.A2, i, r, m);
            cr->an[t][r] = n1 * a1 + n2 * a2;
            cr->hv[t][r] = n1 * a2 - n2 * a1;
        }
    }
    return true;
}

// A certificate of L = gamma (1 - delta) from the small set's solution: weights mu_t from the
// multipliers (mu = lam / w), vectors z_t = mu_t (1 - delta/2) n_t + tau_t n_t^perp (n_t the unit
// numerator direction), mu and tau corrected together (the residual of the three equations in
// double) until the equations hold, then rounded; checkbound() decides, after the first
// correction and again after a second.
bool makecert(const probdata& P, const subsol& s, const certrows& cr, double delta, certificate* c,
              const vec3* centre = nullptr) {
    const int k = s.k;
    const int m = P.m;
    const double L = s.gamma.hi * (1 - delta);
    const double keep = 1 - 0.5 * delta;
    if (!(L > 0)) return false;
    double qv[4][3];
    dd mu[4], tau[4];
    double musum = 0;
    for (int t = 0; t < k; ++t) {
        const int i = s.rows[t];
        for (int r = 0; r < 3; ++r) qv[t][r] = cr.an[t][r] * keep - L * at(P.C, i, r, m);
        const double mt = s.lam[t] / cr.w[t];
        if (!(mt > 0)) return false;
        mu[t] = mkdd(mt);
        tau[t] = mkdd(0.0);
        musum = musum + mt;
    }
    for (int t = 0; t < k; ++t) mu[t] = mkdd(mu[t].hi / musum);
    for (int pass = 0; pass < 2; ++pass) {
        // e = sum_t mu_t (keep a_t^T n_t - L c_t) + tau_t a_t^T n_t^perp, from the data (in
        // double: the check encloses what rounding leaves).
        double e[3] = {0, 0, 0};
        for (int t = 0; t < k; ++t) {
            const int i = s.rows[t];
            const double mk = mu[t].hi * keep;
            const double z1 = mk * cr.n1[t] - tau[t].hi * cr.n2[t];
            const double z2 = mk * cr.n2[t] + tau[t].hi * cr.n1[t];
            const double lm = mu[t].hi * L;
            for (int r = 0; r < 3; ++r)
                e[r] = ((e[r] + z1 * at(P.A1, i, r, m)) + z2 * at(P.A2, i, r, m)) -
                       lm * at(P.C, i, r, m);
        }
        // Smallest correction in the weights mu_t^2 (relative changes) that closes e.
        double S[8][8], rhs[8], y[8];
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                double sum = 0;
                for (int t = 0; t < k; ++t) {
                    const double wt = mu[t].hi * mu[t].hi;
                    sum = sum + wt * (qv[t][a] * qv[t][b] + cr.hv[t][a] * cr.hv[t][b]);
                }
                S[a][b] = sum;
            }
            rhs[a] = -e[a];
        }
        if (!solve3sym(S, rhs, y) && !linsolve(S, rhs, 3, y)) return false;
        for (int t = 0; t < k; ++t) {
            const double wt = mu[t].hi * mu[t].hi;
            const double dmu = wt * ((qv[t][0] * y[0] + qv[t][1] * y[1]) + qv[t][2] * y[2]);
            const double dtau =
                wt * ((cr.hv[t][0] * y[0] + cr.hv[t][1] * y[1]) + cr.hv[t][2] * y[2]);
            mu[t] = detail::add(mu[t], dmu);
            tau[t] = detail::add(tau[t], dtau);
        }
        // The certificate so far: one correction mostly closes the equations within what the
        // check allows; otherwise the second refines it.
        bool positive = true;
        for (int t = 0; t < k; ++t) positive = positive && mu[t].hi > 0;
        if (!positive) continue;
        c->L = L;
        c->n = k;
        c->center[0] = centre ? centre->x : s.X.x.hi;
        c->center[1] = centre ? centre->y : s.X.y.hi;
        c->center[2] = centre ? centre->z : s.X.z.hi;
        for (int t = 0; t < k; ++t) {
            c->rows[t] = s.rows[t];
            c->mu[t] = mu[t].hi;
            const dd base = detail::mul(mu[t], keep);
            c->z[2 * t] =
                detail::sub(detail::mul(base, cr.n1[t]), detail::mul(tau[t], cr.n2[t])).hi;
            c->z[2 * t + 1] =
                detail::add(detail::mul(base, cr.n2[t]), detail::mul(tau[t], cr.n1[t])).hi;
        }
        if (checkbound(P, *c)) return true;
    }
    return false;
}

// Sorts the rows of a small set ascending, carrying the multipliers with them.
void sortset(subsol* s) {
    for (int a = 1; a < s->k; ++a)
        for (int b = a; b > 0 && s->rows[b] < s->rows[b - 1]; --b) {
            const int t = s->rows[b];
            s->rows[b] = s->rows[b - 1];
            s->rows[b - 1] = t;
            const double l = s->lam[b];
            s->lam[b] = s->lam[b - 1];
            s->lam[b - 1] = l;
        }
}

const double kTie = 1e-13;    // rows within this relative band of gamma count as satisfied
const double kNegLam = 1e-9;  // multipliers below -kNegLam reject a support; in between: dropped

// One row at a double point: residual, depth, gradient and Hessian of r.
struct rowd {
    double r, w, g[3], H[3][3];
};

bool evald(const probdata& P, int i, const vec3& X, rowd* o) {
    const int m = P.m;
    rowval q;
    const double u = detail::affine(P.A1, P.b1[i], i, m, X);
    const double v = detail::affine(P.A2, P.b2[i], i, m, X);
    const double w = detail::affine(P.C, P.d[i], i, m, X);
    const double p = std::sqrt(u * u + v * v);
    if (!(w > 0) || !(p > 0)) return false;
    q.u = mkdd(u);
    q.v = mkdd(v);
    q.w = mkdd(w);
    q.p = mkdd(p);
    q.r = mkdd(p / w);
    o->r = p / w;
    o->w = w;
    gradhess(P, i, q, o->g, o->H);
    return true;
}

// Worst residual of the rows R at X; false when a depth is not positive.
bool worstR(const probdata& P, const int* R, int nR, const vec3& X, double* F) {
    double f = 0;
    for (int a = 0; a < nR; ++a) {
        const int i = R[a];
        double w;
        const double r = residw(P, i, X, &w);
        if (!(w > 0)) return false;
        if (r > f || a == 0) f = r;
    }
    *F = f;
    return true;
}

// Cholesky solve of (B + tau I) x = b for the three right-hand sides in y (in place); tau is
// raised from 0 until the factor exists with pivots above a small fraction of the diagonal.
bool choleskyfactor(const double B[3][3], double Lf[3][3]) {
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

void cholsolve(const double Lf[3][3], const double b[3], double x[3]) {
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

int popcount(unsigned mask) {
    int c = 0;
    for (; mask; mask &= mask - 1u) ++c;
    return c;
}

// The step of the quadratic model: min t + D'BD/2 subject to r_i + g_i.D <= t for the rows of
// q, by its dual over the simplex: the active set *S is tried first, then every set by size.
bool qpstep(const rowd* q, int nR, const double Lf[3][3], unsigned* S, double D[3], double* t,
            double* lam) {
    double y[5][3], Q[5][5];
    for (int a = 0; a < nR; ++a) cholsolve(Lf, q[a].g, y[a]);
    for (int a = 0; a < nR; ++a)
        for (int b = 0; b < nR; ++b)
            Q[a][b] = (q[a].g[0] * y[b][0] + q[a].g[1] * y[b][1]) + q[a].g[2] * y[b][2];
    const unsigned all = (1u << nR) - 1u;
    unsigned cand = *S;
    int size = 1;
    unsigned next = 0;
    for (int attempt = 0; attempt < 64; ++attempt) {
        if (cand == 0 || popcount(cand) > 4) {
            // The next set in order of size, then of mask.
            cand = 0;
            while (size <= 4 && !cand) {
                for (unsigned c = next + 1; c <= all; ++c)
                    if (popcount(c) == size && c != *S) {
                        cand = c;
                        break;
                    }
                if (!cand) {
                    ++size;
                    next = 0;
                }
            }
            if (!cand) return false;
            next = cand;
        }
        int idx[4], k = 0;
        for (int a = 0; a < nR; ++a)
            if (cand & (1u << a)) idx[k++] = a;
        double A[8][8], b[8], x[8];
        for (int r = 0; r < k; ++r) {
            for (int c = 0; c < k; ++c) A[r][c] = Q[idx[r]][idx[c]];
            A[r][k] = 1;
            A[k][r] = 1;
            b[r] = q[idx[r]].r;
        }
        A[k][k] = 0;
        b[k] = 1;
        const unsigned tried = cand;
        cand = 0;
        if (!linsolve(A, b, k + 1, x)) continue;
        bool good = true;
        for (int r = 0; r < k; ++r)
            if (x[r] < -1e-12) good = false;
        if (!good) continue;
        double l[5] = {0, 0, 0, 0, 0};
        for (int r = 0; r < k; ++r) l[idx[r]] = x[r] > 0 ? x[r] : 0.0;
        const double tt = x[k];
        double d[3] = {0, 0, 0};
        for (int a = 0; a < nR; ++a)
            for (int c = 0; c < 3; ++c) d[c] = d[c] - l[a] * y[a][c];
        double slack = 1e-12 * (std::fabs(tt) + 1e-300);
        for (int a = 0; a < nR && good; ++a) {
            if (tried & (1u << a)) continue;
            const double model =
                q[a].r + ((q[a].g[0] * d[0] + q[a].g[1] * d[1]) + q[a].g[2] * d[2]);
            if (model > tt + slack) good = false;
        }
        if (!good) continue;
        *S = tried;
        *t = tt;
        for (int c = 0; c < 3; ++c) D[c] = d[c];
        for (int a = 0; a < nR; ++a) lam[a] = l[a];
        return true;
    }
    return false;
}

// Newton's method in double-double on the optimality conditions of the rows of R in S, from X
// with the multipliers lam; the result into *out when its multipliers are >= 0 (those that
// vanish within rounding dropped). With strict, Newton must converge, leave no row of R above
// gamma and end no higher than Fc, the worst residual of R at X; without, the point X itself is
// taken when Newton does not converge.
bool finish(const probdata& P, const int* R, int nR, unsigned S, const double* lam, const vec3& X,
            double Fc, double scale0, int* iters, bool strict, subsol* out,
            bool* polished = nullptr) {
    subsol s;
    s.k = 0;
    double lsum = 0;
    for (int a = 0; a < nR; ++a)
        if ((S & (1u << a)) && s.k < 4) {
            s.rows[s.k] = R[a];
            s.lam[s.k++] = lam[a];
            lsum = lsum + lam[a];
        }
    if (s.k < 2 || !(lsum > 0)) return false;
    for (int t = 0; t < s.k; ++t) s.lam[t] = s.lam[t] / lsum;
    s.X = topt(X);
    s.gamma = mkdd(0.0);  // newton() starts it from the residuals
    s.far = false;
    const subsol keep = s;
    const bool conv = newton(P, &s, scale0, iters, true, strict ? 10 : 8);
    if (polished) *polished = conv;
    if (!conv) {
        if (strict) return false;
        // The quadratic steps' point, as it is.
        s = keep;
        double g = 0;
        for (int t = 0; t < s.k; ++t) {
            const rowval v = evalrow(P, s.rows[t], s.X);
            if (t == 0 || v.r.hi > g) {
                g = v.r.hi;
                s.gamma = v.r;
            }
        }
    }
    for (int t = 0; t < s.k; ++t)
        if (s.lam[t] < -kNegLam) return false;
    if (strict) {
        if (!(s.gamma.hi <= Fc * (1 + 1e-12))) return false;
        for (int a = 0; a < nR; ++a) {
            if (S & (1u << a)) continue;
            const rowval v = evalrow(P, R[a], s.X);
            if (!(v.w.hi > 0) || v.r.hi > s.gamma.hi * (1 + kTie)) return false;
        }
    }
    // Drop multipliers that vanish within rounding.
    subsol r = s;
    r.k = 0;
    lsum = 0;
    for (int t = 0; t < s.k; ++t)
        if (s.lam[t] > kNegLam) {
            r.rows[r.k] = s.rows[t];
            r.lam[r.k++] = s.lam[t];
            lsum = lsum + s.lam[t];
        }
    if (r.k < 2) return false;
    for (int t = 0; t < r.k; ++t) r.lam[t] = r.lam[t] / lsum;
    sortset(&r);
    *out = r;
    return true;
}

// The system of two rows' Newton step, [H d; d' 0] (y, mu) = (r, s) with H symmetric 3-by-3,
// by H's cofactors: mu = (d' adj r - s det) / (d' adj d), y = (adj r - mu adj d) / det (products
// independent of each other: a short chain, where the elimination waits on each pivot). False
// where H's determinant or d' adj d is small against the sizes of their terms (H near singular:
// near-parallel rays), for the elimination with pivoting to take it.
bool solvebordered(const double A[8][8], const double* b, double* y) {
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

// Newton's method in double on the optimality conditions of the rows rows[0..*k-1] (2 to 4),
// from X with the nearest affine multipliers: the quick path of a small set. From a start near
// the optimum (the linear estimate or the descent's end, usually) it converges in a few steps;
// a multiplier that ends negative takes its row out of the set and Newton goes on from where it
// stopped. True when it converges with every multiplier positive: *X, *gamma (the largest
// residual of the set at *X), lam and rows[0..*k-1] then hold the set's optimum. False where it
// does not (a depth turns non-positive, the system is singular, the iterates run away or creep):
// the quadratic steps take over from the start.
bool newtonquick(const probdata& P, int* rows, int* k, vec3* X, double scale0, double* gamma,
                 double* lam, bool haslam, int* iters) {
    rowd q[4];
    double g[4][3];
    bool fresh = true;  // multipliers to be made at the current point (or taken as given)
    double prevstep = Inf;
    double top = 0;  // the set's worst residual at the start: its optimum is no higher
    for (int it = 0; it < 16; ++it) {
        const int n = *k;
        ++*iters;
        double gmax = 0;
        for (int t = 0; t < n; ++t) {
            if (!evald(P, rows[t], *X, &q[t])) return false;
            if (t == 0 || q[t].r > gmax) gmax = q[t].r;
        }
        if (fresh) {
            for (int t = 0; t < n; ++t)
                for (int c = 0; c < 3; ++c) g[t][c] = q[t].g[c];
            if (!(haslam && it == 0)) {
                if (n == 2) {
                    // The nearest point to zero on the line through the two gradients.
                    double dd2 = 0, dg1 = 0;
                    for (int c = 0; c < 3; ++c) {
                        const double e = g[1][c] - g[0][c];
                        dd2 = dd2 + e * e;
                        dg1 = dg1 + g[1][c] * e;
                    }
                    lam[0] = dd2 > 0 ? dg1 / dd2 : 0.5;
                    lam[1] = 1 - lam[0];
                } else {
                    startlambda(g, n, lam);
                }
            }
            *gamma = gmax;
            if (it == 0) top = gmax;
            fresh = false;
        }
        // The system of newton() reduced to n + 2 unknowns (see there), in double.
        const int K = n - 1;
        double G[3] = {0, 0, 0}, N = -1, bt[4];
        for (int t = 0; t < n; ++t) {
            bt[t] = -(q[t].r - *gamma);
            for (int c = 0; c < 3; ++c) G[c] = G[c] + lam[t] * q[t].g[c];
            N = N + lam[t];
        }
        double Ar[8][8], br[8], y[8];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                double h = 0;
                for (int t = 0; t < n; ++t) h = h + lam[t] * q[t].H[r][c];
                Ar[r][c] = h;
            }
            for (int t = 0; t < K; ++t) Ar[r][3 + t] = q[t].g[r] - q[K].g[r];
            br[r] = -G[r] - q[K].g[r] * -N;
        }
        for (int t = 0; t < K; ++t) {
            for (int c = 0; c < 3; ++c) Ar[3 + t][c] = q[t].g[c] - q[K].g[c];
            for (int u = 0; u < K; ++u) Ar[3 + t][3 + u] = 0;
            br[3 + t] = bt[t] - bt[K];
        }
        if (!(n == 2 && solvebordered(Ar, br, y)) && !linsolve(Ar, br, n + 2, y)) return false;
        const double dg = ((q[K].g[0] * y[0] + q[K].g[1] * y[1]) + q[K].g[2] * y[2]) - bt[K];
        double dl[4], sum = 0;
        for (int t = 0; t < K; ++t) {
            dl[t] = y[3 + t];
            sum = sum + y[3 + t];
        }
        dl[K] = -N - sum;
        if (!finite(dg) || !finite(dl[K])) return false;
        double wt[4];
        for (int t = 0; t < n; ++t) wt[t] = q[t].w;
        const double alpha = keepdepths(P, rows, n, y, wt);
        X->x = X->x + alpha * y[0];
        X->y = X->y + alpha * y[1];
        X->z = X->z + alpha * y[2];
        *gamma = *gamma + alpha * dg;
        for (int t = 0; t < n; ++t) lam[t] = lam[t] + alpha * dl[t];
        const double step = std::fabs(y[0]) + std::fabs(y[1]) + std::fabs(y[2]);
        const double sx = normx(topt(*X));
        if (!(sx < kFar * scale0)) return false;
        // Outside the basin of the set's optimum (gamma off the range it can take): the
        // quadratic steps are the safer start.
        if (!(*gamma > 0 && *gamma <= top)) return false;
        // Converged: a step below 1e-12 of the scale; or one that no longer shrinks once small
        // (the rounding of the residuals in double bounds it); or one that shrank quadratically
        // from the one before (s_k ~ C s_(k-1)^2), which leaves an error of about
        // C s_k^2 = s_k^3 / s_(k-1)^2: below 1e-15 of the scale, done without the step that
        // would confirm it.
        const double unit = sx + scale0 * 1e-6;
        const double rel = step / unit, prel = prevstep / unit;
        const bool flat = rel <= 1e-9 && step >= 0.25 * prevstep;
        const bool settled =
            prevstep < Inf && rel <= 1e-6 && rel * rel * rel <= 1e-15 * prel * prel;
        prevstep = alpha == 1 ? step : Inf;
        if (!(alpha == 1 && (rel <= 1e-12 || flat || settled))) continue;
        // Converged on this set: done when every multiplier is positive, else the row of the
        // most negative one leaves (a set of two cannot lose one).
        int neg = -1;
        for (int t = 0; t < n; ++t)
            if (!(lam[t] > kNegLam) && (neg < 0 || lam[t] < lam[neg])) neg = t;
        if (neg < 0) {
            double lsum = 0;
            for (int t = 0; t < n; ++t) lsum = lsum + lam[t];
            for (int t = 0; t < n; ++t) lam[t] = lam[t] / lsum;
            *gamma = 0;
            for (int t = 0; t < n; ++t) {
                double w;
                const double r = residw(P, rows[t], *X, &w);
                if (!(w > 0)) return false;
                if (t == 0 || r > *gamma) *gamma = r;
            }
            return true;
        }
        if (n == 2) return false;
        rows[neg] = rows[n - 1];  // the order of a set does not matter: it is sorted at the end
        *k = n - 1;
        fresh = true;
        prevstep = Inf;
    }
    return false;
}

// A small set solved by the quick path, into *out: its rows (sorted, with their multipliers),
// point and value.
void quickout(const int* rows, int k, const double* lam, const vec3& X, double gamma, subsol* out) {
    out->k = k;
    for (int t = 0; t < k; ++t) {
        out->rows[t] = rows[t];
        out->lam[t] = lam[t];
    }
    out->X = topt(X);
    out->gamma = mkdd(gamma);
    out->quick = true;
    out->far = false;
    sortset(out);
}

// Whether row r is one of rows[0..k-1].
bool holds(const int* rows, int k, int r) {
    for (int t = 0; t < k; ++t)
        if (rows[t] == r) return true;
    return false;
}

// The quick path on the rows of R in S (2 to 4 of them), from the quadratic steps' point X
// and multipliers lam: newtonquick, then the rows of R it leaves out checked at its point. True
// with the set's optimum in *out.
bool quickset(const probdata& P, const int* R, int nR, unsigned S, const double* lam, const vec3& X,
              double scale0, int* iters, subsol* out) {
    int rows[4], k = 0;
    double lq[4];
    double lsum = 0;
    for (int a = 0; a < nR; ++a)
        if ((S & (1u << a)) && k < 4) {
            rows[k] = R[a];
            lq[k] = lam[a];
            lsum = lsum + lq[k++];
        }
    if (k < 2 || !(lsum > 0)) return false;
    for (int t = 0; t < k; ++t) lq[t] = lq[t] / lsum;
    vec3 Xq = X;
    double gq = 0;
    if (!newtonquick(P, rows, &k, &Xq, scale0, &gq, lq, true, iters)) return false;
    for (int a = 0; a < nR; ++a) {
        if (holds(rows, k, R[a])) continue;
        double w;
        const double r = residw(P, R[a], Xq, &w);
        if (!(w > 0) || !(r <= gq * (1 + kTie))) return false;
    }
    quickout(rows, k, lq, Xq, gq, out);
    return true;
}

// The quick path on a set from its start: Newton in double on the two rows of R largest at X0,
// then, while a row of R is above the small optimum, on that set and the row most above it
// (up to four rows; a multiplier that ends negative drops its row). True with the optimum of R
// in *out; false where any Newton fails, for the quadratic steps to take over from X0.
bool quickgrow(const probdata& P, const int* R, int nR, const vec3& X0, double scale0, int* iters,
               subsol* out) {
    double res[5];
    for (int a = 0; a < nR; ++a) {
        double w;
        res[a] = residw(P, R[a], X0, &w);
        if (!(w > 0)) return false;
    }
    int a0 = 0;
    for (int a = 1; a < nR; ++a)
        if (res[a] > res[a0]) a0 = a;
    int a1 = a0 == 0 ? 1 : 0;
    for (int a = 0; a < nR; ++a)
        if (a != a0 && res[a] > res[a1]) a1 = a;
    int rows[4] = {R[a0], R[a1], -1, -1}, k = 2;
    vec3 X = X0;
    double g = 0, lam[4];
    // A row that Newton drops may come back above the optimum of the rest: a few rounds at
    // most, then the quadratic steps decide.
    for (int round = 0;; ++round) {
        if (round == 4) return false;
        if (!newtonquick(P, rows, &k, &X, scale0, &g, lam, false, iters)) return false;
        int wa = -1;
        double wr = g * (1 + kTie);
        for (int a = 0; a < nR; ++a) {
            if (holds(rows, k, R[a])) continue;
            double w;
            const double r = residw(P, R[a], X, &w);
            if (!(w > 0)) return false;
            if (r > wr) {
                wr = r;
                wa = a;
            }
        }
        if (wa < 0) break;
        if (k == 4) return false;
        rows[k++] = R[wa];
    }
    quickout(rows, k, lam, X, g, out);
    return true;
}

// The optimum of the rows R[0..nR-1] (nR <= 5) from X0. First the quick path (quickgrow: Newton
// in double from X0). Where it fails, sequential quadratic steps on max_i r_i (the Hessian of
// the Lagrangian made positive definite, a line search on the worst residual of R): once an
// active set has held for two full steps, Newton in double from there (quickset); else until
// the step is small, then Newton in double and, where that fails, in double-double on the
// optimality conditions of the active rows (finish). Where the steps creep (long narrow level
// sets: the model's curvature along them is the regularisation's), the double-double Newton is
// tried early, once for each active set that has held for two full steps. False when it does
// not converge.
bool solvesmall(const probdata& P, const int* R, int nR, const pt& X0, double scale0, subsol* out,
                int* iters, bool* far, bool* polished = nullptr) {
    if (polished) *polished = true;
    if (nR <= 4 && quickgrow(P, R, nR, tovec(X0), scale0, iters, out)) return true;
    vec3 X = tovec(X0);
    double lam[5];
    for (int a = 0; a < nR; ++a) lam[a] = 1.0 / nR;
    // The active set of the quadratic steps, tried first: at first every row of R.
    unsigned S = nR <= 4 ? (1u << nR) - 1u : 0u, prevS = 0;
    unsigned tried = 0;  // bit S: Newton tried early on the active set S
    unsigned quick = 0;  // bit S: the quick path tried on it
    rowd q[5];
    bool conv = false;
    double Fc = 0;
    for (int it = 0; it < 60; ++it) {
        ++*iters;
        Fc = 0;
        for (int a = 0; a < nR; ++a) {
            if (!evald(P, R[a], X, &q[a])) {
                out->X = topt(X);  // where it stopped
                return false;
            }
            if (a == 0 || q[a].r > Fc) Fc = q[a].r;
        }
        double B[3][3], Lf[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                double h = 0;
                for (int a = 0; a < nR; ++a) h = h + lam[a] * q[a].H[r][c];
                B[r][c] = h;
            }
        if (!choleskyfactor(B, Lf)) {
            out->X = topt(X);  // where it stopped
            return false;
        }
        double D[3], t, nl[5];
        if (!qpstep(q, nR, Lf, &S, D, &t, nl)) {
            out->X = topt(X);  // where it stopped
            return false;
        }
        const double pred = t - Fc;
        const double sx = std::fabs(X.x) + std::fabs(X.y) + std::fabs(X.z) + 1e-6 * scale0;
        const double dn = std::fabs(D[0]) + std::fabs(D[1]) + std::fabs(D[2]);
        for (int a = 0; a < nR; ++a) lam[a] = nl[a];
        if (!(pred < 0) || dn <= 1e-10 * sx) {
            conv = true;
            break;
        }
        // Line search: depths of R stay positive, the worst residual falls.
        double wr[5];
        for (int a = 0; a < nR; ++a) wr[a] = q[a].w;
        double alpha = keepdepths(P, R, nR, D, wr);
        bool moved = false;
        double Fn = Fc;
        for (int ls = 0; ls < 40; ++ls) {
            const vec3 Xt{X.x + alpha * D[0], X.y + alpha * D[1], X.z + alpha * D[2]};
            double Ft;
            if (worstR(P, R, nR, Xt, &Ft) && Ft <= Fc + 1e-4 * alpha * pred) {
                X = Xt;
                Fn = Ft;
                moved = true;
                break;
            }
            alpha = 0.5 * alpha;
        }
        const double nx = std::fabs(X.x) + std::fabs(X.y) + std::fabs(X.z);
        if (!(nx < kFar * scale0)) {
            *far = true;
            out->X = topt(X);
            return false;
        }
        if (!moved || alpha * dn <= 1e-8 * sx) {
            // No decrease left within rounding, or a small step (near the optimum the error
            // after it is of the order of its square): Newton's polish decides.
            conv = true;
            break;
        }
        if (it >= 1 && alpha == 1 && S == prevS && !((quick >> S) & 1u)) {
            // The active set has held for two full steps: Newton in double from here.
            quick |= 1u << S;
            if (quickset(P, R, nR, S, lam, X, scale0, iters, out)) return true;
        }
        if (it >= 5 && alpha == 1 && S == prevS && !((tried >> S) & 1u)) {
            tried |= 1u << S;
            if (finish(P, R, nR, S, lam, X, Fn, scale0, iters, true, out)) return true;
        }
        prevS = S;
    }
    if (!conv) {
        // Still falling after every step allowed, far out: the optimum lies at infinity.
        const double nx = std::fabs(X.x) + std::fabs(X.y) + std::fabs(X.z);
        if (nx > 0x1p10 * (normx(X0) + scale0)) *far = true;
        out->X = topt(X);
        return false;
    }
    if (quickset(P, R, nR, S, lam, X, scale0, iters, out)) return true;
    return finish(P, R, nR, S, lam, X, Fc, scale0, iters, false, out, polished);
}

// Inverts the 4-by-4 matrix N by Gauss-Jordan elimination with partial pivoting.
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

// The robust path of a small set, where the steps in X fail (long narrow level sets far out,
// near-parallel rays): the same problem in the projective coordinates of the set's first row,
// Z = (u_0 / w_0, v_0 / w_0, 1 / w_0), where depth becomes inverse depth and the residuals keep
// their form (each quotient is unchanged; the rows are those times N^-1, N the map from (X, 1) to
// (u_0, v_0, 1, w_0)). Solved there, mapped back and polished in X. In Z the rows' domain is convex
// and contains the points in front (third coordinate positive) and, beyond inverse depth zero (the
// plane at infinity), the points behind them all; the residuals are pseudoconvex there, so an
// optimum with the third coordinate not positive means that the infimum over the points in front
// lies at infinity: *far.
bool solveprojective(const probdata& P, const int* R, int nR, const pt& X0, double scale0,
                     subsol* out, int* iters, bool* far) {
    const int m = P.m, f = R[0];
    const double N[4][4] = {{at(P.A1, f, 0, m), at(P.A1, f, 1, m), at(P.A1, f, 2, m), P.b1[f]},
                            {at(P.A2, f, 0, m), at(P.A2, f, 1, m), at(P.A2, f, 2, m), P.b2[f]},
                            {0, 0, 0, 1},
                            {at(P.C, f, 0, m), at(P.C, f, 1, m), at(P.C, f, 2, m), P.d[f]}};
    double Ni[4][4];
    if (!invert4(N, Ni)) return false;
    double tA1[15], tA2[15], tC[15], tb1[5], tb2[5], td[5];
    for (int a = 0; a < nR; ++a) {
        const int i = R[a];
        const double* M[3] = {P.A1, P.A2, P.C};
        const double* b[3] = {P.b1, P.b2, P.d};
        double* tM[3] = {tA1, tA2, tC};
        double* tb[3] = {tb1, tb2, td};
        for (int r = 0; r < 3; ++r) {
            const double row[4] = {at(M[r], i, 0, m), at(M[r], i, 1, m), at(M[r], i, 2, m),
                                   b[r][i]};
            for (int c = 0; c < 4; ++c) {
                const double v = ((row[0] * Ni[0][c] + row[1] * Ni[1][c]) + row[2] * Ni[2][c]) +
                                 row[3] * Ni[3][c];
                if (c < 3) tM[r][a + c * nR] = v;
                else tb[r][a] = v;
            }
        }
    }
    const probdata Q{tA1, tA2, tb1, tb2, tC, td, nR};
    const vec3 x0 = tovec(X0);
    const double u0 = detail::affine(P.A1, P.b1[f], f, m, x0);
    const double v0 = detail::affine(P.A2, P.b2[f], f, m, x0);
    const double w0 = detail::affine(P.C, P.d[f], f, m, x0);
    if (!(w0 > 0)) return false;
    const vec3 z0{u0 / w0, v0 / w0, 1 / w0};
    int idx[5];
    for (int a = 0; a < nR; ++a) idx[a] = a;
    subsol zs;
    bool zfar = false;
    const double zscale = normx(topt(z0)) > 1 ? normx(topt(z0)) : 1;
    if (!solvesmall(Q, idx, nR, topt(z0), zscale, &zs, iters, &zfar)) return false;
    const vec3 z = tovec(zs.X);
    if (!(z.z > 0x1p-40 * zscale)) {
        *far = true;  // inverse depth zero: the optimum lies at infinity
        return false;
    }
    // Back to X.
    double h[4];
    for (int r = 0; r < 4; ++r)
        h[r] = ((Ni[r][0] * z.x + Ni[r][1] * z.y) + Ni[r][2] * z.z) + Ni[r][3];
    if (!(std::fabs(h[3]) > 0)) return false;
    const vec3 X{h[0] / h[3], h[1] / h[3], h[2] / h[3]};
    double lam[5] = {0, 0, 0, 0, 0};
    unsigned S = 0;
    for (int t = 0; t < zs.k; ++t)
        for (int a = 0; a < nR; ++a)
            if (idx[a] == zs.rows[t]) {
                S |= 1u << a;
                lam[a] = zs.lam[t];
            }
    double Fx;
    if (!worstR(P, R, nR, X, &Fx)) return false;
    (void)scale0;
    return finish(P, R, nR, S, lam, X, Fx * (1 + 1e-6), scale0, iters, true, out);
}

// Rows i and j are the same row (every coefficient equal): the same residual everywhere.
bool samerow(const probdata& P, int i, int j) {
    const int m = P.m;
    for (int k = 0; k < 3; ++k)
        if (!(at(P.A1, i, k, m) == at(P.A1, j, k, m)) ||
            !(at(P.A2, i, k, m) == at(P.A2, j, k, m)) || !(at(P.C, i, k, m) == at(P.C, j, k, m)))
            return false;
    return P.b1[i] == P.b1[j] && P.b2[i] == P.b2[j] && P.d[i] == P.d[j];
}

// A point in front of every row from X, by projections: the row of least depth (relative to
// |c_i|) is moved to the depth tau; at most 64 m projections. False when none is found.
bool infront(const probdata& P, vec3* X) {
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

// Phase one as a linear programme: max t subject to c^_i . X + d^_i >= t (each row scaled by a
// power of two s_i towards |c_i| = 1, which changes no depth's sign), t <= 1. Its dual,
//   min sum_i mu_i d^_i + nu  subject to  sum_i mu_i c^_i = 0, sum_i mu_i + nu = 1, mu, nu >= 0,
// is solved by the revised simplex method (a 4-by-4 basis, Bland's rule: no cycling) from the
// basis {nu} and three artificial columns at zero. At the optimum the simplex multipliers give
// X = -(pi_1, pi_2, pi_3) and t = pi_4: t > 0 is a point in front of every row (checked by its
// depths); t <= 0 leaves the basic weights mu_i s_i as a Farkas certificate (checked by
// checkfarkas). Returns 1 for a point (*X), 2 for a certificate (*f), 0 when neither is proved.
int phaseone(const probdata& P, double* scratch, vec3* X, farkas* f) {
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
    if (pi[3] > 0) return 0;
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

// The optimum at infinity of the rows R: F falls towards inf over directions D (c_i . D > 0) of
// max_i |(a1_i . D, a2_i . D)| / c_i . D. In the chart c_0 . D = 1, D = D_p + y1 e1 + y2 e2
// (e1, e2 orthonormal and orthogonal to c_0) that is a problem of the same quotient form in
// (y1, y2), solved as a three-dimensional one whose third coordinate no row reads. Its
// multipliers give a certificate at a far point t D, checked as every certificate; where the
// far point's F is within the gap of it, *x and *c hold them.
bool certifyinfinity(const probdata& P, const int* R, int nR, const vec3& from, double relgap,
                     int* iters, vec3* x, certificate* cert, subsol* used) {
    const int m = P.m, f = R[0];
    const double c0[3] = {at(P.C, f, 0, m), at(P.C, f, 1, m), at(P.C, f, 2, m)};
    const double cc = (c0[0] * c0[0] + c0[1] * c0[1]) + c0[2] * c0[2];
    if (!(cc > 0)) return false;
    const double Dp[3] = {c0[0] / cc, c0[1] / cc, c0[2] / cc};
    int ax = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(c0[k]) < std::fabs(c0[ax])) ax = k;
    const double e[3] = {ax == 0 ? 1.0 : 0.0, ax == 1 ? 1.0 : 0.0, ax == 2 ? 1.0 : 0.0};
    double e1[3] = {c0[1] * e[2] - c0[2] * e[1], c0[2] * e[0] - c0[0] * e[2],
                    c0[0] * e[1] - c0[1] * e[0]};
    const double n1 = std::sqrt((e1[0] * e1[0] + e1[1] * e1[1]) + e1[2] * e1[2]);
    for (double& v : e1) v = v / n1;
    const double cn = std::sqrt(cc);
    const double c0n[3] = {c0[0] / cn, c0[1] / cn, c0[2] / cn};
    const double e2[3] = {c0n[1] * e1[2] - c0n[2] * e1[1], c0n[2] * e1[0] - c0n[0] * e1[2],
                          c0n[0] * e1[1] - c0n[1] * e1[0]};
    double tA1[15], tA2[15], tC[15], tb1[5], tb2[5], td[5];
    for (int a = 0; a < nR; ++a) {
        const int i = R[a];
        const double* M[3] = {P.A1, P.A2, P.C};
        double* tM[3] = {tA1, tA2, tC};
        double* tb[3] = {tb1, tb2, td};
        for (int r = 0; r < 3; ++r) {
            const double row[3] = {at(M[r], i, 0, m), at(M[r], i, 1, m), at(M[r], i, 2, m)};
            tM[r][a] = (row[0] * e1[0] + row[1] * e1[1]) + row[2] * e1[2];
            tM[r][a + nR] = (row[0] * e2[0] + row[1] * e2[1]) + row[2] * e2[2];
            tM[r][a + 2 * nR] = 0;
            tb[r][a] = (row[0] * Dp[0] + row[1] * Dp[1]) + row[2] * Dp[2];
        }
    }
    const probdata Q{tA1, tA2, tb1, tb2, tC, td, nR};
    const double wf = (c0[0] * from.x + c0[1] * from.y) + c0[2] * from.z;
    if (!(wf > 0)) return false;
    const double D0[3] = {from.x / wf - Dp[0], from.y / wf - Dp[1], from.z / wf - Dp[2]};
    const vec3 y0{(D0[0] * e1[0] + D0[1] * e1[1]) + D0[2] * e1[2],
                  (D0[0] * e2[0] + D0[1] * e2[1]) + D0[2] * e2[2], 0};
    int idx[5];
    for (int a = 0; a < nR; ++a) idx[a] = a;
    subsol ys;
    bool yfar = false;
    if (!solvesmall(Q, idx, nR, topt(y0), 1, &ys, iters, &yfar)) return false;
    // Newton in double-double on the chart (the third coordinate held).
    subsol yp = ys;
    if (newton(Q, &yp, 1, iters, true, 8, false, true)) {
        bool pos = true;
        for (int t = 0; t < yp.k; ++t) pos = pos && yp.lam[t] > 0;
        if (pos) ys = yp;
    }
    const vec3 y = tovec(ys.X);
    const double D[3] = {(Dp[0] + y.x * e1[0]) + y.y * e2[0], (Dp[1] + y.x * e1[1]) + y.y * e2[1],
                         (Dp[2] + y.x * e1[2]) + y.y * e2[2]};
    // gamma: the multipliers' mean of the residuals at infinity.
    subsol s;
    s.k = ys.k;
    s.far = false;
    double gam = 0;
    for (int t = 0; t < ys.k; ++t) {
        s.rows[t] = R[ys.rows[t]];
        s.lam[t] = ys.lam[t];
        const vec3 Dv{D[0], D[1], D[2]};
        const double u = (at(P.A1, s.rows[t], 0, m) * Dv.x + at(P.A1, s.rows[t], 1, m) * Dv.y) +
                         at(P.A1, s.rows[t], 2, m) * Dv.z;
        const double v = (at(P.A2, s.rows[t], 0, m) * Dv.x + at(P.A2, s.rows[t], 1, m) * Dv.y) +
                         at(P.A2, s.rows[t], 2, m) * Dv.z;
        const double w = (at(P.C, s.rows[t], 0, m) * Dv.x + at(P.C, s.rows[t], 1, m) * Dv.y) +
                         at(P.C, s.rows[t], 2, m) * Dv.z;
        if (!(w > 0)) return false;
        gam = gam + s.lam[t] * (std::sqrt(u * u + v * v) / w);
    }
    s.gamma = mkdd(gam);
    // Far points t D, t = 2^j from the data's scale out; the first within the gap is taken.
    const double deltas[3] = {relgap * 0x1p-6, relgap * 0x1p-3, relgap * 0.5};
    for (int j = 10; j < 120; j += 5) {
        double tt = 1;
        for (int q = 0; q < j; ++q) tt = 2 * tt;
        const vec3 xf{tt * D[0], tt * D[1], tt * D[2]};
        int wi;
        bool bh;
        const double Ff = worstat(P, xf, &wi, &bh);
        if (bh || !(Ff < Inf)) continue;
        if (!(Ff <= gam * (1 + 0.5 * relgap))) continue;
        s.X = topt(xf);
        certrows cr;
        if (!certprep(P, s, &cr)) continue;
        for (double delta : deltas) {
            certificate c;
            // The inequality is checked about the finite point the search came from: far out
            // its terms would be huge.
            if (makecert(P, s, cr, delta, &c, &from) && (Ff - c.L) / c.L <= relgap) {
                *x = xf;
                *cert = c;
                *used = s;
                return true;
            }
        }
    }
    return false;
}

double maxnorm3(const double* M, int i, int m) {
    double a = std::fabs(M[i]), b = std::fabs(M[i + m]), c = std::fabs(M[i + 2 * m]);
    return a > b ? (a > c ? a : c) : (b > c ? b : c);
}

bool finite(double v) { return v - v == 0; }

void fill(optresult* o, const probdata& P, const vec3& x) {
    o->x = x;
    int w;
    bool b;
    o->F = worstat(P, x, &w, &b);
}

}  // namespace

const char* statusname(optstatus s) {
    switch (s) {
        case optstatus::certified: return "certified";
        case optstatus::exactfit: return "exactfit";
        case optstatus::infeasible: return "infeasible";
        case optstatus::unbounded: return "unbounded";
        case optstatus::nonfinite: return "nonfinite";
        case optstatus::iterlimit: return "iterlimit";
        case optstatus::notcertified: return "notcertified";
        case optstatus::badgap: return "badgap";
    }
    return "?";
}

bool boundfrom(const probdata& p, const vec3& x, int n, const int* rows, const double* lambda,
               double gamma, double delta, certificate* out) {
    if (n < 2 || n > 4 || !(gamma > 0) || !(delta >= 0) || !(delta < 1)) return false;
    subsol s;
    s.k = n;
    s.X = topt(x);
    s.gamma = mkdd(gamma);
    for (int t = 0; t < n; ++t) {
        if (rows[t] < 0 || rows[t] >= p.m || !(lambda[t] > 0)) return false;
        s.rows[t] = rows[t];
        s.lam[t] = lambda[t];
    }
    certrows cr;
    return certprep(p, s, &cr) && makecert(p, s, cr, delta, out);
}

long long optimum_scratch(int m) { return m > 0 ? static_cast<long long>(m) : 0; }

optresult optimum(const probdata& P, const vec3& start0, double relgap, double* scratch) {
    vec3 start = start0;
    (void)scratch;
    optresult o;
    o.x = start;
    o.F = 0;
    o.lower = 0;
    o.gap = std::nan("");
    o.status = optstatus::notcertified;
    o.nsupport = 0;
    for (int t = 0; t < 4; ++t) {
        o.support[t] = -1;
        o.lambda[t] = 0;
    }
    o.iters = 0;
    o.robust = 0;
    o.floor = 0;
    o.cert.n = 0;
    o.cert.L = 0;
    o.infeas.n = 0;
    if (!(relgap > 0) || !finite(relgap)) {
        o.status = optstatus::badgap;
        return o;
    }
    const int m = P.m;
    // Finite data and start; the data's scale.
    bool fin = finite(start.x) && finite(start.y) && finite(start.z);
    double scale = 0;
    for (int i = 0; i < m && fin; ++i) {
        for (int k = 0; k < 3; ++k)
            if (!finite(at(P.A1, i, k, m)) || !finite(at(P.A2, i, k, m)) ||
                !finite(at(P.C, i, k, m)))
                fin = false;
        if (!finite(P.b1[i]) || !finite(P.b2[i]) || !finite(P.d[i])) fin = false;
        const double a = maxnorm3(P.A1, i, m), b = maxnorm3(P.A2, i, m), c = maxnorm3(P.C, i, m);
        const double s = (a > b ? a : b) / c;
        if (s > scale) scale = s;
    }
    if (!fin) {
        o.status = optstatus::nonfinite;
        if (m >= 0) fill(&o, P, start);
        return o;
    }
    o.floor = 1e-12 * scale;
    int worst;
    bool behind;
    o.F = worstat(P, start, &worst, &behind, scratch);
    if (m <= 0) {
        o.status = optstatus::exactfit;
        return o;
    }
    if (behind) {
        // A point in front of every row, by projections from the start.
        vec3 x = start;
        if (infront(P, &x)) {
            start = x;
            o.F = worstat(P, start, &worst, &behind, scratch);
            o.x = start;
        }
    }
    if (behind) {
        // The linear programme of phase one: a point in front, or a Farkas certificate.
        vec3 x;
        farkas g;
        const int got = phaseone(P, scratch, &x, &g);
        if (got == 1) {
            start = x;
            o.F = worstat(P, start, &worst, &behind, scratch);
            o.x = start;
        } else if (got == 2) {
            o.infeas = g;
            o.status = optstatus::infeasible;
            return o;
        }
    }
    if (behind) {
        // Two rows whose depths are opposite (c_j a negative multiple of c_i) with
        // d_i + s d_j <= 0 leave no point in front of both. Searched only when the start is
        // behind a row; otherwise the start is not a point to begin from.
        for (int i = 0; i < m && i < 4096; ++i) {
            int kb = 0;
            for (int k = 1; k < 3; ++k)
                if (std::fabs(at(P.C, i, k, m)) > std::fabs(at(P.C, i, kb, m))) kb = k;
            const double ci = at(P.C, i, kb, m);
            if (ci == 0) continue;
            for (int j = i + 1; j < m && j < 4096; ++j) {
                const double cj = at(P.C, j, kb, m);
                if (!(cj * ci < 0)) continue;
                farkas f;
                f.n = 2;
                f.rows[0] = i;
                f.rows[1] = j;
                f.mu[0] = std::fabs(cj);
                f.mu[1] = std::fabs(ci);
                if (checkfarkas(P, f)) {
                    o.infeas = f;
                    o.status = optstatus::infeasible;
                    return o;
                }
            }
        }
        o.status = optstatus::notcertified;
        return o;
    }
    if (o.F <= o.floor) {
        o.status = optstatus::exactfit;
        return o;
    }
    if (!(o.F < Inf)) {
        // A residual overflows (or a depth is zero) at the start.
        o.status = optstatus::nonfinite;
        return o;
    }
    const double scale0 = normx(topt(start)) > 1 ? normx(topt(start)) : 1;

    // Best point in front of every row so far.
    vec3 bestx = start;
    double bestF = o.F;
    auto consider = [&](const vec3& x) {
        int wi;
        bool bh;
        const double F = worstat(P, x, &wi, &bh);
        if (!bh && F < bestF) {
            bestF = F;
            bestx = x;
        }
    };

    // Exact fits first: the least-squares point of u = v = 0 when the start is nearly one.
    if (m == 1 || o.F <= 1e-6 * scale) {
        pt X = topt(start);
        fitexact(P, &X);
        consider(tovec(X));
        if (bestF <= o.floor || m == 1) {
            fill(&o, P, bestx);
            o.status = bestF <= o.floor ? optstatus::exactfit : optstatus::notcertified;
            return o;
        }
    }

    // The first set: the largest residuals at the start (up to four).
    int R[5];
    int nR = 0;
    {
        const double* res = scratch;  // the residuals at the start
        for (int a = 0; a < 4 && a < m; ++a) {
            int bi = -1;
            for (int i = 0; i < m; ++i) {
                bool used = false;
                for (int b = 0; b < nR; ++b) used = used || R[b] == i || samerow(P, R[b], i);
                if (used) continue;
                if (bi < 0 || res[i] > res[bi]) bi = i;
            }
            if (bi < 0) break;
            R[nR++] = bi;
        }
        for (int a = 1; a < nR; ++a)
            for (int b = a; b > 0 && R[b] < R[b - 1]; --b) {
                const int t = R[b];
                R[b] = R[b - 1];
                R[b - 1] = t;
            }
    }
    if (nR < 2) {
        // One row, given m times: its residual is zero on a line.
        pt X = topt(start);
        fitexact(P, &X);
        consider(tovec(X));
        o.x = bestx;
        o.F = bestF;
        o.status = bestF <= o.floor ? optstatus::exactfit : optstatus::notcertified;
        return o;
    }
    pt X = topt(start);
    subsol sol;
    bool have = false, far = false;
    for (int outer = 0; outer < 100; ++outer) {
        subsol s;
        s.X = X;
        bool polished = true;
        const bool solved = solvesmall(P, R, nR, X, scale0, &s, &o.iters, &far, &polished);
        if (!solved || !polished) {
            // The robust path: the set in projective coordinates; else the unpolished point.
            consider(tovec(s.X));
            bool pfar = false;
            subsol ps;
            ++o.robust;
            if (solveprojective(P, R, nR, X, scale0, &ps, &o.iters, &pfar)) {
                s = ps;
            } else if (!solved || pfar) {
                // The set's optimum in projective coordinates beyond inverse depth zero: by
                // pseudoconvexity the infimum over the points in front lies at infinity.
                far = far || pfar;
                break;
            }
        }
        // The row the small optimum violates most.
        const vec3 xs = tovec(s.X);
        int wi = -1;
        double wr = s.gamma.hi * (1 + kTie);
        bool bh = false;
        double Fx = 0;  // F at xs, as getres forms it
        for (int i = 0; i < m; ++i) {
            double w;
            const double r = residw(P, i, xs, &w);
            if (r > Fx) Fx = r;
            if (!(w > 0)) {
                if (!bh) wi = i;
                bh = true;
                continue;
            }
            if (!bh && r > wr) {
                wr = r;
                wi = i;
            }
        }
        if (!bh && Fx < bestF) {
            bestF = Fx;
            bestx = xs;
        }
        if (wi < 0) {
            sol = s;
            have = true;
            break;
        }
        bool in = false;
        for (int t = 0; t < s.k; ++t) in = in || s.rows[t] == wi;
        if (in) {
            sol = s;
            have = true;
            break;
        }
        nR = 0;
        for (int t = 0; t < s.k; ++t) R[nR++] = s.rows[t];
        R[nR++] = wi;
        X = bh ? topt(bestx) : s.X;
    }

    if (!have) {
        // The small sets' Hessians grow as 1 / p where the residuals fall towards zero: an
        // exact fit is sought by least squares instead.
        pt Xf = topt(bestx);
        fitexact(P, &Xf);
        consider(tovec(Xf));
    }
    if (!have && far && nR >= 2) {
        // The infimum at infinity: a far point within the gap of a certified bound.
        vec3 xf;
        certificate c;
        subsol used;
        if (certifyinfinity(P, R, nR, bestx, relgap, &o.iters, &xf, &c, &used)) {
            fill(&o, P, xf);
            o.cert = c;
            o.lower = c.L;
            o.gap = (o.F - c.L) / c.L;
            o.nsupport = used.k;
            for (int t = 0; t < used.k; ++t) {
                o.support[t] = used.rows[t];
                o.lambda[t] = used.lam[t];
            }
            o.status = o.gap <= relgap ? optstatus::certified : optstatus::unbounded;
            return o;
        }
    }
    if (!have) {
        fill(&o, P, bestx);
        o.status = far ? optstatus::unbounded : optstatus::iterlimit;
        if (o.F <= o.floor) o.status = optstatus::exactfit;
        return o;
    }
    o.x = bestx;
    o.F = bestF;
    o.nsupport = sol.k;
    for (int t = 0; t < sol.k; ++t) {
        o.support[t] = sol.rows[t];
        o.lambda[t] = sol.lam[t];
    }
    if (o.F <= o.floor) {
        o.status = optstatus::exactfit;
        return o;
    }
    // The certificate: the smallest relative loss in L that the check accepts.
    const double deltas[3] = {relgap * 0x1p-6, relgap * 0x1p-3, relgap * 0.5};
    for (int round = 0; round < 2 && !(o.lower > 0); ++round) {
        if (round == 1) {
            // Long narrow level sets: polish with the gradients' combination in double-double
            // too, and try again from there.
            subsol s2 = sol;
            if (!newton(P, &s2, scale0, &o.iters, true, 8, true)) break;
            bool neg = false;
            for (int t = 0; t < s2.k; ++t) neg = neg || !(s2.lam[t] > 0);
            if (neg) break;
            sol = s2;
            const vec3 x2 = tovec(sol.X);
            consider(x2);
            o.x = bestx;
            o.F = bestF;
        }
        certrows cr;
        if (!certprep(P, sol, &cr)) continue;
        // A set solved in double has its value only as good as residuals in double, whose
        // numerators cancel: the first, smallest loss is then skipped.
        for (int d = sol.quick ? 1 : 0; d < 3; ++d) {
            const double delta = deltas[d];
            certificate c;
            if (makecert(P, sol, cr, delta, &c)) {
                o.cert = c;
                o.lower = c.L;
                o.gap = (o.F - c.L) / c.L;
                break;
            }
        }
    }
    if (o.lower > 0 && !(o.gap <= relgap)) {
        // At a double point the residuals of the support agree only to rounding: of the eight
        // doubles around the double-double optimum, the one of least F.
        const double lo[3] = {sol.X.x.lo, sol.X.y.lo, sol.X.z.lo};
        for (int corner = 1; corner < 8; ++corner) {
            const vec3 xr = tovec(sol.X);
            double c[3] = {xr.x, xr.y, xr.z};
            for (int k = 0; k < 3; ++k)
                if ((corner >> k) & 1) c[k] = std::nextafter(c[k], lo[k] > 0 ? Inf : -Inf);
            consider(vec3{c[0], c[1], c[2]});
        }
        fill(&o, P, bestx);
        o.gap = (o.F - o.lower) / o.lower;
    }
    if (o.lower > 0 && !(o.gap <= relgap) && (sol.k == 2 || sol.k == 3)) {
        // Two or three active rows leave a direction along which their residuals stay equal
        // to first order (the cross product of two gradients): F is flat along it, and other
        // doubles on it may round closer to the optimum.
        double g[2][3];
        bool okg = true;
        for (int t = 0; t < 2; ++t) {
            const rowval q = evalrow(P, sol.rows[t], sol.X);
            if (!(q.p.hi > 0) || !(q.w.hi > 0)) okg = false;
            if (okg) gradhess(P, sol.rows[t], q, g[t], nullptr);
        }
        const double D[3] = {g[0][1] * g[1][2] - g[0][2] * g[1][1],
                             g[0][2] * g[1][0] - g[0][0] * g[1][2],
                             g[0][0] * g[1][1] - g[0][1] * g[1][0]};
        const double dn =
            (std::fabs(D[0]) > std::fabs(D[1]) ? std::fabs(D[0]) : std::fabs(D[1])) >
                    std::fabs(D[2])
                ? (std::fabs(D[0]) > std::fabs(D[1]) ? std::fabs(D[0]) : std::fabs(D[1]))
                : std::fabs(D[2]);
        if (okg && dn > 0 && finite(dn)) {
            const double h = 0x1p-50 * (normx(sol.X) > 0 ? normx(sol.X) : 1) / dn;
            for (int j = 0; j < 16 && !(o.gap <= relgap); ++j)
                for (int k = 1; k <= 3; ++k)
                    for (int sg = -1; sg <= 1; sg += 2) {
                        const double t = sg * (k * h) * static_cast<double>(1u << j);
                        const pt Xt{detail::add(sol.X.x, t * D[0]), detail::add(sol.X.y, t * D[1]),
                                    detail::add(sol.X.z, t * D[2])};
                        consider(tovec(Xt));
                    }
            fill(&o, P, bestx);
            o.gap = (o.F - o.lower) / o.lower;
        }
    }
    if (!(o.lower > 0 && o.gap <= relgap) && o.F <= 1e-3 * scale) {
        // Near an exact fit the small sets end where the residuals are tiny but not the floor.
        pt Xf = topt(bestx);
        fitexact(P, &Xf);
        consider(tovec(Xf));
        if (bestF <= o.floor) {
            o.x = bestx;
            o.F = bestF;
            o.status = optstatus::exactfit;
            o.lower = 0;
            o.gap = std::nan("");
            o.cert.n = 0;
            o.nsupport = 0;
            return o;
        }
    }
    o.status = (o.lower > 0 && o.gap <= relgap) ? optstatus::certified : optstatus::notcertified;
    return o;
}

}  // namespace quellan
