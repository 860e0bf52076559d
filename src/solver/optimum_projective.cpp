// The projective path of the certified optimum (optimum_projective.h).
#include "optimum_projective.h"

#include <cmath>

#include "optimum_certify.h"
#include "optimum_dense.h"
#include "optimum_scale.h"
#include "optimum_smallset.h"

namespace quellan {
namespace opt {

bool solve_projective(const probdata& P, const int* R, int nR, const pt& X0, double scale0,
                      small_set* out, int* iters, bool* far) {
    const int m = P.m;
    // The chart of the set's first row whose depth varies (a row of constant depth, c = 0,
    // gives none).
    int f = -1;
    for (int a = 0; a < nR && f < 0; ++a)
        if (maxnorm3(P.C, R[a], m) > 0) f = R[a];
    if (f < 0) return false;
    // The chart's coordinates in unit range at the start (exact powers of two, so that the chart
    // is the same for any exact rescaling of the rows): Z = (u_0 / (rho w_0), v_0 / (rho w_0),
    // sigma / w_0) with rho and sigma the powers of two of the start's residual and depth.
    const vec3 x0 = tovec(X0);
    const double u0 = detail::affine(P.A1, P.b1[f], f, m, x0);
    const double v0 = detail::affine(P.A2, P.b2[f], f, m, x0);
    const double w0 = detail::affine(P.C, P.d[f], f, m, x0);
    if (!(w0 > 0) || !finite(w0)) return false;
    const double r0 = (std::fabs(u0) > std::fabs(v0) ? std::fabs(u0) : std::fabs(v0)) / w0;
    const double sigma = power_of_two_of(w0);
    const double rho = r0 > 0 && finite(r0) ? power_of_two_of(r0) : 1.0;
    const double N[4][4] = {
        {at(P.A1, f, 0, m) / rho, at(P.A1, f, 1, m) / rho, at(P.A1, f, 2, m) / rho, P.b1[f] / rho},
        {at(P.A2, f, 0, m) / rho, at(P.A2, f, 1, m) / rho, at(P.A2, f, 2, m) / rho, P.b2[f] / rho},
        {0, 0, 0, sigma},
        {at(P.C, f, 0, m), at(P.C, f, 1, m), at(P.C, f, 2, m), P.d[f]}};
    double Ni[4][4];
    if (!invert4(N, Ni)) return false;
    double tA1[15], tA2[15], tC[15], tb1[5], tb2[5], td[5];
    for (int a = 0; a < nR; ++a) {
        const int i = R[a];
        const double* M[3] = {P.A1, P.A2, P.C};
        const double* b[3] = {P.b1, P.b2, P.d};
        double* tM[3] = {tA1, tA2, tC};
        double* tb[3] = {tb1, tb2, td};
        for (int r = 0; r < 3; ++r) {
            const double row[4] = {at(M[r], i, 0, m), at(M[r], i, 1, m), at(M[r], i, 2, m),
                                   b[r][i]};
            for (int c = 0; c < 4; ++c) {
                const double v = ((row[0] * Ni[0][c] + row[1] * Ni[1][c]) + row[2] * Ni[2][c]) +
                                 row[3] * Ni[3][c];
                if (c < 3) tM[r][a + c * nR] = v;
                else tb[r][a] = v;
            }
        }
    }
    const probdata Q{tA1, tA2, tb1, tb2, tC, td, nR};
    const vec3 z0{(u0 / rho) / w0, (v0 / rho) / w0, sigma / w0};
    int idx[5];
    for (int a = 0; a < nR; ++a) idx[a] = a;
    small_set zs;
    zs.X = topt(z0);
    bool zfar = false;
    const double zscale = norm_max(topt(z0)) > 1 ? norm_max(topt(z0)) : 1;
    const bool solved = solve_small_set(Q, idx, nR, topt(z0), zscale, &zs, iters, &zfar);
    const vec3 z = tovec(zs.X);
    if (!solved) {
        // Steps that end beyond inverse depth zero: the optimum is sought at infinity (its
        // certificate, checked as every one, decides the verdict).
        *far = !(z.z > 0x1p-40 * zscale);
        return false;
    }
    if (!(z.z > 0x1p-40 * zscale)) {
        *far = true;  // inverse depth zero: the optimum lies at infinity
        return false;
    }
    // Back to X.
    double h[4];
    for (int r = 0; r < 4; ++r)
        h[r] = ((Ni[r][0] * z.x + Ni[r][1] * z.y) + Ni[r][2] * z.z) + Ni[r][3];
    if (!(std::fabs(h[3]) > 0)) return false;
    const vec3 X{h[0] / h[3], h[1] / h[3], h[2] / h[3]};
    double lam[5] = {0, 0, 0, 0, 0};
    unsigned S = 0;
    for (int t = 0; t < zs.k; ++t)
        for (int a = 0; a < nR; ++a)
            if (idx[a] == zs.rows[t]) {
                S |= 1u << a;
                lam[a] = zs.lam[t];
            }
    double Fx;
    if (!worst_of_rows(P, R, nR, X, &Fx)) return false;
    (void)scale0;
    return polish_active_set(P, R, nR, S, lam, X, Fx * (1 + 1e-6), scale0, iters, true, out);
}

bool certify_at_infinity(const probdata& P, const int* R, int nR, const vec3& from, double relgap,
                         int* iters, vec3* x, certificate* cert, small_set* used) {
    const int m = P.m, f = R[0];
    const double c0[3] = {at(P.C, f, 0, m), at(P.C, f, 1, m), at(P.C, f, 2, m)};
    const double cc = (c0[0] * c0[0] + c0[1] * c0[1]) + c0[2] * c0[2];
    if (!(cc > 0)) return false;
    const double Dp[3] = {c0[0] / cc, c0[1] / cc, c0[2] / cc};
    int ax = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(c0[k]) < std::fabs(c0[ax])) ax = k;
    const double e[3] = {ax == 0 ? 1.0 : 0.0, ax == 1 ? 1.0 : 0.0, ax == 2 ? 1.0 : 0.0};
    double e1[3] = {c0[1] * e[2] - c0[2] * e[1], c0[2] * e[0] - c0[0] * e[2],
                    c0[0] * e[1] - c0[1] * e[0]};
    const double n1 = std::sqrt((e1[0] * e1[0] + e1[1] * e1[1]) + e1[2] * e1[2]);
    for (double& v : e1) v = v / n1;
    const double cn = std::sqrt(cc);
    const double c0n[3] = {c0[0] / cn, c0[1] / cn, c0[2] / cn};
    const double e2[3] = {c0n[1] * e1[2] - c0n[2] * e1[1], c0n[2] * e1[0] - c0n[0] * e1[2],
                          c0n[0] * e1[1] - c0n[1] * e1[0]};
    double tA1[15], tA2[15], tC[15], tb1[5], tb2[5], td[5];
    for (int a = 0; a < nR; ++a) {
        const int i = R[a];
        const double* M[3] = {P.A1, P.A2, P.C};
        double* tM[3] = {tA1, tA2, tC};
        double* tb[3] = {tb1, tb2, td};
        for (int r = 0; r < 3; ++r) {
            const double row[3] = {at(M[r], i, 0, m), at(M[r], i, 1, m), at(M[r], i, 2, m)};
            tM[r][a] = (row[0] * e1[0] + row[1] * e1[1]) + row[2] * e1[2];
            tM[r][a + nR] = (row[0] * e2[0] + row[1] * e2[1]) + row[2] * e2[2];
            tM[r][a + 2 * nR] = 0;
            tb[r][a] = (row[0] * Dp[0] + row[1] * Dp[1]) + row[2] * Dp[2];
        }
    }
    const probdata Q{tA1, tA2, tb1, tb2, tC, td, nR};
    const double wf = (c0[0] * from.x + c0[1] * from.y) + c0[2] * from.z;
    if (!(wf > 0)) return false;
    const double D0[3] = {from.x / wf - Dp[0], from.y / wf - Dp[1], from.z / wf - Dp[2]};
    const vec3 y0{(D0[0] * e1[0] + D0[1] * e1[1]) + D0[2] * e1[2],
                  (D0[0] * e2[0] + D0[1] * e2[1]) + D0[2] * e2[2], 0};
    int idx[5];
    for (int a = 0; a < nR; ++a) idx[a] = a;
    small_set ys;
    bool yfar = false;
    if (!solve_small_set(Q, idx, nR, topt(y0), 1, &ys, iters, &yfar)) return false;
    // Newton in double-double on the chart (the third coordinate held).
    small_set yp = ys;
    if (newton_in_dd(Q, &yp, 1, iters, true, 8, false, true)) {
        bool pos = true;
        for (int t = 0; t < yp.k; ++t) pos = pos && yp.lam[t] > 0;
        if (pos) ys = yp;
    }
    const vec3 y = tovec(ys.X);
    const double D[3] = {(Dp[0] + y.x * e1[0]) + y.y * e2[0], (Dp[1] + y.x * e1[1]) + y.y * e2[1],
                         (Dp[2] + y.x * e1[2]) + y.y * e2[2]};
    // gamma: the multipliers' mean of the residuals at infinity.
    small_set s;
    s.k = ys.k;
    s.far = false;
    double gam = 0;
    for (int t = 0; t < ys.k; ++t) {
        s.rows[t] = R[ys.rows[t]];
        s.lam[t] = ys.lam[t];
        const vec3 Dv{D[0], D[1], D[2]};
        const double u = (at(P.A1, s.rows[t], 0, m) * Dv.x + at(P.A1, s.rows[t], 1, m) * Dv.y) +
                         at(P.A1, s.rows[t], 2, m) * Dv.z;
        const double v = (at(P.A2, s.rows[t], 0, m) * Dv.x + at(P.A2, s.rows[t], 1, m) * Dv.y) +
                         at(P.A2, s.rows[t], 2, m) * Dv.z;
        const double w = (at(P.C, s.rows[t], 0, m) * Dv.x + at(P.C, s.rows[t], 1, m) * Dv.y) +
                         at(P.C, s.rows[t], 2, m) * Dv.z;
        if (!(w > 0)) return false;
        gam = gam + s.lam[t] * (length(u, v) / w);
    }
    s.gamma = mkdd(gam);
    // Far points t D, t = 2^j from the data's scale out; the first within the gap is taken.
    const double deltas[3] = {slack(relgap * 0x1p-6), slack(relgap * 0x1p-3), slack(relgap * 0.5)};
    for (int j = 10; j < 120; j += 5) {
        double tt = 1;
        for (int q = 0; q < j; ++q) tt = 2 * tt;
        const vec3 xf{tt * D[0], tt * D[1], tt * D[2]};
        int wi;
        bool bh;
        const double Ff = worst_residual(P, xf, &wi, &bh);
        if (bh || !(Ff < Inf)) continue;
        if (!(Ff <= gam * (1 + 0.5 * relgap))) continue;
        s.X = topt(xf);
        cert_rows cr;
        if (!prepare_cert_rows(P, s, &cr)) continue;
        for (double delta : deltas) {
            certificate c;
            // The inequality is checked about the finite point the search came from: far out
            // its terms would be huge.
            if (make_certificate(P, s, cr, delta, &c, &from) && (Ff - c.L) / c.L <= relgap) {
                *x = xf;
                *cert = c;
                *used = s;
                return true;
            }
        }
    }
    return false;
}

}  // namespace opt
}  // namespace quellan
