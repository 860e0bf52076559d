// The step length by bisection of the bracket [max(0, lo), min(hi, 10)].
#include "exact.h"
#include "scene.h"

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

// The packed bisection's order of two rows' quotients (order_quotients), against the
// quotients themselves: a verdict must never be wrong, each form gives the same, and it is
// withheld for every row out of scale and for quotients within a few units of the last place.
int verdict(double sa, double wa, double sb, double wb) {
    const int one = quellan::detail::order_quotients(quellan::detail::lanes::one, sa, wa, sb, wb);
    const int wide = quellan::detail::order_quotients(quellan::detail::widest(), sa, wa, sb, wb);
    EXPECT_EQ(one, wide) << "the forms disagree";
    const double ra = std::sqrt(sa) / wa, rb = std::sqrt(sb) / wb;
    if (one == 1) {
        EXPECT_GT(ra, rb) << "proved greater but is not";
    }
    if (one == -1) {
        EXPECT_LT(ra, rb) << "proved smaller but is not";
    }
    EXPECT_TRUE(one >= -1 && one <= 1);
    return one;
}

TEST(PackedBisection, OrderOfTwoQuotients) {
    const double tiny = std::ldexp(1.0, -501), big = std::ldexp(1.0, 500);
    const double sub = std::numeric_limits<double>::denorm_min();
    const double up = std::nextafter(1.0, 2.0), down = std::nextafter(1.0, 0.0);
    struct {
        const char* what;
        double sa, wa, sb, wb;
        int expected;
    } const cases[] = {
        {"clearly greater", 2, 1, 1, 1, 1},
        {"clearly smaller", 1, 1, 2, 1, -1},
        {"the same row", 3, 7, 3, 7, 0},
        {"equal quotients from other s and w: 2/2 and 1/1", 4, 2, 1, 1, 0},
        {"s one ulp above", up, 1, 1, 1, 0},
        {"s one ulp below", down, 1, 1, 1, 0},
        {"w one ulp apart", 1, up, 1, 1, 0},
        {"quotients 1e-13 apart", 1 + 2e-13, 1, 1, 1, 1},
        {"w = +0", 1, 0.0, 1, 1, 0},
        {"w = -0", 1, -0.0, 1, 1, 0},
        {"negative depth", 4, -1, 1, 1, 0},
        {"negative depth, the other row", 1, 1, 4, -1, 0},
        {"NaN s", NaN, 1, 1, 1, 0},
        {"NaN w", 1, NaN, 1, 1, 0},
        {"NaN in the other row", 4, 1, NaN, 1, 0},
        {"infinite s", inf, 1, 1, 1, 0},
        {"infinite w", 1, inf, 1, 1, 0},
        {"s = 0", 0, 1, 1, 1, 0},
        {"subnormal s", sub, 1, 1, 1, 0},
        {"s at the low end of the scale (excluded)", tiny, 1, 1, 1, 0},
        {"s one ulp inside the low end", std::nextafter(tiny, 1.0), 1, 1, 1, -1},
        {"s at the high end of the scale (excluded)", big, 1, 1, 1, 0},
        {"s well inside the high end", std::ldexp(1.0, 498), 1, 1, 1, 1},
        {"w tiny: w*w below the scale", 1, std::ldexp(1.0, -251), 1, 1, 0},
        {"w small, w*w inside the scale", 1, std::ldexp(1.0, -250), 1, 1, 1},
        {"w huge: w*w above the scale", 1, std::ldexp(1.0, 250), 1, 1, 0},
        {"w large, w*w inside the scale", 1, std::ldexp(1.0, 249), 1, 1, -1},
        {"near overflow", 1e300, 1e-300, 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, verdict(c.sa, c.wa, c.sb, c.wb));
        EXPECT_EQ(-c.expected, verdict(c.sb, c.wb, c.sa, c.wa));  // the pair the other way round
    }
}

// Pairs a few units of the last place on either side of equal quotients, at scales across the
// whole range: the verdict is never wrong, and it is given once the quotients are 1e-13 apart.
TEST(PackedBisection, OrderAtTheBoundary) {
    qtable::rng g(15);
    int decided = 0, total = 0;
    for (int n = 0; n < 200000; ++n) {
        const double wa = std::ldexp(g.range(1, 2), static_cast<int>(g.next() % 500) - 250);
        const double wb = std::ldexp(g.range(1, 2), static_cast<int>(g.next() % 500) - 250);
        const double r = std::ldexp(g.range(1, 2), static_cast<int>(g.next() % 400) - 200);
        // sb so that rb is about r; sa a number of ulps from the s that gives ra = rb.
        const double sb = (r * wb) * (r * wb);
        const double rb = std::sqrt(sb) / wb;
        double sa = (rb * wa) * (rb * wa);
        const int k = static_cast<int>(g.next() % 400) - 200;
        for (int j = 0; j < (k < 0 ? -k : k); ++j) sa = std::nextafter(sa, k < 0 ? 0.0 : inf);
        const int v = verdict(sa, wa, sb, wb);
        const double ra = std::sqrt(sa) / wa;
        ++total;
        if (v != 0) ++decided;
        if (std::fabs(ra - rb) > 1e-13 * rb && !std::isinf(sa) && sa > 0) {
            ASSERT_NE(0, v) << "undecided: " << show(sa) << " " << show(wa) << " " << show(sb)
                            << " " << show(wb);
        }
        if (HasFailure()) break;
    }
    EXPECT_GT(decided, 0);
    EXPECT_LT(decided, total);  // the pairs within the margin are left to the quotients
}

