#include "reference.h"

#include <cmath>

#include "optimum.h"
#include "rows.h"

namespace qbench {

verified verify(const qtable::problem& p, const optimum& o) {
    verified v;
    v.ipopt = o;
    const quellan::probdata P{p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                              p.C.data(),  p.d.data(),  p.m};
    const quellan::vec3 x{o.x[0], o.x[1], o.x[2]};
    v.front = p.m > 0;
    for (int i = 0; i < p.m; ++i)
        if (!(quellan::detail::affine(P.C, P.d[i], i, P.m, x) > 0)) v.front = false;
    v.upper = worst_residual(p, o.x);
    if (!v.front || o.nsupport < 2) return v;
    double gamma = 0;
    for (int t = 0; t < o.nsupport; ++t) {
        const double r =
            quellan::detail::residual(P.A1, P.A2, P.b1, P.b2, P.C, P.d, o.support[t], P.m, x);
        if (t == 0 || r < gamma) gamma = r;
    }
    for (double delta : {1e-13, 1e-12, 1e-11, 1e-10, 5e-10}) {
        quellan::certificate c;
        if (quellan::boundfrom(P, x, o.nsupport, o.support, o.lambda, gamma, delta, &c)) {
            v.lower = c.L;
            break;
        }
    }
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
