// The least-squares point: the point X that minimises the sum of squared residuals
//
//   f(X) = sum_i (u_i^2 + v_i^2) / w_i^2   (the rows of quellan.h)
//
// over the points in front of every row, found by damped Gauss-Newton (Levenberg-Marquardt) on
// the three unknowns from a start in front of every row (the certified minimax point), and
// proved the global minimum where a proof exists.
//
// The proof. Let C be an upper bound on f at the point x found and rho = sqrt(C). A point that
// costs no more than x has every residual at most rho, so the global minimiser lies in
//   D = {X : sqrt(u_i^2 + v_i^2) <= rho w_i for every i},
// an intersection of convex cones (the minimax sublevel set at rho). With alpha = a1.h,
// beta = a2.h, gamma = c.h and (p, q) = (u, v) / w, the Hessian of a term along h is
//   (2 / w^2) (alpha^2 + beta^2 - 4 gamma (p alpha + q beta) + 3 (p^2 + q^2) gamma^2)
//   >= (2 / w^2) ((1 - theta) (alpha^2 + beta^2) - (4 / theta - 3) r^2 gamma^2)
// for any 0 < theta < 1. Bounds on every depth over D (from the cones, by a verified left
// inverse of the rows' linear parts) turn that into one constant matrix M: if M >= mu I with
// mu > 0, f is strongly convex on D, x is within |grad f(x)|^2 / (4 mu) of the global minimum
// and that bound is the certificate. Every quantity is enclosed with a rigorous bound of its
// rounding errors (round to nearest, no change of rounding mode; the rows at x summed from exact
// products in double-double).
//
// Where the first test fails, the second chance splits the box that encloses D (branch and
// bound): parts whose enclosed cost exceeds C cannot hold the minimiser and are dropped; the
// test is repeated on the box around the parts that remain, within a budget of parts. A part
// whose centre costs less than x restarts the descent from there (a better local minimum).
//
// Exactness: every operation is a correctly rounded +, -, *, / or sqrt in a fixed order (no
// fused multiply-add, no long double, no library function whose last bit varies), so every
// build on every platform returns the same bits. No allocation (the caller's scratch), no state,
// any number of threads at once.
#ifndef QUELLAN_L2_H
#define QUELLAN_L2_H

#include "optimum.h"
#include "quellan.h"

namespace quellan {

enum class l2status : int {
    verified = 0,      // x is proven within the relative gap of the global minimum of f
    local = 1,         // x is a local minimum (the descent converged), not proven global
    behind = 2,        // the start is not in front of every row: nothing was done, x is the start
    nonfinite = 3,     // a NaN or infinity in the data or the start, or a cost that overflows
    iterlimit = 4,     // the descent did not converge within its iterations (x is the best
                       // point), or it ran to a depth not clear of 0 (a camera's centre:
                       // x is then the start)
    infeasible = 5,    // carried over from the optimum: no point is in front of every row
    unbounded = 6,     // carried over: the minimax residuals fall towards a point at infinity
    notcertified = 7,  // carried over: the minimax optimum was not certified (x polished anyway)
    badgap = 8         // not run: relgap is not a positive finite number
};

// Short lower-case name of a status ("verified", "local", ...).
const char* l2statusname(l2status s);

struct l2result {
    vec3 x;        // the least-squares point found (in front of every row unless behind)
    double cost;   // f(x) from the rows at x in double-double (NaN when nothing was done)
    double lower;  // proven lower bound on the global minimum of f (0 when none)
    double err;    // the worst residual at x, as getres computes it
    l2status status;
    int iters;       // descent iterations (both descents when the second chance restarted it)
    int parts;       // parts examined by the second chance (0: the first test decided)
    bool restarted;  // the second chance found a better point and descended again from it
};

// Doubles of scratch l2point needs for m rows and a budget of parts.
long long l2_scratch(int m, int budget);

// The least-squares point from start (in front of every row), proved global to the relative gap
// relgap (1e-12: cost - lower <= relgap * cost). budget: parts the second chance may examine
// (0: none). scratch: l2_scratch(p.m, budget) doubles.
l2result l2point(const probdata& p, const vec3& start, double relgap, int budget, double* scratch);

// The least-squares point from a minimax result: its point is the start; a status of the
// optimum that is a failure (infeasible, unbounded, nonfinite, iterlimit, notcertified, badgap)
// is the result's status, with the point polished where it is in front of every row.
l2result l2fromoptimum(const probdata& p, const optresult& o, double relgap, int budget,
                       double* scratch);

namespace detail {

// The pieces of the proof, for the tests. All bounds are rigorous.
// Bounds on the depths over D = {X : sqrt(u_i^2 + v_i^2) <= rho w_i} from the point x (any point,
// best one in D): wlo[i] <= w_i(X) <= whi[i] and |X_k - x_k| <= eta[k] for every X in D. False
// when no finite bound is proved (D unbounded, or too wide to tell). scratch: 12m doubles.
bool l2depths(const probdata& p, const vec3& x, double rho, double* wlo, double* whi, double eta[3],
              double* scratch);

// True when sum_i ((1 - theta) / whi_i^2 (a1 a1' + a2 a2') - (4 / theta - 3) rho^2 / wlo_i^2 c c')
// >= mu I is proven, with *mu > 0 (the Hessian of f over D is then at least 2 mu I).
bool l2convex(const probdata& p, const double* wlo, const double* whi, double rho, double* mu);

// Enclosures at x: f(x) in [*flo, *fhi] and |grad f(x)| <= *gup. False when a depth at x is not
// proven positive or a value is not finite. scratch: 6m doubles.
bool l2enclose(const probdata& p, const vec3& x, double* flo, double* fhi, double* gup,
               double* scratch);

}  // namespace detail

}  // namespace quellan

#endif
