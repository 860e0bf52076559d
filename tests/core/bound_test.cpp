// The interval of steps over which every changing depth stays positive.
#include "exact.h"

namespace coretest {
namespace {

struct interval {
    double lo, hi;
};

// Both ends start at -7, a value no case expects, so an end that getbound leaves unwritten fails
// the comparison.
interval bound(const std::vector<row>& rows, const vec3& X, const vec3& dir) {
    const problem p(rows);
    interval r{-7, -7};
    quellan::getbound(p.C.data(), p.d.data(), p.m, &X, &dir, &r.lo, &r.hi);
    return r;
}

// The numerator coefficients stay zero because getbound is handed only C and d.
row depth(vec3 c, double d) { return row{{0, 0, 0}, {0, 0, 0}, 0, 0, c, d}; }

// A depth w changing at rate s along dir reaches zero at t = -w/s, a lower bound where s > 0 and
// an upper one where s < 0. In the first case row two has w = 5 and s = -1, giving hi = 5; row
// three has w = -2 and s = 2, giving lo = 1.
TEST(Bound, StepInterval) {
    const double Inf = 1.7976931348623157e+308;  // the largest double, not infinity
    const vec3 up{0, 0, 1};
    struct {
        const char* what;
        std::vector<row> rows;
        vec3 X, dir;
        interval want;
    } const cases[] = {
        {"six rows: below lo, sets hi, sets lo, s = 0, equal to hi, s = 0 and negative",
         {depth({0, 0, 1}, 2), depth({0, 0, -1}, 6), depth({0, 0, 2}, -4), depth({1, 0, 0}, 1),
          depth({0, 0, -0.5}, 3), depth({0, 1, 0}, -1)},
         {0, 0, 1},
         up,
         {1, 5}},
        {"no rows", {}, {1, 2, 3}, up, {0, Inf}},
        {"zero depth, growing: no bound", {depth({0, 0, 1}, 0)}, {0, 0, 0}, up, {0, Inf}},
        {"zero depth, falling: hi = 0", {depth({0, 0, -1}, 0)}, {0, 0, 0}, up, {0, 0}},
        {"negative depth, falling: empty", {depth({0, 0, 1}, -1)}, {0, 0, 0}, {0, 0, -1}, {0, -1}},
        {"NaN direction",
         {depth({0, 0, 1}, -1), depth({0, 0, -1}, 2)},
         {0, 0, 0},
         {NaN, 0, 1},
         {0, Inf}},
        {"zero direction",
         {depth({0, 0, 1}, -1), depth({0, 0, -1}, 2)},
         {0, 0, 0},
         {0, 0, 0},
         {0, Inf}},
        {"NaN offset is skipped",
         {depth({0, 0, -1}, NaN), depth({0, 0, -1}, 2)},
         {0, 0, 0},
         up,
         {0, 2}},
    };
    // In the NaN direction case 0 * NaN is NaN, so both rates are NaN although the x coefficients
    // are zero, and neither row may set a bound.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const interval got = bound(c.rows, c.X, c.dir);
        EXPECT_SAME(c.want.lo, got.lo);
        EXPECT_SAME(c.want.hi, got.hi);
    }
    EXPECT_SAME(Inf, quellan::Inf);
    EXPECT_SAME(Inf, std::numeric_limits<double>::max());
}

// With null arrays and a count of -1 no row may be read, yet both ends must still receive their
// defaults.
TEST(Bound, NegativeRowCountWritesBoth) {
    const vec3 X{0, 0, 0}, dir{0, 0, 1};
    double lo = -7, hi = -7;
    quellan::getbound(nullptr, nullptr, -1, &X, &dir, &lo, &hi);
    EXPECT_SAME(0.0, lo);
    EXPECT_SAME(quellan::Inf, hi);
}

}  // namespace
}  // namespace coretest
