/*
 * Turns an Ipopt answer into a value bounded from both sides. verify_ipopt solves and passes the
 * answer to verify, which takes the upper value from the worst residual at the point, in double
 * and again through worst_exact, and the lower value from the multipliers. When a step fails,
 * lower stays 0 and ok false, so callers test ok before they use the figures.
 */
#include "reference.h"

#include <cmath>

#include "dd.h"
#include "quellan/optimum.h"
#include "quellan_internal.h"

namespace qbench {

namespace {

// The worst residual at x with u, v, w formed exactly (products split, sums in double-double),
// the length and the quotient in double-double.
double worst_exact(const quellan::probdata& P, const quellan::vec3& x) {
    namespace d = quellan::detail;
    double F = 0;
    for (int i = 0; i < P.m; ++i) {
        const double X[3] = {x.x, x.y, x.z};
        d::dd q[3];
        const double* M[3] = {P.A1, P.A2, P.C};
        const double* b[3] = {P.b1, P.b2, P.d};
        for (int r = 0; r < 3; ++r) {
            // Builds b + M x for one row. Matrices are stored by columns, so coefficient k of row
            // i sits at i + k * m.
            q[r] = d::mkdd(b[r][i]);
            for (int k = 0; k < 3; ++k) q[r] = d::add(q[r], d::twoprod(M[r][i + k * P.m], X[k]));
        }
        const d::dd p = d::sqrt(d::add(d::mul(q[0], q[0]), d::mul(q[1], q[1])));
        const double r = d::div(p, q[2]).hi;
        if (r > F) F = r;
    }
    return F;
}

}  // namespace

verified verify(const qtable::problem& p, const optimum& o) {
    verified v;
    v.ipopt = o;
    const quellan::probdata P{p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                              p.C.data(),  p.d.data(),  p.m};
    const quellan::vec3 x{o.x[0], o.x[1], o.x[2]};
    // A problem without rows is not in front. The negated test below also rejects a NaN depth.
    v.front = p.m > 0;
    for (int i = 0; i < p.m; ++i)
        if (!(quellan::detail::affine(P.C, P.d[i], i, P.m, x) > 0)) v.front = false;
    v.upper = worst_residual(p, o.x);
    v.upper_exact = worst_exact(P, x);
    if (!v.front || o.nsupport < 2) return v;
    // Rows given twice carry Ipopt's weight between them: one of them takes it all.
    optimum m = o;
    m.nsupport = 0;
    for (int t = 0; t < o.nsupport; ++t) {
        const int i = o.support[t];
        int same = -1;
        for (int u = 0; u < m.nsupport && same < 0; ++u) {
            const int j = m.support[u];
            bool eq = p.b1[static_cast<std::size_t>(i)] == p.b1[static_cast<std::size_t>(j)] &&
                      p.b2[static_cast<std::size_t>(i)] == p.b2[static_cast<std::size_t>(j)] &&
                      p.d[static_cast<std::size_t>(i)] == p.d[static_cast<std::size_t>(j)];
            for (int k = 0; k < 3 && eq; ++k) {
                const std::size_t a = static_cast<std::size_t>(i + k * p.m),
                                  b = static_cast<std::size_t>(j + k * p.m);
                eq = p.A1[a] == p.A1[b] && p.A2[a] == p.A2[b] && p.C[a] == p.C[b];
            }
            if (eq) same = u;
        }
        // If rows 4 and 9 are equal with weights 0.3 and 0.2, row 4 stays with 0.5.
        if (same >= 0) {
            m.lambda[same] += o.lambda[t];
        } else {
            m.support[m.nsupport] = i;
            m.lambda[m.nsupport++] = o.lambda[t];
        }
    }
    // Merging can leave a single row, so the count is tested again.
    if (m.nsupport < 2) return v;
    double gamma = 0;
    for (int t = 0; t < m.nsupport; ++t) {
        const double r =
            quellan::detail::residual(P.A1, P.A2, P.b1, P.b2, P.C, P.d, m.support[t], P.m, x);
        if (t == 0 || r < gamma) gamma = r;
    }
    // Tried from the smallest up; the first delta that boundfrom accepts gives the bound.
    for (double delta : {1e-13, 1e-12, 1e-11, 1e-10, 5e-10}) {
        quellan::certificate c;
        if (quellan::boundfrom(P, x, m.nsupport, m.support, m.lambda, gamma, delta, &c)) {
            v.lower = c.L;
            break;
        }
    }
    // Testing lower first keeps the division away from 0.
    v.ok = v.lower > 0 && (v.upper - v.lower) / v.lower <= 1e-9;
    return v;
}

verified verify_ipopt(ipopt_solver& s, const qtable::problem& p, const double start[3]) {
    optimum o;
    o.nsupport = 0;
    if (!s.solve(p, start, &o)) return verified{};
    return verify(p, o);
}

}  // namespace qbench