// Eight problems of three rows side by side, each made to trip the proofs of the packed
// bisection: every lane ends with the step stepsize gives on its own, in both forms.
row scaled(row r, int e) {
    const auto sc = [e](vec3 v) {
        return vec3{std::ldexp(v.x, e), std::ldexp(v.y, e), std::ldexp(v.z, e)};
    };
    return row{sc(r.a1), sc(r.a2),          std::ldexp(r.b1, e), std::ldexp(r.b2, e),
               sc(r.c),  std::ldexp(r.d, e)};
}

TEST(PackedBisection, AdversarialRowsGiveTheStepsOfStepsize) {
    // |s - c| along dir = (1, 0, 0) from the origin, with depth 1.
    const auto dist = [](double c) { return row{{1, 0, 0}, {0, 0, 0}, -c, 0, {0, 0, 0}, 1}; };
    const row a = dist(3.3), far = dist(-40);
    row near = a;
    near.b1 = std::nextafter(a.b1, 0.0);  // one ulp from a
    const row nanrow{{NaN, NaN, NaN}, {NaN, NaN, NaN}, NaN, NaN, {NaN, NaN, NaN}, NaN};
    const row behind{{1, 0, 0}, {0, 0, 0}, -3.3, 0, {0, 0, 0}, -1};  // depth -1
    const row flat{{1, 0, 0}, {0, 0, 0}, -3.3, 0, {0, 0, 0}, 0};     // depth 0
    const row subnormal = scaled(a, -1070);
    const row huge{{1e154, 0, 0}, {0, 0, 0}, -3.3e154, 0, {0, 0, 0}, 1};
    const std::vector<problem> lanes = {
        problem({a, a, a}),                                    // ties in every row
        problem({a, near, far}),                               // one ulp apart
        problem({dist(2), dist(5), far}),                      // two rows that cross at 3.5
        problem({scaled(a, -300), scaled(a, -300), far}),      // depths too small for the test
        problem({scaled(a, 300), scaled(dist(5), 300), far}),  // and too large
        problem({a, behind, flat}),                            // negative and zero depths
        problem({nanrow, a, far}),                             // a NaN row
        problem({subnormal, huge, a}),                         // subnormal, near overflow
    };
    const int m = 3;
    std::vector<double> packed[2];
    quellan::probdata four[2];
    for (int g = 0; g < 2; ++g) {
        packed[g].assign(48 * m, 0.0);
        double* q = packed[g].data();
        for (int k = 0; k < 4; ++k) {
            const problem& p = lanes[4 * g + k];
            for (int e = 0; e < 3 * m; ++e) {
                q[4 * e + k] = p.A1[e];
                q[12 * m + 4 * e + k] = p.A2[e];
                q[24 * m + 4 * e + k] = p.C[e];
            }
            for (int e = 0; e < m; ++e) {
                q[36 * m + 4 * e + k] = p.b1[e];
                q[40 * m + 4 * e + k] = p.b2[e];
                q[44 * m + 4 * e + k] = p.d[e];
            }
        }
        four[g] =
            quellan::probdata{q, q + 12 * m, q + 36 * m, q + 40 * m, q + 24 * m, q + 44 * m, m};
    }
    vec3 X[8], dir[8];
    double own[8];
    for (int k = 0; k < 8; ++k) {
        X[k] = vec3{0, 0, 0};
        dir[k] = vec3{1, 0, 0};
        const problem& p = lanes[k];
        own[k] = quellan::stepsize(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                                   p.d.data(), m, &X[k], &dir[k], 0, quellan::Inf);
    }
    for (auto form : {quellan::detail::lanes::one, quellan::detail::widest()}) {
        double lower[8], upper[8], t[8];
        for (int k = 0; k < 8; ++k) {
            lower[k] = 0;
            upper[k] = 10;
            t[k] = 5;
        }
        int live = 255;
        while (live)
            live &=
                ~quellan::detail::bisect_packed_until(form, four, X, dir, lower, upper, t, live);
        for (int k = 0; k < 8; ++k) {
            SCOPED_TRACE("lane " + std::to_string(k));
            EXPECT_SAME(own[k], t[k]);
        }
    }
}
}  // namespace
}  // namespace coretest
