// The checks of certificate.h. Every bound on a rounding error is an a priori bound for round to
// nearest: a sum of N rounded products, accumulated from left to right, differs from the exact
// sum by at most gamma_N times the sum of the magnitudes, gamma_N = N u / (1 - N u), u = 2^-53,
// plus N times the smallest subnormal for products that underflow. The bounds below are looser
// than that on purpose; every quantity that must be an upper (lower) bound is moved up (down) by
// at least one unit in the last place after it is computed.
#include "quellan/certificate.h"

#include <cmath>

#include "dd.h"
#include "optimum_certify.h"
#include "optimum_scale.h"

namespace quellan {
namespace {

// Data or weights beyond this magnitude are refused: no product (of up to three of them) or sum
// of the checks can then overflow, and the splitting of the exact products stays exact.
const double kBig = 0x1p300;

// x + at least one unit in the last place (x finite): an upper bound on any exact value of which
// x is the correctly rounded result, and on x itself.
double up(double x) { return x + (std::fabs(x) * 0x1p-52 + 0x1p-1074); }
double down(double x) { return x - (std::fabs(x) * 0x1p-52 + 0x1p-1074); }

// A sum of products accumulated with a bound on its rounding error.
struct acc {
    double s = 0, mag = 0;
    int n = 0;
    // Adds x * y; weight counts the roundings already inside x (a rounded product: 1).
    void add(double x, double y, int weight = 0) {
        const double t = x * y;
        s = s + t;
        mag = mag + std::fabs(t);
        n += 1 + weight;
    }
    void addexact(double x) {
        s = s + x;
        mag = mag + std::fabs(x);
        n += 1;
    }
    // Upper bound on |s - exact sum|: no term passes more than 2n + 3 roundings (its own, those
    // counted in weight, the additions), and the terms' exact magnitudes are within as many of
    // mag; (2n + 4) u mag covers both and the rounding of that product. Plus the products that
    // underflow.
    double rad() const {
        return up(static_cast<double>(2 * n + 4) * 0x1p-53 * mag +
                  static_cast<double>(n) * 0x1p-1073);
    }
};

// A sum of exact terms (doubles, and products split exactly into two or four doubles) in
// double-double, with a bound on its rounding error: each addition of a double to a
// double-double errs by at most 2 * 2^-106 times the magnitudes involved, all below the sum of
// the terms' magnitudes; the bound below is four times that. bad: a product underflowed (not
// exact).
struct ddacc {
    detail::dd s{0.0, 0.0};
    double mag = 0;
    int n = 0;
    bool bad = false;
    void addexact(double x) {
        s = detail::add(s, x);
        mag = up(mag + std::fabs(x));
        ++n;
    }
    void addprod(double x, double y) {
        const detail::dd p = detail::twoprod(x, y);
        if (p.hi != 0 && std::fabs(p.hi) < 0x1p-900) bad = true;
        addexact(p.hi);
        addexact(p.lo);
    }
    // x * y * z as four exact doubles.
    void addprod3(double x, double y, double z) {
        const detail::dd p = detail::twoprod(x, y);
        if (p.hi != 0 && std::fabs(p.hi) < 0x1p-900) bad = true;
        addprod(p.hi, z);
        addprod(p.lo, z);
    }
    double rad() const {
        return up(static_cast<double>(8 * n + 8) * 0x1p-106 * up(mag) +
                  static_cast<double>(n) * 0x1p-1073);
    }
};

double at(const double* M, int i, int k, int m) { return M[i + k * m]; }

bool ok(double v) { return std::fabs(v) < kBig; }  // finite and not huge; false for NaN

// The adjugate of M (adj[k][l] = cofactor of M[l][k]) and its determinant, each with a bound
// of its rounding error; detlow is a lower bound of |det|. False when that bound is not positive
// (M too badly conditioned to tell) or det is not finite.
bool adjugate3(const double M[3][3], double adj[3][3], double adjrad[3][3], double* det,
               double* detlow) {
    for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
            const int r0 = (l + 1) % 3, r1 = (l + 2) % 3, c0 = (k + 1) % 3, c1 = (k + 2) % 3;
            acc a;
            a.add(M[r0][c0], M[r1][c1]);
            a.add(-M[r0][c1], M[r1][c0]);
            adj[k][l] = a.s;
            adjrad[k][l] = a.rad();
        }
    // det = sum_l M[0][l] * cofactor(0, l) = sum_l M[0][l] * adj[l][0].
    acc da;
    double detrad = 0;
    for (int l = 0; l < 3; ++l) {
        da.add(M[0][l], adj[l][0]);
        detrad = up(detrad + up(std::fabs(M[0][l]) * adjrad[l][0]));
    }
    *det = da.s;
    detrad = up(detrad + da.rad());
    *detlow = down(std::fabs(*det) - detrad);
    return *detlow > 0 && ok(*det);
}

// Encloses the solution y of M y = r for every r with |r - rmid| <= rrad (componentwise):
// |y - y0| <= rho in every component; all in double (the quick form, tried first). y0 comes from
// the adjugate; y - y0 = M^-1 (r - M y0), and |M^-1| is bounded entrywise by the cofactors and the
// determinant with their rounding errors. False when M is too badly conditioned to tell.
bool enclose3(const double M[3][3], const double rmid[3], const double rrad[3], double y0[3],
              double* rho) {
    double adj[3][3], adjrad[3][3], det, detlow;
    if (!adjugate3(M, adj, adjrad, &det, &detlow)) return false;
    for (int k = 0; k < 3; ++k) {
        const double y = (adj[k][0] * rmid[0] + adj[k][1] * rmid[1]) + adj[k][2] * rmid[2];
        y0[k] = y / det;
        if (!ok(y0[k])) return false;
    }
    // Residual of y0, enclosed.
    double res[3];
    for (int k = 0; k < 3; ++k) {
        acc a;
        a.addexact(rmid[k]);
        for (int j = 0; j < 3; ++j) a.add(-M[k][j], y0[j]);
        res[k] = up(std::fabs(a.s) + up(a.rad() + rrad[k]));
    }
    // |adj| + adjrad times the residual's bound, row by row: nonnegative terms within four
    // roundings, so within 5 u (bounded by 8 u, that product's own rounding included), and the
    // three products' underflow.
    double nu = 0;
    for (int k = 0; k < 3; ++k) {
        double row = 0;
        for (int j = 0; j < 3; ++j) row = row + (std::fabs(adj[k][j]) + adjrad[k][j]) * res[j];
        row = up(row * (1 + 0x1p-50) + 0x1p-1072);
        if (row > nu) nu = row;
    }
    const double r = up(nu / detlow);
    if (!ok(r)) return false;
    *rho = r;
    return true;
}

// Encloses the solution y of M y = r for every r with |r - rmid| <= rrad (componentwise; rmid
// in double-double): |y_k - y0_k| <= rho_k. The centre is the adjugate's solution refined once
// with the residual formed exactly, so that the radius is about the centre's own rounding even
// where M is badly conditioned (near-parallel rays); |M^-1| is bounded entrywise by the cofactors
// and the determinant with their rounding errors. False when M is too badly conditioned to tell.
bool enclose3dd(const double M[3][3], const detail::dd rmid[3], const double rrad[3], double y0[3],
                double rho[3]) {
    double adj[3][3], adjrad[3][3], det, detlow;
    if (!adjugate3(M, adj, adjrad, &det, &detlow)) return false;
    double ya[3], yb[3], r1[3];
    for (int k = 0; k < 3; ++k) {
        ya[k] = ((adj[k][0] * rmid[0].hi + adj[k][1] * rmid[1].hi) + adj[k][2] * rmid[2].hi) / det;
        if (!ok(ya[k])) return false;
    }
    for (int k = 0; k < 3; ++k) {
        ddacc a;
        a.addexact(rmid[k].hi);
        a.addexact(rmid[k].lo);
        for (int j = 0; j < 3; ++j) a.addprod(-M[k][j], ya[j]);
        if (a.bad) return false;
        r1[k] = a.s.hi;
    }
    for (int k = 0; k < 3; ++k) {
        yb[k] = ((adj[k][0] * r1[0] + adj[k][1] * r1[1]) + adj[k][2] * r1[2]) / det;
        if (!ok(yb[k])) return false;
    }
    // The residual of ya + yb, enclosed.
    double res[3];
    for (int k = 0; k < 3; ++k) {
        ddacc a;
        a.addexact(rmid[k].hi);
        a.addexact(rmid[k].lo);
        for (int j = 0; j < 3; ++j) {
            a.addprod(-M[k][j], ya[j]);
            a.addprod(-M[k][j], yb[j]);
        }
        if (a.bad) return false;
        res[k] = up(up(std::fabs(a.s.hi) + std::fabs(a.s.lo)) + up(a.rad() + rrad[k]));
    }
    for (int k = 0; k < 3; ++k) {
        double row = 0;
        for (int j = 0; j < 3; ++j)
            row = up(row + up(up(std::fabs(adj[k][j]) + adjrad[k][j]) * res[j]));
        // The centre in double: ya + yb rounded, its rounding error exact.
        const detail::dd c = detail::twosum(ya[k], yb[k]);
        y0[k] = c.hi;
        rho[k] = up(up(row / detlow) + std::fabs(c.lo));
        if (!ok(rho[k]) || !ok(y0[k])) return false;
    }
    return true;
}

// 0 < |t| < 2^-900 (a product that may have underflowed), without branches: the magnitude's bits
// less one, unsigned, below those of 2^-900 less one.
inline int below900(double t) {
    unsigned long long b;
    __builtin_memcpy(&b, &t, sizeof b);
    return ((b & 0x7fffffffffffffffull) - 1) < 0x07b0000000000000ull - 1;
}

bool rowsvalid(const probdata& p, int n, const int* rows) {
    if (n < 1 || n > 4 || p.m < 1) return false;
    for (int k = 0; k < n; ++k) {
        if (rows[k] < 0 || rows[k] >= p.m) return false;
        for (int j = 0; j < k; ++j)
            if (rows[j] == rows[k]) return false;
    }
    return true;
}

// sign of an exact sum of products sum_k x[k] * y[k] (n <= 12): -1, 0, 1, or 2 when the products
// cannot be formed exactly (underflow).
int exactsign(const double* x, const double* y, int n) {
    double e[25];
    int len = 0;
    for (int k = 0; k < n; ++k) {
        const detail::dd p = detail::twoprod(x[k], y[k]);
        if (p.hi != 0 && std::fabs(p.hi) < 0x1p-900) return 2;
        const double parts[2] = {p.hi, p.lo};
        for (double b : parts) {
            // Grows the nonoverlapping expansion e (increasing magnitude) by b, exactly.
            double q = b;
            for (int i = 0; i < len; ++i) {
                const detail::dd s = detail::twosum(q, e[i]);
                q = s.hi;
                e[i] = s.lo;
            }
            e[len++] = q;
        }
    }
    for (int i = len - 1; i >= 0; --i)
        if (e[i] != 0) return e[i] > 0 ? 1 : -1;
    return 0;
}

}  // namespace

