// Step length by bisection on the worst residual, probed at t - 1e-8, t and t + 1e-8.
//
// Each bisection step reads every row once and evaluates the three probes on it (passes.h).
// With four lanes and at most three rows, where each step waits for the one before rather than
// for the arithmetic, a pass also evaluates the probes of both midpoints the step can lead to
// and decides two steps: the steps and their results are those of the plain bisection.
#include "quellan_internal.h"

namespace quellan {

double stepsize(const double* A1, const double* A2, const double* b1, const double* b2,
                const double* C, const double* d, int m, const vec3* X, const vec3* dir, double lo,
                double hi) {
    return detail::stepsize_on(detail::widest(), A1, A2, b1, b2, C, d, m, X, dir, lo, hi);
}

}  // namespace quellan
