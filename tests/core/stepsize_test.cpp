// The step length by bisection of the bracket [max(0, lo), min(hi, 10)].
#include "exact.h"

namespace coretest {
namespace {

// One row whose residual along dir = (1, 0, 0) from the origin is |s - c|: it falls through
// the whole bracket for c beyond it and rises for c below it.
problem distance_to(double c) { return problem({{{1, 0, 0}, {0, 0, 0}, -c, 0, {0, 0, 0}, 1}}); }

double step(const problem& p, double lo, double hi) {
    const vec3 X{0, 0, 0}, dir{1, 0, 0};
    return quellan::stepsize(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                             p.d.data(), p.m, &X, &dir, lo, hi);
}

TEST(Stepsize, Bisection) {
    const double Inf = quellan::Inf;
    const problem falling = distance_to(20), rising = distance_to(-10), none;
    // Every residual 0, negative or NaN: the three maxima are 0, a flat.
    const problem flat({{{0, 0, 0}, {0, 0, 0}, 0, 0, {0, 0, 0}, 1},
                        {{0, 0, 0}, {0, 0, 0}, 1, 0, {0, 0, 0}, -1},
                        {{0, 0, 0}, {0, 0, 0}, 0, 0, {0, 0, 0}, 0}});
    struct {
        const char* what;
        const problem* p;
        double lo, hi;
        double t;
    } const cases[] = {
        {"falling through every midpoint: 10 - 10 * 2^-24", &falling, 0, Inf, 9.999999403953552},
        {"rising through every midpoint: 10 * 2^-24", &rising, 0, Inf, 5.960464477539062e-07},
        {"flat: the first midpoint", &flat, 0, Inf, 5},
        {"lo = hi", &falling, 3, 3, 0.0},
        {"lo > hi", &falling, 5, 1, 0.0},
        {"bracket [12, 10] inverted", &falling, 12, 15, 11},
        {"bracket [0, -1] inverted", &falling, -3, -1, -0.5},
        {"NaN lo: bracket [0, 4]", &falling, NaN, 4, 3.9999990463256836},
        {"NaN hi: upper end 10", &falling, 0, NaN, 9.999999403953552},
        {"NaN hi, flat", &flat, 0, NaN, 5},
        {"no rows", &none, 0, 4, 2},
        {"bracket no wider than 1e-6", &falling, 1, 1 + 5e-7, 1.00000025},
        // The bracket ends at [3.2999998331069946, 3.3000004291534424]; the end that moved last.
        {"|s - 3.3|", nullptr, 0, Inf, 3.2999998331069946},
    };
    const problem p33 = distance_to(3.3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_SAME(c.t, step(c.p ? *c.p : p33, c.lo, c.hi));
    }
    EXPECT_SAME(10 - 10 * std::ldexp(1.0, -24), 9.999999403953552);
    EXPECT_SAME(10 * std::ldexp(1.0, -24), 5.960464477539062e-07);
    EXPECT_SAME(4 - 4 * std::ldexp(1.0, -22), 3.9999990463256836);
}

TEST(Stepsize, NegativeRowCountGivesTheMidpoint) {
    const vec3 X{0, 0, 0}, dir{1, 0, 0};
    EXPECT_SAME(2.0, quellan::stepsize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -1, &X,
                                       &dir, 0, 4));
}

// A NaN in dir makes every residual NaN: all three maxima stay 0 and the first midpoint returns.
TEST(Stepsize, NaNDirection) {
    const problem p = distance_to(20);
    const vec3 X{0, 0, 0}, dir{NaN, 0, 0};
    EXPECT_SAME(5.0, quellan::stepsize(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                                       p.C.data(), p.d.data(), p.m, &X, &dir, 0, quellan::Inf));
}

}  // namespace
}  // namespace coretest