namespace {

using opt::pow2;

// v 2^k, in steps of at most 2^1000 in one direction where |k| is larger: exact wherever the
// result is a normal double or zero (the steps only grow or only shrink the value).
inline double times2(double v, int k) {
    if (k >= -1022 && k <= 1023) return v * pow2(k);
    while (k > 1000) {
        v = v * 0x1p1000;
        k -= 1000;
    }
    while (k < -1000) {
        v = v * 0x1p-1000;
        k += 1000;
    }
    return v * pow2(k);
}

const int kNone = -100000;  // the exponent of zero

// The k with 2^k <= |v| < 2^(k+1) for finite v (kNone for zero).
inline int expo(double v) { return v != 0 ? opt::exponent_of(std::fabs(v)) : kNone; }

// The exponent of the largest magnitude of three values (kNone when all are zero).
inline int expo3(double a, double b, double c) {
    a = std::fabs(a), b = std::fabs(b), c = std::fabs(c);
    return expo(a > b ? (a > c ? a : c) : (b > c ? b : c));
}

// A certificate and its rows in unit range: each coordinate scaled by the centre's exponent of it
// (X_k = 2^E_k X'_k; where the centre's coordinate is zero, by its largest), each row's depth part
// (else its numerator part) brought to [1, 2), the numerators of the rows together to [1, 2), the
// weights and vectors of each row by the inverse of its scale and all of them together so that
// the largest weight is in [1, 2). Every factor is a power of two read from exponents, so any
// exact power-of-two rescaling of the rows, the numerators, the coordinates alike or (where the
// centre has no zero coordinate) each coordinate on its own, weights and vectors scaled to
// match, comes to the same problem, bit for bit. The certificate's statement is unchanged by
// these scalings. False when a scaled value is not a normal double (or zero from zero): the
// scaling would round. Row t of c is row t of the copy.
struct unitcert {
    double A1[12], A2[12], C[12], b1[4], b2[4], d[4];
    probdata p;
    certificate c;
};

// r = v 2^k lost nothing: r is a normal double (not one rounded up to the least), or zero from
// zero (without branches).
inline int kept(double r, double v) {
    const double a = std::fabs(r);
    int normal = a >= 0x1p-1022;
    if (__builtin_expect(a == 0x1p-1022, 0)) normal = !opt::rounded_to_least_normal(r, v);
    const int zero = v == 0, finite_r = a <= 1.7976931348623157e308;
    return (normal | zero) & finite_r;
}

bool to_unit(const probdata& p, const certificate& c, unitcert* u) {
    const int n = c.n, m = p.m;
    const int ex = expo3(c.center[0], c.center[1], c.center[2]);
    int E[3];
    for (int q = 0; q < 3; ++q) {
        const int e = expo(c.center[q]);
        E[q] = e != kNone ? e : (ex == kNone ? 0 : ex);
    }
    // Where the coordinates' factors are within 2^+-500, each row's largest depth and numerator
    // magnitude with those factors applied, an exponent read of each: where that largest is
    // within 2^+-500 it is an exact product, and no value is above it (a product that rounds is
    // below 2^-1021), so its exponent is the largest of the values' own with their factors'.
    bool fast = true;
    for (int q = 0; q < 3; ++q) fast = fast && E[q] >= -500 && E[q] <= 500;
    const double fE[3] = {fast ? pow2(E[0]) : 1, fast ? pow2(E[1]) : 1, fast ? pow2(E[2]) : 1};
    auto larger = [](double a, double b) { return a > b ? a : b; };
    auto inrange = [](double v) { return v >= 0x1p-500 && v <= 0x1p500; };
    int row[4], G = kNone;
    for (int t = 0; t < n; ++t) {
        const int i = c.rows[t];
        int ew = kNone, eu = kNone;
        double dm = std::fabs(p.d[i]), um = larger(std::fabs(p.b1[i]), std::fabs(p.b2[i]));
        for (int q = 0; q < 3 && fast; ++q) {
            dm = larger(dm, std::fabs(at(p.C, i, q, m)) * fE[q]);
            um = larger(um,
                        larger(std::fabs(at(p.A1, i, q, m)), std::fabs(at(p.A2, i, q, m))) * fE[q]);
        }
        if (fast && inrange(dm) && inrange(um)) {
            ew = opt::exponent_of(dm);
            eu = opt::exponent_of(um);
        } else {
            ew = expo(p.d[i]);
            eu = expo3(p.b1[i], p.b2[i], 0.0);
            for (int q = 0; q < 3; ++q) {
                const int ec = expo(at(p.C, i, q, m));
                if (ec != kNone && ec + E[q] > ew) ew = ec + E[q];
                const int ea = expo3(at(p.A1, i, q, m), at(p.A2, i, q, m), 0.0);
                if (ea != kNone && ea + E[q] > eu) eu = ea + E[q];
            }
        }
        row[t] = ew != kNone ? -ew : (eu != kNone ? -eu : 0);
        if (eu != kNone && eu + row[t] > G) G = eu + row[t];
    }
    const int uv = G != kNone ? -G : 0;
    // Each row's weight and vector by 2^-(row + uv) (the inverse of its numerator factor; the
    // coordinates' factors scale each equation as a whole), then all by one power so that the
    // largest weight is in [1, 2).
    int F = kNone;
    for (int t = 0; t < n; ++t)
        if (c.mu[t] > 0) {
            const int f = expo(c.mu[t]) - (row[t] + uv);
            if (F == kNone || f > F) F = f;
        }
    if (F == kNone) return false;
    int ok = 1;
    // The rows already in unit range (every factor 1): the copy is the rows themselves.
    bool same = E[0] == 0 && E[1] == 0 && E[2] == 0 && uv == 0;
    for (int t = 0; t < n; ++t) same = same && row[t] == 0;
    for (int t = 0; t < n; ++t) {
        const int i = c.rows[t];
        const int kb = row[t] + uv, kd = row[t];
        const int kw = -kb - F;
        u->c.rows[t] = same ? i : t;
        u->c.mu[t] = times2(c.mu[t], kw);
        u->c.z[2 * t] = times2(c.z[2 * t], kw);
        u->c.z[2 * t + 1] = times2(c.z[2 * t + 1], kw);
        ok &= kept(u->c.mu[t], c.mu[t]);
        ok &= kept(u->c.z[2 * t], c.z[2 * t]);
        ok &= kept(u->c.z[2 * t + 1], c.z[2 * t + 1]);
        if (same) continue;
        for (int q = 0; q < 3; ++q) {
            const int ka = row[t] + uv + E[q], kc = row[t] + E[q];
            u->A1[t + 4 * q] = times2(at(p.A1, i, q, m), ka);
            u->A2[t + 4 * q] = times2(at(p.A2, i, q, m), ka);
            u->C[t + 4 * q] = times2(at(p.C, i, q, m), kc);
            ok &= kept(u->A1[t + 4 * q], at(p.A1, i, q, m));
            ok &= kept(u->A2[t + 4 * q], at(p.A2, i, q, m));
            ok &= kept(u->C[t + 4 * q], at(p.C, i, q, m));
        }
        u->b1[t] = times2(p.b1[i], kb);
        u->b2[t] = times2(p.b2[i], kb);
        u->d[t] = times2(p.d[i], kd);
        ok &= kept(u->b1[t], p.b1[i]);
        ok &= kept(u->b2[t], p.b2[i]);
        ok &= kept(u->d[t], p.d[i]);
    }
    u->c.n = n;
    u->c.L = times2(c.L, uv);
    ok &= kept(u->c.L, c.L);
    for (int q = 0; q < 3; ++q) {
        u->c.center[q] = times2(c.center[q], -E[q]);
        ok &= kept(u->c.center[q], c.center[q]);
    }
    // Column-major with 4 rows (the rows past n unused), or the rows as given.
    u->p = same ? p : probdata{u->A1, u->A2, u->b1, u->b2, u->C, u->d, 4};
    return ok != 0;
}

// The check of checkbound() on the rows as they are. unit: the rows are to_unit's copy (or rows
// that copy left as they were), their indices valid and every value below 2 in magnitude.
bool check_as_given(const probdata& p, const certificate& c, bool unit) {
    const int n = c.n;
    if (!unit && !rowsvalid(p, n, c.rows)) return false;
    const double L = c.L;
    if (!(L > 0) || !ok(L)) return false;
    const int m = p.m;
    bool some = false;
    for (int k = 0; k < n; ++k) {
        if (!(c.mu[k] >= 0) || !ok(c.mu[k]) || !ok(c.z[2 * k]) || !ok(c.z[2 * k + 1])) return false;
        if (c.mu[k] > 0) some = true;
        if (unit) continue;
        const int i = c.rows[k];
        for (int q = 0; q < 3; ++q)
            if (!ok(at(p.A1, i, q, m)) || !ok(at(p.A2, i, q, m)) || !ok(at(p.C, i, q, m)))
                return false;
        if (!ok(p.b1[i]) || !ok(p.b2[i]) || !ok(p.d[i])) return false;
    }
    if (!some) return false;
    const int ncol = 2 * n;
    if (ncol < 3) return false;
    // Column j: the coefficients of z[j] in the three equations (a1 or a2 of its row).
    double col[8][3];
    for (int j = 0; j < ncol; ++j) {
        const int i = c.rows[j / 2];
        const double* A = (j % 2 == 0) ? p.A1 : p.A2;
        for (int q = 0; q < 3; ++q) col[j][q] = at(A, i, q, m);
    }
    // Three columns by complete pivoting on a copy.
    double W[3][8];
    for (int q = 0; q < 3; ++q)
        for (int j = 0; j < ncol; ++j) W[q][j] = col[j][q];
    int piv[3];
    bool usedrow[3] = {false, false, false};
    bool usedcol[8] = {false, false, false, false, false, false, false, false};
    for (int s = 0; s < 3; ++s) {
        double best = 0;
        int br = -1, bc = -1;
        for (int q = 0; q < 3; ++q) {
            if (usedrow[q]) continue;
            for (int j = 0; j < ncol; ++j)
                if (!usedcol[j] && std::fabs(W[q][j]) > best) {
                    best = std::fabs(W[q][j]);
                    br = q;
                    bc = j;
                }
        }
        if (br < 0) return false;
        usedrow[br] = usedcol[bc] = true;
        piv[s] = bc;
        for (int q = 0; q < 3; ++q) {
            if (usedrow[q]) continue;
            const double f = W[q][bc] / W[br][bc];
            for (int j = 0; j < ncol; ++j) W[q][j] = W[q][j] - f * W[br][j];
        }
    }
    // Right-hand side L sum mu_k c_k - sum_{fixed j} z_j col_j, enclosed.
    double M[3][3];
    for (int q = 0; q < 3; ++q)
        for (int s = 0; s < 3; ++s) M[q][s] = col[piv[s]][q];
    // u_j(X0) = col_j . X0 + b_j and w_k(X0) about the centre X0 (see the inequality below),
    // each with a bound on its rounding error: first in double; where the inequality cannot be
    // shown so, from exact products in double-double.
    const double X0[3] = {c.center[0], c.center[1], c.center[2]};
    for (int q = 0; q < 3; ++q)
        if (!ok(X0[q])) return false;
    double uval[8], urad[8], wval[4], wrad[4];
    // ((b + p0) + p1) + p2 with p_q the rounded products: at most four roundings of terms no
    // larger than T = |b| + sum |M_q X0_q| (gamma_3 on the sum, u on each product), so within
    // 4.1 u T of the exact value, T within a few u of mag; bounded by 2^-50 mag, with an absolute
    // term for the products' underflow.
    auto in_double = [&](const double* Mc, double b, int i, double* v, double* rad) {
        double s = b, mag = std::fabs(b);
        for (int q = 0; q < 3; ++q) {
            const double t = at(Mc, i, q, m) * X0[q];
            s = s + t;
            mag = mag + std::fabs(t);
        }
        *v = s;
        *rad = up(0x1p-50 * mag + 0x1p-1070);
    };
    for (int t = 0; t < n; ++t) {
        const int i = c.rows[t];
        in_double(p.A1, p.b1[i], i, &uval[2 * t], &urad[2 * t]);
        in_double(p.A2, p.b2[i], i, &uval[2 * t + 1], &urad[2 * t + 1]);
        in_double(p.C, p.d[i], i, &wval[t], &wrad[t]);
    }
    // The same from exact products in double-double, where the bounds in double are too wide;
    // false where a product may have underflowed (below 2^-900: not exact in two parts).
    double xh[3], xl[3];  // the centre's coordinates split once for all the exact products
    auto in_dd = [&](const double* Mc, double b, int i, double* v, double* rad) {
        detail::dd s = detail::mkdd(b);
        double mag = std::fabs(b);
        int tiny = 0;
        for (int q = 0; q < 3; ++q) {
            const detail::dd t = detail::twoprod(at(Mc, i, q, m), X0[q], xh[q], xl[q]);
            tiny |= below900(t.hi);
            s = detail::add(s, t);
            mag = up(mag + up(std::fabs(t.hi) + std::fabs(t.lo)));
        }
        // Three additions of double-doubles, each in error by at most 4 * 2^-106 times the sum
        // of the magnitudes of its operands; then the low part is dropped.
        *v = s.hi;
        *rad = up(up(std::fabs(s.lo)) + up(0x1p-100 * mag) + 0x1p-1073);
        return tiny == 0;
    };
    auto centre_dd = [&]() {
        for (int q = 0; q < 3; ++q) detail::split(X0[q], &xh[q], &xl[q]);
        bool fine = true;
        for (int t = 0; t < n; ++t) {
            const int i = c.rows[t];
            fine = in_dd(p.A1, p.b1[i], i, &uval[2 * t], &urad[2 * t]) && fine;
            fine = in_dd(p.A2, p.b2[i], i, &uval[2 * t + 1], &urad[2 * t + 1]) && fine;
            fine = in_dd(p.C, p.d[i], i, &wval[t], &wrad[t]) && fine;
        }
        return fine;
    };
    // Both inequalities on the enclosure y0 +- rho of the three solved components.
    auto holds = [&](const double y0[3], const double rho[3]) {
        double zmid[8], zrad[8];
        for (int j = 0; j < ncol; ++j) {
            zmid[j] = c.z[j];
            zrad[j] = 0;
        }
        for (int s = 0; s < 3; ++s) {
            zmid[piv[s]] = y0[s];
            zrad[piv[s]] = rho[s];
        }
        // |z_k| <= mu_k on the enclosures: (|z1| + r1)^2 + (|z2| + r2)^2 in four roundings of
        // nonnegative terms, so within 5 u of the exact value (bounded by 8 u, that product's own
        // rounding included) and the two squares' underflow.
        for (int k = 0; k < n; ++k) {
            const double z1 = std::fabs(zmid[2 * k]) + zrad[2 * k];
            const double z2 = std::fabs(zmid[2 * k + 1]) + zrad[2 * k + 1];
            const double norm2 = up((z1 * z1 + z2 * z2) * (1 + 0x1p-50) + 0x1p-1073);
            if (!(norm2 <= down(c.mu[k] * c.mu[k]))) return false;
        }
        // sum_j z_j b_j - L sum_k mu_k d_k >= 0 on the enclosures. Where the three equations
        // hold, this sum equals sum_j z_j u_j(X0) - L sum_k mu_k w_k(X0) for every X0: about the
        // centre the terms are small and cancel little.
        // What the enclosures and the values' bounds can move the sum by: sum_j r_j |u_j| +
        // (|z_j| + r_j) ur_j + sum_k |L mu_k| wr_k, with |L mu_k| at most Lmu (1 + u) + 2^-1074
        // (the last for an L mu_k that underflows, which also moves the term Lmu w_k by up to
        // 2^-1074 (|w_k| + wr_k)). Every term is nonnegative and within three roundings (one more
        // for L mu_k) before the at most twelve of its accumulation: the exact value is within
        // 17 u of it (bounded by 32 u, that product's own rounding included), and 2^-1075 for
        // each of its at most 36 products that underflow.
        acc a;
        double sp = 0;
        for (int j = 0; j < ncol; ++j) {
            a.add(zmid[j], uval[j]);
            const double zr = zrad[j], ur = urad[j];
            sp = sp + (zr * std::fabs(uval[j]) + (std::fabs(zmid[j]) + zr) * ur);
        }
        for (int k = 0; k < n; ++k) {
            const double Lmu = L * c.mu[k];
            a.add(-Lmu, wval[k], 1);
            sp = sp + (std::fabs(Lmu) * wrad[k] + 0x1p-1074 * (std::fabs(wval[k]) + wrad[k]));
        }
        const double spread = up(sp * (1 + 0x1p-48) + 0x1p-1069);
        const double low = down(down(a.s - a.rad()) - spread);
        return low >= 0;
    };
    // Right-hand side L sum mu_k c_k - sum_{fixed j} z_j col_j. First in double with the
    // quick enclosure; where that is too wide, every product split exactly, the sum in
    // double-double, and the refined enclosure.
    {
        double rmid[3], rrad[3];
        bool fine = true;
        for (int q = 0; q < 3; ++q) {
            acc a;
            for (int k = 0; k < n; ++k) a.add(L * c.mu[k], at(p.C, c.rows[k], q, m), 1);
            for (int j = 0; j < ncol; ++j)
                if (!usedcol[j]) a.add(-c.z[j], col[j][q]);
            rmid[q] = a.s;
            rrad[q] = a.rad();
            if (!ok(rmid[q])) fine = false;
        }
        double y0[3], rho;
        if (fine && enclose3(M, rmid, rrad, y0, &rho)) {
            const double r3[3] = {rho, rho, rho};
            if (holds(y0, r3)) return true;
            if (!centre_dd()) return false;
            if (holds(y0, r3)) return true;
        } else if (!centre_dd()) {
            return false;
        }
    }
    detail::dd rmid[3];
    double rrad[3];
    for (int q = 0; q < 3; ++q) {
        ddacc a;
        for (int k = 0; k < n; ++k) a.addprod3(L, c.mu[k], at(p.C, c.rows[k], q, m));
        for (int j = 0; j < ncol; ++j)
            if (!usedcol[j]) a.addprod(-c.z[j], col[j][q]);
        if (a.bad || !ok(a.s.hi)) return false;
        rmid[q] = a.s;
        rrad[q] = a.rad();
    }
    double y0[3], rho[3];
    if (!enclose3dd(M, rmid, rrad, y0, rho)) return false;
    return holds(y0, rho);
}

}  // namespace

