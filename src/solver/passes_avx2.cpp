// The row passes in four lanes (AVX2) and their table (kernels.h): one problem's rows four at a
// time, four problems side by side, and the packed bisections of eight problems. Compiled for
// AVX2 by a function attribute (lanes.h); dispatch.cpp calls them only where the processor has
// AVX2.
#include <cmath>

#include "kernels.h"
#include "lanes.h"
#include "quellan_internal.h"

#if defined(QUELLAN_LANES)

namespace quellan {
namespace detail {

QUELLAN_AVX2_BEGIN
namespace wide {
#include "passes.h"

// Four problems side by side. Each lane runs the bisection of its own problem; a lane whose
// bisection has ended keeps its step while the others go on.
void bisect_tracks(const tracks& p, const d4* X, const d4* dir, d4 lower, d4 upper, d4* t) {
    using L = tracks4;
    const d4 width = L::splat(1e-6);
    m4 live = L::gt(upper - lower, width);
    while (L::mask(live)) {
        *t = L::pick(live, (lower + upper) * 0.5, *t);
        d4 G[1][L::Q];
        worst<L, 1, 0, true>(p, X, dir, t, G);
        const m4 fall = L::both(L::gt(G[0][0], G[0][1]), L::gt(G[0][1], G[0][2]));
        const m4 rise = L::both(L::gt(G[0][1], G[0][0]), L::gt(G[0][2], G[0][1]));
        lower = L::pick(L::both(live, fall), *t, lower);  // falling through t
        upper = L::pick(L::both(live, rise), *t, upper);  // rising through t
        live = L::both(L::both(live, fall | rise), L::gt(upper - lower, width));
    }
}

// Row i of a block at its three probes: s = u*u + v*v, W = w*w and w, with u, v and w as the
// one-row pass computes them.
QUELLAN_AVX2_INLINE void row_sw(const probdata& b, int i, int m, const d4* px, const d4* py,
                                const d4* pz, d4* s, d4* W, d4* w) {
    using L = packed4;
    using V = d4;
    const V a1x = L::load(b.A1, i), a1y = L::load(b.A1, i + m), a1z = L::load(b.A1, i + 2 * m);
    const V a2x = L::load(b.A2, i), a2y = L::load(b.A2, i + m), a2z = L::load(b.A2, i + 2 * m);
    const V cx = L::load(b.C, i), cy = L::load(b.C, i + m), cz = L::load(b.C, i + 2 * m);
    const V e1 = L::load(b.b1, i), e2 = L::load(b.b2, i), e3 = L::load(b.d, i);
    QUELLAN_UNROLL
    for (int q = 0; q < 3; ++q) {
        const V u = ((px[q] * a1x + py[q] * a1y) + pz[q] * a1z) + e1;
        const V v = ((px[q] * a2x + py[q] * a2y) + pz[q] * a2z) + e2;
        w[q] = ((px[q] * cx + py[q] * cy) + pz[q] * cz) + e3;
        s[q] = u * u + v * v;
        W[q] = w[q] * w[q];
    }
}

// The three maxima of one block's step at the probes (px, py, pz), as the one-row pass computes
// them (quotient: the square root of s over w).
QUELLAN_AVX2_INLINE void worst_packed(const probdata& b, const d4* px, const d4* py, const d4* pz,
                                      d4* G) {
    using L = packed4;
    QUELLAN_UNROLL
    for (int q = 0; q < 3; ++q) G[q] = L::splat(0.0);
    for (int i = 0; i < b.m; ++i) {
        d4 s[3], W[3], w[3];
        row_sw(b, i, b.m, px, py, pz, s, W, w);
        QUELLAN_UNROLL
        for (int q = 0; q < 3; ++q) G[q] = L::max(L::sqrt(s[q]) / w[q], G[q]);
    }
}

// The plain step's moves of one block from its three maxima: falling through t, rising through t.
QUELLAN_AVX2_INLINE void moves(const d4* G, m4* fall, m4* rise) {
    using L = packed4;
    *fall = L::both(L::gt(G[0], G[1]), L::gt(G[1], G[2]));
    *rise = L::both(L::gt(G[1], G[0]), L::gt(G[2], G[1]));
}

// bisect_tracks on two blocks of four problems stored side by side, until a lane's bisection
// ends (bisect_packed_until). Each step first tries to decide its moves without a
// square root or a division (passes.h: order_rows): the worst row at each probe and the order
// of the three maxima, proved from the rows' s and w*w. A block where a live lane's proof fails
// computes its maxima as the one-row pass does; either way the moves are those of the plain
// step. One block after the other: the state of one block's step fills the registers.
int bisect_until(const probdata* p, const d4 (*X)[3], const d4 (*dir)[3], d4* lower, d4* upper,
                 d4* t, const m4* live) {
    using L = packed4;
    using V = d4;
    using M = m4;
    const V width = L::splat(1e-6);
    const int m = p[0].m;
    for (;;) {
        // A bracket no wider than 1e-6 ends the bisection at the midpoint it has.
        int ended = 0;
        QUELLAN_UNROLL
        for (int g = 0; g < 2; ++g)
            ended |= L::mask(live[g] & ~L::gt(upper[g] - lower[g], width)) << (4 * g);
        if (ended) return ended;
        for (int g = 0; g < 2; ++g) {
            const probdata& b = p[g];
            t[g] = L::pick(live[g], (lower[g] + upper[g]) * 0.5, t[g]);
            V px[3], py[3], pz[3];
            {
                V steps[3];
                L::probes(t[g] - 1e-8, t[g], t[g] + 1e-8, steps);
                QUELLAN_UNROLL
                for (int q = 0; q < 3; ++q) {
                    px[q] = X[g][0] + steps[q] * dir[g][0];
                    py[q] = X[g][1] + steps[q] * dir[g][1];
                    pz[q] = X[g][2] + steps[q] * dir[g][2];
                }
            }
            // The worst row so far at each probe (its s and W; row 0 first), whether every
            // comparison was decided, and the rows' scale.
            V sb[3], Wb[3];
            M sure = ~M{};
            scale<L> sc;
            {
                V s[3], W[3], w[3];
                row_sw(b, 0, m, px, py, pz, s, W, w);
                sc.add3(s, W, w);
                QUELLAN_UNROLL
                for (int q = 0; q < 3; ++q) {
                    sb[q] = s[q];
                    Wb[q] = W[q];
                }
            }
            for (int i = 1; i < m; ++i) {
                V s[3], W[3], w[3];
                row_sw(b, i, m, px, py, pz, s, W, w);
                sc.add3(s, W, w);
                M decided[3];
                QUELLAN_UNROLL
                for (int q = 0; q < 3; ++q) {
                    M above, below;
                    order_rows<L>(s[q], W[q], sb[q], Wb[q], &above, &below);
                    sb[q] = L::pick(above, s[q], sb[q]);
                    Wb[q] = L::pick(above, W[q], Wb[q]);
                    decided[q] = above | below;
                }
                sure = sure & ((decided[0] & decided[1]) & decided[2]);
            }
            // G0 against G1 and G1 against G2, each the quotient of its worst row.
            M above01, below01, above12, below12;
            order_rows<L>(sb[0], Wb[0], sb[1], Wb[1], &above01, &below01);
            order_rows<L>(sb[1], Wb[1], sb[2], Wb[2], &above12, &below12);
            M fall = above01 & above12, rise = below01 & below12;
            const M proved = sure & sc.ok() & (above01 | below01) & (above12 | below12);
            if (L::mask(live[g] & ~proved)) {
                V G[3];
                worst_packed(b, px, py, pz, G);
                moves(G, &fall, &rise);
            }
            lower[g] = L::pick(L::both(live[g], fall), t[g], lower[g]);  // falling through t
            upper[g] = L::pick(L::both(live[g], rise), t[g], upper[g]);  // rising through t
            // a turn or a flat: t is the step
            ended |= L::mask(live[g] & ~(fall | rise)) << (4 * g);
        }
        if (ended) return ended;
    }
}

}  // namespace wide
QUELLAN_AVX2_END

namespace {

// The coordinates of four points, problem k in lane k.
QUELLAN_AVX2_INLINE void coords(const vec3* v, d4 out[3]) {
    out[0] = d4{v[0].x, v[1].x, v[2].x, v[3].x};
    out[1] = d4{v[0].y, v[1].y, v[2].y, v[3].y};
    out[2] = d4{v[0].z, v[1].z, v[2].z, v[3].z};
}

QUELLAN_AVX2 void getres_tracks4(const tracks& p, const vec3* X, double* const* res, double* F) {
    d4 x[3];
    coords(X, x);
    int i = 0;
    const d4 Fl = wide::residual_steps<tracks4>(p, x[0], x[1], x[2], res, &i, tracks4::splat(0.0));
    for (int k = 0; k < 4; ++k) F[k] = Fl[k];
}

QUELLAN_AVX2 void getactive_tracks4(const double* const* res, int m, const double* F,
                                    const double* tol, int* const* active, int* n) {
    const d4 Fl{F[0], F[1], F[2], F[3]};
    const d4 band = Fl * d4{tol[0], tol[1], tol[2], tol[3]};
    for (int k = 0; k < 4; ++k) n[k] = 0;
    int i = 0;
    wide::active_steps<tracks4>(res, m, band, Fl, &i, [&](int bits, int at) {
        for (int k = 0; k < 4; ++k)
            if ((bits & (1 << k)) && n[k] < 4) active[k][n[k]++] = at;
        return n[0] == 4 && n[1] == 4 && n[2] == 4 && n[3] == 4;
    });
}

QUELLAN_AVX2 void getbound_tracks4(const tracks& p, const vec3* X, const vec3* dir, double* lo,
                                   double* hi) {
    d4 x[3], v[3];
    coords(X, x);
    coords(dir, v);
    d4 l = tracks4::splat(0.0), h = tracks4::splat(Inf);
    int i = 0;
    // Each lane takes its rows in row order: the first zero upper bound is the one kept.
    wide::bound_steps<tracks4>(p, x, v, &i, &l, &h);
    for (int k = 0; k < 4; ++k) {
        lo[k] = l[k];
        hi[k] = h[k];
    }
}

QUELLAN_AVX2 void stepsize_tracks4(const tracks& p, const vec3* X, const vec3* dir,
                                   const double* lo, const double* hi, double* t) {
    double lower[4], upper[4];
    for (int k = 0; k < 4; ++k) {
        // An empty interval: step 0, no bisection.
        if (!step_bracket(lo[k], hi[k], &lower[k], &upper[k], &t[k]))
            lower[k] = upper[k] = t[k] = 0.0;
    }
    d4 x[3], v[3];
    coords(X, x);
    coords(dir, v);
    d4 tl{t[0], t[1], t[2], t[3]};
    wide::bisect_tracks(p, x, v, d4{lower[0], lower[1], lower[2], lower[3]},
                        d4{upper[0], upper[1], upper[2], upper[3]}, &tl);
    for (int k = 0; k < 4; ++k) t[k] = tl[k];
}

QUELLAN_AVX2 int bisect_packed_until4(const probdata* p, const vec3* X, const vec3* dir,
                                      double* lower, double* upper, double* t, int live) {
    d4 x[2][3], v[2][3], lo[2], up[2], tl[2];
    m4 lanes[2];
    for (int g = 0; g < 2; ++g) {
        coords(X + 4 * g, x[g]);
        coords(dir + 4 * g, v[g]);
        const double* l = lower + 4 * g;
        const double* u = upper + 4 * g;
        const double* s = t + 4 * g;
        lo[g] = d4{l[0], l[1], l[2], l[3]};
        up[g] = d4{u[0], u[1], u[2], u[3]};
        tl[g] = d4{s[0], s[1], s[2], s[3]};
        const int b = live >> (4 * g);
        lanes[g] =
            m4{b & 1 ? -1LL : 0LL, b & 2 ? -1LL : 0LL, b & 4 ? -1LL : 0LL, b & 8 ? -1LL : 0LL};
    }
    const int ended = wide::bisect_until(p, x, v, lo, up, tl, lanes);
    for (int g = 0; g < 2; ++g)
        for (int k = 0; k < 4; ++k) {
            lower[4 * g + k] = lo[g][k];
            upper[4 * g + k] = up[g][k];
            t[4 * g + k] = tl[g][k];
        }
    return ended;
}

// order_checked in the lanes of bisect_until, the pair in every lane: the lanes must agree.
QUELLAN_AVX2 int order_quotients4(double sa, double wa, double sb, double wb) {
    using L = packed4;
    m4 a, b;
    wide::order_checked<L>(L::splat(sa), L::splat(wa), L::splat(sb), L::splat(wb), &a, &b);
    const int ma = L::mask(a), mb = L::mask(b);
    if ((ma != 0 && ma != 15) || (mb != 0 && mb != 15)) return 2;  // the lanes differ
    const bool above = ma == 15, below = mb == 15;
    if (above && below) return 2;
    return above ? 1 : below ? -1 : 0;
}

}  // namespace

const kernels four_lanes = {wide::getres_rows<lane4>,
                            wide::getactive_rows<lane4>,
                            wide::getbound_rows<lane4>,
                            wide::bisect_rows<lane4>,
                            getres_tracks4,
                            getactive_tracks4,
                            getbound_tracks4,
                            stepsize_tracks4,
                            bisect_packed_until4,
                            order_quotients4};

}  // namespace detail
}  // namespace quellan

#endif
