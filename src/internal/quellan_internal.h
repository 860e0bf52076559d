// The internals of quellan that the scene, the gateways, the tests and the benchmarks share,
// declared in this one header; nothing installed includes it (a C++ user includes the public
// headers of include/quellan/). Only src/, tests/ and bench/ have its folder on their include
// path.
//
// The steps of one iteration of the descent (a C++ user calls descend() or solve() of
// quellan.h): the residuals and the active rows, the unit negative gradients, the direction, the
// step interval and the step length; each row pass in the forms that give the same bits, and the
// same passes over four problems side by side. Then the row quantities, the linear estimate
// and the starts of the optimum.
#ifndef QUELLAN_INTERNAL_H
#define QUELLAN_INTERNAL_H

#include <cmath>

#include "quellan/quellan.h"

namespace quellan {

// F at X; res[0..m-1] receives every residual (NaN and negative values included).
double getres(const double* A1, const double* A2, const double* b1, const double* b2,
              const double* C, const double* d, int m, const vec3* X, double* res);

// The rows i, ascending, with F*tol > F - res[i], at most four; returns their count.
int getactive(const double* res, int m, double F, double tol, int* active);

// For k < n: *grads[k] = unit negative gradient of the residual of row active[k] at X.
void getneggrad(const double* A1, const double* A2, const double* b1, const double* b2,
                const double* C, const double* d, int m, const vec3* X, int n, const int* active,
                vec3* const* grads);

// Centre of the smallest ball enclosing the vectors *grads[0..n-1] into *dir (the zero vector
// for n = 0). Returns meb3's radius for n = 3, otherwise 0.
double meb(vec3* const* grads, int n, vec3* dir);

// Smallest ball of three points: centre into *centre, radius returned.
double meb3(const vec3* p0, const vec3* p1, const vec3* p2, vec3* centre);

// Circle through three points in space: centre (in their plane) and radius.
void circle(const vec3* p0, const vec3* p1, const vec3* p2, double* radius, vec3* centre);

// Steps t with lo < t < hi keep every depth that changes along dir positive at X + t*dir.
// lo >= 0; hi <= Inf.
void getbound(const double* C, const double* d, int m, const vec3* X, const vec3* dir, double* lo,
              double* hi);

// Step length along dir by bisection of [max(0, lo), min(hi, 10)] on the worst residual.
double stepsize(const double* A1, const double* A2, const double* b1, const double* b2,
                const double* C, const double* d, int m, const vec3* X, const vec3* dir, double lo,
                double hi);

namespace detail {

// The row passes come in three forms that give the same bits: one row at a time (any
// processor), two rows per instruction (SSE2, every x86-64) and four (AVX2). The public
// operations take the widest form the processor runs; the forms below let tests run each one.
// A new form: a value here and a line of every_form, its kernels (src/solver/kernels.h) and a
// line of the forms in src/solver/dispatch.cpp.
enum class lanes { one = 0, two = 1, four = 2 };

// Every form, narrowest first, with its name, for the checks that run each one.
struct lane_form {
    lanes l;
    const char* name;
};
inline constexpr lane_form every_form[] = {
    {lanes::one, "one row"}, {lanes::two, "two lanes (SSE2)"}, {lanes::four, "four lanes (AVX2)"}};

// The widest form this processor runs, found once when the library is loaded (asking the
// processor costs microseconds under a hypervisor, too much to ask on every call).
lanes widest();

double getres_on(lanes l, const double* A1, const double* A2, const double* b1, const double* b2,
                 const double* C, const double* d, int m, const vec3* X, double* res);

// The residuals of p at X into res and their largest, as getres forms them but from numerators
// and depths in double-double, each rounded once: within a few units of the last digit of the
// true residuals wherever nothing under- or overflows (in double, u = a.X + b cancels on
// near-exact tracks and loses up to 1e-9 of its value). A row whose products cannot be split
// (X beyond about 2^996) is evaluated in double.
double getres_accurate(const probdata& p, const vec3& X, double* res);
// getres_accurate in form l (every form gives the same bits), for the tests.
double getres_accurate_on(lanes l, const probdata& p, const vec3& X, double* res);
int getactive_on(lanes l, const double* res, int m, double F, double tol, int* active);
void getbound_on(lanes l, const double* C, const double* d, int m, const vec3* X, const vec3* dir,
                 double* lo, double* hi);
double stepsize_on(lanes l, const double* A1, const double* A2, const double* b1, const double* b2,
                   const double* C, const double* d, int m, const vec3* X, const vec3* dir,
                   double lo, double hi);
// The upper step bound of the first row in row order whose depth is zero at X and falls along
// dir, into *h; *h unchanged when there is none.
void first_zero(const double* C, const double* d, int m, const vec3& X, const vec3& dir, double* h);

exitkind descend_on(lanes l, const double* A1, const double* A2, const double* b1, const double* b2,
                    const double* C, const double* d, int m, const double* x0, double tol,
                    double* x, double* err, double* iters, double* res, tracefn trace);

// The descent's loop, written once: descend_on() runs it, and the scene's batches run it with
// the step's bisection of eight points side by side (bisect_packed_until) in the middle. Its
// constants:
// The loop goes on while the worst residual changed by more than this, for at most
// descent_iterations iterations.
inline constexpr double descent_change = 1e-8;
inline constexpr int descent_iterations = 100;
// A direction or a step shorter than this ends it.
inline constexpr double descent_shortest = 1e-8;
// Every step's bisection is bracketed by [max(0, lo), min(hi, descent_longest_step)].
inline constexpr double descent_longest_step = 10.0;
// The worst residuals before the first iteration (Fprev, Fpp): apart, so the first test passes.
inline constexpr double descent_first_Fprev = Inf * 0.5;
inline constexpr double descent_first_Fpp = Inf;

// One descent between two of its steps. One iteration:
//   descent_begin   the loop's test, the residuals, the active rows, the direction and the
//                   step interval [lo, hi] along it; false when the descent ended (how)
//   (the step)      t = stepsize_on(..., lo, hi), or the bisection of step_bracket(lo, hi)
//   descent_step    the step t taken; false when the descent ended (how)
// then descent_begin again. descent_result gives what descend() writes.
struct descent {
    vec3 X, Xprev;  // the point, and the one before the last step
    vec3 dir;       // the unit direction of this iteration
    double F;       // the worst residual at X (from this iteration's descent_begin)
    double Fprev;   // at Xprev
    double Fpp;     // and the one before it
    double lo, hi;  // the step interval along dir (getbound)
    int iter;       // iterations begun
    exitkind how;   // how it ended (looptest while it goes on)
};

void descent_init(descent* D, const double* x0);

// The top of the loop to the step interval, with the trace points of descend() from
// enter_while to after_bound (trace may be null). res: m doubles, the residuals at X.
bool descent_begin(lanes l, descent* D, const probdata& p, double tol, double* res, tracefn trace);

// The step t along dir (shorter than descent_shortest: the end, at the current point).
bool descent_step(descent* D, double t);

// x, the worst residual err (at x, or at the point before it after a step that made things
// worse) and the iterations as a double.
void descent_result(const descent& D, double* x, double* err, double* iters);

// The bracket [*lower, *upper] and first midpoint *t of a step's bisection on [lo, hi]
// (stepsize() bisects it); false when the interval is empty (lo >= hi), where the step is 0.
inline bool step_bracket(double lo, double hi, double* lower, double* upper, double* t) {
    if (lo >= hi) return false;  // false for a NaN end
    // minNum / maxNum: a NaN end is dropped. The bracket is not reordered.
    *upper = std::fmin(hi, descent_longest_step);
    *lower = std::fmax(0.0, lo);
    *t = (*upper + *lower) * 0.5;
    return true;
}

// Four problems of one row count m side by side: lane k reads the arrays of problem k. A
// problem with fewer rows can be padded to m with rows of NaN, which no pass takes into account
// (their residual is NaN and never enters a maximum; their depth changes by NaN along any
// direction, which bounds no step).
struct tracks {
    const double* A1[4];
    const double* A2[4];
    const double* b1[4];
    const double* b2[4];
    const double* C[4];
    const double* d[4];
    int m;
};

// The passes above for the four problems at once, each array and point indexed by problem:
// every problem gets the bits its own pass gives. With AVX2 the four run in the lanes of one
// pass; otherwise one after the other in the widest form there is.
void getres_tracks(const tracks& p, const vec3* X, double* const* res, double* F);
void getactive_tracks(const double* const* res, int m, const double* F, const double* tol,
                      int* const* active, int* n);
void getbound_tracks(const tracks& p, const vec3* X, const vec3* dir, double* lo, double* hi);
void stepsize_tracks(const tracks& p, const vec3* X, const vec3* dir, const double* lo,
                     const double* hi, double* t);

// The bisections of stepsize for eight problems of m rows, two blocks of four stored side by
// side: four[0] holds problems 0 to 3, four[1] problems 4 to 7 (the same m), element idx of an
// array of the block's problem k at a[4 * idx + k] (so A1 holds 12m doubles). Problem k bisects
// from its bracket [lower[k], upper[k]] and midpoint t[k] (what stepsize makes of lo and hi),
// for the problems set in live (bit k), until the bisection of at least one of them has ended;
// returns those, t[k] then the step stepsize gives on problem k alone. The others keep their
// bracket and midpoint in lower, upper and t, to go on in the next call; so a caller can give
// the lane of a problem whose bisection ended a new problem and bracket while the others are
// halfway. Lanes not in live are left as they are (their rows are read: they must be
// readable). X, dir, lower, upper and t hold eight each. Needs m >= 1. With lanes::four the
// eight run in the lanes of one pass, which decides most steps without a square root or a
// division (order_quotients below); otherwise one after the other, each to its end, a row at a
// time (the same bits).
int bisect_packed_until(lanes form, const probdata* four, const vec3* X, const vec3* dir,
                        double* lower, double* upper, double* t, int live);

// How a step of bisect_packed_until with lanes::four tells two rows' quotients apart without
// computing them (passes.h: order_rows): with s = u*u + v*v and the depth w of each row, +1
// when fl(fl(sqrt(sa)) / wa) > fl(fl(sqrt(sb)) / wb) is proved, -1 when < is proved, 0 when
// nothing is (the step then computes the quotients). Both forms run the same test; a result
// where the four lanes disagree is reported as 2. For the tests.
int order_quotients(lanes form, double sa, double wa, double sb, double wb);

}  // namespace detail

// The row quantities, evaluated in one place so that every operation uses the same grouping:
//   u = ((x*A1[i] + y*A1[i+m]) + z*A1[i+2m]) + b1[i]   (v from A2, b2; the depth w from C, d)
//   r = sqrt(u*u + v*v) / w
// Each product and sum is rounded on its own; the build never contracts them into fused
// multiply-adds.
namespace detail {

// ((x*M[i] + y*M[i+m]) + z*M[i+2m]) + c
inline double affine(const double* M, double c, int i, int m, const vec3& X) {
    return ((X.x * M[i] + X.y * M[i + m]) + X.z * M[i + 2 * m]) + c;
}

inline double residual(const double* A1, const double* A2, const double* b1, const double* b2,
                       const double* C, const double* d, int i, int m, const vec3& X) {
    const double u = affine(A1, b1[i], i, m, X);
    const double v = affine(A2, b2[i], i, m, X);
    const double w = affine(C, d[i], i, m, X);
    return std::sqrt(u * u + v * v) / w;
}

// sqrt(x*x + y*y + z*z), the squares added from left to right.
inline double length(const vec3& v) { return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z); }

inline vec3 sub(const vec3& a, const vec3& b) { return vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace detail

// The linear (DLT) estimate of a point seen in m views: the X whose homogeneous coordinates [X; 1]
// best satisfy, in the least-squares sense, the two equations of every view
//   (u*P3 - P1) . [X; 1] = 0,   (v*P3 - P2) . [X; 1] = 0
// (P1, P2, P3 the rows of the view's 3-by-4 camera matrix, (u, v) its image point), each equation
// scaled to unit length first. It is the smallest eigenvector of the 4-by-4 normal matrix of the
// equations, by cyclic Jacobi rotations, dehomogenised.
//
// The arithmetic is fixed (each operation rounded on its own, in the order written, no library
// eigen-solver), so every build returns the same bits. The estimate does not depend on the
// signs of the camera matrices: negating P negates both equations and leaves the normal matrix
// as it is, bit for bit (src/scene/linear.cpp, linear4.cpp).

// The normal matrix, row-major; start from zeros.
struct normal4 {
    double M[4][4];
};

// Adds the two equations of one view (u first, then v). An equation of length 0 (or NaN) is
// left out.
void linear_add(normal4* N, const double P1[4], const double P2[4], const double P3[4], double u,
                double v);

// The estimate from the normal matrix, which it overwrites. False when the eigenvector has no
// finite dehomogenisation (X is then unset or not finite).
bool linear_solve(normal4* N, double X[3]);

// The last step of linear_solve: the eigenvector of the smallest eigenvalue on the diagonal of
// N (after the rotations), among V's columns, dehomogenised.
bool linear_finish(const normal4* N, const double V[4][4], double X[3]);

// The estimates of N[0..n-1] into X and ok, each with the bits linear_solve gives it: where the
// processor has AVX2, twelve at a time in the lanes of three vectors, then eight or four, and
// the rest one by one (the scene, linear4.cpp).
void linear_solve_many(normal4* const* N, int n, double (*X)[3], bool* ok);

// Starts for the certified optimum from a point's rows alone (src/scene/start.cpp). The optimum
// needs a point in front of every row; the nearer it is to the minimax point, the fewer rows it
// adds and the fewer Newton steps it takes. Each start here costs a few dozen operations a row:
//
//   start_normal3  the least-squares point of the 2m equations u_i(X) = 0, v_i(X) = 0 of the
//                  rows as they are (u_i = A1_i . X + b1_i, v_i likewise): its 3-by-3 normal
//                  matrix solved by cofactors. The rows are scaled as the image is, so every
//                  equation counts about as much as a pixel of its view.
//   start_pair     two views with nearly the widest angle between their rays (found in two
//                  passes: the view whose ray is furthest from the first row's, then the view
//                  furthest from that one), the common perpendicular of their rays, and on it
//                  the point where the two views' residuals are about equal (the minimax point
//                  of the two when the residuals grow linearly along the perpendicular); with
//                  balance false, its midpoint.
//
// The ray of row i is the line where u_i = v_i = 0: its direction A1_i x A2_i and its point of
// zero depth (the camera's centre) by Cramer's rule on [A1_i; A2_i; C_i]. The angle between two
// rays is that of their lines (the square of the cosine), whatever the signs of the rows.
//
// Exactness: every operation is a correctly rounded +, -, *, / or sqrt in the order written,
// no library function whose last bit varies, so every build returns the same bits. Negating a
// row's u, v and depth together (a camera taken with the opposite sign) leaves every start as
// it is, bit for bit. Nothing allocates; any number of threads.
// False (X unset) when the normal matrix is singular or the point is not finite.
bool start_normal3(const probdata& p, vec3* X);

// start_normal3's point from the sums it forms: n = (N00, N01, N02, N11, N12, N22) of the normal
// matrix and r its right side, each summed over the rows' u equations in row order and then
// their v equations (x = A_i, y = A_{i+m}, z = A_{i+2m}, c = b_i: N00 += x*x, N01 += x*y, ...,
// r0 -= x*c, ...). For a caller that forms the rows' elements on the way (the scene).
bool start_normal3_of(const double n[6], const double r[3], vec3* X);

// One equation's terms of those sums: x, y, z its coefficients, c its offset.
inline void start_normal3_add(double n[6], double r[3], double x, double y, double z, double c) {
    n[0] += x * x;
    n[1] += x * y;
    n[2] += x * z;
    n[3] += y * y;
    n[4] += y * z;
    n[5] += z * z;
    r[0] -= x * c;
    r[1] -= y * c;
    r[2] -= z * c;
}

// False (X unset) when p has fewer than two rows, the chosen rays are parallel (or not finite),
// or the point is not finite.
bool start_pair(const probdata& p, bool balance, vec3* X);

}  // namespace quellan

#endif
