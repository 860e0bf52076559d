// The certified optimum (optimum.h): the driver. optimum() is a sequence of named steps: the
// checks and the data's scale, a start in front of every row (optimum_feasible.h), an exact fit
// at the start, the first set, the active-set loop over small sets (optimum_smallset.h, and
// optimum_projective.h where a set's steps fail), the certificate (optimum_certify.h), the final
// polish among the doubles about the optimum, and the near-exact fit.
//
// Scratch: optimum_scratch(m) = m doubles, handed on in turn (never two users at once): the
// residuals at the start (written by worst_residual, read by first_set: the start's values,
// written again after the start has moved in front) and, between those, phase one's row scales
// (phase_one overwrites the first m doubles; the residuals are written after it).
#include "quellan/optimum.h"

#include <cmath>

#include "optimum_certify.h"
#include "optimum_dense.h"
#include "optimum_feasible.h"
#include "optimum_internal.h"
#include "optimum_projective.h"
#include "optimum_smallset.h"

namespace quellan {
namespace {

using namespace opt;

// The result before any step: the start, no bound, no support.
optresult empty_result(const vec3& start) {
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
    return o;
}

// Checks and scaling: true when every coefficient and the start are finite; *scale the data's
// scale, the largest max(|a1_i|, |a2_i|) / |c_i| over the rows (max-norms).
bool finite_and_scale(const probdata& P, const vec3& start, double* scale) {
    const int m = P.m;
    bool fin = finite(start.x) && finite(start.y) && finite(start.z);
    double sc = 0;
    for (int i = 0; i < m && fin; ++i) {
        for (int k = 0; k < 3; ++k)
            if (!finite(at(P.A1, i, k, m)) || !finite(at(P.A2, i, k, m)) ||
                !finite(at(P.C, i, k, m)))
                fin = false;
        if (!finite(P.b1[i]) || !finite(P.b2[i]) || !finite(P.d[i])) fin = false;
        const double a = maxnorm3(P.A1, i, m), b = maxnorm3(P.A2, i, m), c = maxnorm3(P.C, i, m);
        const double s = (a > b ? a : b) / c;
        if (s > sc) sc = s;
    }
    *scale = sc;
    return fin;
}

// A start in front of every row: the start itself, else by projections, else by phase one. On
// return o->F is F at *start and scratch holds the residuals there. True when this settles the
// verdict: infeasible (a Farkas certificate from phase one or from two opposite rows) or
// notcertified (no point in front and no certificate found).
bool settle_start(const probdata& P, double* scratch, vec3* start, optresult* o) {
    int worst;
    bool behind;
    o->F = worst_residual(P, *start, &worst, &behind, scratch);
    if (behind) {
        vec3 x = *start;
        if (move_in_front(P, &x)) {
            *start = x;
            o->F = worst_residual(P, *start, &worst, &behind, scratch);
            o->x = *start;
        }
    }
    if (behind) {
        // Phase one's row scales take the scratch; the residuals are written after it.
        vec3 x;
        farkas g;
        const int got = phase_one(P, scratch, &x, &g);
        if (got == 1) {
            *start = x;
            o->F = worst_residual(P, *start, &worst, &behind, scratch);
            o->x = *start;
        } else if (got == 2) {
            o->infeas = g;
            o->status = optstatus::infeasible;
            return true;
        }
    }
    if (behind) {
        // Searched only when the start is behind a row; otherwise the start is not a point to
        // begin from.
        farkas f;
        if (opposite_pair(P, &f)) {
            o->infeas = f;
            o->status = optstatus::infeasible;
            return true;
        }
        o->status = optstatus::notcertified;
        return true;
    }
    return false;
}

// The best point in front of every row seen so far, and what every step reads.
struct search {
    const probdata& P;
    double relgap;
    double scale;   // the data's scale (finite_and_scale)
    double scale0;  // the start's: its max-norm, at least 1
    vec3 bestx;
    double bestF;

