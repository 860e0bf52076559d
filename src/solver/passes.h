// The row passes, each written once over a lane type L (lanes.h). Each file of kernels includes
// this file inside a namespace of its own: passes.cpp as it is, for one row and two lanes, and
// passes_avx2.cpp between QUELLAN_AVX2_BEGIN and _END, so that the four-lane forms get the
// processor's AVX2 as a function attribute. Hence no include guard; only those files include it.
//
// The grouping is that of detail::affine in every lane:
//   u = ((x*A1[i] + y*A1[i+m]) + z*A1[i+2m]) + b1[i]   (v from A2, b2; the depth w from C, d)
//   r = sqrt(u*u + v*v) / w

// ---------------------------------------------------------------------------------------------
// Residuals

template <class L>
QUELLAN_INLINE typename L::V residual_step(const typename L::src& p, int i, typename L::V x,
                                           typename L::V y, typename L::V z) {
    const int m = p.m;
    const typename L::V u =
        ((x * L::load(p.A1, i) + y * L::load(p.A1, i + m)) + z * L::load(p.A1, i + 2 * m)) +
        L::load(p.b1, i);
    const typename L::V v =
        ((x * L::load(p.A2, i) + y * L::load(p.A2, i + m)) + z * L::load(p.A2, i + 2 * m)) +
        L::load(p.b2, i);
    const typename L::V w =
        ((x * L::load(p.C, i) + y * L::load(p.C, i + m)) + z * L::load(p.C, i + 2 * m)) +
        L::load(p.d, i);
    return L::sqrt(u * u + v * v) / w;
}

// Steps of L from row *i on, while a whole step fits: residuals into res, the running maximum
// of each lane from F.
template <class L, class Res>
QUELLAN_INLINE typename L::V residual_steps(const typename L::src& p, typename L::V x,
                                            typename L::V y, typename L::V z, Res res, int* i,
                                            typename L::V F) {
    for (; *i + L::rows <= p.m; *i += L::rows) {
        const typename L::V r = residual_step<L>(p, *i, x, y, z);
        L::put(res, *i, r);
        F = L::max(r, F);
    }
    return F;
}

// One problem: the rows that whole steps of L take, then those left by narrower lanes (Tail:
// fewer rows left than the wider lanes take, so at most one step).
template <class L, bool Tail = false>
QUELLAN_INLINE double getres_from(const probdata& p, const vec3& X, double* res, int i, double F) {
    if constexpr (Tail) {
        if (i + L::rows <= p.m) {
            const typename L::V r =
                residual_step<L>(p, i, L::splat(X.x), L::splat(X.y), L::splat(X.z));
            L::put(res, i, r);
            for (int k = 0; k < L::n; ++k)
                if (L::get(r, k) > F) F = L::get(r, k);
            i += L::rows;
        }
    } else {
        const typename L::V Fl = residual_steps<L>(p, L::splat(X.x), L::splat(X.y), L::splat(X.z),
                                                   res, &i, L::splat(0.0));
        for (int k = 0; k < L::n; ++k)
            if (L::get(Fl, k) > F) F = L::get(Fl, k);
    }
    if constexpr (L::n > 1) return getres_from<typename L::half, true>(p, X, res, i, F);
    return F;
}

// The entries take the arrays one by one, as the public functions do, and gather them in a
// local problem and point that the stores of residuals cannot reach (so that its pointers stay
// in registers).
template <class L>
double getres_rows(const double* A1, const double* A2, const double* b1, const double* b2,
                   const double* C, const double* d, int m, const vec3* X, double* res) {
    const probdata p{A1, A2, b1, b2, C, d, m};
    const vec3 at = *X;
    return getres_from<L>(p, at, res, 0, 0.0);
}

// ---------------------------------------------------------------------------------------------
// Active rows: strictly inside the band below F (false for NaN on either side)

// Steps of L from row *i on: take(bits, i) gets the lanes of step i in the band and says whether
// no more rows are wanted (then true is returned).
template <class L, class Res, class Take>
QUELLAN_INLINE bool active_steps(Res res, int m, typename L::V band, typename L::V F, int* i,
                                 Take take) {
    for (; *i + L::rows <= m; *i += L::rows) {
        const int bits = L::mask(L::gt(band, F - L::load(res, *i)));
        if (bits && take(bits, *i)) return true;
    }
    return false;
}

