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
#include "optimum_scale.h"
#include "optimum_smallset.h"
#include "optimum_verify.h"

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
    o.Fup = Inf;
    o.cert.n = 0;
    o.cert.L = 0;
    o.infeas.n = 0;
    return o;
}

// Checks: every coefficient and the start are finite.
bool finite_data(const probdata& P, const vec3& start) {
    const int m = P.m;
    bool fin = finite(start.x) && finite(start.y) && finite(start.z);
    for (int i = 0; i < m && fin; ++i) {
        for (int k = 0; k < 3; ++k)
            if (!finite(at(P.A1, i, k, m)) || !finite(at(P.A2, i, k, m)) ||
                !finite(at(P.C, i, k, m)))
                fin = false;
        if (!finite(P.b1[i]) || !finite(P.b2[i]) || !finite(P.d[i])) fin = false;
    }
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
// Near-exact fits: U at most 1e5 exact-fit floors, 1e-7 of the rows' terms. Rounding a row moves
// a residual by about 1e-16 of its terms, more than 1e-9 of U there, so no relative gap of 1e-9
// can be shown. A bound that U exceeds by no more than the floor then pins F* as closely as an
// exact fit pins 0, and certifies (lower >= U/2: U - lower is exact).
constexpr double kNearExact = 1e5;
inline bool within_floor(const verified& v, double lower) {
    return v.front && v.Fup <= kNearExact * v.floor && lower >= 0.5 * v.Fup &&
           v.Fup - lower <= v.floor;
}

struct search {
    const probdata& P;
    double relgap;
    double floor0;  // the exact-fit floor at the start (floor_at: what to try, not a verdict)
    double scale0;  // the start's: its max-norm, at least 1
    vec3 bestx;
    double bestF;
    verifier* ver;  // the bounded evaluations at points (verify_at)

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
    if (!(S->P.m == 1 || o->F <= 1e6 * S->floor0)) return false;
    pt X = topt(start);
    fit_exact(S->P, &X);
    S->consider(tovec(X));
    const bool exact = S->ver->at(S->bestx).exact();
    if (!(exact || S->P.m == 1)) return false;
    set_point(o, S->P, S->bestx);
    o->status = exact ? optstatus::exactfit : optstatus::notcertified;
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
            // (Whether the row is taken already is asked only of a row that would be taken.)
            if (!(bi < 0 || res[i] > res[bi])) continue;
            bool used = false;
            for (int b = 0; b < nR; ++b) used = used || R[b] == i || same_row(P, R[b], i);
            if (!used) bi = i;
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
            if (!shown_in_front(P, i, xs, w)) {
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

// The active-set loop once more, where it ended unsolved and not at infinity (a set whose steps
// cannot start: a residual zero at the start, or rows of constant depth, whose projective chart
// is singular): from the least-squares fit of all rows about the best point seen, with the first
// set of the residuals there (written to scratch). True as active_set_loop.
bool again_from_fit(search* S, double* scratch, const vec3& start, int* R, int* nR, optresult* o,
                    small_set* sol, bool* far) {
    const probdata& P = S->P;
    pt Xf = topt(S->bestx);
    fit_exact(P, &Xf);
    const vec3 xf = tovec(Xf);
    if (xf.x == start.x && xf.y == start.y && xf.z == start.z) return false;
    int wi;
    bool bh;
    worst_residual(P, xf, &wi, &bh, scratch);
    if (bh) return false;
    S->consider(xf);
    int R2[5];
    int n2 = first_set(P, scratch, R2);
    if (n2 < 2) return false;
    bool far2 = false;
    small_set s2;
    if (!active_set_loop(S, R2, &n2, xf, o, &s2, &far2)) return false;
    for (int t = 0; t < n2; ++t) R[t] = R2[t];
    *nR = n2;
    *sol = s2;
    *far = far2;
    return true;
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
            o->gap = S->ver->gap(xf, c.L, S->relgap);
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
    if (S->ver->at(o->x).exact()) o->status = optstatus::exactfit;
}

// The certificate of the set's optimum: the smallest relative loss in L that the check accepts
// (relgap/64, /8, /2), at the set's point and, where none passes, again after a polish with the
// gradients' combination in double-double (which may move *sol and the best point). o->lower
// and o->cert are set when one passes (the gap is the final polish's to decide).
void certify(search* S, small_set* sol, optresult* o) {
    const probdata& P = S->P;
    const double relgap = S->relgap;
    const double deltas[3] = {slack(relgap * 0x1p-6), slack(relgap * 0x1p-3), slack(relgap * 0.5)};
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
                break;
            }
        }
    }
    // On near-exact fits no loss of relgap may pass (the rows' rounding moves the residuals by
    // more than that): last, losses growing eightfold up to a quarter of the exact-fit floor,
    // the first that passes taken (never a looser bound than a looser relgap would give).
    const double gam = sol->gamma.hi;
    cert_rows cr;
    if (!(o->lower > 0) && gam > 0 && gam <= kNearExact * S->floor0 &&
        prepare_cert_rows(P, *sol, &cr)) {
        const double dfloor = 0.25 * S->floor0 / gam;
        for (double d = relgap * 4; d < 0.5; d *= 8) {
            const double delta = d < dfloor ? d : dfloor;
            certificate c;
            if (make_certificate(P, *sol, cr, delta, &c)) {
                o->cert = c;
                o->lower = c.L;
                break;
            }
            if (!(d < dfloor)) break;
        }
    }
}

