// Checks of the two proofs the certified optimum gives: a lower bound on the minimax value, and
// that no point is in front of every row. Both run in double arithmetic with rigorous bounds on
// every rounding error (round to nearest, no change of rounding mode) and accept a proof only
// when an exact one lies within those bounds.
#ifndef QUELLAN_CERTIFICATE_H
#define QUELLAN_CERTIFICATE_H

#include "quellan.h"

namespace quellan {

// A lower bound L on min F over the points in front of every row, from the rows rows[0..n-1]
// (1 <= n <= 4, distinct): weights mu[k] >= 0, not all zero, and vectors (z[2k], z[2k+1]) with
//   sum_k (z[2k] a1_k + z[2k+1] a2_k) = L sum_k mu[k] c_k                       (three equations)
//   sum_k (z[2k] b1_k + z[2k+1] b2_k) >= L sum_k mu[k] d_k,   |(z[2k], z[2k+1])| <= mu[k].
// Then sum_k mu_k (p_k(X) - L w_k(X)) >= sum_k z_k . (u_k, v_k) - L sum_k mu_k w_k(X) >= 0 for
// every X, so max_k r_k(X) >= L wherever every depth is positive.
// center: any point; the inequality is checked in the form it takes about it (the same value
// wherever the equations hold), sharpest near the optimum.
struct certificate {
    double L;
    int n;
    int rows[4];
    double mu[4];
    double z[8];
    double center[3];
};

// True when an exact certificate of L exists within rounding of c: three of the z components
// (chosen by the check, by pivoting) are replaced by the verified enclosure of the solution of
// the three equations with the others fixed, and both inequalities hold on the enclosures.
// L must be positive and finite. Reads only the rows named. The check is made on a copy of
// those rows brought to unit range by exact powers of two (each coordinate by the centre's, each
// row's depth part and the rows' numerators to [1, 2), the weights and vectors to match), so it
// answers alike for every exact power-of-two rescaling of the rows, the coordinates or the
// numerators; where that copy would round, on the rows as given.
bool checkbound(const probdata& p, const certificate& c);

// No point is in front of every row: weights mu[k] >= 0, not all zero, on rows rows[0..n-1]
// (1 <= n <= 4, distinct) with sum_k mu_k c_k = 0 and sum_k mu_k d_k <= 0, for then
// sum_k mu_k w_k(X) <= 0 for every X.
struct farkas {
    int n;
    int rows[4];
    double mu[4];
};

// True when the Farkas certificate holds: exactly as given (the sums are formed without rounding
// error), or, where the rows' c are nonzero in r of the three components and n > r, with the
// first r weights replaced by the verified enclosure of the solution of those r equations of
// sum mu_k c_k = 0 with the others fixed (one of them positive), which must then be nonnegative
// (and sum mu_k d_k shown <= 0 on the enclosure, or the d_k all zero).
bool checkfarkas(const probdata& p, const farkas& f);

}  // namespace quellan

#endif
