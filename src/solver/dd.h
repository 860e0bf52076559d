// Double-double arithmetic from correctly rounded double operations only (no fused multiply-add,
// no long double), so that every build gives the same bits. A value is hi + lo with
// |lo| <= ulp(hi) / 2; sums and products carry about 106 bits.
//
// The splitting of Dekker's product overflows for |a| above about 2^996: callers keep their
// numbers well inside that range.
#ifndef QUELLAN_DD_H
#define QUELLAN_DD_H

#include <cmath>

namespace quellan {
namespace detail {

struct dd {
    double hi, lo;
};

// s + e = a + b exactly.
inline dd twosum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    const double e = (a - (s - bb)) + (b - bb);
    return dd{s, e};
}

// s + e = a + b exactly, given |a| >= |b| (or a = 0).
inline dd quicktwosum(double a, double b) {
    const double s = a + b;
    return dd{s, b - (s - a)};
}

inline void split(double a, double* hi, double* lo) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double h = c - (c - a);
    *hi = h;
    *lo = a - h;
}

// p + e = a * b exactly (barring underflow).
inline dd twoprod(double a, double b) {
    const double p = a * b;
    double ah, al, bh, bl;
    split(a, &ah, &al);
    split(b, &bh, &bl);
    const double e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    return dd{p, e};
}

// twoprod(a, b) with b already split into bh + bl: the same bits.
inline dd twoprod(double a, double b, double bh, double bl) {
    const double p = a * b;
    double ah, al;
    split(a, &ah, &al);
    const double e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    return dd{p, e};
}

inline dd mkdd(double a) { return dd{a, 0.0}; }

// A double-double factor with the splitting of its high part done once, for many products.
struct ddsplit {
    double hi, lo, h, l;
};

inline ddsplit mksplit(const dd& a) {
    ddsplit s;
    s.hi = a.hi;
    s.lo = a.lo;
    split(a.hi, &s.h, &s.l);
    return s;
}

// mul(a, b) below with a split beforehand: the same operations, the same bits.
inline dd mul(const ddsplit& a, double b) {
    const double p = a.hi * b;
    double bh, bl;
    split(b, &bh, &bl);
    const double e = ((a.h * bh - p) + a.h * bl + a.l * bh) + a.l * bl;
    dd r{p, e};
    r.lo = r.lo + a.lo * b;
    return quicktwosum(r.hi, r.lo);
}

inline dd add(const dd& a, const dd& b) {
    dd s = twosum(a.hi, b.hi);
    const dd t = twosum(a.lo, b.lo);
    s.lo = s.lo + t.hi;
    s = quicktwosum(s.hi, s.lo);
    s.lo = s.lo + t.lo;
    return quicktwosum(s.hi, s.lo);
}

inline dd add(const dd& a, double b) {
    dd s = twosum(a.hi, b);
    s.lo = s.lo + a.lo;
    return quicktwosum(s.hi, s.lo);
}

inline dd neg(const dd& a) { return dd{-a.hi, -a.lo}; }
inline dd sub(const dd& a, const dd& b) { return add(a, neg(b)); }

inline dd mul(const dd& a, double b) {
    dd p = twoprod(a.hi, b);
    p.lo = p.lo + a.lo * b;
    return quicktwosum(p.hi, p.lo);
}

inline dd mul(const dd& a, const dd& b) {
    dd p = twoprod(a.hi, b.hi);
    p.lo = p.lo + (a.hi * b.lo + a.lo * b.hi);
    return quicktwosum(p.hi, p.lo);
}

inline dd div(const dd& a, const dd& b) {
    const double q1 = a.hi / b.hi;
    const dd r = sub(a, mul(b, q1));
    const double q2 = r.hi / b.hi;
    const dd r2 = sub(r, mul(b, q2));
    const double q3 = r2.hi / b.hi;
    return add(quicktwosum(q1, q2), q3);
}

// Square root of a >= 0: one Newton step from the double root.
inline dd sqrt(const dd& a) {
    if (!(a.hi > 0)) return dd{a.hi == 0 ? 0.0 : std::sqrt(a.hi), 0.0};
    const double x = std::sqrt(a.hi);
    const dd xx = twoprod(x, x);
    const double corr = (sub(a, xx).hi) / (2.0 * x);
    return quicktwosum(x, corr);
}

}  // namespace detail
}  // namespace quellan

#endif
