// The descent: its loop written once, as a state that descend() runs from the start to its end
// and the scene's batches run around their packed bisections (quellan_internal.h: descent).
#include <cmath>

#include "quellan_internal.h"

namespace quellan {

namespace {

inline void trace_at(tracefn trace, tracepoint where) {
    if (trace) trace(where);
}

}  // namespace

namespace detail {

void descent_init(descent* D, const double* x0) {
    D->X = D->Xprev = vec3{x0[0], x0[1], x0[2]};
    D->dir = vec3{0.0, 0.0, 0.0};
    D->F = 0.0;
    D->Fprev = descent_first_Fprev;  // worst residual at Xprev
    D->Fpp = descent_first_Fpp;      // and the one before it
    D->lo = D->hi = 0.0;
    D->iter = 0;
    D->how = exitkind::looptest;
}

bool descent_begin(lanes l, descent* D, const probdata& p, double tol, double* res, tracefn trace) {
    if (!(std::fabs(D->Fpp - D->Fprev) > descent_change && D->iter < descent_iterations)) {
        D->how = exitkind::looptest;
        return false;
    }
    trace_at(trace, tracepoint::enter_while);
    ++D->iter;
    const double F = getres_on(l, p.A1, p.A2, p.b1, p.b2, p.C, p.d, p.m, &D->X, res);
    D->F = F;
    if (F > D->Fprev) {  // the last step made things worse: undo it
        D->X = D->Xprev;
        D->how = exitkind::revert;
        return false;
    }
    int active[4];
    vec3 slots[4];
    vec3* const grads[4] = {&slots[0], &slots[1], &slots[2], &slots[3]};
    const int n = getactive_on(l, res, p.m, F, tol, active);

    trace_at(trace, tracepoint::before_getgrad);
    getneggrad(p.A1, p.A2, p.b1, p.b2, p.C, p.d, p.m, &D->X, n, active, grads);
    trace_at(trace, tracepoint::after_getgrad);

    vec3 dir;
    trace_at(trace, tracepoint::before_finddir);
    meb(grads, n, &dir);
    trace_at(trace, tracepoint::after_finddir);

    const double L = std::sqrt((dir.x * dir.x + dir.y * dir.y) + dir.z * dir.z);
    // A direction whose length is not finite is not followed; it ends the loop here as a short
    // one does. A NaN direction (a vanishing gradient, say) would walk the point to NaN, where
    // no residual is positive and F = 0 would read as a perfect fit. An infinite one comes from
    // a gradient whose squared length underflows (coefficients around 2^-268 and below): its
    // "unit" vector is infinite, L = +Inf, and X + t*(dir/L) is NaN again.
    if (L < descent_shortest || !std::isfinite(L)) {
        D->how = exitkind::direction;
        return false;
    }
    D->dir = vec3{dir.x / L, dir.y / L, dir.z / L};

    trace_at(trace, tracepoint::before_bound);
    getbound_on(l, p.C, p.d, p.m, &D->X, &D->dir, &D->lo, &D->hi);
    trace_at(trace, tracepoint::after_bound);
    return true;
}

bool descent_step(descent* D, double t) {
    if (t < descent_shortest) {
        D->how = exitkind::step;
        return false;
    }
    D->Xprev.x = D->X.x;
    D->X.x = D->X.x + t * D->dir.x;
    D->Xprev.y = D->X.y;
    D->X.y = D->X.y + t * D->dir.y;
    D->Xprev.z = D->X.z;
    D->X.z = D->X.z + t * D->dir.z;
    D->Fpp = D->Fprev;
    D->Fprev = D->F;
    return true;
}

void descent_result(const descent& D, double* x, double* err, double* iters) {
    const bool at_current = D.how == exitkind::direction || D.how == exitkind::step;
    x[0] = D.X.x;
    x[1] = D.X.y;
    x[2] = D.X.z;
    *err = at_current ? D.F : D.Fprev;
    *iters = static_cast<double>(D.iter);
}

exitkind descend_on(lanes l, const double* A1, const double* A2, const double* b1, const double* b2,
                    const double* C, const double* d, int m, const double* x0, double tol,
                    double* x, double* err, double* iters, double* res, tracefn trace) {
    const probdata p{A1, A2, b1, b2, C, d, m};
    descent D;
    descent_init(&D, x0);
    while (descent_begin(l, &D, p, tol, res, trace)) {
        trace_at(trace, tracepoint::before_stepsize);
        const double t = stepsize_on(l, A1, A2, b1, b2, C, d, m, &D.X, &D.dir, D.lo, D.hi);
        trace_at(trace, tracepoint::after_stepsize);
        if (!descent_step(&D, t)) break;
    }
    descent_result(D, x, err, iters);
    return D.how;
}

}  // namespace detail

exitkind descend(const double* A1, const double* A2, const double* b1, const double* b2,
                 const double* C, const double* d, int m, const double* x0, double tol, double* x,
                 double* err, double* iters, double* res, tracefn trace) {
    return detail::descend_on(detail::widest(), A1, A2, b1, b2, C, d, m, x0, tol, x, err, iters,
                              res, trace);
}

}  // namespace quellan
