// The certified minimax optimum: the point X* that minimises F(X) = max_i r_i(X) over the points
// in front of every row (every depth w_i > 0), with a lower bound on F* that the code proves.
//
// clang-format off
//   r_i(X) = sqrt(u_i^2 + v_i^2) / w_i   (the rows of quellan.h)
// clang-format on
//
// Method. Minimax of quotients is a problem of combinatorial dimension four: the optimum of all
// rows is the optimum of a support of at most four of them. optimum() keeps a small set of rows,
// solves it exactly (Newton's method on its optimality conditions: equal residuals on the
// support, a convex combination of their gradients that vanishes; in double first, then, where
// the certificate needs it, with the iterate and the row quantities carried in double-double),
// adds the row that the small optimum violates most, and repeats until no row is violated. Each
// r_i is pseudoconvex where it is positive, so the small optimum is global for its rows, and its
// value is a lower bound on F* for all rows. A small set whose steps do not converge (long narrow
// level sets far out: near-parallel rays) is solved again in the projective coordinates of one
// of its rows, where depth is inverse depth; where its infimum lies at infinity, the problem of
// the directions at infinity gives the bound and a far point within it. A start behind a row is
// first moved in front of every row (projections, then a linear programme that may instead
// prove that no point is in front).
//
// Certificate of a lower bound L (certificate.h): weights mu_i >= 0 and vectors z_i with
// |z_i| <= mu_i such that
// clang-format off
//   sum_i (z_i1 a1_i + z_i2 a2_i)  = L sum_i mu_i c_i
//   sum_i (z_i1 b1_i + z_i2 b2_i) >= L sum_i mu_i d_i.
// clang-format on
// Then sum_i mu_i (p_i(X) - L w_i(X)) >= 0 for every X, hence max_i r_i(X) >= L wherever every
// depth is positive. checkbound() proves that an exact certificate lies within rounding of the
// given one (the equality enclosed by a verified 3-by-3 solve, the inequalities checked on the
// enclosures); `lower` is never above F*.
//
// Exactness: every operation is a correctly rounded +, -, *, / or sqrt in a fixed order (no fused
// multiply-add, no long double, no library function whose last bit varies), so every build on
// every platform returns the same bits. optimum() allocates nothing (the caller's scratch), keeps
// no state and may run on any number of threads at once.
#ifndef QUELLAN_OPTIMUM_H
#define QUELLAN_OPTIMUM_H

#include "certificate.h"
#include "quellan.h"

namespace quellan {

enum class optstatus : int {
    certified = 0,     // gap <= the requested relative gap, or, on near-exact fits (Fup <=
                       // 1e5 floor, where rounding the rows moves the residuals by more than
                       // 1e-9 of themselves), Fup - lower <= floor; lower backed by a checked
                       // certificate and gap by an
                       // error-bounded upper value of F at x (Fup); where the
                       // infimum lies at infinity, near-parallel rays, x is a far point within
                       // the gap
    exactfit = 1,      // the residuals at x are shown below the exact-fit floor (Fup <= floor,
                       // see optresult::floor): no relative gap applies; lower = 0
    infeasible = 2,    // no point is in front of every row (a Farkas certificate was checked:
                       // mu >= 0, sum mu_i c_i = 0, sum mu_i d_i <= 0); x is the start
    unbounded = 3,     // not certified: the residuals fall towards a point at infinity (a small
                       // set's optimum in projective coordinates lies beyond the plane at
                       // infinity) and no far point was certified within the gap (exactly
                       // parallel rays: the infimum is 0); x is the best point seen
    nonfinite = 4,     // not certified: a NaN or infinity in the data or the start, data whose
                       // spread is beyond the range of doubles (no exact power-of-two scaling
                       // brings it to unit range), or a residual that overflows at the start
    iterlimit = 5,     // not certified: iteration limit reached (x is the best point seen)
    notcertified = 6,  // not certified otherwise: the certificate check failed at the requested
                       // gap (gap and lower still hold when lower > 0), or the start is behind a
                       // row and neither a point in front of every row nor a Farkas certificate
                       // was proved (projections, then a small linear programme)
    badgap = 7         // not run: relgap is not a positive finite number
};

// Short lower-case name of a status ("certified", "exactfit", ...).
const char* statusname(optstatus s);

struct optresult {
    vec3 x;        // the best point found (in front of every row when certified)
    double F;      // worst residual at x, as getres computes it (on the rows brought to unit
                   // range by exact powers of two and scaled back: the same bits wherever no
                   // square underflows or overflows)
    double lower;  // certified lower bound on F* (0 when none)
    double gap;    // (Fup - lower) / lower, rounded up: never negative; NaN when lower is 0
    optstatus status;
    int nsupport;      // 0..4
    int support[4];    // active rows at the optimum, ascending
    double lambda[4];  // their multipliers (>= 0, sum 1)
    int iters;         // iterations used (quadratic steps and Newton steps)
    int robust;        // small sets handed to the robust path (projective coordinates)
    double floor;      // the exact-fit floor at x: 1e-12 times the least over the rows of
                       // (|a1_i.x| + |b1_i| + |a2_i.x| + |b2_i| + |a1_i| L + |a2_i| L) /
                       // (w_i(x) + |c_i| L) (max-norms over the coordinates, each coefficient
                       // times its coordinate's unit length L: the power of two of the start's
                       // coordinate, or of the rows' own lengths at the origin): the size of a
                       // row's numerator terms over its depth, and at most 1e-12 of the row's
                       // image scale |a_i| / |c_i| where the depth is small; finite wherever x
                       // is in front
    certificate cert;  // the checked certificate behind lower (cert.n = 0 when none, or where it
                       // was checked on the rows brought to unit range and its weights leave the
                       // range of doubles in the data's own units, or its centre does and its
                       // check does not pass again there; the bound stands, as the rows in unit
                       // range are the data's times exact powers of two). One handed out passes
                       // checkbound() on the data: it brings it back to the same rows.
    farkas infeas;     // the checked Farkas certificate when infeasible (infeas.n = 0 otherwise,
                       // or where, as for cert, it does not carry over to the data's units)
    double Fup;        // an upper bound on the true worst residual at x (every rounding error
                       // bounded; Inf where x is not shown in front of every row, or unknown)
};

// Doubles of scratch `optimum` needs for m rows (14 m: the rows brought to unit range and the
// residuals).
long long optimum_scratch(int m);

// The certified optimum from start (the descent's result or the linear estimate), to the relative
// gap relgap (e.g. 1e-9). scratch: optimum_scratch(p.m) doubles. No allocation; any number of
// threads; the same bits on every build.
optresult optimum(const probdata& p, const vec3& start, double relgap, double* scratch);

// A certificate of L = gamma (1 - delta) from a point x and positive multipliers lambda of the
// rows rows[0..n-1] (2 <= n <= 4), such as another solver's answer: the weights and vectors are
// closed on the three equations as optimum() does, then checked by checkbound(). False when the
// check fails (gamma too high for these multipliers, or too little slack delta).
bool boundfrom(const probdata& p, const vec3& x, int n, const int* rows, const double* lambda,
               double gamma, double delta, certificate* out);

}  // namespace quellan

#endif
