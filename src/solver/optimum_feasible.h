// Feasibility for the certified optimum: a point in front of every row (every depth positive)
// from a start behind some row, or a Farkas certificate that none exists (certificate.h). First
// projections onto the rows' depth half-spaces, then phase one as a small linear programme,
// then a search for two rows of opposite depths.
#ifndef QUELLAN_OPTIMUM_FEASIBLE_H
#define QUELLAN_OPTIMUM_FEASIBLE_H

#include "optimum_internal.h"

namespace quellan {
namespace opt {

// A point in front of every row from X, by projections: the row of least depth (relative to
// |c_i|) is moved to the depth tau; at most 64 m projections; rows of constant depth (c_i = 0)
// are left out (false where such a depth is not positive). False when none is found.
bool move_in_front(const probdata& P, vec3* X);

// Phase one as a linear programme: max t subject to c^_i . X + d^_i >= t (each row scaled by a
// power of two s_i towards |c_i| = 1, which changes no depth's sign), t <= 1. Its dual,
//   min sum_i mu_i d^_i + nu  subject to  sum_i mu_i c^_i = 0, sum_i mu_i + nu = 1, mu, nu >= 0,
// is solved by the revised simplex method (a 4-by-4 basis, Bland's rule: no cycling) from the
// basis {nu} and three artificial columns at zero. At the optimum the simplex multipliers give
// X = -(pi_1, pi_2, pi_3) and t = pi_4: t > 0 is a point in front of every row (checked by its
// depths); t <= 0 leaves the basic weights mu_i s_i as a Farkas certificate (checked by
// checkfarkas). Returns 1 for a point (*X), 2 for a certificate (*f), 0 when neither is proved.
// A row of constant depth (c_i = 0) is left out where d_i > 0 and is the certificate alone where
// d_i <= 0. Where the basis's weights do not pass checkfarkas (rounded, or too few rows for
// cameras whose c span a plane), weights closed exactly on its rows, or on them and one row more,
// are tried. scratch: m doubles, overwritten (the row scales s_i).
int phase_one(const probdata& P, double* scratch, vec3* X, farkas* f);

// Two rows whose depths are opposite (c_j a negative multiple of c_i) with d_i + s d_j <= 0
// leave no point in front of both: the first such pair among the first 4096 rows, checked by
// checkfarkas, into *f. False when none is found.
bool opposite_pair(const probdata& P, farkas* f);

}  // namespace opt
}  // namespace quellan

#endif
