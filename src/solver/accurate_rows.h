// The double-double residuals of accurate.cpp, written once over a lane type L (lanes.h): the
// rows i to i + L::n - 1 of a problem in the lanes of one step. accurate.cpp includes this file
// twice, inside a namespace of its own each time: once as it is (one row, two lanes) and once
// between QUELLAN_AVX2_BEGIN and _END (four lanes). Hence no include guard.
//
// Every lane does what dd.h does to one row, operation for operation: twoprod (Dekker's split of
// both factors), add of two double-doubles, add of a double, the sum rounded once.

// A coordinate of the point in every lane, split once for all the rows' products (twoprod's
// first factor: the same operations on the same value give the same halves).
template <class V>
struct coord {
    V a, h, l;
};

template <class V>
QUELLAN_INLINE void split_lanes(V a, V* h, V* l) {
    const V c = 134217729.0 * a;  // 2^27 + 1
    const V hh = c - (c - a);
    *h = hh;
    *l = a - hh;
}

template <class V>
QUELLAN_INLINE coord<V> coord_of(V a) {
    coord<V> c;
    c.a = a;
    split_lanes(a, &c.h, &c.l);
    return c;
}

// (hi, lo) = x * b exactly, barring under- and overflow: dd.h's twoprod(x, b).
template <class V>
QUELLAN_INLINE void product_lanes(const coord<V>& x, V b, V* hi, V* lo) {
    const V p = x.a * b;
    V bh, bl;
    split_lanes(b, &bh, &bl);
    *hi = p;
    *lo = ((x.h * bh - p) + x.h * bl + x.l * bh) + x.l * bl;
}

template <class V>
QUELLAN_INLINE void twosum_lanes(V a, V b, V* s, V* e) {
    const V ss = a + b;
    const V bb = ss - a;
    *e = (a - (ss - bb)) + (b - bb);
    *s = ss;
}

template <class V>
QUELLAN_INLINE void quicktwosum_lanes(V a, V b, V* s, V* e) {
    const V ss = a + b;
    *e = b - (ss - a);
    *s = ss;
}

// (ahi, alo) += (bhi, blo): dd.h's add of two double-doubles.
template <class V>
QUELLAN_INLINE void add_lanes(V* ahi, V* alo, V bhi, V blo) {
    V shi, slo, thi, tlo;
    twosum_lanes(*ahi, bhi, &shi, &slo);
    twosum_lanes(*alo, blo, &thi, &tlo);
    slo = slo + thi;
    quicktwosum_lanes(shi, slo, &shi, &slo);
    slo = slo + tlo;
    quicktwosum_lanes(shi, slo, ahi, alo);
}

// Row i's x.M + c of lanes i to i + n - 1, the products exact and the sum in double-double,
// rounded once.
template <class L>
QUELLAN_INLINE typename L::V affine_lanes(const double* M, const double* c, int i, int m,
                                          const coord<typename L::V>* X) {
    using V = typename L::V;
    V hi, lo, h1, l1, h2, l2;
    product_lanes(X[0], L::load(M, i), &hi, &lo);
    product_lanes(X[1], L::load(M, i + m), &h1, &l1);
    product_lanes(X[2], L::load(M, i + 2 * m), &h2, &l2);
    add_lanes(&hi, &lo, h1, l1);
    add_lanes(&hi, &lo, h2, l2);
    V shi, slo;
    twosum_lanes(hi, L::load(c, i), &shi, &slo);
    slo = slo + lo;
    quicktwosum_lanes(shi, slo, &shi, &slo);
    return shi + slo;
}

// The residuals of rows i to i + L::n - 1 into res (NaN where a product cannot be split).
template <class L>
QUELLAN_INLINE void accurate_step(const probdata& p, int i, const coord<typename L::V>* X,
                                  double* res) {
    using V = typename L::V;
    const V u = affine_lanes<L>(p.A1, p.b1, i, p.m, X);
    const V v = affine_lanes<L>(p.A2, p.b2, i, p.m, X);
    const V w = affine_lanes<L>(p.C, p.d, i, p.m, X);
    L::put(res, i, L::sqrt(u * u + v * v) / w);
}
