// The descent driver.
#include <cmath>

#include "quellan_internal.h"

namespace quellan {

namespace {

inline void trace_at(tracefn trace, tracepoint where) {
    if (trace) trace(where);
}

}  // namespace

namespace detail {

exitkind descend_on(lanes l, const double* A1, const double* A2, const double* b1, const double* b2,
                    const double* C, const double* d, int m, const double* x0, double tol,
                    double* x, double* err, double* iters, double* res, tracefn trace) {
    vec3 X{x0[0], x0[1], x0[2]};
    vec3 Xprev = X;
    double Fprev = Inf * 0.5;  // worst residual at Xprev
    double Fpp = Inf;          // and the one before it
    double F = 0.0;
    int iter = 0;
    int active[4];
    vec3 slots[4];
    vec3* const grads[4] = {&slots[0], &slots[1], &slots[2], &slots[3]};
    vec3 dir;
    exitkind how = exitkind::looptest;

    while (std::fabs(Fpp - Fprev) > 1e-8 && iter < 100) {
        trace_at(trace, tracepoint::enter_while);
        ++iter;
        F = getres_on(l, A1, A2, b1, b2, C, d, m, &X, res);
        if (F > Fprev) {  // the last step made things worse: undo it
            X = Xprev;
            how = exitkind::revert;
            break;
        }
        const int n = getactive_on(l, res, m, F, tol, active);

        trace_at(trace, tracepoint::before_getgrad);
        getneggrad(A1, A2, b1, b2, C, d, m, &X, n, active, grads);
        trace_at(trace, tracepoint::after_getgrad);

        trace_at(trace, tracepoint::before_finddir);
        meb(grads, n, &dir);
        trace_at(trace, tracepoint::after_finddir);

        const double L = std::sqrt((dir.x * dir.x + dir.y * dir.y) + dir.z * dir.z);
        // A direction whose length is not finite is not followed; it ends the loop here as a
        // short one does. A NaN direction (a vanishing gradient, say) would walk the point to
        // NaN, where no residual is positive and F = 0 would read as a perfect fit. An infinite
        // one comes from a gradient whose squared length underflows (coefficients around
        // 2^-268 and below): its "unit" vector is infinite, L = +Inf, and X + t*(dir/L) is
        // NaN again.
        if (L < 1e-8 || !std::isfinite(L)) {
            how = exitkind::direction;
            break;
        }
        dir.x = dir.x / L;
        dir.y = dir.y / L;
        dir.z = dir.z / L;

        double lo, hi;
        trace_at(trace, tracepoint::before_bound);
        getbound_on(l, C, d, m, &X, &dir, &lo, &hi);
        trace_at(trace, tracepoint::after_bound);

        trace_at(trace, tracepoint::before_stepsize);
        const double t = stepsize_on(l, A1, A2, b1, b2, C, d, m, &X, &dir, lo, hi);
        trace_at(trace, tracepoint::after_stepsize);

        if (t < 1e-8) {
            how = exitkind::step;
            break;
        }
        Xprev.x = X.x;
        X.x = X.x + t * dir.x;
        Xprev.y = X.y;
        X.y = X.y + t * dir.y;
        Xprev.z = X.z;
        X.z = X.z + t * dir.z;
        Fpp = Fprev;
        Fprev = F;
    }

    const bool at_current = how == exitkind::direction || how == exitkind::step;
    x[0] = X.x;
    x[1] = X.y;
    x[2] = X.z;
    *err = at_current ? F : Fprev;
    *iters = static_cast<double>(iter);
    return how;
}

}  // namespace detail

exitkind descend(const double* A1, const double* A2, const double* b1, const double* b2,
                 const double* C, const double* d, int m, const double* x0, double tol, double* x,
                 double* err, double* iters, double* res, tracefn trace) {
    return detail::descend_on(detail::widest(), A1, A2, b1, b2, C, d, m, x0, tol, x, err, iters,
                              res, trace);
}

}  // namespace quellan
