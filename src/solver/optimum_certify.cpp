// The certificate's preparation (optimum_certify.h).
#include "optimum_certify.h"

#include <cmath>

#include "optimum_dense.h"

namespace quellan {
namespace opt {

bool prepare_cert_rows(const probdata& P, const small_set& s, cert_rows* cr) {
    const int m = P.m;
    for (int t = 0; t < s.k; ++t) {
        const int i = s.rows[t];
        // The directions in double: their rounding turns z_t by an angle that changes |z_t| and
        // z_t . (u_t, v_t) only to second order.
        const vec3 x = tovec(s.X);
        const double u = detail::affine(P.A1, P.b1[i], i, m, x);
        const double v = detail::affine(P.A2, P.b2[i], i, m, x);
        const double w = detail::affine(P.C, P.d[i], i, m, x);
        const double p = length(u, v);
        if (!(p > 0) || !(w > 0)) return false;
        const double n1 = u / p, n2 = v / p;
        cr->n1[t] = n1;
        cr->n2[t] = n2;
        cr->w[t] = w;
        for (int r = 0; r < 3; ++r) {
            const double a1 = at(P.A1, i, r, m), a2 = at(P.A2, i, r, m);
            cr->an[t][r] = n1 * a1 + n2 * a2;
            cr->hv[t][r] = n1 * a2 - n2 * a1;
        }
    }
    return true;
}

bool make_certificate(const probdata& P, const small_set& s, const cert_rows& cr, double delta,
                      certificate* c, const vec3* centre) {
    const int k = s.k;
    const int m = P.m;
    const double L = s.gamma.hi * (1 - delta);
    const double keep = 1 - 0.5 * delta;
    if (!(L > 0)) return false;
    double qv[4][3];
    dd mu[4], tau[4];
    double musum = 0;
    for (int t = 0; t < k; ++t) {
        const int i = s.rows[t];
        for (int r = 0; r < 3; ++r) qv[t][r] = cr.an[t][r] * keep - L * at(P.C, i, r, m);
        const double mt = s.lam[t] / cr.w[t];
        if (!(mt > 0)) return false;
        mu[t] = mkdd(mt);
        tau[t] = mkdd(0.0);
        musum = musum + mt;
    }
    for (int t = 0; t < k; ++t) mu[t] = mkdd(mu[t].hi / musum);
    for (int pass = 0; pass < 2; ++pass) {
        // e = sum_t mu_t (keep a_t^T n_t - L c_t) + tau_t a_t^T n_t^perp, from the data (in
        // double: the check encloses what rounding leaves).
        double e[3] = {0, 0, 0};
        for (int t = 0; t < k; ++t) {
            const int i = s.rows[t];
            const double mk = mu[t].hi * keep;
            const double z1 = mk * cr.n1[t] - tau[t].hi * cr.n2[t];
            const double z2 = mk * cr.n2[t] + tau[t].hi * cr.n1[t];
            const double lm = mu[t].hi * L;
            for (int r = 0; r < 3; ++r)
                e[r] = ((e[r] + z1 * at(P.A1, i, r, m)) + z2 * at(P.A2, i, r, m)) -
                       lm * at(P.C, i, r, m);
        }
        // Smallest correction in the weights mu_t^2 (relative changes) that closes e.
        double S[8][8], rhs[8], y[8];
        // (Symmetric: the products commute, so S[b][a] is S[a][b] bit for bit.)
        for (int a = 0; a < 3; ++a) {
            for (int b = a; b < 3; ++b) {
                double sum = 0;
                for (int t = 0; t < k; ++t) {
                    const double wt = mu[t].hi * mu[t].hi;
                    sum = sum + wt * (qv[t][a] * qv[t][b] + cr.hv[t][a] * cr.hv[t][b]);
                }
                S[a][b] = sum;
                S[b][a] = sum;
            }
            rhs[a] = -e[a];
        }
        if (!solve_sym3(S, rhs, y) && !solve_dense(S, rhs, 3, y)) return false;
        for (int t = 0; t < k; ++t) {
            const double wt = mu[t].hi * mu[t].hi;
            const double dmu = wt * ((qv[t][0] * y[0] + qv[t][1] * y[1]) + qv[t][2] * y[2]);
            const double dtau =
                wt * ((cr.hv[t][0] * y[0] + cr.hv[t][1] * y[1]) + cr.hv[t][2] * y[2]);
            mu[t] = detail::add(mu[t], dmu);
            tau[t] = detail::add(tau[t], dtau);
        }
        // The certificate so far: one correction mostly closes the equations within what the
        // check allows; otherwise the second refines it.
        bool positive = true;
        for (int t = 0; t < k; ++t) positive = positive && mu[t].hi > 0;
        if (!positive) continue;
        c->L = L;
        c->n = k;
        c->center[0] = centre ? centre->x : s.X.x.hi;
        c->center[1] = centre ? centre->y : s.X.y.hi;
        c->center[2] = centre ? centre->z : s.X.z.hi;
        for (int t = 0; t < k; ++t) {
            c->rows[t] = s.rows[t];
            c->mu[t] = mu[t].hi;
            // In double: the check solves three components of z anew and has the slack delta/2
            // in |z_t| <= mu_t, far above these roundings.
            const double base = mu[t].hi * keep;
            c->z[2 * t] = base * cr.n1[t] - tau[t].hi * cr.n2[t];
            c->z[2 * t + 1] = base * cr.n2[t] + tau[t].hi * cr.n1[t];
        }
        if (checkbound_in_unit_range(P, *c)) return true;
    }
    return false;
}

}  // namespace opt
}  // namespace quellan
