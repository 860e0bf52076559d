// The certified optimum's problem in unit range (optimum_scale.h).
#include "optimum_scale.h"

#include <cmath>

namespace quellan {
namespace opt {
double scale2_wide(double v, int k) {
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

bool scale2_exact_wide(double v, int k, double* out) {
    *out = scale2(v, k);
    return kept_scaled(*out, v) && scale2(*out, -k) == v;
}

bool to_unit_range(const probdata& P, const vec3& start, double* store, probdata* Q, vec3* X0,
                   unitscale* s) {
    const int m = P.m;
    const int none = -100000;  // the exponent of zero
    auto ex = [&](double v) { return v != 0 ? exponent_of(std::fabs(v)) : none; };
    // Each coordinate's scale, in exponents: the start's coordinate, else the largest over the
    // rows of the depth offset over that coordinate's depth coefficient (else of a numerator
    // offset over its coefficient); one that nothing gives a scale, the largest of the others.
    const double x0[3] = {start.x, start.y, start.z};
    int E[3];
    for (int k = 0; k < 3; ++k) E[k] = ex(x0[k]);
    for (int k = 0; k < 3; ++k)
        for (int pass = 0; pass < 2 && E[k] == none; ++pass)
            for (int i = 0; i < m; ++i) {
                int e = none;
                if (pass == 0) {
                    const int ec = ex(at(P.C, i, k, m)), ed = ex(P.d[i]);
                    if (ec != none && ed != none) e = ed - ec;
                } else {
                    const int e1 = ex(at(P.A1, i, k, m)), e2 = ex(at(P.A2, i, k, m));
                    const int f1 = ex(P.b1[i]), f2 = ex(P.b2[i]);
                    if (e1 != none && f1 != none) e = f1 - e1;
                    if (e2 != none && f2 != none && f2 - e2 > e) e = f2 - e2;
                }
                if (e > E[k]) E[k] = e;
            }
    int top = none;
    for (int k = 0; k < 3; ++k)
        if (E[k] > top) top = E[k];
    if (top == none) top = 0;
    for (int k = 0; k < 3; ++k)
        if (E[k] == none) E[k] = top;
    double* A1 = store;
    double* A2 = store + 3 * m;
    double* C = store + 6 * m;
    double* b1 = store + 9 * m;
    double* b2 = store + 10 * m;
    double* d = store + 11 * m;
    double* row = store + 12 * m;
    // In exponents (the exponent of a maximum is the maximum of the exponents), so that nothing
    // overflows on the way: each row's depth part (or, where it is zero, its numerator part) and
    // then every numerator part in [1, 2). A row's coefficients times 2^(E_k - least E) (exact
    // where the spread of the E_k is below 2^900) give the largest exponent at once, unless that
    // overflows.
    const int lo = E[0] < E[1] ? (E[0] < E[2] ? E[0] : E[2]) : (E[1] < E[2] ? E[1] : E[2]);
    const bool near = top - lo <= 900;
    const double g[3] = {near ? pow2(E[0] - lo) : 0, near ? pow2(E[1] - lo) : 0,
                         near ? pow2(E[2] - lo) : 0};
    auto largest = [&](const double* M1, const double* M2, int i) {
        double t = 0;
        for (int k = 0; k < 3 && near; ++k) {
            const double a = std::fabs(at(M1, i, k, m)), b = M2 ? std::fabs(at(M2, i, k, m)) : 0;
            const double v = (a > b ? a : b) * g[k];
            if (v > t) t = v;
        }
        if (near && t == 0) return none;
        if (near && t <= 1.7976931348623157e308) return exponent_of(t) + lo;
        int e = none;
        for (int k = 0; k < 3; ++k) {
            const int a = ex(at(M1, i, k, m)), b = M2 ? ex(at(M2, i, k, m)) : none;
            const int c = a > b ? a : b;
            if (c != none && c + E[k] > e) e = c + E[k];
        }
        return e;
    };
    int G = none;
    for (int i = 0; i < m; ++i) {
        int ew = ex(P.d[i]);
        const double bm = std::fabs(P.b1[i]) > std::fabs(P.b2[i]) ? P.b1[i] : P.b2[i];
        int eu = ex(bm);
        const int ec = largest(P.C, nullptr, i), ea = largest(P.A1, P.A2, i);
        if (ec > ew) ew = ec;
        if (ea > eu) eu = ea;
        const int e = ew != none ? -ew : (eu != none ? -eu : 0);
        row[i] = e;
        if (eu != none && eu + e > G) G = eu + e;
    }
    const int uv = G != none ? -G : 0;
    bool small = uv >= -1000 && uv <= 1000;
    for (int k = 0; k < 3; ++k) small = small && E[k] >= -1000 && E[k] <= 1000;
    const double fE[3] = {small ? pow2(E[0]) : 1, small ? pow2(E[1]) : 1, small ? pow2(E[2]) : 1};
    const double fU = small ? pow2(uv) : 1;
    for (int i = 0; i < m; ++i) {
        const int e = static_cast<int>(row[i]);
        // Each coefficient times its power of two, exact where it comes back on the way back.
        bool wide = !small || e < -1000 || e > 1000 || e + uv < -1000 || e + uv > 1000;
        for (int k = 0; k < 3; ++k) {
            const int ka = E[k] + e + uv, kc = E[k] + e;
            wide = wide || ka < -1000 || ka > 1000 || kc < -1000 || kc > 1000;
        }
        bool ok = true;
        if (wide) {
            for (int k = 0; k < 3; ++k) {
                const int ka = E[k] + e + uv, kc = E[k] + e;
                ok = ok && scale2_exact(at(P.A1, i, k, m), ka, &A1[i + k * m]);
                ok = ok && scale2_exact(at(P.A2, i, k, m), ka, &A2[i + k * m]);
                ok = ok && scale2_exact(at(P.C, i, k, m), kc, &C[i + k * m]);
            }
            ok = ok && scale2_exact(P.b1[i], e + uv, &b1[i]);
            ok = ok && scale2_exact(P.b2[i], e + uv, &b2[i]);
            ok = ok && scale2_exact(P.d[i], e, &d[i]);
            if (!ok) return false;
            continue;
        }
        const double fd = pow2(e), fb = fd * fU;
        for (int k = 0; k < 3; ++k) {
            const double fc = fd * fE[k], fa = fc * fU;
            const double a1 = at(P.A1, i, k, m), a2 = at(P.A2, i, k, m), c = at(P.C, i, k, m);
            A1[i + k * m] = a1 * fa;
            A2[i + k * m] = a2 * fa;
            C[i + k * m] = c * fc;
            ok = ok && kept_scaled(A1[i + k * m], a1) && kept_scaled(A2[i + k * m], a2) &&
                 kept_scaled(C[i + k * m], c);
        }
        b1[i] = P.b1[i] * fb;
        b2[i] = P.b2[i] * fb;
        d[i] = P.d[i] * fd;
        ok = ok && kept_scaled(b1[i], P.b1[i]) && kept_scaled(b2[i], P.b2[i]) &&
             kept_scaled(d[i], P.d[i]);
        if (!ok) return false;
    }
    *Q = probdata{A1, A2, b1, b2, C, d, m};
    *X0 = vec3{scale2(start.x, -E[0]), scale2(start.y, -E[1]), scale2(start.z, -E[2])};
    for (int k = 0; k < 3; ++k) s->coord[k] = E[k];
    s->uv = uv;
    s->row = row;
    return true;
}

}  // namespace opt
}  // namespace quellan
