// quellan: minimax (L-infinity) estimate of one 3-D point from m quotient residuals.
//
// clang-format off
//   r_i(X) = sqrt(u_i^2 + v_i^2) / w_i
//            u_i = a1_i.X + b1_i,  v_i = a2_i.X + b2_i,  w_i = c_i.X + d_i
//   F(X)   = max(0, max_i r_i(X))            (NaN residuals never enter the maximum)
// clang-format on
//
// descend() lowers F from a start point: each iteration takes the rows whose residual lies within
// the relative band F*tol below F (at most four), follows the centre of the smallest ball enclosing
// their unit negative gradients, and bisects the step inside the interval that keeps every depth
// positive. Every number is fixed to the last bit: each product, sum, quotient and square root is
// rounded on its own in a fixed grouping, so every build (any compiler, any optimisation level,
// any of the three platforms) returns the same bits.
//
// Array layout: A1, A2 and C are m-by-3, column-major (element (i, k) at index i + k*m);
// b1, b2 and d hold m doubles. Indices are 32-bit: 3m - 1 must not exceed 2^31 - 1.
//
// The core allocates nothing, keeps no state and may run on any number of threads at once.
#ifndef QUELLAN_H
#define QUELLAN_H

namespace quellan {

// A point or a direction in 3-D.
struct vec3 {
    double x, y, z;
};

// One problem: six read-only arrays owned by the caller, and the row count.
struct probdata {
    const double* A1;  // m-by-3, column-major
    const double* A2;  // m-by-3, column-major
    const double* b1;  // m
    const double* b2;  // m
    const double* C;   // m-by-3, column-major
    const double* d;   // m
    int m;
};

// The largest finite double: the step bound when no depth limits a step, and the first value of
// the change test of the descent. Not IEEE infinity.
inline constexpr double Inf = 1.7976931348623157e+308;

// How a descent ended.
enum class exitkind {
    looptest,   // the worst residual changed by at most 1e-8, or 100 iterations: x is the point
                // reached by the last step, err the worst residual at the point before it
    revert,     // a step made the worst residual larger: x is the point before it, err its F
    direction,  // the direction was shorter than 1e-8, NaN or infinite: x and err are the
                // current point's
    step        // the step was shorter than 1e-8: x and err are the current point's
};

// The nine places in one iteration of the descent where a host may trace and flush.
enum class tracepoint {
    enter_while,
    before_getgrad,
    after_getgrad,
    before_finddir,
    after_finddir,
    before_bound,
    after_bound,
    before_stepsize,
    after_stepsize
};

// Called at every trace point when non-null. The plain library passes nothing.
using tracefn = void (*)(tracepoint where);

// The descent from x0[0..2]. Writes x[0..2], *err and *iters (the count as a double) once, at the
// end. res is the caller's scratch of m doubles. trace may be null.
exitkind descend(const double* A1, const double* A2, const double* b1, const double* b2,
                 const double* C, const double* d, int m, const double* x0, double tol, double* x,
                 double* err, double* iters, double* res, tracefn trace = nullptr);

// Convenience for C++ callers: holds the scratch itself.
struct result {
    vec3 x;
    double err;
    int iters;
    exitkind exit;
};

// The same descent as descend(); the scratch of m doubles comes from the heap (std::bad_alloc
// when it cannot be had).
result solve(const probdata& p, const vec3& x0, double tol);

}  // namespace quellan

#endif
