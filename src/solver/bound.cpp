// The interval of steps along a direction over which every changing depth stays positive.
#include "lanes.h"
#include "quellan.h"
#include "rows.h"

namespace quellan {

namespace detail {

namespace {

// s = c.dir, w = c.X + d and t = (-w) / s of row i.
inline double crossing(const double* C, const double* d, int i, int m, const vec3& X,
                       const vec3& dir, double* s) {
    *s = (C[i] * dir.x + C[i + m] * dir.y) + C[i + 2 * m] * dir.z;
    const double w = ((C[i] * X.x + C[i + m] * X.y) + C[i + 2 * m] * X.z) + d[i];
    return (-w) / *s;  // the step at which this depth reaches zero
}

// Rows from i on, one at a time, onto the bounds held.
void bound_rows(const double* C, const double* d, int i, int m, const vec3& X, const vec3& dir,
                double* l, double* h) {
    for (; i < m; ++i) {
        double s;
        const double t = crossing(C, d, i, m, X, dir, &s);
        if (s > 0) {
            if (t > *l) *l = t;     // positive only beyond t
        } else if (s < 0) {
            if (t < *h) *h = t;     // positive only short of t
        }                           // s zero or NaN: no bound
    }
}

#if defined(QUELLAN_LANES)

// Lanes keep bounds of their own rows; combined, they give the bits of the one-row pass except
// where the upper bound is a zero: +0 and -0 compare equal, and the one pass keeps the first
// zero in row order. Then the first zero is looked up again.
void first_zero(const double* C, const double* d, int m, const vec3& X, const vec3& dir,
                double* h) {
    for (int i = 0; i < m; ++i) {
        double s;
        const double t = crossing(C, d, i, m, X, dir, &s);
        if (s < 0 && t == 0) {
            *h = t;
            return;
        }
    }
}

void getbound2(const double* C, const double* d, int m, const vec3* X, const vec3* dir,
               double* lo, double* hi) {
    const d2 dx = splat2(dir->x), dy = splat2(dir->y), dz = splat2(dir->z);
    const d2 x = splat2(X->x), y = splat2(X->y), z = splat2(X->z);
    const d2 zero = splat2(0.0);
    d2 l2 = zero, h2 = splat2(Inf);
    int i = 0;
    for (; i + 2 <= m; i += 2) {
        const d2 c0 = load2(C + i), c1 = load2(C + (i + m)), c2 = load2(C + (i + 2 * m));
        const d2 s = (c0 * dx + c1 * dy) + c2 * dz;
        const d2 w = ((c0 * x + c1 * y) + c2 * z) + load2(d + i);
        const d2 t = (-w) / s;
        l2 = pick2(gt2(s, zero) & gt2(t, l2), t, l2);
        h2 = pick2(lt2(s, zero) & lt2(t, h2), t, h2);
    }
    double l = 0.0, h = Inf;
    for (int k = 0; k < 2; ++k) {
        if (l2[k] > l) l = l2[k];
        if (h2[k] < h) h = h2[k];
    }
    bound_rows(C, d, i, m, *X, *dir, &l, &h);
    if (h == 0) first_zero(C, d, m, *X, *dir, &h);
    *lo = l;
    *hi = h;
}

QUELLAN_AVX2 void getbound4(const double* C, const double* d, int m, const vec3* X,
                            const vec3* dir, double* lo, double* hi) {
    const d4 dx = splat4(dir->x), dy = splat4(dir->y), dz = splat4(dir->z);
    const d4 x = splat4(X->x), y = splat4(X->y), z = splat4(X->z);
    const d4 zero = splat4(0.0);
    d4 l4 = zero, h4 = splat4(Inf);
    int i = 0;
    for (; i + 4 <= m; i += 4) {
        const d4 c0 = load4(C + i), c1 = load4(C + (i + m)), c2 = load4(C + (i + 2 * m));
        const d4 s = (c0 * dx + c1 * dy) + c2 * dz;
        const d4 w = ((c0 * x + c1 * y) + c2 * z) + load4(d + i);
        const d4 t = (-w) / s;
        l4 = pick4(gt4(s, zero) & gt4(t, l4), t, l4);
        h4 = pick4(lt4(s, zero) & lt4(t, h4), t, h4);
    }
    double l = 0.0, h = Inf;
    for (int k = 0; k < 4; ++k) {
        if (l4[k] > l) l = l4[k];
        if (h4[k] < h) h = h4[k];
    }
    bound_rows(C, d, i, m, *X, *dir, &l, &h);
    if (h == 0) first_zero(C, d, m, *X, *dir, &h);
    *lo = l;
    *hi = h;
}

#endif

}  // namespace

void getbound_on(lanes l, const double* C, const double* d, int m, const vec3* X, const vec3* dir,
                 double* lo, double* hi) {
#if defined(QUELLAN_LANES)
    if (l == lanes::four) return getbound4(C, d, m, X, dir, lo, hi);
    if (l == lanes::two) return getbound2(C, d, m, X, dir, lo, hi);
#endif
    (void)l;
    double lb = 0.0;
    double hb = Inf;
    bound_rows(C, d, 0, m, *X, *dir, &lb, &hb);
    *lo = lb;
    *hi = hb;
}

}  // namespace detail

void getbound(const double* C, const double* d, int m, const vec3* X, const vec3* dir, double* lo,
              double* hi) {
    detail::getbound_on(detail::widest(), C, d, m, X, dir, lo, hi);
}

}  // namespace quellan
