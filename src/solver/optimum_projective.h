// The projective path of the certified optimum, for optima far out: a small set solved again in
// the projective coordinates of one of its rows (where depth is inverse depth, so that a far
// optimum is a near one and an optimum at infinity lies on a plane), and, where the infimum lies
// at infinity, the problem of the directions at infinity in a chart of their own, whose
// multipliers certify a bound at a far point.
#ifndef QUELLAN_OPTIMUM_PROJECTIVE_H
#define QUELLAN_OPTIMUM_PROJECTIVE_H

#include "optimum_internal.h"

namespace quellan {
namespace opt {

// The robust path of a small set, where the steps in X fail (long narrow level sets far out,
// near-parallel rays): the same problem in the projective coordinates of the set's first row
// whose depth varies (false where every row's c is zero: constant depths give no chart),
// Z = (u_0 / w_0, v_0 / w_0, 1 / w_0), where depth becomes inverse depth and the residuals keep
// their form (each quotient is unchanged; the rows are those times N^-1, N the map from (X, 1) to
// (u_0, v_0, 1, w_0)). Solved there, mapped back and polished in X. In Z the rows' domain is convex
// and contains the points in front (third coordinate positive) and, beyond inverse depth zero (the
// plane at infinity), the points behind them all; the residuals are pseudoconvex there, so an
// optimum with the third coordinate not positive means that the infimum over the points in front
// lies at infinity: *far.
bool solve_projective(const probdata& P, const int* R, int nR, const pt& X0, double scale0,
                      small_set* out, int* iters, bool* far);

// The optimum at infinity of the rows R: F falls towards inf over directions D (c_i . D > 0) of
// max_i |(a1_i . D, a2_i . D)| / c_i . D. In the chart c_0 . D = 1, D = D_p + y1 e1 + y2 e2
// (e1, e2 orthonormal and orthogonal to c_0) that is a problem of the same quotient form in
// (y1, y2), solved as a three-dimensional one whose third coordinate no row reads. Its
// multipliers give a certificate at a far point t D, checked as every certificate; where the
// far point's F is within the gap of it, *x and *c hold them.
bool certify_at_infinity(const probdata& P, const int* R, int nR, const vec3& from, double relgap,
                         int* iters, vec3* x, certificate* cert, small_set* used);

}  // namespace opt
}  // namespace quellan

#endif
