// The internal types and row evaluations of the certified optimum (optimum.h), shared by its
// parts: the small-set solver (optimum_smallset.h), feasibility (optimum_feasible.h), the
// projective path (optimum_projective.h), the certificate's preparation (optimum_certify.h), the
// small dense solves (optimum_dense.h) and the driver (optimum.cpp). Not part of the library's
// interface. Every evaluation performs its operations in the one order the bits depend on.
#ifndef QUELLAN_OPTIMUM_INTERNAL_H
#define QUELLAN_OPTIMUM_INTERNAL_H

#include <cmath>

#include "dd.h"
#include "quellan/optimum.h"
#include "quellan_internal.h"

namespace quellan {
namespace opt {

using detail::dd;
using detail::mkdd;

// max(|M[i]|, |M[i+m]|, |M[i+2m]|): the max-norm of row i of a coefficient block.
inline double maxnorm3(const double* M, int i, int m) {
    double a = std::fabs(M[i]), b = std::fabs(M[i + m]), c = std::fabs(M[i + 2 * m]);
    return a > b ? (a > c ? a : c) : (b > c ? b : c);
}

// v is neither infinite nor NaN.
inline bool finite(double v) { return v - v == 0; }

// Powers of two f1, f2 that bring a finite t > 0 far from the ends of the range of doubles
// into [2^-474, 2^424] as (t f1) f2, whose square is then a normal double (no library function:
// the macOS build has none beyond the compiler's built-ins).
inline void unit_factors(double t, double* f1, double* f2) {
    *f1 = 1;
    *f2 = 1;
    if (t < 0x1p-400) {
        *f1 = 0x1p600;
        if (t * 0x1p600 < 0x1p-400) *f2 = 0x1p600;
    } else if (t > 0x1p400) {
        *f1 = 0x1p-600;
    }
}

// sqrt(u^2 + v^2): as residual_depth() has always formed it where u^2 + v^2 is a normal double;
// where that underflows or overflows (numerators far from unit range at this point, though
// their length is in range), from u and v brought into range by powers of two and scaled back,
// so that a length in range is never computed as 0 or Inf.
inline double length(double u, double v) {
    const double s = u * u + v * v;
    if (s >= 0x1p-1022 && s <= 1.7976931348623157e308) return std::sqrt(s);
    const double au = std::fabs(u), av = std::fabs(v);
    const double t = au > av ? au : av;
    if (!(t > 0) || !(t <= 1.7976931348623157e308)) return std::sqrt(s);
    double f1, f2;
    unit_factors(t, &f1, &f2);
    const double us = (u * f1) * f2, vs = (v * f1) * f2;
    return (std::sqrt(us * us + vs * vs) / f1) / f2;
}

// A point carried in double-double.
struct pt {
    dd x, y, z;
};

inline vec3 tovec(const pt& X) { return vec3{X.x.hi, X.y.hi, X.z.hi}; }
inline pt topt(const vec3& v) { return pt{mkdd(v.x), mkdd(v.y), mkdd(v.z)}; }

inline double at(const double* M, int i, int k, int m) { return M[i + k * m]; }

// ((x*M[i] + y*M[i+m]) + z*M[i+2m]) + c in double-double.
inline dd affine(const double* M, double c, int i, int m, const pt& X) {
    dd s = detail::mul(X.x, M[i]);
    s = detail::add(s, detail::mul(X.y, M[i + m]));
    s = detail::add(s, detail::mul(X.z, M[i + 2 * m]));
    return detail::add(s, c);
}

// One row at a point, in double-double.
struct row_dd {
    dd u, v, w, p, r;
};

// The point with the splitting of its coordinates done once (the same bits as affine()).
struct pt_split {
    detail::ddsplit x, y, z;
};

inline pt_split split_pt(const pt& X) {
    return pt_split{detail::mksplit(X.x), detail::mksplit(X.y), detail::mksplit(X.z)};
}

inline dd affine(const double* M, double c, int i, int m, const pt_split& X) {
    dd s = detail::mul(X.x, M[i]);
    s = detail::add(s, detail::mul(X.y, M[i + m]));
    s = detail::add(s, detail::mul(X.z, M[i + 2 * m]));
    return detail::add(s, c);
}

inline row_dd eval_row_dd(const probdata& P, int i, const pt_split& X) {
    row_dd q;
    q.u = affine(P.A1, P.b1[i], i, P.m, X);
    q.v = affine(P.A2, P.b2[i], i, P.m, X);
    q.w = affine(P.C, P.d[i], i, P.m, X);
    // The length and the quotient in double; excess_over() gives r - gamma to full precision.
    const double p = length(q.u.hi, q.v.hi);
    q.p = mkdd(p);
    q.r = mkdd(p / q.w.hi);
    return q;
}

inline row_dd eval_row_dd(const probdata& P, int i, const pt& X) {
    return eval_row_dd(P, i, split_pt(X));
}

// r - gamma from (u^2 + v^2 - (gamma w)^2) / ((p + gamma w) w), the numerator in double-double:
// accurate to the last bits even where r and gamma agree to many digits.
inline double excess_over(const row_dd& q, const dd& gamma) {
    const dd gw = detail::mul(gamma, q.w);
    const dd num =
        detail::sub(detail::add(detail::mul(q.u, q.u), detail::mul(q.v, q.v)), detail::mul(gw, gw));
    return num.hi / ((q.p.hi + gw.hi) * q.w.hi);
}

// The residual of row i at X as getres computes it (detail::residual), and the depth *w.
inline double residual_depth(const probdata& P, int i, const vec3& X, double* w) {
    const double u = detail::affine(P.A1, P.b1[i], i, P.m, X);
    const double v = detail::affine(P.A2, P.b2[i], i, P.m, X);
    *w = detail::affine(P.C, P.d[i], i, P.m, X);
    return length(u, v) / *w;
}

// The depth w of row i at X, as residual_depth() forms it in double, is positive beyond its
// rounding bound (8 units in the last place of |c_i1 x| + |c_i2 y| + |c_i3 z| + |d_i|, and an
// absolute term for products that underflow): the true depth at X is then positive.
inline bool shown_in_front(const probdata& P, int i, const vec3& X, double w) {
    const int m = P.m;
    const double T = ((std::fabs(P.C[i] * X.x) + std::fabs(P.C[i + m] * X.y)) +
                      std::fabs(P.C[i + 2 * m] * X.z)) +
                     std::fabs(P.d[i]);
    return w > T * 0x1p-50 + 0x1p-1060;
}

// F at X as getres computes it; *worst receives the first row attaining it (-1 when F = 0), and
// *behind whether some depth is not shown positive (shown_in_front).
inline double worst_residual(const probdata& P, const vec3& X, int* worst, bool* behind,
                             double* res = nullptr) {
    double F = 0;
    int wi = -1;
    bool b = false;
    for (int i = 0; i < P.m; ++i) {
        double w;
        const double r = residual_depth(P, i, X, &w);
        if (res) res[i] = r;
        if (r > F) {
            F = r;
            wi = i;
        }
        if (!shown_in_front(P, i, X, w)) b = true;
    }
    *worst = wi;
    *behind = b;
    return F;
}

// Gradient (and, when H is not null, Hessian) of r at X from the row's double-double values.
inline void grad_hess(const probdata& P, int i, const row_dd& q, double g[3], double H[3][3]) {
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

inline double norm_max(const pt& X) {
    const double a = std::fabs(X.x.hi), b = std::fabs(X.y.hi), c = std::fabs(X.z.hi);
    return a > b ? (a > c ? a : c) : (b > c ? b : c);
}

constexpr double kFar = 0x1p50;  // iterates beyond this many start scales: the optimum runs away

// The state of one small set of rows solved by Newton.
struct small_set {
    int k = 0;
    int rows[4];
    pt X;
    dd gamma;
    double lam[4];
    bool far = false;  // the iterates ran off towards infinity
    bool quick =
        false;  // solved in double (quick_on_active_set): its value is good to rounding in double
};

// The longest fraction of the step D, at most 1, that leaves every row rows[0..n-1] at least a
// quarter of its depth w[t] at the point (a depth changes by c_i . D along the step).
inline double step_keeping_depths(const probdata& P, const int* rows, int n, const double D[3],
                                  const double* w) {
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

// Sorts the rows of a small set ascending, carrying the multipliers with them.
inline void sort_set(small_set* s) {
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

// The relative loss in a certificate's L for a gap: at most one half (a loss of 1 or more is no
// bound; any gap from 1 up is met by L = gamma / 2), so that a looser gap never certifies less.
inline double slack(double delta) { return delta < 0.5 ? delta : 0.5; }

constexpr double kTie = 1e-13;  // rows within this relative band of gamma count as satisfied
constexpr double kNegLam =
    1e-9;  // multipliers below -kNegLam reject a support; in between: dropped

// One row at a double point: residual, depth, gradient and Hessian of r.
struct row_double {
    double r, w, g[3], H[3][3];
};

inline bool eval_row_double(const probdata& P, int i, const vec3& X, row_double* o) {
    const int m = P.m;
    row_dd q;
    const double u = detail::affine(P.A1, P.b1[i], i, m, X);
    const double v = detail::affine(P.A2, P.b2[i], i, m, X);
    const double w = detail::affine(P.C, P.d[i], i, m, X);
    const double p = length(u, v);
    if (!(w > 0) || !(p > 0)) return false;
    q.u = mkdd(u);
    q.v = mkdd(v);
    q.w = mkdd(w);
    q.p = mkdd(p);
    q.r = mkdd(p / w);
    o->r = p / w;
    o->w = w;
    grad_hess(P, i, q, o->g, o->H);
    return true;
}

// Worst residual of the rows R at X; false when a depth is not positive.
inline bool worst_of_rows(const probdata& P, const int* R, int nR, const vec3& X, double* F) {
    double f = 0;
    for (int a = 0; a < nR; ++a) {
        const int i = R[a];
        double w;
        const double r = residual_depth(P, i, X, &w);
        if (!(w > 0)) return false;
        if (r > f || a == 0) f = r;
    }
    *F = f;
    return true;
}

// Whether row r is one of rows[0..k-1].
inline bool holds(const int* rows, int k, int r) {
    for (int t = 0; t < k; ++t)
        if (rows[t] == r) return true;
    return false;
}

// Rows i and j are the same row (every coefficient equal): the same residual everywhere.
inline bool same_row(const probdata& P, int i, int j) {
    const int m = P.m;
    for (int k = 0; k < 3; ++k)
        if (!(at(P.A1, i, k, m) == at(P.A1, j, k, m)) ||
            !(at(P.A2, i, k, m) == at(P.A2, j, k, m)) || !(at(P.C, i, k, m) == at(P.C, j, k, m)))
            return false;
    return P.b1[i] == P.b1[j] && P.b2[i] == P.b2[j] && P.d[i] == P.d[j];
}

inline void set_point(optresult* o, const probdata& P, const vec3& x) {
    o->x = x;
    int w;
    bool b;
    o->F = worst_residual(P, x, &w, &b);
}

}  // namespace opt
}  // namespace quellan

#endif
