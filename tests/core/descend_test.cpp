// The descent driver: its four exits, the change test, the iteration limit and the trace points.
#include <array>

#include "exact.h"
#include "problems.h"

namespace coretest {
namespace {

using quellan::exitkind;
using quellan::tracepoint;

struct outcome {
    vec3 x;
    double err;
    double iters;
    exitkind exit;
};

outcome run(const problem& p, const vec3& x0, double tol, quellan::tracefn trace = nullptr) {
    std::vector<double> res(p.m > 0 ? p.m : 0);
    const double start[3] = {x0.x, x0.y, x0.z};
    double x[3] = {-7, -7, -7}, err = -7, iters = -7;
    const exitkind e =
        quellan::descend(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(), p.d.data(),
                         p.m, start, tol, x, &err, &iters, res.data(), trace);
    return outcome{{x[0], x[1], x[2]}, err, iters, e};
}

const char* name(exitkind e) {
    switch (e) {
        case exitkind::looptest: return "looptest";
        case exitkind::revert: return "revert";
        case exitkind::direction: return "direction";
        case exitkind::step: return "step";
    }
    return "?";
}

void expect_outcome(const outcome& want, const outcome& got) {
    EXPECT_SAME_VEC(want.x, got.x);
    EXPECT_SAME(want.err, got.err);
    EXPECT_SAME(want.iters, got.iters);
    EXPECT_STREQ(name(want.exit), name(got.exit));
}

// r = |x - c| for one row (numerator x - c, depth 1).
row distance_to(double c) { return row{{1, 0, 0}, {0, 0, 0}, -c, 0, {0, 0, 0}, 1}; }

// Residual |a x + b| of the row {a, 0, 0}, b at X, in the grouping of the core.
double line_residual(double a, double b, const vec3& X) {
    const double u = ((X.x * a + X.y * 0.0) + X.z * 0.0) + b;
    return std::sqrt(u * u + 0.0 * 0.0) / 1.0;
}

const double Fstart = 8.988465674311579e+307;  // the first Fprev: half the largest double
const double T = 9.999999403953552;            // the step along a residual falling throughout

TEST(Descend, Exits) {
    const double t1 = 3.2999998331069946;  // the step along |s - 3.3| from 0
    struct {
        const char* what;
        std::vector<row> rows;
        vec3 x0;
        double tol;
        outcome want;
    } const cases[] = {
        {"zero depth at the start: infinite F reverts the first iteration",
         {distance_to(1), {{0, 0, 0}, {0, 0, 0}, 1, 0, {0, 0, 0}, 0}},
         {0.5, 2, -3},
         0.5,
         {{0.5, 2, -3}, Fstart, 1, exitkind::revert}},
        {"a step that makes F larger is undone",
         {distance_to(3.3)},
         {0, 0, 0},
         0.5,
         {{t1, 0, 0}, line_residual(1, -3.3, {t1, 0, 0}), 3, exitkind::revert}},
        {"tol 0: no active row, the zero direction",
         {distance_to(3.3)},
         {1, 2, 3},
         0.0,
         {{1, 2, 3}, line_residual(1, -3.3, {1, 2, 3}), 1, exitkind::direction}},
        {"exact fit: F = 0, no active row",
         {distance_to(3.3)},
         {3.3, 1, 1},
         0.5,
         {{3.3, 1, 1}, 0.0, 1, exitkind::direction}},
        {"no rows", {}, {1, 2, 3}, 0.5, {{1, 2, 3}, 0.0, 1, exitkind::direction}},
        // (The modules refuse such a start; the core takes it as it comes.)
        {"start behind every row: no residual is positive, F = 0",
         {{{1, 0, 0}, {0, 1, 0}, 0, 0, {0, 0, 1}, 0}, {{1, 0, 0}, {0, 1, 0}, 1, 0, {0, 0, 2}, 1}},
         {3, 4, -5},
         0.5,
         {{3, 4, -5}, 0.0, 1, exitkind::direction}},
        {"two opposite gradients",
         {distance_to(1), distance_to(-1)},
         {0, 5, 6},
         0.5,
         {{0, 5, 6}, 1.0, 1, exitkind::direction}},
        // The residual z / z is constant where z > 0: its gradient vanishes and the unit
        // gradient is NaN. The descent stops where it is instead of walking to NaN.
        {"NaN direction",
         {{{0, 0, 1}, {0, 0, 0}, 0, 0, {0, 0, 1}, 0}},
         {1, 2, 4},
         0.5,
         {{1, 2, 4}, 1.0, 1, exitkind::direction}},
        // The gradient of r = 1 / (1e-200 (x + y + z) + 1) is 1e-200 (1, 1, 1) at the origin:
        // its squared length underflows to 0, the unit vector and with it the direction are
        // infinite, L = +Inf. Followed, X + t*(dir/L) would be NaN with F = 0.
        {"infinite direction from an underflowed gradient",
         {{{0, 0, 0}, {0, 0, 0}, 1, 0, {1e-200, 1e-200, 1e-200}, 1}},
         {0, 0, 0},
         1e-2,
         {{0, 0, 0}, 1.0, 1, exitkind::direction}},
        // The second row has a zero numerator (a NaN residual) and a depth that is zero at the
        // start and falls along the direction (-1, 0, 0): hi = 0, an empty interval, t = 0.
        {"empty step interval",
         {{{1, 0, 0}, {0, 1, 0}, 0, 0, {0, 0, 0}, 1}, {{0, 0, 0}, {0, 0, 0}, 0, 0, {1, 0, 0}, -1}},
         {1, 0, 0},
         0.5,
         {{1, 0, 0}, 1.0, 1, exitkind::step}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_outcome(c.want, run(problem(c.rows), c.x0, c.tol));
    }
    EXPECT_SAME(quellan::Inf * 0.5, Fstart);
}

// The loop goes on while |Fpp - Fprev| > 1e-8. F = |a x + 2e-8| falls through the whole
// bracket from 0, so the first step is T; a is a double for which T * a rounds to exactly 1e-8.
// F goes 2e-8, then 1e-8, a difference of exactly 1e-8, and the loop ends after the second step
// with err = 1e-8, the worst residual at the point before that step. A difference one unit in
// the last place above 1e-8 lets it go on.
TEST(Descend, ChangeOfExactly1e8EndsTheLoop) {
    const double a = 1.0000000596046483e-09, b = 2e-8;
    ASSERT_SAME(1e-8, T * a);
    const problem p({{{a, 0, 0}, {0, 0, 0}, b, 0, {0, 0, 0}, 1}});
    const vec3 X1{-T, 0, 0}, dir{-1, -0.0, -0.0};
    const double t2 = quellan::stepsize(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                                        p.C.data(), p.d.data(), p.m, &X1, &dir, 0, quellan::Inf);
    expect_outcome({{-T + t2 * -1.0, 0, 0}, 1e-8, 2, exitkind::looptest}, run(p, {0, 0, 0}, 0.5));

    const double above = std::nextafter(a, 1.0);
    ASSERT_SAME(std::nextafter(1e-8, 1.0), T * above);
    const outcome on =
        run(problem({{{above, 0, 0}, {0, 0, 0}, b, 0, {0, 0, 0}, 1}}), {0, 0, 0}, 0.5);
    EXPECT_GT(on.iters, 2.0);
}

// F = |x + 2000| falls by about 10 at every step: the loop is stopped by the count.
TEST(Descend, HundredIterations) {
    const outcome got = run(problem({distance_to(-2000)}), {0, 0, 0}, 0.5);
    double x = 0.0, before = 0.0;
    for (int i = 0; i < 100; ++i) {
        before = x;
        x = x + T * -1.0;
    }
    expect_outcome({{x, 0, 0}, line_residual(1, 2000, {before, 0, 0}), 100, exitkind::looptest},
                   got);
}

// A problem scaled exactly, every coefficient times 2^k, has the same residuals, but a row's
// gradient scales with 4^k and its squared length with 16^k. Inside the range where neither
// under- nor overflows the answer keeps its bits; far below it the squared length of every
// gradient is 0, the direction infinite, and the start comes back with its own worst residual,
// never a NaN point.
TEST(Descend, ExactlyRescaledProblems) {
    const std::vector<qtable::view> views = {
        {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 0.021, 0.039},
        {{1, 0, 0, -1, 0, 1, 0, 0, 0, 0, 1, 0}, -0.18, 0.041},
        {{1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1, 0}, 0.019, -0.161},
        {{0.8, 0, -0.6, 0.5, 0, 1, 0, 0.2, 0.6, 0, 0.8, 0.3}, -0.45, 0.098}};
    const qtable::problem base = qtable::from_views("four views", views, 1e-2);
    const vec3 x0{base.x0[0], base.x0[1], base.x0[2]};
    const auto scaled = [&](int k) {
        problem p;
        p.m = base.m;
        const auto times = [k](std::vector<double> v) {
            for (double& e : v) e = std::ldexp(e, k);
            return v;
        };
        p.A1 = times(base.A1), p.A2 = times(base.A2), p.C = times(base.C);
        p.b1 = times(base.b1), p.b2 = times(base.b2), p.d = times(base.d);
        return p;
    };
    const outcome plain = run(scaled(0), x0, base.tol);
    ASSERT_GT(plain.iters, 10.0);
    for (int k : {-255, -128, -1, 1, 128, 254}) {
        SCOPED_TRACE(testing::Message() << "2^" << k);
        expect_outcome(plain, run(scaled(k), x0, base.tol));
    }
    for (int k : {-270, -300, -400, -500}) {
        SCOPED_TRACE(testing::Message() << "2^" << k);
        const problem p = scaled(k);
        std::vector<double> res(static_cast<std::size_t>(p.m));
        const double F0 = quellan::getres(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                                          p.C.data(), p.d.data(), p.m, &x0, res.data());
        ASSERT_GT(F0, 0.0);
        expect_outcome({x0, F0, 1, exitkind::direction}, run(p, x0, base.tol));
    }
}

// Counts of the trace calls, per trace point, on this thread.
thread_local std::array<int, 9> calls;
void count(tracepoint where) { ++calls[static_cast<int>(where)]; }

TEST(Descend, TracePoints) {
    struct {
        const char* what;
        std::vector<row> rows;
        vec3 x0;
        double tol;
        int full, at_direction, at_revert;  // iterations of each kind
    } const cases[] = {
        {"revert in the first iteration",
         {{{0, 0, 0}, {0, 0, 0}, 1, 0, {0, 0, 0}, 0}},
         {0, 0, 0},
         0.5,
         0,
         0,
         1},
        {"direction exit in the first iteration", {distance_to(3.3)}, {0, 0, 0}, 0.0, 0, 1, 0},
        {"NaN direction in the first iteration",
         {{{0, 0, 1}, {0, 0, 0}, 0, 0, {0, 0, 1}, 0}},
         {1, 2, 4},
         0.5,
         0,
         1,
         0},
        {"infinite direction in the first iteration",
         {{{0, 0, 0}, {0, 0, 0}, 1, 0, {1e-200, 1e-200, 1e-200}, 1}},
         {0, 0, 0},
         1e-2,
         0,
         1,
         0},
        {"two full iterations, then a revert", {distance_to(3.3)}, {0, 0, 0}, 0.5, 2, 0, 1},
        {"a step exit is a full iteration",
         {{{1, 0, 0}, {0, 1, 0}, 0, 0, {0, 0, 0}, 1}, {{0, 0, 0}, {0, 0, 0}, 0, 0, {1, 0, 0}, -1}},
         {1, 0, 0},
         0.5,
         1,
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const problem p(c.rows);
        calls.fill(0);
        const outcome traced = run(p, c.x0, c.tol, count);
        const int entered = c.full + c.at_direction + c.at_revert;
        const int grad = c.full + c.at_direction;
        const std::array<int, 9> want{entered, grad,   grad,   grad,  grad,
                                      c.full,  c.full, c.full, c.full};
        EXPECT_EQ(want, calls);
        EXPECT_SAME(entered, traced.iters);
        calls.fill(0);
        expect_outcome(traced, run(p, c.x0, c.tol, nullptr));
        EXPECT_EQ((std::array<int, 9>{}), calls);
    }
}

}  // namespace
}  // namespace coretest
