// The descent written out plainly, one scalar loop per operation, kept beside the library as the
// yardstick of every speed-up: the same bits as quellan::descend, measured in the same run.
//
// Nothing here is shared with src/solver: the row quantities, the ball, the bound and the
// bisection are transcribed again, so that a bench run compares two independent writings.
#ifndef QUELLAN_BENCH_BASELINE_H
#define QUELLAN_BENCH_BASELINE_H

#include <cstdint>

namespace qbaseline {

struct pt {
    double x, y, z;
};

// How the descent ended, in the order of quellan::exitkind.
enum exitcode { loop_test = 0, reverted = 1, short_direction = 2, short_step = 3 };

// Residual evaluations made since the counter was last cleared, when counting is on (off by
// default; the timed runs leave it off).
void count_residuals(bool on);
std::uint64_t residuals_counted();
void clear_count();

double getres(const double* A1, const double* A2, const double* b1, const double* b2,
              const double* C, const double* d, int m, const pt* X, double* res);
int getactive(const double* res, int m, double F, double tol, int* active);
void getneggrad(const double* A1, const double* A2, const double* b1, const double* b2,
                const double* C, const double* d, int m, const pt* X, int n, const int* active,
                pt* const* grads);
void circle(const pt* p0, const pt* p1, const pt* p2, double* radius, pt* centre);
double meb3(const pt* p0, const pt* p1, const pt* p2, pt* centre);
double meb(pt* const* grads, int n, pt* dir);
void getbound(const double* C, const double* d, int m, const pt* X, const pt* dir, double* lo,
              double* hi);
double stepsize(const double* A1, const double* A2, const double* b1, const double* b2,
                const double* C, const double* d, int m, const pt* X, const pt* dir, double lo,
                double hi);

// x[0..2], *err, *iters as the library's descend writes them; returns the exit.
int descend(const double* A1, const double* A2, const double* b1, const double* b2, const double* C,
            const double* d, int m, const double* x0, double tol, double* x, double* err,
            double* iters, double* res);

}  // namespace qbaseline

#endif
