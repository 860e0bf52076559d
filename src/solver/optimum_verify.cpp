// Bounded evaluations at a point for the certified optimum (optimum_verify.h).
//
// Rounding (round to nearest, u = 2^-53): a product of doubles is exact in double-double
// (twoprod) barring underflow; each double-double addition of the numerator's terms errs by at
// most 4 u^2 of the sum of the magnitudes it adds, so the four of u = ((a1 x + a2 y) + a3 z) + b
// by at most 16 u^2 T (T = the sum of the terms' magnitudes): bounded here by 2^-98 T plus an
// absolute 2^-1060 for underflow (the quick form in double: 2^-50 T, four roundings of terms no
// larger than T, with room for the rounding of T itself). Every later operation is one correctly
// rounded operation, moved outwards by up() / down() (four units of its own size and the least
// subnormal twice), which covers the one rounding of the operation and the rounding of the move
// itself.
#include "optimum_verify.h"

#include <cmath>

namespace quellan {
namespace opt {
namespace {

double up(double v) { return v + (std::fabs(v) * 0x1p-51 + 0x1p-1073); }
double down(double v) { return v - (std::fabs(v) * 0x1p-51 + 0x1p-1073); }

// The numerator or depth of row i at X in double-double, and the sum of its terms' magnitudes.
dd exact_affine(const double* M, double c, int i, int m, const vec3& X, double* T) {
    const dd p0 = detail::twoprod(X.x, M[i]);
    const dd p1 = detail::twoprod(X.y, M[i + m]);
    const dd p2 = detail::twoprod(X.z, M[i + 2 * m]);
    *T = ((std::fabs(p0.hi) + std::fabs(p1.hi)) + std::fabs(p2.hi)) + std::fabs(c);
    return detail::add(detail::add(detail::add(p0, p1), p2), c);
}

// The numerator or depth of row i at X in double as residual_depth() forms it, and the sum of
// its terms' magnitudes.
double double_affine(const double* M, double c, int i, int m, const vec3& X, double* T) {
    const double p0 = X.x * M[i], p1 = X.y * M[i + m], p2 = X.z * M[i + 2 * m];
    *T = ((std::fabs(p0) + std::fabs(p1)) + std::fabs(p2)) + std::fabs(c);
    return ((p0 + p1) + p2) + c;
}

// An upper bound on |v| given v's value, its terms' magnitude T and the relative error bound.
double abs_up(const dd& v, double T, double rel) {
    return up((std::fabs(v.hi) + std::fabs(v.lo)) + (T * rel + 0x1p-1060));
}

// An upper bound on sqrt(U^2 + V^2) for U, V >= 0; where the squares leave the normal range,
// from U and V brought into range by powers of two (length() of optimum_internal.h), scaled back
// (the least subnormal, in up(), covers the rounding of a result below the normal range).
double bounded_length(double U, double V) {
    const double s = U * U + V * V;
    if (s >= 0x1p-1022 && s <= 1.7976931348623157e308) return up(std::sqrt(up(s)));
    const double t = U > V ? U : V;
    if (!(t > 0) || !(t <= 1.7976931348623157e308)) return up(std::sqrt(up(s)));
    double f1, f2;
    unit_factors(t, &f1, &f2);
    const double us = (U * f1) * f2, vs = (V * f1) * f2;
    return up((up(std::sqrt(up(us * us + vs * vs))) / f1) / f2);
}

}  // namespace

verified verify_at(const probdata& P, const vec3& X, bool tight) {
    const int m = P.m;
    verified out{true, 0, 0, tight};
    double S = 0;
    bool range = true;  // every bound finite
    // The error of a numerator or depth: in double-double 2^-98 T, in double (4 roundings of
    // terms no larger than T) 2^-50 T; and the underflow of its products.
    const double rel = tight ? 0x1p-98 : 0x1p-50;
    for (int i = 0; i < m; ++i) {
        double Tu, Tv, Tw;
        dd u, v, w;
        if (tight) {
            u = exact_affine(P.A1, P.b1[i], i, m, X, &Tu);
            v = exact_affine(P.A2, P.b2[i], i, m, X, &Tv);
            w = exact_affine(P.C, P.d[i], i, m, X, &Tw);
        } else {
            u = mkdd(double_affine(P.A1, P.b1[i], i, m, X, &Tu));
            v = mkdd(double_affine(P.A2, P.b2[i], i, m, X, &Tv));
            w = mkdd(double_affine(P.C, P.d[i], i, m, X, &Tw));
        }
        const double wdn = down((w.hi + w.lo) - up(Tw * rel + 0x1p-1060));
        if (!(wdn > 0)) {
            out.front = false;
            continue;
        }
        const double n = maxnorm3(P.A1, i, m) + maxnorm3(P.A2, i, m);
        // Numerators with every coefficient and offset zero vanish exactly.
        const bool none = n == 0 && P.b1[i] == 0 && P.b2[i] == 0;
        const double U = abs_up(u, Tu, rel), V = abs_up(v, Tv, rel);
        const double r = none ? 0.0 : up(bounded_length(U, V) / wdn);
        if (!(r < Inf)) range = false;
        if (r > out.Fup) out.Fup = r;
        const double sz = ((Tu + Tv) + n) / (w.hi + maxnorm3(P.C, i, m));
        if (i == 0 || sz < S) S = sz;
    }
    if (!out.front || !range) out.Fup = Inf;
    out.floor = 1e-12 * S;
    return out;
}

double floor_at(const probdata& P, const vec3& X) {
    const int m = P.m;
    double S = 0;
    for (int i = 0; i < m; ++i) {
        const double w = detail::affine(P.C, P.d[i], i, m, X);
        if (!(w > 0)) return 0;
        const double Tu = ((std::fabs(P.A1[i] * X.x) + std::fabs(P.A1[i + m] * X.y)) +
                           std::fabs(P.A1[i + 2 * m] * X.z)) +
                          std::fabs(P.b1[i]);
        const double Tv = ((std::fabs(P.A2[i] * X.x) + std::fabs(P.A2[i + m] * X.y)) +
                           std::fabs(P.A2[i + 2 * m] * X.z)) +
                          std::fabs(P.b2[i]);
        const double s =
            ((Tu + Tv) + (maxnorm3(P.A1, i, m) + maxnorm3(P.A2, i, m))) / (w + maxnorm3(P.C, i, m));
        if (i == 0 || s < S) S = s;
    }
    return 1e-12 * S;
}

double gap_up(double Fup, double L) {
    const double g = up(up(Fup - L) / L);
    return g > 0 ? g : 0.0;
}

}  // namespace opt
}  // namespace quellan
