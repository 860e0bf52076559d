// The small-set solver of the certified optimum (optimum_smallset.h): Newton in double (the quick
// path), the quadratic steps, and Newton in double-double.
#include "optimum_smallset.h"

#include <cmath>

#include "optimum_dense.h"

namespace quellan {
namespace opt {
namespace {

// Multipliers at X: the affine combination of the gradients of the k rows nearest to zero.
void nearest_multipliers(const double g[4][3], int k, double* lam) {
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
    if (!solve_dense(A, b, k + 1, x)) {
        for (int s = 0; s < k; ++s) lam[s] = 1.0 / k;
        return;
    }
    for (int s = 0; s < k; ++s) lam[s] = x[s];
}

// One row at a double point for Newton in double: residual, depth, their reciprocals' parts, the
// gradient g of r and s = A' n_perp (A the row's two numerator rows, n_perp the unit normal of
// (u, v) turned by a right angle), of which r's Hessian is (s s' / p - g c' - c g') / w: the
// numerators' part A'(I - n n')A of rank one.
struct row_newton {
    double r, w, ip, iw, g[3], s[3];
};

bool eval_row_newton(const probdata& P, int i, const vec3& X, row_newton* o) {
    const int m = P.m;
    // (Every coefficient read into locals first: no store to *o can alias them.)
    const double a1[3] = {P.A1[i], P.A1[i + m], P.A1[i + 2 * m]};
    const double a2[3] = {P.A2[i], P.A2[i + m], P.A2[i + 2 * m]};
    const double c[3] = {P.C[i], P.C[i + m], P.C[i + 2 * m]};
    const double u = ((X.x * a1[0] + X.y * a1[1]) + X.z * a1[2]) + P.b1[i];
    const double v = ((X.x * a2[0] + X.y * a2[1]) + X.z * a2[2]) + P.b2[i];
    const double w = ((X.x * c[0] + X.y * c[1]) + X.z * c[2]) + P.d[i];
    const double p = length(u, v);
    if (!(w > 0) || !(p > 0)) return false;
    const double r = p / w, ip = 1 / p, iw = 1 / w;
    const double n1 = u * ip, n2 = v * ip;
    row_newton q;
    for (int k = 0; k < 3; ++k) {
        q.g[k] = ((a1[k] * n1 + a2[k] * n2) - r * c[k]) * iw;
        q.s[k] = a2[k] * n1 - a1[k] * n2;
    }
    q.r = r;
    q.w = w;
    q.ip = ip;
    q.iw = iw;
    *o = q;
    return true;
}

// h += (l / w) (s s' / p - g c' - c g') for row i, h's six entries h00 h01 h02 h11 h12 h22.
void add_hessian(const probdata& P, int i, const row_newton& q, double l, double h[6]) {
    const int m = P.m;
    const double a = l * q.iw, b = a * q.ip;
    const double c[3] = {at(P.C, i, 0, m), at(P.C, i, 1, m), at(P.C, i, 2, m)};
    const double sb[3] = {q.s[0] * b, q.s[1] * b, q.s[2] * b};
    const double ga[3] = {q.g[0] * a, q.g[1] * a, q.g[2] * a};
    const int kk[6] = {0, 0, 0, 1, 1, 2}, ll[6] = {0, 1, 2, 1, 2, 2};
    for (int e = 0; e < 6; ++e) {
        const int k = kk[e], j = ll[e];
        h[e] = h[e] + ((sb[k] * q.s[j] - ga[k] * c[j]) - c[k] * ga[j]);
    }
}

int popcount(unsigned mask) {
    int c = 0;
    for (; mask; mask &= mask - 1u) ++c;
    return c;
}

// The step of the quadratic model: min t + D'BD/2 subject to r_i + g_i.D <= t for the rows of
// q, by its dual over the simplex: the active set *S is tried first, then every set by size.
bool quadratic_step(const row_double* q, int nR, const double Lf[3][3], unsigned* S, double D[3],
                    double* t, double* lam) {
    double y[5][3], Q[5][5];
    for (int a = 0; a < nR; ++a) cholesky_solve(Lf, q[a].g, y[a]);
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
        if (!solve_dense(A, b, k + 1, x)) continue;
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

// The multipliers of the nearest affine combination of the gradients g[0..n-1] to zero: for two
// rows the nearest point to zero on the line through them, for three the 2-by-2 normal equations
// of the plane through them (by the elimination where the plane is near degenerate), for four
// the elimination.
void start_multipliers(const double g[4][3], int n, double* lam) {
    if (n == 2) {
        double dd2 = 0, dg1 = 0;
        for (int c = 0; c < 3; ++c) {
            const double e = g[1][c] - g[0][c];
            dd2 = dd2 + e * e;
            dg1 = dg1 + g[1][c] * e;
        }
        lam[0] = dd2 > 0 ? dg1 / dd2 : 0.5;
        lam[1] = 1 - lam[0];
        return;
    }
    if (n == 3) {
        // sum lam g = g2 + l0 d0 + l1 d1 (d = g - g2): the normal equations of l, 2-by-2.
        double d0[3], d1[3];
        for (int c = 0; c < 3; ++c) {
            d0[c] = g[0][c] - g[2][c];
            d1[c] = g[1][c] - g[2][c];
        }
        const double a00 = (d0[0] * d0[0] + d0[1] * d0[1]) + d0[2] * d0[2];
        const double a01 = (d0[0] * d1[0] + d0[1] * d1[1]) + d0[2] * d1[2];
        const double a11 = (d1[0] * d1[0] + d1[1] * d1[1]) + d1[2] * d1[2];
        const double r0 = -((d0[0] * g[2][0] + d0[1] * g[2][1]) + d0[2] * g[2][2]);
        const double r1 = -((d1[0] * g[2][0] + d1[1] * g[2][1]) + d1[2] * g[2][2]);
        const double det = a00 * a11 - a01 * a01;
        if (det > 1e-12 * (a00 * a11) && finite(a00 * a11)) {
            lam[0] = (a11 * r0 - a01 * r1) / det;
            lam[1] = (a00 * r1 - a01 * r0) / det;
            lam[2] = (1 - lam[0]) - lam[1];
            return;
        }
    }
    nearest_multipliers(g, n, lam);
}

// Newton's step on the optimality conditions of the rows rows[0..n-1] with the values q at the
// point, multipliers lam and value gamma: the step y of the point, dg of gamma and dl of the
// multipliers. False where the system is singular or the step not finite.
template <int n>
bool newton_step_n(const probdata& P, const int* rows, const row_newton* q, const double* lam,
                   double gamma, double y[8], double* dg, double dl[4]) {
    // The system of newton_in_dd() reduced to n + 2 unknowns (see there), in double:
    // [H D'; D 0] (y, dl) = (br, e) with H the Hessian of the Lagrangian and D's rows the
    // gradients relative to the last row's. By D's null space; by elimination where that
    // refuses (D's rows near dependent, the reduced Hessian near singular).
    const int K = n - 1;
    double G[3] = {0, 0, 0}, N = -1, bt[4], h[6] = {0, 0, 0, 0, 0, 0};
    for (int t = 0; t < n; ++t) {
        bt[t] = -(q[t].r - gamma);
        const double l = lam[t];
        for (int c = 0; c < 3; ++c) G[c] = G[c] + l * q[t].g[c];
        N = N + l;
        add_hessian(P, rows[t], q[t], l, h);
    }
    double D[3][3], br[8];
    for (int t = 0; t < K; ++t) {
        for (int c = 0; c < 3; ++c) D[t][c] = q[t].g[c] - q[K].g[c];
        br[3 + t] = bt[t] - bt[K];
    }
    for (int r = 0; r < 3; ++r) br[r] = -G[r] - q[K].g[r] * -N;
    if (!solve_kkt_nullspace(h, D, K, br, br + 3, y, y + 3)) {
        double Ar[8][8];
        const int hi[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) Ar[r][c] = h[hi[r][c]];
            for (int t = 0; t < K; ++t) Ar[r][3 + t] = D[t][r];
        }
        for (int t = 0; t < K; ++t) {
            for (int c = 0; c < 3; ++c) Ar[3 + t][c] = D[t][c];
            for (int u = 0; u < K; ++u) Ar[3 + t][3 + u] = 0;
        }
        if (!(n == 2 && solve_bordered(Ar, br, y)) && !solve_dense(Ar, br, n + 2, y)) return false;
    }
    *dg = ((q[K].g[0] * y[0] + q[K].g[1] * y[1]) + q[K].g[2] * y[2]) - bt[K];
    double sum = 0;
    for (int t = 0; t < K; ++t) {
        dl[t] = y[3 + t];
        sum = sum + y[3 + t];
    }
    dl[K] = -N - sum;
    return finite(*dg) && finite(dl[K]);
}

// (One instance per size, so that its loops unroll.)
bool newton_step(const probdata& P, const int* rows, int n, const row_newton* q, const double* lam,
                 double gamma, double y[8], double* dg, double dl[4]) {
    switch (n) {
        case 2: return newton_step_n<2>(P, rows, q, lam, gamma, y, dg, dl);
        case 3: return newton_step_n<3>(P, rows, q, lam, gamma, y, dg, dl);
        case 4: return newton_step_n<4>(P, rows, q, lam, gamma, y, dg, dl);
    }
    return false;
}

// Newton's method in double on the optimality conditions of the rows rows[0..*k-1] (2 to 4),
// from X with the nearest affine multipliers: the quick path of a small set. From a start near
// the optimum (the linear estimate or the descent's end, usually) it converges in a few steps;
// a multiplier that ends negative takes its row out of the set and Newton goes on from where it
// stopped. With R (nR rows holding rows[0..*k-1], qR their values at X), the first step is
// checked against the other rows of R: where it sends a set of two out of the range gamma can
// take, the partner of the first row is sought among them; then a row whose linear model ends
// above the step's gamma joins the set (up to four rows) and the step is taken again. True when
// it converges with every multiplier positive: *X, *gamma (the largest residual of the set at
// *X), lam and rows[0..*k-1] then hold the set's optimum. False where it does not (a depth
// turns non-positive, the system is singular, the iterates run away or creep): the quadratic
// steps take over from the start.
bool newton_in_double(const probdata& P, int* rows, int* k, vec3* X, double scale0, double* gamma,
                      double* lam, bool haslam, int* iters, const int* R = nullptr, int nR = 0,
                      const row_newton* qR = nullptr) {
    row_newton q[4];
    double g[4][3];
    bool fresh = true;  // multipliers to be made at the current point (or taken as given)
    double prevstep = Inf;
    double top = 0;  // the set's worst residual at the start: its optimum is no higher
    int again = 0;   // first steps taken again on another set
    for (int it = 0; it < 16; ++it) {
        const int n = *k;
        ++*iters;
        double gmax = 0;
        for (int t = 0; t < n; ++t) {
            if (it == 0 && R) {
                // (At the start the rows of R are evaluated already.)
                int a = 0;
                while (R[a] != rows[t]) ++a;
                q[t] = qR[a];
            } else if (!eval_row_newton(P, rows[t], *X, &q[t])) {
                return false;
            }
            if (t == 0 || q[t].r > gmax) gmax = q[t].r;
        }
        if (fresh) {
            for (int t = 0; t < n; ++t)
                for (int c = 0; c < 3; ++c) g[t][c] = q[t].g[c];
            if (!(haslam && it == 0)) start_multipliers(g, n, lam);
            *gamma = gmax;
            if (it == 0) top = gmax;
            fresh = false;
        }
        double y[8], dg, dl[4];
        if (!newton_step(P, rows, n, q, lam, *gamma, y, &dg, dl)) return false;
        if (it == 0 && R && again < 4) {
            // The first step from the start, against the other rows of R.
            const row_newton* o = qR;
            bool ok[5];
            for (int a = 0; a < nR; ++a) ok[a] = holds(rows, n, R[a]);
            const double g0 = *gamma + dg;
            if (n == 2 && !(g0 > 0 && g0 <= top)) {
                // Outside the basin of the pair's optimum: the partner of the first row whose
                // step keeps gamma in range, the largest at the start first.
                int best = -1;
                for (int a = 0; a < nR; ++a) {
                    if (ok[a] || (best >= 0 && !(o[a].r > o[best].r))) continue;
                    const int r2[2] = {rows[0], R[a]};
                    const row_newton q2[2] = {q[0], o[a]};
                    double g2[4][3], l2[4], y2[8], dg2, dl2[4];
                    for (int c = 0; c < 3; ++c) {
                        g2[0][c] = q[0].g[c];
                        g2[1][c] = o[a].g[c];
                    }
                    start_multipliers(g2, 2, l2);
                    const double gam2 = q[0].r > o[a].r ? q[0].r : o[a].r;
                    if (!newton_step(P, r2, 2, q2, l2, gam2, y2, &dg2, dl2)) continue;
                    if (gam2 + dg2 > 0 && gam2 + dg2 <= top) best = a;
                }
                if (best >= 0) {
                    // (The set's first row stays; the old partner is a row of R again.)
                    rows[1] = R[best];
                    fresh = true;
                    ++again;
                    --it;
                    --*iters;  // (the same point: not another iteration)
                    continue;
                }
            }
            // A row of R whose linear model ends above the step's gamma blocks it (the set's
            // optimum lies beyond where that row rises above it): the most blocking row joins
            // the set and the step is taken again on the larger set, from the start.
            int wa = -1;
            double wv = 0;
            for (int a = 0; a < nR && n < 4; ++a) {
                if (ok[a]) continue;
                const double model =
                    o[a].r + ((o[a].g[0] * y[0] + o[a].g[1] * y[1]) + o[a].g[2] * y[2]);
                if (model - g0 > wv) {
                    wv = model - g0;
                    wa = a;
                }
            }
            if (wa >= 0) {
                rows[n] = R[wa];
                *k = n + 1;
                fresh = true;
                ++again;
                --it;
                --*iters;
                continue;
            }
        }
        double wt[4];
        for (int t = 0; t < n; ++t) wt[t] = q[t].w;
        const double alpha = step_keeping_depths(P, rows, n, y, wt);
        X->x = X->x + alpha * y[0];
        X->y = X->y + alpha * y[1];
        X->z = X->z + alpha * y[2];
        *gamma = *gamma + alpha * dg;
        for (int t = 0; t < n; ++t) lam[t] = lam[t] + alpha * dl[t];
        const double step = std::fabs(y[0]) + std::fabs(y[1]) + std::fabs(y[2]);
        const double sx = norm_max(topt(*X));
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
                const double r = residual_depth(P, rows[t], *X, &w);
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
void quick_result(const int* rows, int k, const double* lam, const vec3& X, double gamma,
                  small_set* out) {
    out->k = k;
    for (int t = 0; t < k; ++t) {
        out->rows[t] = rows[t];
        out->lam[t] = lam[t];
    }
    out->X = topt(X);
    out->gamma = mkdd(gamma);
    out->quick = true;
    out->far = false;
    sort_set(out);
}

// The quick path on the rows of R in S (2 to 4 of them), from the quadratic steps' point X
// and multipliers lam: newton_in_double, then the rows of R it leaves out checked at its point.
// True with the set's optimum in *out.
bool quick_on_active_set(const probdata& P, const int* R, int nR, unsigned S, const double* lam,
                         const vec3& X, double scale0, int* iters, small_set* out) {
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
    if (!newton_in_double(P, rows, &k, &Xq, scale0, &gq, lq, true, iters)) return false;
    for (int a = 0; a < nR; ++a) {
        if (holds(rows, k, R[a])) continue;
        double w;
        const double r = residual_depth(P, R[a], Xq, &w);
        if (!(w > 0) || !(r <= gq * (1 + kTie))) return false;
    }
    quick_result(rows, k, lq, Xq, gq, out);
    return true;
}

// The quick path on a set from its start: Newton in double on the two rows of R largest at X0
// and the rows of R that block its first step, then, while a row of R is above the small
// optimum, on that set and the row most above it (up to four rows; a multiplier that ends
// negative drops its row). True with the optimum of R in *out; false where any Newton fails, for
// the quadratic steps to take over from X0.
bool quick_grow_set(const probdata& P, const int* R, int nR, const vec3& X0, double scale0,
                    int* iters, small_set* out) {
    row_newton q0[4];
    for (int a = 0; a < nR; ++a)
        if (!eval_row_newton(P, R[a], X0, &q0[a])) return false;
    int a0 = 0;
    for (int a = 1; a < nR; ++a)
        if (q0[a].r > q0[a0].r) a0 = a;
    int a1 = a0 == 0 ? 1 : 0;
    for (int a = 0; a < nR; ++a)
        if (a != a0 && q0[a].r > q0[a1].r) a1 = a;
    int rows[4] = {R[a0], R[a1], -1, -1}, k = 2;
    vec3 X = X0;
    double g = 0, lam[4];
    // A row that Newton drops may come back above the optimum of the rest: a few rounds at
    // most, then the quadratic steps decide.
    for (int round = 0;; ++round) {
        if (round == 4) return false;
        if (!newton_in_double(P, rows, &k, &X, scale0, &g, lam, false, iters,
                              round == 0 ? R : nullptr, nR, q0))
            return false;
        int wa = -1;
        double wr = g * (1 + kTie);
        for (int a = 0; a < nR; ++a) {
            if (holds(rows, k, R[a])) continue;
            double w;
            const double r = residual_depth(P, R[a], X, &w);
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
    quick_result(rows, k, lam, X, g, out);
    return true;
}

}  // namespace

bool newton_in_dd(const probdata& P, small_set* s, double scale0, int* iters, bool haslam,
                  int maxit, bool ddgrad, bool fixz) {
    const int k = s->k;
    const int n = 4 + k;
    s->quick = false;  // gamma in double-double from here
    row_dd q[4];
    double g[4][3], H[4][3][3];
    // Start: gamma the largest residual, lam the nearest affine combination.
    double gmax = 0;
    const pt_split x0 = split_pt(s->X);
    for (int t = 0; t < k; ++t) {
        q[t] = eval_row_dd(P, s->rows[t], x0);
        if (!(q[t].w.hi > 0) || !(q[t].p.hi > 0)) return false;
        if (!haslam) grad_hess(P, s->rows[t], q[t], g[t], nullptr);
        if (t == 0 || q[t].r.hi > gmax) {
            gmax = q[t].r.hi;
            s->gamma = q[t].r;
        }
    }
    if (!haslam) nearest_multipliers(g, k, s->lam);
    for (int it = 0; it < maxit; ++it) {
        ++*iters;
        if (it > 0) {
            const pt_split xs = split_pt(s->X);
            for (int t = 0; t < k; ++t) {
                q[t] = eval_row_dd(P, s->rows[t], xs);
                if (!(q[t].w.hi > 0) || !(q[t].p.hi > 0)) return false;
            }
        }
        for (int t = 0; t < k; ++t) grad_hess(P, s->rows[t], q[t], g[t], H[t]);
        double A[8][8], b[8], dx[8];
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) A[r][c] = 0;
        double G[3] = {0, 0, 0}, N = -1;
        for (int t = 0; t < k; ++t) {
            for (int c = 0; c < 3; ++c) A[t][c] = g[t][c];
            A[t][3] = -1;
            b[t] = -excess_over(q[t], s->gamma);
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
                const row_dd& qt = q[t];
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
            if (!solve_dense(A, b, n, dx)) return false;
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
            if (!solve_dense(Ar, br, k + 2, y)) return false;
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
        const double alpha = step_keeping_depths(P, s->rows, k, dx, wt);
        s->X.x = detail::add(s->X.x, alpha * dx[0]);
        s->X.y = detail::add(s->X.y, alpha * dx[1]);
        s->X.z = detail::add(s->X.z, alpha * dx[2]);
        s->gamma = detail::add(s->gamma, alpha * dx[3]);
        for (int t = 0; t < k; ++t) s->lam[t] = s->lam[t] + alpha * dx[4 + t];
        const double step = std::fabs(dx[0]) + std::fabs(dx[1]) + std::fabs(dx[2]);
        const double sx = norm_max(s->X);
        if (!(sx < kFar * scale0)) {
            s->far = true;
            return false;
        }
        if (alpha == 1 && step <= 1e-12 * (sx + scale0 * 1e-6)) return true;
    }
    return false;
}

bool polish_active_set(const probdata& P, const int* R, int nR, unsigned S, const double* lam,
                       const vec3& X, double Fc, double scale0, int* iters, bool strict,
                       small_set* out, bool* polished) {
    small_set s;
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
    s.gamma = mkdd(0.0);  // newton_in_dd() starts it from the residuals
    s.far = false;
    const small_set keep = s;
    const bool conv = newton_in_dd(P, &s, scale0, iters, true, strict ? 10 : 8);
    if (polished) *polished = conv;
    if (!conv) {
        if (strict) return false;
        // The quadratic steps' point, as it is.
        s = keep;
        double g = 0;
        for (int t = 0; t < s.k; ++t) {
            const row_dd v = eval_row_dd(P, s.rows[t], s.X);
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
            const row_dd v = eval_row_dd(P, R[a], s.X);
            if (!(v.w.hi > 0) || v.r.hi > s.gamma.hi * (1 + kTie)) return false;
        }
    }
    // Drop multipliers that vanish within rounding.
    small_set r = s;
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
    sort_set(&r);
    *out = r;
    return true;
}

bool solve_small_set(const probdata& P, const int* R, int nR, const pt& X0, double scale0,
                     small_set* out, int* iters, bool* far, bool* polished) {
    if (polished) *polished = true;
    if (nR <= 4 && quick_grow_set(P, R, nR, tovec(X0), scale0, iters, out)) return true;
    vec3 X = tovec(X0);
    double lam[5];
    for (int a = 0; a < nR; ++a) lam[a] = 1.0 / nR;
    // The active set of the quadratic steps, tried first: at first every row of R.
    unsigned S = nR <= 4 ? (1u << nR) - 1u : 0u, prevS = 0;
    unsigned tried = 0;  // bit S: Newton tried early on the active set S
    unsigned quick = 0;  // bit S: the quick path tried on it
    row_double q[5];
    bool conv = false;
    double Fc = 0;
    for (int it = 0; it < 60; ++it) {
        ++*iters;
        Fc = 0;
        for (int a = 0; a < nR; ++a) {
            if (!eval_row_double(P, R[a], X, &q[a])) {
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
        if (!cholesky_shifted(B, Lf)) {
            out->X = topt(X);  // where it stopped
            return false;
        }
        double D[3], t, nl[5];
        if (!quadratic_step(q, nR, Lf, &S, D, &t, nl)) {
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
        double alpha = step_keeping_depths(P, R, nR, D, wr);
        bool moved = false;
        double Fn = Fc;
        for (int ls = 0; ls < 40; ++ls) {
            const vec3 Xt{X.x + alpha * D[0], X.y + alpha * D[1], X.z + alpha * D[2]};
            double Ft;
            if (worst_of_rows(P, R, nR, Xt, &Ft) && Ft <= Fc + 1e-4 * alpha * pred) {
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
            if (quick_on_active_set(P, R, nR, S, lam, X, scale0, iters, out)) return true;
        }
        if (it >= 5 && alpha == 1 && S == prevS && !((tried >> S) & 1u)) {
            tried |= 1u << S;
            if (polish_active_set(P, R, nR, S, lam, X, Fn, scale0, iters, true, out)) return true;
        }
        prevS = S;
    }
    if (!conv) {
        // Still falling after every step allowed, far out: the optimum lies at infinity.
        const double nx = std::fabs(X.x) + std::fabs(X.y) + std::fabs(X.z);
        if (nx > 0x1p10 * (norm_max(X0) + scale0)) *far = true;
        out->X = topt(X);
        return false;
    }
    if (quick_on_active_set(P, R, nR, S, lam, X, scale0, iters, out)) return true;
    return polish_active_set(P, R, nR, S, lam, X, Fc, scale0, iters, false, out, polished);
}

}  // namespace opt
}  // namespace quellan
