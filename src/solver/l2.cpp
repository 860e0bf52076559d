// The least-squares point and its proof of global optimality (l2.h): the descent, the enclosures
// of the cost and its gradient, the depth bounds over the sublevel set, the convexity test, and
// the second chance that splits the sublevel set's box.
//
// Rigorous bounds use balls (a midpoint and a radius that bounds the distance of the exact value
// from it) in round to nearest: after each operation the radius is moved up by at least the
// rounding error of the midpoint; up() and down() move a computed bound past every exact value
// it may stand for. The rows at a point are summed from exact products in double-double; the
// positive definiteness of the final 3-by-3 matrix is decided by its Schur complements in ball
// arithmetic, for every matrix within the balls of its entries.
#include "quellan/l2.h"

#include <cmath>

#include "dd.h"
#include "quellan_internal.h"

namespace quellan {
namespace {

using detail::affine;

// The small operations of the bounds, inlined wherever they are used (as QUELLAN_INLINE inlines
// the row passes).
#define L2_INLINE inline __attribute__((always_inline))

// Values beyond this magnitude are refused by the proof: no product of the bounds overflows.
const double kBig = 0x1p250;
const double kNaN = std::nan("");

L2_INLINE double up(double x) { return x + (std::fabs(x) * 0x1p-52 + 0x1p-1074); }
L2_INLINE double down(double x) { return x - (std::fabs(x) * 0x1p-52 + 0x1p-1074); }
L2_INLINE double addu(double a, double b) { return up(a + b); }
L2_INLINE double mulu(double a, double b) { return up(a * b); }  // a, b >= 0

bool finite(double v) { return std::fabs(v) <= Inf; }  // false for NaN and infinities

// A ball: the exact value lies in [m - r, m + r].
struct ball {
    double m, r;
};

ball exact(double v) { return ball{v, 0.0}; }

// The rounding error of a midpoint just computed, bounded from above.
L2_INLINE double rnd(double m) { return std::fabs(m) * 0x1p-52 + 0x1p-1073; }

L2_INLINE ball add(const ball& a, const ball& b) {
    const double m = a.m + b.m;
    return ball{m, up(addu(a.r, b.r) + rnd(m))};
}

L2_INLINE ball sub(const ball& a, const ball& b) {
    const double m = a.m - b.m;
    return ball{m, up(addu(a.r, b.r) + rnd(m))};
}

L2_INLINE ball mul(const ball& a, const ball& b) {
    const double m = a.m * b.m;
    const double r =
        addu(addu(mulu(std::fabs(a.m), b.r), mulu(a.r, std::fabs(b.m))), mulu(a.r, b.r));
    return ball{m, up(r + rnd(m))};
}

L2_INLINE ball mul(const ball& a, double b) {
    const double m = a.m * b;
    return ball{m, up(mulu(a.r, std::fabs(b)) + rnd(m))};
}

// a / b for a ball b of positive numbers (b.m - b.r > 0, checked by the caller): the exact
// quotient differs from a.m / b.m by at most a.r / blo + |a.m| b.r / (blo b.m).
L2_INLINE ball div(const ball& a, const ball& b, double blo) {
    const double m = a.m / b.m;
    const double r = addu(up(a.r / blo), up(up(std::fabs(a.m) * b.r) / down(blo * b.m)));
    return ball{m, up(r + rnd(m))};
}

// 1 / b for a ball b of positive numbers with lower bound blo (positive and finite): div of the
// exact 1 by b with its zero terms folded (0 / blo is 0), the same bits in fewer operations.
L2_INLINE ball recip(const ball& b, double blo) {
    const double m = 1.0 / b.m;
    const double r = addu(0x1p-1074, up(up(b.r) / down(blo * b.m)));
    return ball{m, up(r + rnd(m))};
}

L2_INLINE double hi(const ball& a) { return up(a.m + a.r); }
L2_INLINE double lo(const ball& a) { return down(a.m - a.r); }
// Lower bound of |exact value|, 0 when the ball holds 0.
L2_INLINE double abslo(const ball& a) {
    const double v = down(std::fabs(a.m) - a.r);
    return v > 0 ? v : 0.0;
}
L2_INLINE double abshi(const ball& a) { return up(std::fabs(a.m) + a.r); }

// ((x*M[i] + y*M[i+m]) + z*M[i+2m]) + c at the point x as a ball, by the compensated dot
// product (exact products and sums, their errors gathered in one correction): the result is as
// if computed in twice the precision and rounded, |result - exact| <= 2^-53 |exact| +
// gamma_4^2 (|x M[i]| + |y M[i+m]| + |z M[i+2m]| + |c|), gamma_4 = 4u / (1 - 4u); the radius
// below takes 2^-52 |result| + 2^-98 times the magnitudes, and a few units of the smallest
// subnormal for products whose error term underflows. *bad when a magnitude is too large for
// the exact products (the splitting overflows beyond about 2^996).
// xs: the coordinates of x split for exact products (split(x.x, &xs[0], &xs[1]), ...).
L2_INLINE ball affine_at(const double* M, double c, int i, int m, const vec3& x, const double xs[6],
                         bool* bad) {
    const detail::dd p0 = detail::twoprod(M[i], x.x, xs[0], xs[1]);
    const detail::dd p1 = detail::twoprod(M[i + m], x.y, xs[2], xs[3]);
    const detail::dd p2 = detail::twoprod(M[i + 2 * m], x.z, xs[4], xs[5]);
    const detail::dd s1 = detail::twosum(p0.hi, p1.hi);
    const detail::dd s2 = detail::twosum(s1.hi, p2.hi);
    const detail::dd s3 = detail::twosum(s2.hi, c);
    const double e = (((p0.lo + p1.lo) + p2.lo) + s1.lo) + (s2.lo + s3.lo);
    const double r = s3.hi + e;
    const double mag = ((std::fabs(p0.hi) + std::fabs(p1.hi)) + std::fabs(p2.hi)) + std::fabs(c);
    // The four tests without branches between them (each false for NaN).
    const int ok = int(mag < 0x1p900) & int(std::fabs(M[i]) < 0x1p450) &
                   int(std::fabs(M[i + m]) < 0x1p450) & int(std::fabs(M[i + 2 * m]) < 0x1p450);
    if (!ok) *bad = true;
    return ball{r, up(std::fabs(r) * 0x1p-52 + (mag * 0x1p-98 + 0x1p-1068))};
}

// The rows' u, v, w as balls.
struct uvw {
    ball u, v, w;
};

// Two lanes of doubles (GCC's and clang's vector types on every target): each operation is the
// correctly rounded one of each lane, so a lane gives the bits of the scalar code.
typedef double v2 __attribute__((vector_size(16)));
typedef unsigned long long u2 __attribute__((vector_size(16)));

L2_INLINE v2 vabs(v2 x) { return (v2)((u2)x & (u2){0x7fffffffffffffffull, 0x7fffffffffffffffull}); }

L2_INLINE v2 vup(v2 x) { return x + (vabs(x) * 0x1p-52 + 0x1p-1074); }

// Two balls at once, lane by lane.
struct vball {
    v2 m, r;
};

// mul of two balls in each lane: the same operations as mul.
L2_INLINE vball vmul(const vball& a, const vball& b) {
    const v2 m = a.m * b.m;
    const v2 r = vup(vup(vup(vabs(a.m) * b.r) + vup(a.r * vabs(b.m))) + vup(a.r * b.r));
    return vball{m, vup(r + (vabs(m) * 0x1p-52 + 0x1p-1073))};
}

L2_INLINE ball lane(const vball& a, int k) { return ball{a.m[k], a.r[k]}; }

// twoprod of dd.h in each lane, b split beforehand.
L2_INLINE v2 vtwoprod(v2 a, double b, double bh, double bl, v2* lo) {
    const v2 p = a * b;
    const v2 c = 134217729.0 * a;  // 2^27 + 1
    const v2 ah = c - (c - a), al = a - ah;
    *lo = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    return p;
}

// twosum of dd.h in each lane.
L2_INLINE v2 vtwosum(v2 a, v2 b, v2* lo) {
    const v2 s = a + b;
    const v2 bb = s - a;
    *lo = (a - (s - bb)) + (b - bb);
    return s;
}

// affine_at for row i of A1 (lane 0, u) and A2 (lane 1, v) at once: the same operations.
L2_INLINE void affine_at2(const probdata& p, int i, const vec3& x, const double xs[6], ball* u,
                          ball* v, bool* bad) {
    const int m = p.m;
    const v2 M0{p.A1[i], p.A2[i]}, M1{p.A1[i + m], p.A2[i + m]},
        M2{p.A1[i + 2 * m], p.A2[i + 2 * m]}, c{p.b1[i], p.b2[i]};
    v2 l0, l1, l2, e1, e2, e3;
    const v2 p0 = vtwoprod(M0, x.x, xs[0], xs[1], &l0);
    const v2 p1 = vtwoprod(M1, x.y, xs[2], xs[3], &l1);
    const v2 p2 = vtwoprod(M2, x.z, xs[4], xs[5], &l2);
    const v2 s1 = vtwosum(p0, p1, &e1);
    const v2 s2 = vtwosum(s1, p2, &e2);
    const v2 s3 = vtwosum(s2, c, &e3);
    const v2 e = (((l0 + l1) + l2) + e1) + (e2 + e3);
    const v2 r = s3 + e;
    const v2 mag = ((vabs(p0) + vabs(p1)) + vabs(p2)) + vabs(c);
    const v2 big{0x1p450, 0x1p450};
    const auto ok =
        (mag < (v2){0x1p900, 0x1p900}) & (vabs(M0) < big) & (vabs(M1) < big) & (vabs(M2) < big);
    if (!(ok[0] && ok[1])) *bad = true;
    const v2 t = vabs(r) * 0x1p-52 + (mag * 0x1p-98 + 0x1p-1068);
    const v2 rad = t + (vabs(t) * 0x1p-52 + 0x1p-1074);  // up(t) in each lane
    *u = ball{r[0], rad[0]};
    *v = ball{r[1], rad[1]};
}

uvw rowat(const probdata& p, int i, const vec3& x, const double xs[6], bool* bad) {
    uvw q;
    affine_at2(p, i, x, xs, &q.u, &q.v, bad);
    q.w = affine_at(p.C, p.d[i], i, p.m, x, xs, bad);
    return q;
}

// The same at x + h for every h in the balls hb, from the values at x.
ball shifted(const ball& at, const double* M, int i, int m, const ball hb[3]) {
    ball s = mul(hb[0], M[i]);
    s = add(s, mul(hb[1], M[i + m]));
    s = add(s, mul(hb[2], M[i + 2 * m]));
    return add(at, s);
}

uvw rowbox(const probdata& p, int i, const uvw& at, const ball hb[3]) {
    return uvw{shifted(at.u, p.A1, i, p.m, hb), shifted(at.v, p.A2, i, p.m, hb),
               shifted(at.w, p.C, i, p.m, hb)};
}

// Rows kept in scratch, six doubles each (u, v, w as midpoints and radii).
uvw getrow(const double* s, int i) {
    const double* r = s + 6 * i;
    return uvw{ball{r[0], r[1]}, ball{r[2], r[3]}, ball{r[4], r[5]}};
}

void putrow(double* s, int i, const uvw& q) {
    double* r = s + 6 * i;
    r[0] = q.u.m;
    r[1] = q.u.r;
    r[2] = q.v.m;
    r[3] = q.v.r;
    r[4] = q.w.m;
    r[5] = q.w.r;
}

// Every row at x in double-double into rows; false when a product came near underflow.
bool rows_at(const probdata& p, const vec3& x, double* rows) {
    bool bad = false;
    double xs[6];
    detail::split(x.x, &xs[0], &xs[1]);
    detail::split(x.y, &xs[2], &xs[3]);
    detail::split(x.z, &xs[4], &xs[5]);
    for (int i = 0; i < p.m; ++i) putrow(rows, i, rowat(p, i, x, xs, &bad));
    return !bad;
}

// A symmetric 3-by-3 matrix: m[0..5] = (11, 12, 13, 22, 23, 33).
struct sym3 {
    double m[6];
};

const int kI[6] = {0, 0, 0, 1, 1, 2}, kJ[6] = {0, 1, 2, 1, 2, 2};

// An estimate of the smallest eigenvalue of a positive definite M (no rigour needed): det M
// over the sum of its principal 2-by-2 minors.
double lambda_estimate(const sym3& M) {
    const double a = M.m[0], b = M.m[1], c = M.m[2], d = M.m[3], e = M.m[4], f = M.m[5];
    const double det = ((a * (d * f - e * e) - b * (b * f - e * c)) + c * (b * e - d * c));
    const double minors = ((a * d - b * b) + (a * f - c * c)) + (d * f - e * e);
    return det / minors;
}

// The two matrices of the convexity test, each with a bound on the rounding error of every
// entry: G = sum_i (a1 a1' + a2 a2') / whi_i^2 with its weights rounded down, and
// E = sum_i r_i^2 c c' / wlo_i^2 with its weights rounded up (r_i: the residual bound of row i).
struct hessparts {
    sym3 G, E, Grad, Erad;
};

bool build_parts(const probdata& p, const double* wlo, const double* whi, const double* r2,
                 double r2all, hessparts* out) {
    const int m = p.m;
    double gs[6] = {0, 0, 0, 0, 0, 0}, gm[6] = {0, 0, 0, 0, 0, 0};
    double es[6] = {0, 0, 0, 0, 0, 0}, em[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < m; ++i) {
        if (!(wlo[i] > 0) || !(whi[i] < kBig)) return false;
        const double wh2 = mulu(whi[i], whi[i]);
        const double s = down(1.0 / wh2);
        const double wl2 = down(wlo[i] * wlo[i]);
        if (!(wl2 > 0)) return false;
        const double t = up((r2 ? r2[i] : r2all) / wl2);
        if (!(t < kBig) || !(s > 0)) return false;
        const double a1[3] = {p.A1[i], p.A1[i + m], p.A1[i + 2 * m]};
        const double a2[3] = {p.A2[i], p.A2[i + m], p.A2[i + 2 * m]};
        const double c[3] = {p.C[i], p.C[i + m], p.C[i + 2 * m]};
        for (int k = 0; k < 6; ++k) {
            const int I = kI[k], J = kJ[k];
            const double g1 = (s * a1[I]) * a1[J], g2 = (s * a2[I]) * a2[J];
            const double e1 = (t * c[I]) * c[J];
            gs[k] = (gs[k] + g1) + g2;
            gm[k] = (gm[k] + std::fabs(g1)) + std::fabs(g2);
            es[k] = es[k] + e1;
            em[k] = em[k] + std::fabs(e1);
        }
    }
    // Each sum of N terms, each the product of three rounded factors, errs by at most
    // (N + 3) u (1 + ...) times the sum of magnitudes; 2 (N + 4) u covers it with room.
    const double kg = static_cast<double>(2 * (2 * m + 4)) * 0x1p-53;
    const double ke = static_cast<double>(2 * (m + 4)) * 0x1p-53;
    for (int k = 0; k < 6; ++k) {
        if (!finite(gs[k]) || !finite(es[k]) || !(up(gm[k]) < kBig) || !(up(em[k]) < kBig))
            return false;
        out->G.m[k] = gs[k];
        out->E.m[k] = es[k];
        out->Grad.m[k] = up(up(kg * up(gm[k])) + static_cast<double>(3 * m) * 0x1p-1073);
        out->Erad.m[k] = up(up(ke * up(em[k])) + static_cast<double>(m) * 0x1p-1073);
    }
    return true;
}

// Proves (1 - theta) G - (4 / theta - 3) E >= mu I for one theta of the form 2^-k, mu > 0.
bool convex_theta(const hessparts& h, double theta, double* mu) {
    const double a = 1.0 - theta, b = 4.0 / theta - 3.0;  // exact for theta = 2^-k, k <= 50
    ball M[6];
    sym3 mid;
    for (int k = 0; k < 6; ++k) {
        M[k] = sub(mul(ball{h.G.m[k], h.Grad.m[k]}, a), mul(ball{h.E.m[k], h.Erad.m[k]}, b));
        mid.m[k] = M[k].m;
    }
    const double lam = lambda_estimate(mid);
    if (!(lam > 0) || !(lam < kBig)) return false;
    // Ask for a quarter of the estimate: M - want I positive definite for every matrix within
    // the entries' balls, by the Schur complements evaluated in ball arithmetic (each lower
    // bound positive).
    const double want = 0.25 * lam;
    M[0] = sub(M[0], exact(want));
    M[3] = sub(M[3], exact(want));
    M[5] = sub(M[5], exact(want));
    const double l1 = lo(M[0]);
    if (!(l1 > 0)) return false;
    const ball t22 = sub(M[3], div(mul(M[1], M[1]), M[0], l1));
    const ball t23 = sub(M[4], div(mul(M[1], M[2]), M[0], l1));
    const ball t33 = sub(M[5], div(mul(M[2], M[2]), M[0], l1));
    const double l2 = lo(t22);
    if (!(l2 > 0)) return false;
    const ball t = sub(t33, div(mul(t23, t23), t22, l2));
    if (!(lo(t) > 0)) return false;
    *mu = want;
    return true;
}

// The convexity test over the depth bounds, trying theta near its best value.
bool convex(const probdata& p, const double* wlo, const double* whi, const double* r2, double r2all,
            double* mu) {
    hessparts h;
    if (!build_parts(p, wlo, whi, r2, r2all, &h)) return false;
    // Best theta for scalar g, e: maximise (1 - theta) g - (4 / theta) e, theta = 2 sqrt(e / g);
    // g the estimated smallest eigenvalue of G, e the largest of E (its trace).
    const double g = lambda_estimate(h.G);
    const double e = (h.E.m[0] + h.E.m[3]) + h.E.m[5];
    double theta = 0.5;
    if (g > 0 && e > 0) {
        const double t = 2.0 * std::sqrt(e / g);
        while (theta > 0x1p-30 && theta > t) theta *= 0.5;
    }
    for (int k = 0; k < 3; ++k) {
        const double th = (k == 0) ? theta : (k == 1 ? 2.0 * theta : 0.5 * theta);
        if (th >= 1.0) continue;
        if (convex_theta(h, th, mu)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// The descent: Levenberg-Marquardt on the three unknowns.

// The descent evaluates the rows at x from their values at its start x0: u(x) = u(x0) +
// a1.(x - x0). Near the optimum u and v cancel large terms, and the descent compares costs that
// differ in their last digits: evaluated afresh at every point, their rounding would differ
// from point to point by more than that; from x0, the error of u(x0) is the same at every point
// (it moves the minimum by about a unit in the last place of x) and only the small step's
// products are rounded anew.
struct frame {
    vec3 x0;
    const double* rows0;  // u, v, w of row i at x0: rows0[3i], rows0[3i + 1], rows0[3i + 2]
    double* last;         // 3m doubles: the rows at the last point the descent costed
};

void frame_at(const probdata& p, const vec3& x0, double* rows0) {
    for (int i = 0; i < p.m; ++i) {
        rows0[3 * i] = affine(p.A1, p.b1[i], i, p.m, x0);
        rows0[3 * i + 1] = affine(p.A2, p.b2[i], i, p.m, x0);
        rows0[3 * i + 2] = affine(p.C, p.d[i], i, p.m, x0);
    }
}

double moved(double at, const double* M, int i, int m, const double d[3]) {
    return at + ((d[0] * M[i] + d[1] * M[i + m]) + d[2] * M[i + 2 * m]);
}

// Row i's u, v and w at x0 + d (u and v in two lanes, the same operations as moved).
L2_INLINE void row_moved(const probdata& p, const frame& fr, int i, const double d[3], double* u,
                         double* v, double* w) {
    const double* r = fr.rows0 + 3 * i;
    const int m = p.m;
    const v2 uv =
        v2{r[0], r[1]} + ((d[0] * v2{p.A1[i], p.A2[i]} + d[1] * v2{p.A1[i + m], p.A2[i + m]}) +
                          d[2] * v2{p.A1[i + 2 * m], p.A2[i + 2 * m]});
    *u = uv[0];
    *v = uv[1];
    *w = moved(r[2], p.C, i, m, d);
}

// f at x, NaN when a depth is not positive or a value not finite. keep (3m doubles, or null):
// the rows at x, for the normal equations at the same point.
double costat(const probdata& p, const frame& fr, const vec3& x, double* keep = nullptr) {
    const int m = p.m;
    const double d[3] = {x.x - fr.x0.x, x.y - fr.x0.y, x.z - fr.x0.z};
    double f = 0;
    for (int i = 0; i < m; ++i) {
        double u, v, w;
        row_moved(p, fr, i, d, &u, &v, &w);
        if (keep) {
            keep[3 * i] = u;
            keep[3 * i + 1] = v;
            keep[3 * i + 2] = w;
        }
        if (!(w > 0)) return kNaN;
        f = f + (u * u + v * v) / (w * w);
    }
    return finite(f) ? f : kNaN;
}

// f at x0 from the frame's rows: costat at x0 gives the same value (a row moved by a zero step
// differs at most in the sign of a zero, which its square drops).
double cost0(const probdata& p, const frame& fr) {
    double f = 0;
    for (int i = 0; i < p.m; ++i) {
        const double* r = fr.rows0 + 3 * i;
        if (!(r[2] > 0)) return kNaN;
        f = f + (r[0] * r[0] + r[1] * r[1]) / (r[2] * r[2]);
    }
    return finite(f) ? f : kNaN;
}

// J'J (sym3) and J'e at x for the residual vector (u / w, v / w) of every row; false when a
// depth is not positive. rows: the rows at x when known (3m doubles), else null.
bool normal_eq(const probdata& p, const frame& fr, const vec3& x, const double* rows, sym3* JJ,
               double g[3]) {
    const int m = p.m;
    const double d[3] = {x.x - fr.x0.x, x.y - fr.x0.y, x.z - fr.x0.z};
    for (int k = 0; k < 6; ++k) JJ->m[k] = 0;
    g[0] = g[1] = g[2] = 0;
    for (int i = 0; i < m; ++i) {
        double u, v, w;
        if (rows) {
            u = rows[3 * i];
            v = rows[3 * i + 1];
            w = rows[3 * i + 2];
        } else {
            row_moved(p, fr, i, d, &u, &v, &w);
        }
        if (!(w > 0)) return false;
        const double iw = 1.0 / w;
        // The two residuals' terms in two lanes: pq = (u, v) / w, j[k] = (ja[k], jb[k]).
        const v2 pq = v2{u, v} * iw;
        v2 j[3];
        for (int k = 0; k < 3; ++k)
            j[k] = (v2{p.A1[i + k * m], p.A2[i + k * m]} - pq * p.C[i + k * m]) * iw;
        for (int k = 0; k < 6; ++k) {
            const v2 t = j[kI[k]] * j[kJ[k]];
            JJ->m[k] = (JJ->m[k] + t[0]) + t[1];
        }
        for (int k = 0; k < 3; ++k) {
            const v2 t = j[k] * pq;
            g[k] = (g[k] + t[0]) + t[1];
        }
    }
    return true;
}

// Solves (A + lambda diag A) s = -g by Cholesky; false when the matrix is not positive.
bool damped_solve(const sym3& A, double lambda, const double g[3], double s[3]) {
    const double a11 = A.m[0] + lambda * A.m[0], a22 = A.m[3] + lambda * A.m[3],
                 a33 = A.m[5] + lambda * A.m[5];
    if (!(a11 > 0)) return false;
    const double l11 = std::sqrt(a11);
    const double l21 = A.m[1] / l11, l31 = A.m[2] / l11;
    const double t22 = a22 - l21 * l21;
    if (!(t22 > 0)) return false;
    const double l22 = std::sqrt(t22);
    const double l32 = (A.m[4] - l31 * l21) / l22;
    const double t33 = (a33 - l31 * l31) - l32 * l32;
    if (!(t33 > 0)) return false;
    const double l33 = std::sqrt(t33);
    const double y1 = -g[0] / l11;
    const double y2 = (-g[1] - l21 * y1) / l22;
    const double y3 = ((-g[2] - l31 * y1) - l32 * y2) / l33;
    s[2] = y3 / l33;
    s[1] = (y2 - l32 * s[2]) / l22;
    s[0] = ((y1 - l21 * s[1]) - l31 * s[2]) / l11;
    return finite(s[0]) && finite(s[1]) && finite(s[2]);
}

// The descent from x (in front of every row, cost *f finite). True when it converged: the
// predicted decrease of a Gauss-Newton step fell below 1e-20 of the cost (or below 1e-18 for a
// step just taken), or no damped step
// lowers the cost any more (a minimum within rounding). A step whose predicted decrease is
// below 1e-12 of the cost is taken even when rounding hides its decrease; the second such step
// in a row ends the descent before it is taken.
bool descend_l2(const probdata& p, const frame& fr, vec3* x, double* f, int* iters) {
    const int kMaxIter = 100;
    double lambda = 1e-6;
    double fx = *f;
    int hidden = 0;
    // The rows at *x where known: the frame's at the start (the descent starts at x0; a zero
    // step changes at most the sign of a zero, which no product or sum below keeps), then those
    // costat kept for the step taken.
    const double* known = fr.rows0;
    for (int it = 0; it < kMaxIter; ++it) {
        ++*iters;
        if (fx == 0) break;
        sym3 JJ;
        double g[3];
        if (!normal_eq(p, fr, *x, known, &JJ, g)) return false;
        known = nullptr;
        bool moved = false;
        while (lambda <= 1e12) {
            double s[3];
            if (damped_solve(JJ, lambda, g, s)) {
                const double pred = -((g[0] * s[0] + g[1] * s[1]) + g[2] * s[2]);
                if (!(pred > 1e-20 * fx)) {
                    *f = fx;
                    return true;
                }
                const vec3 y{x->x + s[0], x->y + s[1], x->z + s[2]};
                const double fy = costat(p, fr, y, fr.last);
                const bool lowered = fy < fx;
                if (lowered || (pred <= 1e-12 * fx && fy <= fx + 1e-13 * fx)) {
                    // Two steps in a row that rounding hides: x is a minimum within rounding.
                    hidden = lowered ? 0 : hidden + 1;
                    if (hidden == 2) {
                        *f = fx;
                        return true;
                    }
                    *x = y;
                    fx = fy;
                    known = fr.last;
                    // A nearly undamped step that predicted a decrease below 1e-18 of the cost:
                    // the point after it is nearer the minimum still, and one more Jacobian
                    // would only confirm it.
                    if (lowered && lambda <= 1e-5 && pred <= 1e-18 * fx) {
                        *f = fx;
                        return true;
                    }
                    lambda = lambda * 0.1;
                    if (lambda < 1e-12) lambda = 1e-12;
                    moved = true;
                    break;
                }
            }
            lambda = lambda * 10.0;
        }
        if (!moved) break;  // no damped step lowers the cost: a minimum within rounding
    }
    *f = fx;
    return fx == 0 || lambda > 1e12;
}

// ---------------------------------------------------------------------------------------------
// The proof.

struct proofstate {
    double flo, fhi, gup, rho;
    double eta[3];
    bool depths;  // eta and the depth bounds hold
};

// The bound on f* from strong convexity, and whether it meets relgap.
bool meets(const proofstate& s, double mu, double relgap, double* lower) {
    const double gap = up(mulu(s.gup, s.gup) / down(4.0 * mu));
    const double l = down(s.flo - gap);
    const double lw = l > 0 ? l : 0.0;
    if (!(up(s.fhi - lw) <= down(relgap * s.flo))) return false;
    *lower = lw;
    return true;
}

// One box of the second chance: offsets from x, lo[k] <= h_k <= hi[k].
struct box {
    double lo[3], hi[3];
};

void boxballs(const box& b, ball X[3]) {
    for (int k = 0; k < 3; ++k) {
        const double mid = 0.5 * (b.lo[k] + b.hi[k]);
        double r = up(b.hi[k] - mid);
        const double r2 = up(mid - b.lo[k]);
        if (r2 > r) r = r2;
        X[k] = ball{mid, r};  // h_k in [mid - r, mid + r]
    }
}

// The cost over the box is proven above fmax, or the box holds no point in front of every row.
bool box_excluded(const probdata& p, const double* at, const box& b, double fmax) {
    ball H[3];
    boxballs(b, H);
    double sum = 0;
    for (int i = 0; i < p.m; ++i) {
        const uvw q = rowbox(p, i, getrow(at, i), H);
        const double wh = hi(q.w);
        if (!(wh == wh)) return false;  // NaN: nothing is proven
        if (!(wh > 0)) return true;     // every point of the box is behind row i
        const double ul = abslo(q.u), vl = abslo(q.v);
        const double num = down(down(ul * ul) + down(vl * vl));
        sum = down(sum + down(num / mulu(wh, wh)));
        if (sum > fmax) return true;
    }
    return false;
}

// Depth and residual bounds over the box intersected with D, into wlo, whi and r2 (the square of
// each residual's bound); false when a depth is not proven positive.
bool box_bounds(const probdata& p, const double* at, const box& b, double rho2, double* wlo,
                double* whi, double* r2) {
    ball H[3];
    boxballs(b, H);
    for (int i = 0; i < p.m; ++i) {
        const uvw q = rowbox(p, i, getrow(at, i), H);
        const double l = lo(q.w), h = hi(q.w);
        if (l > wlo[i]) wlo[i] = l;
        if (h < whi[i]) whi[i] = h;
        if (!(wlo[i] > 0) || !(whi[i] >= wlo[i])) return false;
        const double uh = abshi(q.u), vh = abshi(q.v);
        const double rr = up(up(up(uh * uh) + up(vh * vh)) / down(wlo[i] * wlo[i]));
        r2[i] = rr < rho2 ? rr : rho2;
    }
    return true;
}

// Scratch layout: the rows at the descent's start (3m) and at its last point costed (3m), the
// rows at the point proved (6m), the
// left inverse B (6m), wlo, whi, r2, wlo2, whi2 (m each), the second chance's boxes (12 a part).
double* rows0_of(double* s, int) { return s; }
double* at_of(double* s, int m) { return s + 6 * m; }
double* B_of(double* s, int m) { return s + 12 * m; }
double* wlo_of(double* s, int m) { return s + 18 * m; }
double* whi_of(double* s, int m) { return s + 19 * m; }
double* r2_of(double* s, int m) { return s + 20 * m; }
double* wlo2_of(double* s, int m) { return s + 21 * m; }
double* whi2_of(double* s, int m) { return s + 22 * m; }
double* boxes_of(double* s, int m) { return s + 23 * m; }

bool enclose_rows(const probdata& p, const double* at, double* flo, double* fhi, double* gup,
                  double* fmid = nullptr);
bool depths_rows(const probdata& p, const vec3& x, const double* at, double rho, double* wlo,
                 double* whi, double eta[3], double* B);

box getbox(const double* s, int b) {
    box r;
    for (int k = 0; k < 3; ++k) {
        r.lo[k] = s[6 * b + k];
        r.hi[k] = s[6 * b + 3 + k];
    }
    return r;
}

void putbox(double* s, int b, const box& r) {
    for (int k = 0; k < 3; ++k) {
        s[6 * b + k] = r.lo[k];
        s[6 * b + 3 + k] = r.hi[k];
    }
}

// The first test at x, and the second chance within budget. *better: a point of lower cost met
// on the way (the second chance's part centres), *found true.
// *cost: f(x) from the rows in double-double (the midpoint of its enclosure), NaN when it could
// not be enclosed.
bool prove(const probdata& p, const frame& fr, const vec3& x, double fx, double relgap, int budget,
           double* scratch, double* lower, int* parts, vec3* better, bool* found, double* cost) {
    const int m = p.m;
    proofstate s;
    double* at = at_of(scratch, m);
    *cost = kNaN;
    if (!rows_at(p, x, at) || !enclose_rows(p, at, &s.flo, &s.fhi, &s.gup, cost)) return false;
    if (s.fhi == 0) {  // f(x) = 0: nothing costs less
        *lower = 0;
        return true;
    }
    s.rho = up(std::sqrt(s.fhi));
    double* wlo = wlo_of(scratch, m);
    double* whi = whi_of(scratch, m);
    s.depths = depths_rows(p, x, at, s.rho, wlo, whi, s.eta, B_of(scratch, m));
    if (!s.depths) return false;
    const double rho2 = mulu(s.rho, s.rho);
    double mu = 0;
    if (convex(p, wlo, whi, nullptr, rho2, &mu)) return meets(s, mu, relgap, lower);
    if (budget < 2) return false;

    // The second chance: rounds of splitting every part that remains.
    double* cur = boxes_of(scratch, m);
    double* next = cur + 6 * budget;
    int ncur = 1;
    box first;
    for (int k = 0; k < 3; ++k) {
        first.lo[k] = -s.eta[k];
        first.hi[k] = s.eta[k];
    }
    putbox(cur, 0, first);
    // How much a unit of each coordinate moves the residuals (to choose the axis to split).
    double weight[3] = {0, 0, 0};
    for (int i = 0; i < m; ++i) {
        const double iw = 1.0 / (0.5 * (wlo[i] + whi[i]));
        for (int k = 0; k < 3; ++k)
            weight[k] = weight[k] + (std::fabs(p.A1[i + k * m]) + std::fabs(p.A2[i + k * m])) * iw;
    }
    double* wlo2 = wlo2_of(scratch, m);
    double* whi2 = whi2_of(scratch, m);
    double* r2 = r2_of(scratch, m);
    while (*parts + 2 * ncur <= budget) {
        int nnext = 0;
        for (int b = 0; b < ncur; ++b) {
            const box bx = getbox(cur, b);
            int axis = 0;
            double best = -1;
            for (int k = 0; k < 3; ++k) {
                const double score = (bx.hi[k] - bx.lo[k]) * weight[k];
                if (score > best) {
                    best = score;
                    axis = k;
                }
            }
            const double mid = 0.5 * (bx.lo[axis] + bx.hi[axis]);
            for (int half = 0; half < 2; ++half) {
                box c = bx;
                if (half == 0) c.hi[axis] = mid;
                else c.lo[axis] = mid;
                ++*parts;
                if (box_excluded(p, at, c, s.fhi)) continue;
                const vec3 centre{x.x + 0.5 * (c.lo[0] + c.hi[0]), x.y + 0.5 * (c.lo[1] + c.hi[1]),
                                  x.z + 0.5 * (c.lo[2] + c.hi[2])};
                const double fc = costat(p, fr, centre);
                if (fc < fx - 1e-9 * fx && !*found) {
                    *found = true;
                    *better = centre;
                    return false;
                }
                putbox(next, nnext++, c);
            }
        }
        double* t = cur;
        cur = next;
        next = t;
        ncur = nnext;
        if (ncur == 0) return false;  // cannot be: the part holding x costs f(x)
        // The box around every part that remains holds the minimiser.
        box hull = getbox(cur, 0);
        for (int b = 1; b < ncur; ++b) {
            const box c = getbox(cur, b);
            for (int k = 0; k < 3; ++k) {
                if (c.lo[k] < hull.lo[k]) hull.lo[k] = c.lo[k];
                if (c.hi[k] > hull.hi[k]) hull.hi[k] = c.hi[k];
            }
        }
        for (int i = 0; i < m; ++i) {
            wlo2[i] = wlo[i];
            whi2[i] = whi[i];
        }
        if (box_bounds(p, at, hull, rho2, wlo2, whi2, r2) && convex(p, wlo2, whi2, r2, rho2, &mu))
            return meets(s, mu, relgap, lower);
    }
    return false;
}

// True when every depth at x stands clear of 0: above 2^-26 (about the square root of the
// precision) of the sum of its terms' magnitudes. Nearer, x is close to a camera's centre or
// its principal plane against the scale of the point and the row: one rounding of x moves that
// row's residual (u, v) / w by more than 2^-26 of itself, so neither the cost nor its proof means
// anything there, and at the centre itself the residual is 0 / 0. The descent can slide into a
// centre along the ray it observes (that residual falls to 0 on the way), which is not a
// triangulated point.
bool depths_clear(const probdata& p, const vec3& x) {
    const int m = p.m;
    for (int i = 0; i < m; ++i) {
        const double w = affine(p.C, p.d[i], i, m, x);
        const double t = ((std::fabs(p.C[i] * x.x) + std::fabs(p.C[i + m] * x.y)) +
                          std::fabs(p.C[i + 2 * m] * x.z)) +
                         std::fabs(p.d[i]);
        if (!(w > 0x1p-26 * t)) return false;
    }
    return true;
}

bool data_finite(const probdata& p) {
    const int m = p.m;
    for (int i = 0; i < 3 * m; ++i)
        if (!finite(p.A1[i]) || !finite(p.A2[i]) || !finite(p.C[i])) return false;
    for (int i = 0; i < m; ++i)
        if (!finite(p.b1[i]) || !finite(p.b2[i]) || !finite(p.d[i])) return false;
    return true;
}

}  // namespace

const char* l2statusname(l2status s) {
    switch (s) {
        case l2status::verified: return "verified";
        case l2status::local: return "local";
        case l2status::behind: return "behind";
        case l2status::nonfinite: return "nonfinite";
        case l2status::iterlimit: return "iterlimit";
        case l2status::infeasible: return "infeasible";
        case l2status::unbounded: return "unbounded";
        case l2status::notcertified: return "notcertified";
        case l2status::badgap: return "badgap";
    }
    return "unknown";
}

long long l2_scratch(int m, int budget) {
    const long long b = budget > 0 ? budget : 0;
    return 23LL * (m > 0 ? m : 0) + 12LL * b + 1;
}

namespace detail {

bool l2enclose(const probdata& p, const vec3& x, double* flo, double* fhi, double* gup,
               double* scratch) {
    return rows_at(p, x, scratch) && enclose_rows(p, scratch, flo, fhi, gup);
}

bool l2depths(const probdata& p, const vec3& x, double rho, double* wlo, double* whi, double eta[3],
              double* scratch) {
    return rows_at(p, x, scratch) &&
           depths_rows(p, x, scratch, rho, wlo, whi, eta, scratch + 6 * p.m);
}

}  // namespace detail

namespace {

bool enclose_rows(const probdata& p, const double* at, double* flo, double* fhi, double* gup,
                  double* fmid) {
    ball f = exact(0.0);
    // The gradient summed in double: its sum, the sum of its terms' magnitudes and the sum of
    // the errors its row coefficients carry, per coordinate.
    double gs[3] = {0, 0, 0}, gm[3] = {0, 0, 0}, gr[3] = {0, 0, 0};
    const int m = p.m;
    for (int i = 0; i < m; ++i) {
        const uvw q = getrow(at, i);
        const double wl = lo(q.w);
        if (!(wl > 0) || !(abshi(q.w) < kBig) || !(abshi(q.u) < kBig) || !(abshi(q.v) < kBig))
            return false;
        const ball iw = recip(q.w, wl);
        // u and v in two lanes.
        const vball uv{v2{q.u.m, q.v.m}, v2{q.u.r, q.v.r}}, iw2{v2{iw.m, iw.m}, v2{iw.r, iw.r}};
        const vball pq = vmul(uv, iw2), sq = vmul(pq, pq);
        const ball r2 = add(lane(sq, 0), lane(sq, 1));
        f = add(f, r2);
        // grad of (u^2 + v^2) / w^2 = 2 (p a1 + q a2 - (p^2 + q^2) c) / w.
        const vball c2 = vmul(pq, iw2);
        const ball cu = lane(c2, 0), cv = lane(c2, 1), cw = mul(r2, iw);
        for (int k = 0; k < 3; ++k) {
            const double a1 = p.A1[i + k * m], a2 = p.A2[i + k * m], c = p.C[i + k * m];
            const double t1 = cu.m * a1, t2 = cv.m * a2, t3 = cw.m * c;
            gs[k] = gs[k] + ((t1 + t2) - t3);
            gm[k] = gm[k] + ((std::fabs(t1) + std::fabs(t2)) + std::fabs(t3));
            gr[k] = gr[k] + ((cu.r * std::fabs(a1) + cv.r * std::fabs(a2)) + cw.r * std::fabs(c));
        }
    }
    // |exact - gs| <= (the coefficients' errors) + gamma_3m (the magnitudes); both sums of
    // non-negative terms, each within gamma_3m of its exact value: the factor k covers it twice.
    const double k = up(static_cast<double>(6 * m + 12) * 0x1p-53);
    double gg = 0;
    for (int j = 0; j < 3; ++j) {
        const double err = up(up(up(gr[j] + mulu(k, gm[j])) * up(1.0 + k)) +
                              static_cast<double>(4 * m) * 0x1p-1070);
        const double a = mulu(2.0, addu(std::fabs(gs[j]), err));
        gg = addu(gg, mulu(a, a));
    }
    const double l = lo(f);
    *flo = l > 0 ? l : 0.0;
    *fhi = hi(f);
    if (fmid) *fmid = f.m;
    *gup = up(std::sqrt(gg));
    return finite(*fhi) && finite(*gup) && *fhi < kBig;
}

bool depths_rows(const probdata& p, const vec3& x, const double* at, double rho, double* wlo,
                 double* whi, double eta[3], double* B) {
    // B: column l = 2i (row i's u) and 2i + 1 (its v), 3 doubles each.
    const int m = p.m;
    if (m < 2 || !(rho >= 0) || !(rho < kBig)) return false;
    // N = sum s_i^2 (a1 a1' + a2 a2'), s_i = 1 / w_i(x): the normal matrix of the rows scaled to
    // unit depth; B = N^-1 (s_i^2 a) is a left inverse of the rows' linear parts (not exactly:
    // its error E = I - B A is bounded below).
    sym3 N;
    for (int k = 0; k < 6; ++k) N.m[k] = 0;
    // s_i^2 kept in whi until the depth bounds are written there.
    for (int i = 0; i < m; ++i) {
        const double w = affine(p.C, p.d[i], i, m, x);
        if (!(w > 0)) return false;
        const double s2 = 1.0 / (w * w);
        whi[i] = s2;
        for (int k = 0; k < 6; ++k) {
            const v2 t = (s2 * v2{p.A1[i + kI[k] * m], p.A2[i + kI[k] * m]}) *
                         v2{p.A1[i + kJ[k] * m], p.A2[i + kJ[k] * m]};
            N.m[k] = (N.m[k] + t[0]) + t[1];
        }
    }
    const double a = N.m[0], b = N.m[1], c = N.m[2], d = N.m[3], e = N.m[4], f = N.m[5];
    double inv[6] = {d * f - e * e, c * e - b * f, b * e - c * d,
                     a * f - c * c, b * c - a * e, a * d - b * b};
    const double det = (a * inv[0] + b * inv[1]) + c * inv[2];
    if (!(std::fabs(det) > 0) || !finite(det)) return false;
    for (int k = 0; k < 6; ++k) inv[k] = inv[k] / det;
    const int full[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
    for (int i = 0; i < m; ++i) {
        const double s2 = whi[i];
        // Row i's u (lane 0) and v (lane 1).
        const v2 a0{p.A1[i], p.A2[i]}, a1{p.A1[i + m], p.A2[i + m]},
            a2{p.A1[i + 2 * m], p.A2[i + 2 * m]};
        for (int k = 0; k < 3; ++k) {
            const v2 v = ((inv[full[k][0]] * a0) + inv[full[k][1]] * a1) + inv[full[k][2]] * a2;
            const v2 b = v * s2;
            B[3 * (2 * i) + k] = b[0];
            B[3 * (2 * i + 1) + k] = b[1];
        }
    }
    // E = I - sum_l B_l a_l', entry by entry with a bound on its rounding error.
    // All nine entries in one pass over the rows, each summed in the order of l = 2i + t.
    double Es[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, Em[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < m; ++i)
        for (int t = 0; t < 2; ++t) {
            const double* A = t == 0 ? p.A1 : p.A2;
            const double* Bl = B + 3 * (2 * i + t);
            const double a[3] = {A[i], A[i + m], A[i + 2 * m]};
            const v2 a01{a[0], a[1]};
            for (int k = 0; k < 3; ++k) {
                // Entries (k, 0) and (k, 1) in two lanes, (k, 2) alone.
                const v2 q = Bl[k] * a01;
                const double q2 = Bl[k] * a[2];
                const v2 es = v2{Es[3 * k], Es[3 * k + 1]} - q;
                const v2 em = v2{Em[3 * k], Em[3 * k + 1]} + vabs(q);
                Es[3 * k] = es[0], Es[3 * k + 1] = es[1], Es[3 * k + 2] = Es[3 * k + 2] - q2;
                Em[3 * k] = em[0], Em[3 * k + 1] = em[1];
                Em[3 * k + 2] = Em[3 * k + 2] + std::fabs(q2);
            }
        }
    double Ebar[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
            const double rad =
                up(static_cast<double>(2 * (4 * m + 4)) * 0x1p-53 * up(Em[3 * k + l]) +
                   static_cast<double>(2 * m) * 0x1p-1073);
            Ebar[k] = addu(Ebar[k], addu(std::fabs(Es[3 * k + l]), rad));
        }
    // For X = x + h in D: |a_l.h| <= |u_i(x)| + rho w_i(x) + rho |c_i.h|, so
    // |h_k| <= beta0_k + (rho beta1_k + Ebar_k) max_k' |h_k'|.
    // Sums of non-negative terms in double, each within gamma_2m+2 of its exact value: moved
    // up by twice that at the end.
    double beta0[3] = {0, 0, 0}, beta1[3] = {0, 0, 0};
    for (int i = 0; i < m; ++i) {
        const uvw q = getrow(at, i);
        const double wh = hi(q.w);
        const double c1 =
            addu(addu(std::fabs(p.C[i]), std::fabs(p.C[i + m])), std::fabs(p.C[i + 2 * m]));
        const double Uu = addu(abshi(q.u), mulu(rho, wh)), Uv = addu(abshi(q.v), mulu(rho, wh));
        for (int k = 0; k < 3; ++k) {
            const double bu = std::fabs(B[3 * (2 * i) + k]), bv = std::fabs(B[3 * (2 * i + 1) + k]);
            beta0[k] = beta0[k] + (bu * Uu + bv * Uv);
            beta1[k] = beta1[k] + (bu + bv) * c1;
        }
    }
    const double grow = up(1.0 + static_cast<double>(4 * m + 8) * 0x1p-52);
    for (int k = 0; k < 3; ++k) {
        beta0[k] = up(up(beta0[k] * grow) + static_cast<double>(2 * m) * 0x1p-1070);
        beta1[k] = up(up(beta1[k] * grow) + static_cast<double>(2 * m) * 0x1p-1070);
    }
    double qmax = 0, bmax = 0, qk[3];
    for (int k = 0; k < 3; ++k) {
        qk[k] = addu(mulu(rho, beta1[k]), Ebar[k]);
        if (!(qk[k] < 1)) return false;  // also NaN
        if (qk[k] > qmax) qmax = qk[k];
        if (beta0[k] > bmax) bmax = beta0[k];
    }
    const double etamax = up(bmax / down(1.0 - qmax));
    if (!(etamax < kBig)) return false;
    for (int k = 0; k < 3; ++k) {
        eta[k] = addu(beta0[k], mulu(qk[k], etamax));
        if (eta[k] > etamax) eta[k] = etamax;
    }
    for (int i = 0; i < m; ++i) {
        const ball w = getrow(at, i).w;
        // Three products and two sums of non-negative terms: within 2^-51 of the exact value.
        const double dw = up(((std::fabs(p.C[i]) * eta[0] + std::fabs(p.C[i + m]) * eta[1]) +
                              std::fabs(p.C[i + 2 * m]) * eta[2]) *
                                 (1.0 + 0x1p-50) +
                             0x1p-1070);
        wlo[i] = down(lo(w) - dw);
        whi[i] = up(hi(w) + dw);
        if (!(wlo[i] > 0)) return false;
    }
    return true;
}

}  // namespace

namespace detail {

bool l2convex(const probdata& p, const double* wlo, const double* whi, double rho, double* mu) {
    return convex(p, wlo, whi, nullptr, mulu(rho, rho), mu);
}

}  // namespace detail

l2result l2point(const probdata& p, const vec3& start, double relgap, int budget, double* scratch) {
    l2result r;
    r.x = start;
    r.cost = kNaN;
    r.lower = 0;
    r.err = kNaN;
    r.iters = 0;
    r.parts = 0;
    r.restarted = false;
    if (!(relgap > 0) || !finite(relgap)) {
        r.status = l2status::badgap;
        return r;
    }
    if (!data_finite(p) || !finite(start.x) || !finite(start.y) || !finite(start.z)) {
        r.status = l2status::nonfinite;
        return r;
    }
    const vec3 x0 = start;
    double* rows0 = rows0_of(scratch, p.m);
    frame_at(p, x0, rows0);
    for (int i = 0; i < p.m; ++i)
        if (!(rows0[3 * i + 2] > 0)) {
            r.status = l2status::behind;
            r.err = getres(p.A1, p.A2, p.b1, p.b2, p.C, p.d, p.m, &r.x, scratch);
            return r;
        }
    frame fr{x0, rows0, rows0 + 3 * p.m};
    double f = cost0(p, fr);
    if (!(f == f)) {
        r.status = l2status::nonfinite;
        return r;
    }
    vec3 x = x0;
    bool conv = descend_l2(p, fr, &x, &f, &r.iters);
    double fexact = kNaN;
    r.status = conv ? l2status::local : l2status::iterlimit;
    if (conv) {
        vec3 better;
        bool found = false;
        double lower = 0;
        bool ok =
            prove(p, fr, x, f, relgap, budget, scratch, &lower, &r.parts, &better, &found, &fexact);
        if (!ok && found) {
            // A better local minimum: descend from it and try again (once, within what is left).
            r.restarted = true;
            {
                frame_at(p, better, rows0);
                fr.x0 = better;
                double fb = cost0(p, fr);
                vec3 y = better;
                if (descend_l2(p, fr, &y, &fb, &r.iters) && fb < f) {
                    x = y;
                    f = fb;
                    const int left = budget - r.parts;
                    int more = 0;
                    bool again = false;
                    ok = prove(p, fr, x, f, relgap, left > 0 ? left : 0, scratch, &lower, &more,
                               &better, &again, &fexact);
                    r.parts += more;
                }
            }
        }
        if (ok) {
            r.status = l2status::verified;
            r.lower = lower;
        }
    }
    if (!depths_clear(p, x)) {
        // The descent ran to a camera's centre (or its principal plane): no least-squares point
        // there. The start stands, unpolished and without a verdict of its own.
        x = x0;
        frame_at(p, x0, rows0);
        fr.x0 = x0;
        f = cost0(p, fr);
        fexact = kNaN;
        r.status = l2status::iterlimit;
        r.lower = 0;
    }
    r.x = x;
    if (!(fexact == fexact)) {
        // Not proved: the cost at x enclosed here, or the descent's value where it cannot be.
        double flo, fhi, gup;
        double* at = at_of(scratch, p.m);
        if (!rows_at(p, x, at) || !enclose_rows(p, at, &flo, &fhi, &gup, &fexact)) fexact = f;
    }
    r.cost = fexact;
    r.err = getres(p.A1, p.A2, p.b1, p.b2, p.C, p.d, p.m, &r.x, scratch);
    return r;
}

l2result l2fromoptimum(const probdata& p, const optresult& o, double relgap, int budget,
                       double* scratch) {
    l2result r;
    switch (o.status) {
        case optstatus::certified:
        case optstatus::exactfit: return l2point(p, o.x, relgap, budget, scratch);
        case optstatus::unbounded:
        case optstatus::iterlimit:
        case optstatus::notcertified: {
            r = l2point(p, o.x, relgap, budget, scratch);
            if (r.status == l2status::verified || r.status == l2status::badgap ||
                r.status == l2status::nonfinite)
                return r;
            r.status = o.status == optstatus::unbounded   ? l2status::unbounded
                       : o.status == optstatus::iterlimit ? l2status::iterlimit
                                                          : l2status::notcertified;
            return r;
        }
        case optstatus::infeasible:
        case optstatus::nonfinite:
        case optstatus::badgap: break;
    }
    r.x = o.x;
    r.cost = kNaN;
    r.lower = 0;
    r.err = o.F;
    r.iters = 0;
    r.parts = 0;
    r.restarted = false;
    r.status = o.status == optstatus::infeasible  ? l2status::infeasible
               : o.status == optstatus::nonfinite ? l2status::nonfinite
                                                  : l2status::badgap;
    return r;
}

}  // namespace quellan