// One problem: the first four rows in the band, ascending.
template <class L>
QUELLAN_INLINE int getactive_from(const double* res, int m, double F, double band, int* active,
                                  int i, int n) {
    const bool full =
        active_steps<L>(res, m, L::splat(band), L::splat(F), &i, [&](int bits, int at) {
            for (int k = 0; k < L::n; ++k) {
                if (bits & (1 << k)) {
                    active[n] = at + k;
                    if (++n == 4) return true;
                }
            }
            return false;
        });
    if (full) return n;
    if constexpr (L::n > 1) return getactive_from<typename L::half>(res, m, F, band, active, i, n);
    return n;
}

template <class L>
int getactive_rows(const double* res, int m, double F, double tol, int* active) {
    return getactive_from<L>(res, m, F, F * tol, active, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// Step interval: t = (-w) / s with s = c.dir; s > 0 bounds from below, s < 0 from above,
// s zero or NaN not at all

template <class L>
QUELLAN_INLINE void bound_steps(const typename L::src& p, const typename L::V* X,
                                const typename L::V* dir, int* i, typename L::V* l,
                                typename L::V* h) {
    const int m = p.m;
    const typename L::V zero = L::splat(0.0);
    for (; *i + L::rows <= m; *i += L::rows) {
        const typename L::V c0 = L::load(p.C, *i), c1 = L::load(p.C, *i + m),
                            c2 = L::load(p.C, *i + 2 * m);
        const typename L::V s = (c0 * dir[0] + c1 * dir[1]) + c2 * dir[2];
        const typename L::V w = ((c0 * X[0] + c1 * X[1]) + c2 * X[2]) + L::load(p.d, *i);
        const typename L::V t = (-w) / s;  // the step at which this depth reaches zero
        *l = L::pick(L::both(L::gt(s, zero), L::gt(t, *l)), t, *l);  // positive only beyond t
        *h = L::pick(L::both(L::lt(s, zero), L::lt(t, *h)), t, *h);  // positive only short of t
    }
}

template <class L>
QUELLAN_INLINE void getbound_from(const probdata& p, const vec3& X, const vec3& dir, int i,
                                  double* lo, double* hi) {
    const typename L::V x[3] = {L::splat(X.x), L::splat(X.y), L::splat(X.z)};
    const typename L::V d[3] = {L::splat(dir.x), L::splat(dir.y), L::splat(dir.z)};
    typename L::V l = L::splat(0.0), h = L::splat(Inf);
    bound_steps<L>(p, x, d, &i, &l, &h);
    for (int k = 0; k < L::n; ++k) {
        if (L::get(l, k) > *lo) *lo = L::get(l, k);
        if (L::get(h, k) < *hi) *hi = L::get(h, k);
    }
    if constexpr (L::n > 1) getbound_from<typename L::half>(p, X, dir, i, lo, hi);
}

// Lanes keep bounds of their own rows; combined, they give the bits of the one-row pass except
// where the upper bound is a zero: +0 and -0 compare equal, and the one-row pass keeps the first
// zero in row order. Then the first zero is looked up again (first_zero).

template <class L>
void getbound_rows(const double* C, const double* d, int m, const vec3* at, const vec3* along,
                   double* lo, double* hi) {
    const probdata p{nullptr, nullptr, nullptr, nullptr, C, d, m};
    const vec3 X = *at, dir = *along;
    double l = 0.0, h = Inf;
    getbound_from<L>(p, X, dir, 0, &l, &h);
    if (L::n > 1 && h == 0) first_zero(p.C, p.d, p.m, X, dir, &h);
    *lo = l;
    *hi = h;
}

// ---------------------------------------------------------------------------------------------
// Bisection on the worst residual, probed at t - 1e-8, t and t + 1e-8

template <class L>
QUELLAN_INLINE typename L::V quotient(typename L::V u, typename L::V v, typename L::V w) {
    return L::sqrt(u * u + v * v) / w;
}

// Worst residuals at the probes of the steps s[0..K-1] into G[j] (in L's probe layout). Rows in
// whole steps of L (Blocks) go across the rows; the T rows left after them (all of them when
// m < L::rows) go across the probes of each step. X and dir: the three coordinates.
template <class L, int K, int T, bool Blocks>
QUELLAN_INLINE void worst(const typename L::src& p, const typename L::S* X,
                          const typename L::S* dir, const typename L::S* s,
                          typename L::V (*G)[L::Q]) {
    using V = typename L::V;
    const int m = p.m;
    // The probes of step j in L's probe layout, each lane X_c + step * dir_c, the offset step
    // rounded first.
    V px[K][L::Q], py[K][L::Q], pz[K][L::Q];
    QUELLAN_UNROLL
    for (int j = 0; j < K; ++j) {
        V steps[L::Q];
        L::probes(s[j] - 1e-8, s[j], s[j] + 1e-8, steps);
        QUELLAN_UNROLL
        for (int q = 0; q < L::Q; ++q) {
            px[j][q] = L::spread(X[0]) + steps[q] * L::spread(dir[0]);
            py[j][q] = L::spread(X[1]) + steps[q] * L::spread(dir[1]);
            pz[j][q] = L::spread(X[2]) + steps[q] * L::spread(dir[2]);
            G[j][q] = L::splat(0.0);
        }
    }
    int i = 0;
    if constexpr (Blocks) {
        // Probe k of step j in every lane.
        V x[K][3], y[K][3], z[K][3], acc[K][3];
        QUELLAN_UNROLL
        for (int j = 0; j < K; ++j) {
            QUELLAN_UNROLL
            for (int k = 0; k < 3; ++k) {
                x[j][k] = L::probe(px[j], k);
                y[j][k] = L::probe(py[j], k);
                z[j][k] = L::probe(pz[j], k);
                acc[j][k] = L::splat(0.0);
            }
        }
        for (; i + L::rows <= m; i += L::rows) {
            const V a1x = L::load(p.A1, i), a1y = L::load(p.A1, i + m),
                    a1z = L::load(p.A1, i + 2 * m);
            const V a2x = L::load(p.A2, i), a2y = L::load(p.A2, i + m),
                    a2z = L::load(p.A2, i + 2 * m);
            const V cx = L::load(p.C, i), cy = L::load(p.C, i + m), cz = L::load(p.C, i + 2 * m);
            const V e1 = L::load(p.b1, i), e2 = L::load(p.b2, i), e3 = L::load(p.d, i);
            QUELLAN_UNROLL
            for (int j = 0; j < K; ++j) {
                QUELLAN_UNROLL
                for (int k = 0; k < 3; ++k) {
                    const V u = ((x[j][k] * a1x + y[j][k] * a1y) + z[j][k] * a1z) + e1;
                    const V v = ((x[j][k] * a2x + y[j][k] * a2y) + z[j][k] * a2z) + e2;
                    const V w = ((x[j][k] * cx + y[j][k] * cy) + z[j][k] * cz) + e3;
                    acc[j][k] = L::max(quotient<L>(u, v, w), acc[j][k]);
                }
            }
        }
        QUELLAN_UNROLL
        for (int j = 0; j < K; ++j) L::fold3(acc[j], G[j]);
    }
    if constexpr (T > 0) {
        QUELLAN_UNROLL
        for (int r = 0; r < T; ++r, ++i) {
            const V a1x = L::splat(p.A1[i]), a1y = L::splat(p.A1[i + m]),
                    a1z = L::splat(p.A1[i + 2 * m]);
            const V a2x = L::splat(p.A2[i]), a2y = L::splat(p.A2[i + m]),
                    a2z = L::splat(p.A2[i + 2 * m]);
            const V cx = L::splat(p.C[i]), cy = L::splat(p.C[i + m]), cz = L::splat(p.C[i + 2 * m]);
            const V e1 = L::splat(p.b1[i]), e2 = L::splat(p.b2[i]), e3 = L::splat(p.d[i]);
            QUELLAN_UNROLL
            for (int j = 0; j < K; ++j) {
                QUELLAN_UNROLL
                for (int q = 0; q < L::Q; ++q) {
                    const V u = ((px[j][q] * a1x + py[j][q] * a1y) + pz[j][q] * a1z) + e1;
                    const V v = ((px[j][q] * a2x + py[j][q] * a2y) + pz[j][q] * a2z) + e2;
                    const V w = ((px[j][q] * cx + py[j][q] * cy) + pz[j][q] * cz) + e3;
                    G[j][q] = L::max(quotient<L>(u, v, w), G[j][q]);
                }
            }
        }
    }
}

// The bisection of one problem from the bracket [lower, upper] and its midpoint t, m >= 1.
// Twice: a pass also evaluates the probes of both midpoints the step can lead to, (lower + t) *
// 0.5 after a rise and (t + upper) * 0.5 after a fall, and decides two steps; the steps and
// their results are those of the plain bisection.
template <class L, bool Twice, int T, bool Blocks>
double bisect(const double* A1, const double* A2, const double* b1, const double* b2,
              const double* C, const double* d, int m, const vec3* at, const vec3* along,
              double lower, double upper, double t) {
    const probdata p{A1, A2, b1, b2, C, d, m};
    const double X[3] = {at->x, at->y, at->z}, dir[3] = {along->x, along->y, along->z};
    for (;;) {
        if (!(upper - lower > 1e-6)) return t;
        t = (lower + upper) * 0.5;
        if constexpr (!Twice) {
            typename L::V G[1][L::Q];
            worst<L, 1, T, Blocks>(p, X, dir, &t, G);
            const int mv = L::move(G[0]);
            if (mv == 0) return t;  // a turn or a flat
            if (mv > 0) lower = t;  // falling through t
            else upper = t;         // rising through t
        } else {
            const double s[3] = {t, (lower + t) * 0.5, (t + upper) * 0.5};
            typename L::V G[3][L::Q];
            worst<L, 3, T, Blocks>(p, X, dir, s, G);
            int mv = L::move(G[0]);
            if (mv == 0) return t;
            if (mv > 0) lower = t;
            else upper = t;
            if (!(upper - lower > 1e-6)) return t;
            t = mv > 0 ? s[2] : s[1];  // (lower + upper) * 0.5 of the bracket just narrowed
            mv = L::move(mv > 0 ? G[2] : G[1]);
            if (mv == 0) return t;
            if (mv > 0) lower = t;
            else upper = t;
        }
    }
}

// The bisection of one problem, m >= 1, the rows left after whole steps known when compiled.
// Two steps a pass only with four lanes and fewer rows than lanes: there each step waits for
// the one before rather than for the arithmetic (with two lanes the arithmetic bounds it).
template <class L, int T = 0>
double bisect_rows(const double* A1, const double* A2, const double* b1, const double* b2,
                   const double* C, const double* d, int m, const vec3* X, const vec3* dir,
                   double lower, double upper, double t) {
    if constexpr (T + 1 < L::rows) {
        if (m % L::rows != T)
            return bisect_rows<L, T + 1>(A1, A2, b1, b2, C, d, m, X, dir, lower, upper, t);
    }
    if constexpr (T > 0) {
        if (m < L::rows)
            return bisect<L, L::n == 4, T, false>(A1, A2, b1, b2, C, d, m, X, dir, lower, upper, t);
    }
    return bisect<L, false, T, true>(A1, A2, b1, b2, C, d, m, X, dir, lower, upper, t);
}

// ---------------------------------------------------------------------------------------------
// The order of two rows' quotients without the square root and the division
//
// A bisection step needs of its three maxima only which is the greater of two, and the maximum
// at a probe is the quotient r = fl(fl(sqrt(s)) / w) of one row (s = u*u + v*v and w as the pass
// computes them). Which of two quotients is the greater can often be proved from s and
// W = fl(w*w) alone, with two products and integer comparisons, so that a pass needs no square
// root or division until a proof fails.
//
// The proof, with u = 2^-53 the unit roundoff. Take rows a and b that are in scale: w > 0, and s
// and W in (2^-501, 2^500).
//  - Rounding is monotone and the ends are doubles, so w*w is in the same range, the normal
//    one: w*w = W(1 + e) with |e| <= u. sqrt(s) and w lie in (2^-251, 2^250), so the real
//    rho = sqrt(s) / w is in the normal range too, and the two correctly rounded operations
//    give r = rho (1 + d1)(1 + d2), |di| <= u: rho (1 - u)^2 <= r <= rho (1 + u)^2.
//  - x = fl(sa Wb) and y = fl(sb Wa) are products of numbers in (2^-501, 2^500): normal, and
//    within a factor (1 +- u) of the exact products.
//  - For positive finite doubles the bit patterns, read as integers, are in the order of the
//    values, and the next double above a positive normal p is at least p (1 + u). So when the
//    pattern of x exceeds that of y by more than K = 32, x >= y (1 + u)^33 >= y (1 + 33u).
//  - above (x's pattern more than K above y's): sa Wb (1 + u) >= x >= y (1 + 33u) >=
//    sb Wa (1 - u)(1 + 33u), and with Wb <= wb^2 (1 + u), Wa >= wa^2 (1 - u):
//    rho_a^2 >= rho_b^2 (1 + 33u)(1 - u)^2 / (1 + u)^2 > rho_b^2 (1 + u)^4 / (1 - u)^4
//    (as (1 + u)^6 / (1 - u)^6 <= 1 + 13u), so r_a >= rho_a (1 - u)^2 > rho_b (1 + u)^2 >= r_b.
//  - below (y's pattern more than K above x's): the same with a and b exchanged, r_a < r_b.
// Neither holds when the two are within about 32 units of the last place of each other; then
// nothing is concluded.
//
// The worst row of a probe is found by comparing each row with the worst so far: a row above
// it becomes the worst, one below it is passed, and one that is neither leaves the probe
// undecided. Every quotient is then <= the worst one's, which is > 0: it is the maximum the
// pass computes (which starts at +0 and is the same whatever the order of the rows). A row out
// of scale (NaN included) makes its comparisons meaningless, so the step is decided only when
// every row was in scale (struct scale).

// The margin of the comparisons, in units of the last place.
inline constexpr long long order_ulps = 32;

// above: r_a > r_b proved; below: r_a < r_b proved (rows in scale; W = fl(w*w)).
template <class L>
QUELLAN_INLINE void order_rows(typename L::V sa, typename L::V Wa, typename L::V sb,
                               typename L::V Wb, typename L::M* above, typename L::M* below) {
    const typename L::I d = L::bits_apart(sa * Wb, sb * Wa);
    *above = d > order_ulps;
    *below = d < -order_ulps;
}

// Whether rows are in scale, gathered row by row: the least s or W, the sum of all of them (NaN
// or infinite when any is, and no less than any since none is negative) and the sign bits of w
// (w > 0 given W > 0). add3 takes a row at three probes.
template <class L>
struct scale {
    using V = typename L::V;
    V lo, sum;
    typename L::I sign;
    QUELLAN_INLINE scale() : lo(L::splat(Inf)), sum(L::splat(0.0)), sign(L::bits_apart(sum, sum)) {}
    QUELLAN_INLINE void add(V s, V W, V w) {
        lo = L::min(L::min(s, W), lo);
        sum = sum + (s + W);
        sign = sign | L::bits_apart(w, L::splat(0.0));
    }
    QUELLAN_INLINE void add3(const V* s, const V* W, const V* w) {
        lo = L::min(L::min(L::min(s[0], W[0]), L::min(s[1], W[1])), L::min(L::min(s[2], W[2]), lo));
        sum = sum + (((s[0] + W[0]) + (s[1] + W[1])) + (s[2] + W[2]));
        sign = sign | ((L::bits_apart(w[0], L::splat(0.0)) | L::bits_apart(w[1], L::splat(0.0))) |
                       L::bits_apart(w[2], L::splat(0.0)));
    }
    QUELLAN_INLINE typename L::M ok() const {
        return L::both(L::both(L::gt(lo, L::splat(0x1p-501)), L::lt(sum, L::splat(0x1p500))),
                       sign >= 0);
    }
};

// Two rows' order as a step of bisect_until proves it, for the tests (order_quotients):
// above and below only when both rows are in scale.
template <class L>
QUELLAN_INLINE void order_checked(typename L::V sa, typename L::V wa, typename L::V sb,
                                  typename L::V wb, typename L::M* above, typename L::M* below) {
    const typename L::V Wa = wa * wa, Wb = wb * wb;
    scale<L> sc;
    sc.add(sa, Wa, wa);
    sc.add(sb, Wb, wb);
    const typename L::M ok = sc.ok();
    order_rows<L>(sa, Wa, sb, Wb, above, below);
    *above = L::both(*above, ok);
    *below = L::both(*below, ok);
}
