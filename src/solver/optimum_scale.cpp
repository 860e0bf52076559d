// The certified optimum's problem in unit range (optimum_scale.h).
#include "optimum_scale.h"

#include <cmath>

namespace quellan {
namespace opt {
namespace {

// 2^k for |k| <= 1022, written into the exponent field.
double pow2(int k) {
    const unsigned long long b = static_cast<unsigned long long>(k + 1023) << 52;
    double r;
    __builtin_memcpy(&r, &b, sizeof r);
    return r;
}

// The k with 2^k <= v < 2^(k+1), for finite v > 0: read from the exponent field (no library
// function: the macOS build has none beyond the compiler's built-ins); a subnormal v brought
// into the normal range first by an exact power of two.
int exponent_of(double v) {
    int k = 0;
    if (v < 0x1p-1022) {
        v = v * 0x1p256;
        k = -256;
    }
    unsigned long long b;
    __builtin_memcpy(&b, &v, sizeof b);
    return k + static_cast<int>((b >> 52) & 0x7ffu) - 1023;
}

double maxabs3(double a, double b, double c) {
    a = std::fabs(a), b = std::fabs(b), c = std::fabs(c);
    return a > b ? (a > c ? a : c) : (b > c ? b : c);
}

// r = v 2^k lost nothing: r is a normal double, or zero from zero.
bool kept(double r, double v) {
    return r == 0 ? v == 0 : (std::fabs(r) >= 0x1p-1022 && std::fabs(r) <= 1.7976931348623157e308);
}

}  // namespace

double scale2(double v, int k) {
    if (k >= -1000 && k <= 1000) return v * pow2(k);
    while (k > 1000) {
        v = v * pow2(1000);
        k -= 1000;
    }
    while (k < -1000) {
        v = v * pow2(-1000);
        k += 1000;
    }
    return v * pow2(k);
}

double power_of_two_of(double v) { return scale2(1.0, exponent_of(v)); }

bool scale2_exact(double v, int k, double* out) {
    *out = scale2(v, k);
    if (k >= -1000 && k <= 1000) return kept(*out, v);
    return scale2(*out, -k) == v && (*out - *out == 0);
}

bool to_unit_range(const probdata& P, const vec3& start, double* store, probdata* Q, vec3* X0,
                   unitscale* s) {
    const int m = P.m;
    // The coordinates' scale: a length read from the start, else from the rows.
    double len = maxabs3(start.x, start.y, start.z);
    for (int pass = 0; pass < 2 && !(len > 0); ++pass)
        for (int i = 0; i < m; ++i) {
            double n, o;  // the row's coefficients and offset (depth, then numerators)
            if (pass == 0) {
                n = maxnorm3(P.C, i, m);
                o = std::fabs(P.d[i]);
            } else {
                const double n1 = maxnorm3(P.A1, i, m), n2 = maxnorm3(P.A2, i, m);
                n = n1 > n2 ? n1 : n2;
                o = std::fabs(P.b1[i]) > std::fabs(P.b2[i]) ? std::fabs(P.b1[i])
                                                            : std::fabs(P.b2[i]);
            }
            if (!(n > 0)) continue;
            const double r = o / n;
            if (r - r == 0 && r > len) len = r;
        }
    const int E = len > 0 ? exponent_of(len) : 0;
    // Each row's depth part in [1, 2) (or, where it is zero, its numerator part).
    double* A1 = store;
    double* A2 = store + 3 * m;
    double* C = store + 6 * m;
    double* b1 = store + 9 * m;
    double* b2 = store + 10 * m;
    double* d = store + 11 * m;
    double* row = store + 12 * m;
    // In exponents (the exponent of a maximum is the maximum of the exponents), so that nothing
    // overflows on the way: each row's depth part and then every numerator part in [1, 2).
    const int none = -100000;  // the exponent of zero
    auto ex = [&](double v) { return v > 0 ? exponent_of(v) : none; };
    int G = none;
    for (int i = 0; i < m; ++i) {
        const double n1 = maxnorm3(P.A1, i, m), n2 = maxnorm3(P.A2, i, m);
        const double nc = maxnorm3(P.C, i, m);
        int ew = ex(std::fabs(P.d[i])), eu = none;
        if (nc > 0 && exponent_of(nc) + E > ew) ew = exponent_of(nc) + E;
        const double na = n1 > n2 ? n1 : n2;
        if (na > 0) eu = exponent_of(na) + E;
        if (ex(std::fabs(P.b1[i])) > eu) eu = ex(std::fabs(P.b1[i]));
        if (ex(std::fabs(P.b2[i])) > eu) eu = ex(std::fabs(P.b2[i]));
        const int e = ew != none ? -ew : (eu != none ? -eu : 0);
        row[i] = e;
        if (eu != none && eu + e > G) G = eu + e;
    }
    const int uv = G != none ? -G : 0;
    const bool small = E >= -1000 && E <= 1000 && uv >= -1000 && uv <= 1000;
    const double fE = small ? pow2(E) : 1, fU = small ? pow2(uv) : 1;
    for (int i = 0; i < m; ++i) {
        const int e = static_cast<int>(row[i]);
        // Each coefficient times its power of two, exact where it comes back on the way back.
        const int ka = E + e + uv, kc = E + e, kb = e + uv, kd = e;
        if (!small || ka < -1000 || ka > 1000 || kc < -1000 || kc > 1000 || kb < -1000 ||
            kb > 1000 || kd < -1000 || kd > 1000) {
            bool ok = true;
            for (int k = 0; k < 3; ++k) {
                ok = ok && scale2_exact(at(P.A1, i, k, m), ka, &A1[i + k * m]);
                ok = ok && scale2_exact(at(P.A2, i, k, m), ka, &A2[i + k * m]);
                ok = ok && scale2_exact(at(P.C, i, k, m), kc, &C[i + k * m]);
            }
            ok = ok && scale2_exact(P.b1[i], kb, &b1[i]);
            ok = ok && scale2_exact(P.b2[i], kb, &b2[i]);
            ok = ok && scale2_exact(P.d[i], kd, &d[i]);
            if (!ok) return false;
            continue;
        }
        const double fd = pow2(kd), fc = fd * fE, fa = fc * fU, fb = fd * fU;
        bool ok = true;
        for (int k = 0; k < 3; ++k) {
            const double a1 = at(P.A1, i, k, m), a2 = at(P.A2, i, k, m), c = at(P.C, i, k, m);
            A1[i + k * m] = a1 * fa;
            A2[i + k * m] = a2 * fa;
            C[i + k * m] = c * fc;
            ok = ok && kept(A1[i + k * m], a1) && kept(A2[i + k * m], a2) && kept(C[i + k * m], c);
        }
        b1[i] = P.b1[i] * fb;
        b2[i] = P.b2[i] * fb;
        d[i] = P.d[i] * fd;
        ok = ok && kept(b1[i], P.b1[i]) && kept(b2[i], P.b2[i]) && kept(d[i], P.d[i]);
        if (!ok) return false;
    }
    *Q = probdata{A1, A2, b1, b2, C, d, m};
    *X0 = vec3{scale2(start.x, -E), scale2(start.y, -E), scale2(start.z, -E)};
    s->coord = E;
    s->uv = uv;
    s->row = row;
    return true;
}

}  // namespace opt
}  // namespace quellan
