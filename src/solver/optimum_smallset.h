// The small-set solver of the certified optimum: the optimum of at most five rows, which the
// active-set loop of optimum() grows one violated row at a time. Newton's method on the set's
// optimality conditions in double first (the quick path: from a good start it converges in a
// few steps), then sequential quadratic steps on the set's worst residual, and Newton's method
// in double-double on the active rows to polish what the certificate needs. The robust path for
// sets whose steps do not converge is in optimum_projective.h.
#ifndef QUELLAN_OPTIMUM_SMALLSET_H
#define QUELLAN_OPTIMUM_SMALLSET_H

#include "optimum_internal.h"

namespace quellan {
namespace opt {

// Newton's method on: r_t(X) = gamma (t in T), sum lam_t grad r_t = 0, sum lam_t = 1, from X.
// False when a row turns behind or the system is singular; s->far when X runs away. haslam: s->lam
// holds the start's multipliers (else the nearest affine combination of the gradients); at most
// maxit steps; ddgrad: the gradients' combination in double-double as well; fixz: the third
// coordinate held (a chart that no row reads it in). gamma, X and lam are carried in
// double-double from here (s->quick false).
bool newton_in_dd(const probdata& P, small_set* s, double scale0, int* iters, bool haslam,
                  int maxit, bool ddgrad = false, bool fixz = false);

// Newton's method in double-double on the optimality conditions of the rows of R in S, from X
// with the multipliers lam; the result into *out when its multipliers are >= 0 (those that
// vanish within rounding dropped). With strict, Newton must converge, leave no row of R above
// gamma and end no higher than Fc, the worst residual of R at X; without, the point X itself is
// taken when Newton does not converge.
bool polish_active_set(const probdata& P, const int* R, int nR, unsigned S, const double* lam,
                       const vec3& X, double Fc, double scale0, int* iters, bool strict,
                       small_set* out, bool* polished = nullptr);

// The optimum of the rows R[0..nR-1] (nR <= 5) from X0. First the quick path (quick_grow_set:
// Newton in double from X0). Where it fails, sequential quadratic steps on max_i r_i (the Hessian
// of the Lagrangian made positive definite, a line search on the worst residual of R): once an
// active set has held for two full steps, Newton in double from there (quick_on_active_set); else
// until the step is small, then Newton in double and, where that fails, in double-double on the
// optimality conditions of the active rows (polish_active_set). Where the steps creep (long narrow
// level sets: the model's curvature along them is the regularisation's), the double-double Newton
// is tried early, once for each active set that has held for two full steps. False when it does not
// converge.
bool solve_small_set(const probdata& P, const int* R, int nR, const pt& X0, double scale0,
                     small_set* out, int* iters, bool* far, bool* polished = nullptr);

}  // namespace opt
}  // namespace quellan

#endif