    // x becomes the best point when it is in front of every row and its F is lower.
    void consider(const vec3& x) {
        int wi;
        bool bh;
        const double F = worst_residual(P, x, &wi, &bh);
        if (!bh && F < bestF) {
            bestF = F;
            bestx = x;
        }
    }
};

// The exact fit: X with u_i = v_i = 0 for every row, by least squares on u_i / w_i, v_i / w_i
// with the depths of the current point, a few times. The result is judged by F alone.
void fit_exact(const probdata& P, pt* X) {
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
        if (!solve_dense(A, b, 3, dx)) return;
        X->x = detail::add(X->x, dx[0]);
        X->y = detail::add(X->y, dx[1]);
        X->z = detail::add(X->z, dx[2]);
    }
}

// An exact fit from the start, tried when the start is nearly one (or there is a single row):
// true when it settles the result (exactfit, or notcertified for one row).
bool exact_fit_at_start(search* S, const vec3& start, optresult* o) {
    if (!(S->P.m == 1 || o->F <= 1e-6 * S->scale)) return false;
    pt X = topt(start);
    fit_exact(S->P, &X);
    S->consider(tovec(X));
    if (!(S->bestF <= o->floor || S->P.m == 1)) return false;
    set_point(o, S->P, S->bestx);
    o->status = S->bestF <= o->floor ? optstatus::exactfit : optstatus::notcertified;
    return true;
}

// The first set: the rows of the largest residuals res[i] at the start (up to four, no two the
// same row), ascending. Returns their number.
int first_set(const probdata& P, const double* res, int R[5]) {
    const int m = P.m;
    int nR = 0;
    for (int a = 0; a < 4 && a < m; ++a) {
        int bi = -1;
        for (int i = 0; i < m; ++i) {
            bool used = false;
            for (int b = 0; b < nR; ++b) used = used || R[b] == i || same_row(P, R[b], i);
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
    return nR;
}

// The active-set loop: the optimum of the set R[0..*nR-1], then the row it violates most added
// (the set becomes the optimum's support and that row), until no row is violated. True with the
// optimum of all rows in *sol; false when a set's optimum lies at infinity (*far) or the loop
// ends unsolved, R and *nR then the last set. The best point seen is kept in S.
bool active_set_loop(search* S, int* R, int* nR, const vec3& start, optresult* o, small_set* sol,
                     bool* far) {
    const probdata& P = S->P;
    const int m = P.m;
    pt X = topt(start);
    for (int outer = 0; outer < 100; ++outer) {
        small_set s;
        s.X = X;
        bool polished = true;
        const bool solved = solve_small_set(P, R, *nR, X, S->scale0, &s, &o->iters, far, &polished);
        if (!solved || !polished) {
            // The robust path: the set in projective coordinates; else the unpolished point.
            S->consider(tovec(s.X));
            bool pfar = false;
            small_set ps;
            ++o->robust;
            if (solve_projective(P, R, *nR, X, S->scale0, &ps, &o->iters, &pfar)) {
                s = ps;
            } else if (!solved || pfar) {
                // The set's optimum in projective coordinates beyond inverse depth zero: by
                // pseudoconvexity the infimum over the points in front lies at infinity.
                *far = *far || pfar;
                return false;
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
            const double r = residual_depth(P, i, xs, &w);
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
        if (!bh && Fx < S->bestF) {
            S->bestF = Fx;
            S->bestx = xs;
        }
        if (wi < 0 || holds(s.rows, s.k, wi)) {
            *sol = s;
            return true;
        }
        *nR = 0;
        for (int t = 0; t < s.k; ++t) R[(*nR)++] = s.rows[t];
        R[(*nR)++] = wi;
        X = bh ? topt(S->bestx) : s.X;
    }
    return false;
}

// The result when the active-set loop ends without a solution: an exact fit sought by least
// squares (the small sets' Hessians grow as 1 / p where the residuals fall towards zero), then,
// where the infimum lies at infinity, a far point within the gap of a certified bound; else the
// best point seen (unbounded, iterlimit or exactfit).
void without_solution(search* S, const int* R, int nR, bool far, optresult* o) {
    const probdata& P = S->P;
    pt Xf = topt(S->bestx);
    fit_exact(P, &Xf);
    S->consider(tovec(Xf));
    if (far && nR >= 2) {
        vec3 xf;
        certificate c;
        small_set used;
        if (certify_at_infinity(P, R, nR, S->bestx, S->relgap, &o->iters, &xf, &c, &used)) {
            set_point(o, P, xf);
            o->cert = c;
            o->lower = c.L;
            o->gap = (o->F - c.L) / c.L;
            o->nsupport = used.k;
            for (int t = 0; t < used.k; ++t) {
                o->support[t] = used.rows[t];
                o->lambda[t] = used.lam[t];
            }
            o->status = o->gap <= S->relgap ? optstatus::certified : optstatus::unbounded;
            return;
        }
    }
    set_point(o, P, S->bestx);
    o->status = far ? optstatus::unbounded : optstatus::iterlimit;
    if (o->F <= o->floor) o->status = optstatus::exactfit;
}

// The certificate of the set's optimum: the smallest relative loss in L that the check accepts
// (relgap/64, /8, /2), at the set's point and, where none passes, again after a polish with the
// gradients' combination in double-double (which may move *sol and the best point). o->lower
// and o->gap are set when one passes.
void certify(search* S, small_set* sol, optresult* o) {
    const probdata& P = S->P;
    const double relgap = S->relgap;
    const double deltas[3] = {relgap * 0x1p-6, relgap * 0x1p-3, relgap * 0.5};
    for (int round = 0; round < 2 && !(o->lower > 0); ++round) {
        if (round == 1) {
            // Long narrow level sets: polish with the gradients' combination in double-double
            // too, and try again from there.
            small_set s2 = *sol;
            if (!newton_in_dd(P, &s2, S->scale0, &o->iters, true, 8, true)) break;
            bool neg = false;
            for (int t = 0; t < s2.k; ++t) neg = neg || !(s2.lam[t] > 0);
            if (neg) break;
            *sol = s2;
            const vec3 x2 = tovec(sol->X);
            S->consider(x2);
            o->x = S->bestx;
            o->F = S->bestF;
        }
        cert_rows cr;
        if (!prepare_cert_rows(P, *sol, &cr)) continue;
        // A set solved in double has its value only as good as residuals in double, whose
        // numerators cancel: the first, smallest loss is then skipped.
        for (int d = sol->quick ? 1 : 0; d < 3; ++d) {
            const double delta = deltas[d];
            certificate c;
            if (make_certificate(P, *sol, cr, delta, &c)) {
                o->cert = c;
                o->lower = c.L;
                o->gap = (o->F - c.L) / c.L;
                break;
            }
        }
    }
}

// The final polish, where the bound holds but the gap at the returned point is too wide: the
// doubles about the double-double optimum, then, for two or three active rows, doubles along
// the direction in which their residuals stay equal to first order.
void polish_final(search* S, const small_set& sol, optresult* o) {
    const probdata& P = S->P;
    const double relgap = S->relgap;
    if (o->lower > 0 && !(o->gap <= relgap)) {
        // At a double point the residuals of the support agree only to rounding: of the eight
        // doubles around the double-double optimum, the one of least F.
        const double lo[3] = {sol.X.x.lo, sol.X.y.lo, sol.X.z.lo};
        for (int corner = 1; corner < 8; ++corner) {
            const vec3 xr = tovec(sol.X);
            double c[3] = {xr.x, xr.y, xr.z};
            for (int k = 0; k < 3; ++k)
                if ((corner >> k) & 1) c[k] = std::nextafter(c[k], lo[k] > 0 ? Inf : -Inf);
            S->consider(vec3{c[0], c[1], c[2]});
        }
        set_point(o, P, S->bestx);
        o->gap = (o->F - o->lower) / o->lower;
    }
    if (o->lower > 0 && !(o->gap <= relgap) && (sol.k == 2 || sol.k == 3)) {
        // Two or three active rows leave a direction along which their residuals stay equal
        // to first order (the cross product of two gradients): F is flat along it, and other
        // doubles on it may round closer to the optimum.
        double g[2][3];
        bool okg = true;
        for (int t = 0; t < 2; ++t) {
            const row_dd q = eval_row_dd(P, sol.rows[t], sol.X);
            if (!(q.p.hi > 0) || !(q.w.hi > 0)) okg = false;
            if (okg) grad_hess(P, sol.rows[t], q, g[t], nullptr);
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
            const double h = 0x1p-50 * (norm_max(sol.X) > 0 ? norm_max(sol.X) : 1) / dn;
            for (int j = 0; j < 16 && !(o->gap <= relgap); ++j)
                for (int k = 1; k <= 3; ++k)
                    for (int sg = -1; sg <= 1; sg += 2) {
                        const double t = sg * (k * h) * static_cast<double>(1u << j);
                        const pt Xt{detail::add(sol.X.x, t * D[0]), detail::add(sol.X.y, t * D[1]),
                                    detail::add(sol.X.z, t * D[2])};
                        S->consider(tovec(Xt));
                    }
            set_point(o, P, S->bestx);
            o->gap = (o->F - o->lower) / o->lower;
        }
    }
}

// The near-exact fit: where no certificate within the gap was found and the residuals are tiny
// (the small sets end where they are not yet the floor), the least-squares exact fit from the
// best point. True when it reaches the floor (exactfit; the bound and the support dropped).
bool near_exact_fit(search* S, optresult* o) {
    if (!(!(o->lower > 0 && o->gap <= S->relgap) && o->F <= 1e-3 * S->scale)) return false;
    pt Xf = topt(S->bestx);
    fit_exact(S->P, &Xf);
    S->consider(tovec(Xf));
    if (!(S->bestF <= o->floor)) return false;
    o->x = S->bestx;
    o->F = S->bestF;
    o->status = optstatus::exactfit;
    o->lower = 0;
    o->gap = std::nan("");
    o->cert.n = 0;
    o->nsupport = 0;
    return true;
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
    small_set s;
    s.k = n;
    s.X = topt(x);
    s.gamma = mkdd(gamma);
    for (int t = 0; t < n; ++t) {
        if (rows[t] < 0 || rows[t] >= p.m || !(lambda[t] > 0)) return false;
        s.rows[t] = rows[t];
        s.lam[t] = lambda[t];
    }
    cert_rows cr;
    return prepare_cert_rows(p, s, &cr) && make_certificate(p, s, cr, delta, out);
}

long long optimum_scratch(int m) { return m > 0 ? static_cast<long long>(m) : 0; }

optresult optimum(const probdata& P, const vec3& start0, double relgap, double* scratch) {
    optresult o = empty_result(start0);
    if (!(relgap > 0) || !finite(relgap)) {
        o.status = optstatus::badgap;
        return o;
    }
    // Checks and scaling.
    double scale;
    if (!finite_and_scale(P, start0, &scale)) {
        o.status = optstatus::nonfinite;
        if (P.m >= 0) set_point(&o, P, start0);
        return o;
    }
    o.floor = 1e-12 * scale;
    if (P.m <= 0) {
        o.status = optstatus::exactfit;
        return o;
    }
    // A start in front of every row (or the proof that there is none).
    vec3 start = start0;
    if (settle_start(P, scratch, &start, &o)) return o;
    if (o.F <= o.floor) {
        o.status = optstatus::exactfit;
        return o;
    }
    if (!(o.F < Inf)) {
        // A residual overflows (or a depth is zero) at the start.
        o.status = optstatus::nonfinite;
        return o;
    }
    const double scale0 = norm_max(topt(start)) > 1 ? norm_max(topt(start)) : 1;
    search S{P, relgap, scale, scale0, start, o.F};
    if (exact_fit_at_start(&S, start, &o)) return o;

    // The first set, from the residuals at the start (in scratch).
    int R[5];
    int nR = first_set(P, scratch, R);
    if (nR < 2) {
        // One row, given m times: its residual is zero on a line.
        pt X = topt(start);
        fit_exact(P, &X);
        S.consider(tovec(X));
        o.x = S.bestx;
        o.F = S.bestF;
        o.status = S.bestF <= o.floor ? optstatus::exactfit : optstatus::notcertified;
        return o;
    }
    small_set sol;
    bool far = false;
    if (!active_set_loop(&S, R, &nR, start, &o, &sol, &far)) {
        without_solution(&S, R, nR, far, &o);
        return o;
    }
    o.x = S.bestx;
    o.F = S.bestF;
    o.nsupport = sol.k;
    for (int t = 0; t < sol.k; ++t) {
        o.support[t] = sol.rows[t];
        o.lambda[t] = sol.lam[t];
    }
    if (o.F <= o.floor) {
        o.status = optstatus::exactfit;
        return o;
    }
    certify(&S, &sol, &o);
    polish_final(&S, sol, &o);
    if (near_exact_fit(&S, &o)) return o;
    o.status = (o.lower > 0 && o.gap <= relgap) ? optstatus::certified : optstatus::notcertified;
    return o;
}

}  // namespace quellan