// (A value that is not finite, a weight below zero or an L not positive is refused by both: the
// copy in unit range is not made of them, and the check of the rows as given refuses them.)
bool checkbound(const probdata& p, const certificate& c) {
    if (!rowsvalid(p, c.n, c.rows)) return false;
    unitcert u;
    if (to_unit(p, c, &u)) return check_as_given(u.p, u.c, true);
    return check_as_given(p, c, false);
}

namespace opt {

bool checkbound_in_unit_range(const probdata& p, const certificate& c) {
    unitcert u;
    return rowsvalid(p, c.n, c.rows) && to_unit(p, c, &u) && check_as_given(u.p, u.c, true);
}

}  // namespace opt

bool checkfarkas(const probdata& p, const farkas& f) {
    const int n = f.n;
    if (!rowsvalid(p, n, f.rows)) return false;
    const int m = p.m;
    bool some = false;
    for (int k = 0; k < n; ++k) {
        if (!(f.mu[k] >= 0) || !ok(f.mu[k])) return false;
        if (f.mu[k] > 0) some = true;
        const int i = f.rows[k];
        for (int q = 0; q < 3; ++q)
            if (!ok(at(p.C, i, q, m))) return false;
        if (!ok(p.d[i])) return false;
    }
    if (!some) return false;
    // The weights as given, exactly (any n): sum mu_k c_k = 0 in every component, and the sign
    // of sum mu_k d_k. For n <= 3 this is the whole check.
    bool cancel = true;
    {
        double c[4], d[4];
        for (int q = 0; q < 3 && cancel; ++q) {
            for (int k = 0; k < n; ++k) c[k] = at(p.C, f.rows[k], q, m);
            if (exactsign(f.mu, c, n) != 0) cancel = false;
        }
        if (cancel) {
            for (int k = 0; k < n; ++k) d[k] = p.d[f.rows[k]];
            const int s = exactsign(f.mu, d, n);
            return s == 0 || s == -1;
        }
    }
    // The components in which some row's c is nonzero (in the others every sum vanishes): r of
    // them. With more rows than that, the weights of the first r rows are replaced by the
    // verified enclosure of the solution of those r equations with the other weights fixed (at
    // least one of them positive), and must then be nonnegative. The r-by-r system sits in a
    // 3-by-3 one whose other unknowns are pinned to zero.
    int comp[3], r = 0;
    for (int q = 0; q < 3; ++q) {
        bool any = false;
        for (int k = 0; k < n; ++k) any = any || at(p.C, f.rows[k], q, m) != 0;
        if (any) comp[r++] = q;
    }
    if (n <= r) return false;
    bool fixedpos = false;
    for (int k = r; k < n; ++k) fixedpos = fixedpos || f.mu[k] > 0;
    if (!fixedpos) return false;
    double M[3][3], rrad[3];
    detail::dd rmid[3];
    for (int e = 0; e < 3; ++e) {
        for (int k = 0; k < 3; ++k)
            M[e][k] = e < r ? (k < r ? at(p.C, f.rows[k], comp[e], m) : 0) : (k == e ? 1 : 0);
        ddacc a;
        if (e < r)
            for (int k = r; k < n; ++k) a.addprod(-f.mu[k], at(p.C, f.rows[k], comp[e], m));
        if (a.bad) return false;
        rmid[e] = a.s;
        rrad[e] = a.rad();
    }
    double y0[3], rho[3];
    if (!enclose3dd(M, rmid, rrad, y0, rho)) return false;
    for (int k = 0; k < r; ++k)
        if (!(down(y0[k] - rho[k]) >= 0)) return false;
    // Depth offsets all zero: sum mu_k d_k = 0 for any weights (rows through one point).
    bool zero = true;
    for (int k = 0; k < n; ++k) zero = zero && p.d[f.rows[k]] == 0;
    if (zero) return true;
    acc a;
    double spread = 0;
    for (int k = 0; k < r; ++k) {
        a.add(y0[k], p.d[f.rows[k]]);
        spread = up(spread + up(rho[k] * std::fabs(p.d[f.rows[k]])));
    }
    for (int k = r; k < n; ++k) a.add(f.mu[k], p.d[f.rows[k]]);
    const double high = up(up(a.s + a.rad()) + spread);
    return high <= 0;
}

}  // namespace quellan