// The gap at the returned point against the upper bound of F there (verify_at), and the final
// polish where the bound holds but that gap is too wide: the doubles about the double-double
// optimum, then, for two or three active rows, doubles along the direction in which their
// residuals stay equal to first order; the point of least upper bound is kept (and made the
// best point seen).
void polish_final(search* S, const small_set& sol, optresult* o) {
    const probdata& P = S->P;
    const double relgap = S->relgap;
    if (!(o->lower > 0)) return;
    vec3 bx = o->x;
    o->gap = S->ver->gap(bx, o->lower, relgap);
    if (o->gap <= relgap) return;
    double bF = S->ver->tight(bx).Fup;
    auto try_point = [&](const vec3& x) {
        const verified v = S->ver->tight(x);
        if (v.front && v.Fup < bF) {
            bF = v.Fup;
            bx = x;
        }
    };
    // At a double point the residuals of the support agree only to rounding: of the eight
    // doubles around the double-double optimum, the one of least F.
    const double lo[3] = {sol.X.x.lo, sol.X.y.lo, sol.X.z.lo};
    for (int corner = 0; corner < 8; ++corner) {
        const vec3 xr = tovec(sol.X);
        double c[3] = {xr.x, xr.y, xr.z};
        for (int k = 0; k < 3; ++k)
            if ((corner >> k) & 1) c[k] = std::nextafter(c[k], lo[k] > 0 ? Inf : -Inf);
        try_point(vec3{c[0], c[1], c[2]});
    }
    if (!(gap_up(bF, o->lower) <= relgap) && (sol.k == 2 || sol.k == 3)) {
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
            for (int j = 0; j < 16 && !(gap_up(bF, o->lower) <= relgap); ++j)
                for (int k = 1; k <= 3; ++k)
                    for (int sg = -1; sg <= 1; sg += 2) {
                        const double t = sg * (k * h) * static_cast<double>(1u << j);
                        const pt Xt{detail::add(sol.X.x, t * D[0]), detail::add(sol.X.y, t * D[1]),
                                    detail::add(sol.X.z, t * D[2])};
                        try_point(tovec(Xt));
                    }
        }
    }
    set_point(o, P, bx);
    o->gap = gap_up(bF, o->lower);
    S->bestx = bx;
    S->bestF = o->F;
}

