// What a user would run instead of quellan: the exact minimax optimum from a general nonlinear
// solver (Ipopt on the epigraph form), and the linear least-squares estimate (DLT by SVD).
#ifndef QUELLAN_BENCH_ALTERNATIVES_H
#define QUELLAN_BENCH_ALTERNATIVES_H

#include <memory>

#include "problems.h"

namespace qbench {

// The worst residual at x, evaluated by the library's getres (NaN residuals never enter).
double worst_residual(const qtable::problem& p, const double x[3]);

struct optimum {
    double x[3];
    double F;    // worst residual at x (getres)
    int status;  // Ipopt's SolverReturn (0 success, 3 tiny step, 4 acceptable point)
    int iterations;
    double stationarity;  // |sum l_i grad r_i| / sum l_i |grad r_i| with Ipopt's multipliers
    double spread;        // largest (F - r_i) / F over the rows that carry multiplier weight
    int nsupport;         // the rows of largest multiplier weight (above 1e-6 of the sum), <= 4
    int support[4];
    double lambda[4];  // their weights in the residual form, summing to 1
};

// Ipopt on   min g  s.t.  u_i^2 + v_i^2 - g^2 w_i^2 <= 0,  w_i >= 1e-6,  g >= 0,
// every row scaled by 1 / w_i(start) so that the depths start at 1 (a positive scale leaves the
// residual unchanged). The squared form is smooth everywhere (the norm |(u, v)| is not where a
// numerator vanishes, which is where an exact fit lives); the depth bound removes the mirror
// cone w < 0 that squaring adds, so for g >= 0 the feasible set is exactly |(u, v)| <= g w, w > 0.
class ipopt_solver {
public:
    // tol: Ipopt's convergence tolerance (its default is 1e-8).
    explicit ipopt_solver(double tol);
    ~ipopt_solver();
    ipopt_solver(const ipopt_solver&) = delete;
    ipopt_solver& operator=(const ipopt_solver&) = delete;
    // From start; false when Ipopt could not be run at all.
    bool solve(const qtable::problem& p, const double start[3], optimum* out);

private:
    struct impl;
    std::unique_ptr<impl> d_;
};

bool have_ipopt();

// Linear least squares: the right singular vector of the smallest singular value of the 2m-by-4
// matrix with rows (a1_i, b1_i) and (a2_i, b2_i), dehomogenised. False when it cannot be.
bool dlt(const qtable::problem& p, double x[3]);

bool have_eigen();

}  // namespace qbench

#endif