// A bound within the gap at the returned point, or within the floor on a near-exact fit (the
// verdict from_unit_range gives).
bool settled(search* S, const optresult& o) {
    if (!(o.lower > 0)) return false;
    if (o.gap <= S->relgap) return true;
    return within_floor(S->ver->at(o.x), o.lower);
}

// The near-exact fit: where no certificate within the gap was found and the residuals are tiny
// (the small sets end where they are not yet the floor), the least-squares exact fit from the
// best point. True when it reaches the floor (exactfit; the bound and the support dropped).
bool near_exact_fit(search* S, optresult* o) {
    if (!(!(o->lower > 0 && o->gap <= S->relgap) && o->F <= 1e9 * S->floor0)) return false;
    pt Xf = topt(S->bestx);
    fit_exact(S->P, &Xf);
    S->consider(tovec(Xf));
    if (!S->ver->at(S->bestx).exact()) return false;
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

long long optimum_scratch(int m) { return m > 0 ? unit_range_storage(m) + m : 0; }

namespace {

// The optimum of a problem in unit range (optimum_scale.h) from start, into *o (as empty_result
// made it): every step after the checks. scratch: m doubles (the residuals at the start, phase
// one's row scales). o->floor and o->Fup are the caller's, which verifies the returned point.
void solve_in_unit_range(const probdata& P, const vec3& start0, double relgap, double* scratch,
                         verifier* ver, optresult* o) {
    // A start in front of every row (or the proof that there is none).
    vec3 start = start0;
    if (settle_start(P, scratch, &start, o)) return;
    if (!(o->F < Inf)) {
        // A residual overflows at the start.
        o->status = optstatus::nonfinite;
        return;
    }
    // (F in double errs by a few units of the rows' terms, far below the floor: only a start
    // whose F is near the floor can be shown an exact fit.)
    const double floor0 = floor_at(P, start);
    if (o->F <= 2 * floor0 && ver->at(start).exact()) {
        o->status = optstatus::exactfit;
        return;
    }
    const double scale0 = norm_max(topt(start)) > 1 ? norm_max(topt(start)) : 1;
    search S{P, relgap, floor0, scale0, start, o->F, ver};
    if (exact_fit_at_start(&S, start, o)) return;

    // The first set, from the residuals at the start (in scratch).
    int R[5];
    int nR = first_set(P, scratch, R);
    if (nR < 2) {
        // One row, given m times: its residual is zero on a line.
        pt X = topt(start);
        fit_exact(P, &X);
        S.consider(tovec(X));
        o->x = S.bestx;
        o->F = S.bestF;
        o->status = ver->at(S.bestx).exact() ? optstatus::exactfit : optstatus::notcertified;
        return;
    }
    small_set sol;
    bool far = false;
    if (!active_set_loop(&S, R, &nR, start, o, &sol, &far) &&
        !(!far && again_from_fit(&S, scratch, start, R, &nR, o, &sol, &far))) {
        without_solution(&S, R, nR, far, o);
        return;
    }
    auto take = [&](const small_set& s) {
        o->x = S.bestx;
        o->F = S.bestF;
        o->nsupport = s.k;
        for (int t = 0; t < s.k; ++t) {
            o->support[t] = s.rows[t];
            o->lambda[t] = s.lam[t];
        }
    };
    take(sol);
    // (Only a point whose F in double is near the floor can be shown an exact fit.)
    if (o->F <= 1e3 * S.floor0 && ver->at(o->x).exact()) {
        o->status = optstatus::exactfit;
        return;
    }
    certify(&S, &sol, o);
    polish_final(&S, sol, o);
    if (!settled(&S, *o) && o->F <= 1e9 * S.floor0) {
        // Near-exact fits: the small sets' Hessians grow as 1 / r where the residuals fall
        // towards zero, and a set can end, its polish failed, at many times its optimum, or
        // with a bound well below it. Once more from the least-squares fit of all rows, taken
        // where it ends lower.
        const optresult o0 = *o;
        const double F0 = S.bestF;
        small_set sol2;
        bool far2 = false;
        int R2[5];
        int n2 = nR;
        for (int t = 0; t < nR; ++t) R2[t] = R[t];
        if (again_from_fit(&S, scratch, start, R2, &n2, o, &sol2, &far2) && S.bestF < F0) {
            sol = sol2;
            take(sol);
            o->lower = 0;
            o->gap = std::nan("");
            o->cert.n = 0;
            certify(&S, &sol, o);
            polish_final(&S, sol, o);
        }
        if (!(S.bestF < F0)) {
            const int iters = o->iters, robust = o->robust;
            *o = o0;
            o->iters = iters;
            o->robust = robust;
            S.bestx = o0.x;
            S.bestF = o0.F;
        }
    }
    if (near_exact_fit(&S, o)) return;
    o->status = (o->lower > 0 && o->gap <= relgap) ? optstatus::certified : optstatus::notcertified;
}

// The answer of the problem in unit range Q taken back to P's units (scales s), and the verdict
// checked against the returned point: the upper bound of F there gives Fup and the gap (never
// negative); certified only where that gap is within relgap, exactfit only where the residuals
// are shown below the floor, and neither where the scales back leave the range of doubles.
optresult from_unit_range(const probdata& P, verifier* ver, const unitscale& s, const optresult& q,
                          double relgap) {
    optresult o = q;
    const int* E = s.coord;
    const int uv = s.uv;
    o.x = vec3{scale2(q.x.x, E[0]), scale2(q.x.y, E[1]), scale2(q.x.z, E[2])};
    // The gap against the quick bound at x, or the tight one where that is needed; then the
    // bounds at x as the last of them left them.
    const double gap = q.lower > 0 ? ver->gap(q.x, q.lower, relgap) : std::nan("");
    const verified v = ver->at(q.x);
    o.Fup = Inf;
    // The residuals out of the range of doubles once scaled back (or the point): nonfinite.
    const bool inrange =
        scale2_exact(q.F, -uv, &o.F) && finite(o.x.x) && finite(o.x.y) && finite(o.x.z);
    // The floor as near as doubles hold it; the upper bound moved up where they do not.
    o.floor = scale2(v.floor, -uv);
    if (v.Fup < Inf && !scale2_exact(v.Fup, -uv, &o.Fup)) o.Fup = std::nextafter(o.Fup, Inf);
    if (!inrange && q.status != optstatus::infeasible && q.status != optstatus::nonfinite) {
        o.status = optstatus::nonfinite;
        o.lower = 0;
        o.gap = std::nan("");
        o.cert.n = 0;
        return o;
    }
    // The bound in P's units, where that needs no rounding. Q's rows are P's times exact powers
    // of two, so a certificate on Q is one on P with its weights and vectors scaled back (exact
    // in real numbers): the bound and the verdict stand where those leave the range of doubles,
    // and the certificate is handed out where they do not.
    bool exact = true;
    o.gap = std::nan("");
    if (q.lower > 0) {
        exact = scale2_exact(q.lower, -uv, &o.lower);
        o.gap = gap;
    }
    // A certificate's weights and vectors are homogeneous: scaled back relative to the largest
    // of its rows' scales, so that they stay in range wherever the rows' scales differ less
    // than doubles do.
    if (q.cert.n > 0 && exact) {
        bool held = true;
        o.cert.L = o.lower;
        int top = static_cast<int>(s.row[q.cert.rows[0]]);
        for (int t = 1; t < q.cert.n; ++t)
            if (static_cast<int>(s.row[q.cert.rows[t]]) > top)
                top = static_cast<int>(s.row[q.cert.rows[t]]);
        for (int t = 0; t < q.cert.n; ++t) {
            const int e = static_cast<int>(s.row[q.cert.rows[t]]) - top;
            held = scale2_exact(q.cert.mu[t], e, &o.cert.mu[t]) && held;
            held = scale2_exact(q.cert.z[2 * t], e, &o.cert.z[2 * t]) && held;
            held = scale2_exact(q.cert.z[2 * t + 1], e, &o.cert.z[2 * t + 1]) && held;
        }
        // The centre moved with the point; where it does not stay exact the check is made
        // again in the data's units (the bound stands either way), and the certificate handed
        // out only if it passes there.
        bool centre_exact = true, centre_full = true;
        for (int k = 0; k < 3; ++k) {
            centre_exact = scale2_exact(q.cert.center[k], E[k], &o.cert.center[k]) && centre_exact;
            centre_full = centre_full && q.cert.center[k] != 0;
        }
        // Otherwise no check is needed: the certificate passed the check on its rows in unit
        // range (make_certificate), and these rows, weights and vectors are those scaled exactly
        // by powers of two, which checkbound() brings back to the same rows in unit range (it
        // scales each coordinate by the centre's, and one at zero by the largest of them: the
        // same only where the coordinates were scaled alike).
        const bool same_unit = centre_exact && (centre_full || (E[0] == E[1] && E[1] == E[2]));
        if (!held || (!same_unit && !checkbound(P, o.cert))) o.cert.n = 0;
    }
    if (!exact) {
        o.lower = 0;
        o.gap = std::nan("");
        o.cert.n = 0;
    }
    bool farkas_exact = true;
    int ftop = q.infeas.n > 0 ? static_cast<int>(s.row[q.infeas.rows[0]]) : 0;
    for (int t = 1; t < q.infeas.n; ++t)
        if (static_cast<int>(s.row[q.infeas.rows[t]]) > ftop)
            ftop = static_cast<int>(s.row[q.infeas.rows[t]]);
    for (int t = 0; t < q.infeas.n; ++t)
        farkas_exact =
            scale2_exact(q.infeas.mu[t], static_cast<int>(s.row[q.infeas.rows[t]]) - ftop,
                         &o.infeas.mu[t]) &&
            farkas_exact;
    // On a near-exact fit a bound within the floor certifies as a gap within relgap does
    // (within_floor: decided in unit range, so the same at every exact rescaling).
    if (q.status == optstatus::notcertified && q.lower > 0 && exact && within_floor(v, q.lower))
        o.status = optstatus::certified;
    switch (o.status) {
        case optstatus::certified:
            if (!(o.lower > 0 && (o.gap <= relgap || within_floor(v, q.lower))))
                o.status = optstatus::notcertified;
            break;
        case optstatus::exactfit:
            if (!v.exact()) o.status = optstatus::notcertified;
            break;
        case optstatus::infeasible:
            // Proved on the rows in unit range; handed out where its weights come back exactly
            // and its check carries over.
            if (!farkas_exact || !checkfarkas(P, o.infeas)) o.infeas.n = 0;
            break;
        default: break;
    }
    return o;
}

}  // namespace

optresult optimum(const probdata& P, const vec3& start, double relgap, double* scratch) {
    optresult o = empty_result(start);
    if (!(relgap > 0) || !finite(relgap)) {
        o.status = optstatus::badgap;
        return o;
    }
    // Checks: finite data before anything else.
    if (!finite_data(P, start)) {
        o.status = optstatus::nonfinite;
        if (P.m >= 0) set_point(&o, P, start);
        return o;
    }
    if (P.m <= 0) {
        o.status = optstatus::exactfit;
        o.Fup = 0;
        return o;
    }
    // Scaling: the problem in unit range, or nonfinite where the data's spread is beyond it.
    probdata Q;
    vec3 X0;
    unitscale s;
    if (!to_unit_range(P, start, scratch, &Q, &X0, &s)) {
        o.status = optstatus::nonfinite;
        set_point(&o, P, start);
        return o;
    }
    optresult q = empty_result(X0);
    verifier ver(Q);
    solve_in_unit_range(Q, X0, relgap, scratch + unit_range_storage(P.m), &ver, &q);
    return from_unit_range(P, &ver, s, q, relgap);
}

}  // namespace quellan
