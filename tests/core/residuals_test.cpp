// The residuals, the worst residual F and the active rows.
#include <array>

#include "exact.h"

namespace coretest {
namespace {

using quellan::getactive;
using quellan::getres;

// r = sqrt(x^2 + y^2) / z for the row a1 = (1, 0, 0), a2 = (0, 1, 0), c = (0, 0, 1).
TEST(Residuals, QuotientOfNumeratorLengthAndDepth) {
    const problem p({{{1, 0, 0}, {0, 1, 0}, 0, 0, {0, 0, 1}, 0}});
    struct {
        vec3 X;
        double r;
    } const cases[] = {{{3, 4, 5}, 1.0}, {{3, 4, -5}, -1.0}, {{3, 4, 0}, inf}, {{0, 0, 0}, NaN}};
    for (const auto& c : cases) {
        double res = 7.0;
        const double F = getres(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                                p.d.data(), p.m, &c.X, &res);
        EXPECT_SAME(c.r, res) << "at (" << c.X.x << ", " << c.X.y << ", " << c.X.z << ")";
        EXPECT_SAME(c.r > 0 ? c.r : 0.0, F);
    }
}

// Each row is evaluated on its own; F is the running maximum from +0 that NaN never enters.
TEST(Residuals, WorstResidualOverRows) {
    const vec3 X{-1, -1, -1};
    struct {
        const char* what;
        std::vector<row> rows;
        std::vector<double> res;
        double F;
    } const cases[] = {
        {"zero depth, non-zero numerator",
         {{{0, 0, 0}, {0, 0, 0}, 2, 0, {0, 0, 0}, 1}, {{0, 0, 0}, {0, 0, 0}, 3, 0, {0, 0, 0}, 0}},
         {2, inf},
         inf},
        {"negative zero depth",  // (-1)*(+0) summed with d = -0 stays -0
         {{{0, 0, 0}, {0, 0, 0}, 3, 0, {0, 0, 0}, -0.0}},
         {-inf},
         0.0},
        {"zero numerator and zero depth leave the other rows alone",
         {{{0, 0, 0}, {0, 0, 0}, 0.5, 0, {0, 0, 0}, 1},
          {{0, 0, 0}, {0, 0, 0}, 0, 0, {0, 0, 0}, 0},
          {{0, 0, 0}, {0, 0, 0}, 0.25, 0, {0, 0, 0}, 1}},
         {0.5, NaN, 0.25},
         0.5},
        {"every depth negative",
         {{{1, 0, 0}, {0, 0, 0}, 0, 0, {0, 0, 1}, 0}, {{0, 0, 0}, {0, 0, 0}, 1, 2, {0, 0, 0}, -2}},
         {-1, -std::sqrt(5.0) / 2},
         0.0},
        {"exact fit", {{{1, 0, 0}, {0, 1, 0}, 1, 1, {0, 0, 0}, 1}}, {0}, 0.0},
        {"NaN coefficient",
         {{{NaN, 0, 0}, {0, 0, 0}, 1, 0, {0, 0, 0}, 1}, {{0, 0, 0}, {0, 0, 0}, 4, 3, {0, 0, 0}, 2}},
         {NaN, 2.5},
         2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const problem p(c.rows);
        std::vector<double> res(p.m, 99.0);
        const double F = getres(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                                p.d.data(), p.m, &X, res.data());
        EXPECT_SAME(c.F, F);
        for (int i = 0; i < p.m; ++i) EXPECT_SAME(c.res[i], res[i]) << "row " << i;
    }
}

// The sums run x, y, z, then the offset: (1e16 - 1e16) + 3 is exactly 3, whereas -1e16 + 3
// would round (the doubles there are 2 apart).
TEST(Residuals, SumsRunLeftToRight) {
    const problem p({{{1, 1, 1}, {0, 0, 0}, 1, 0, {0, 0, 0}, 1}});
    const vec3 X{1e16, -1e16, 3.0};
    double res;
    const double F = getres(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                            p.d.data(), p.m, &X, &res);
    EXPECT_SAME(4.0, res);
    EXPECT_SAME(4.0, F);
}

TEST(Residuals, NoRows) {
    double res[2] = {5.0, 6.0};
    const vec3 X{1, 2, 3};
    EXPECT_SAME(0.0, getres(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &X, res));
    EXPECT_SAME(5.0, res[0]);
    int active[4] = {-7, -7, -7, -7};
    EXPECT_EQ(0, getactive(res, 0, 0.0, 0.5, active));
    EXPECT_EQ(-7, active[0]);
}

// Rows strictly inside the band F*tol below F, ascending, at most four.
TEST(ActiveRows, BandBelowTheWorstResidual) {
    struct {
        const char* what;
        std::vector<double> res;
        double tol;
        double F;
        std::vector<int> active;
    } const cases[] = {
        {"row 0 on the band edge", {3, 4, 2, 3.5, 3.75, 4}, 0.25, 4, {1, 3, 4, 5}},
        {"five qualify, the worst last", {6, 7, 7.5, 6.5, 8}, 0.5, 8, {0, 1, 2, 3}},
        {"NaN and negative residuals", {NaN, 0.5, -3, 0.25}, 0.75, 0.5, {1, 3}},
        {"tol 0", {NaN, 0.5, -3, 0.25}, 0, 0.5, {}},
        {"tol negative", {1, 2, 2}, -0.5, 2, {}},
        {"tol NaN", {1, 2, 2}, NaN, 2, {}},
        {"F = 0", {0, -1, NaN}, 0.5, 0, {}},
        {"F infinite", {1, inf, 2}, 0.5, inf, {}},
        {"shared worst residual", {2, 1, 2, 2, 2, 2}, 1e-3, 2, {0, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<int, 5> active{-1, -1, -1, -1, -1};
        const int n =
            getactive(c.res.data(), static_cast<int>(c.res.size()), c.F, c.tol, active.data());
        ASSERT_EQ(static_cast<int>(c.active.size()), n);
        for (int k = 0; k < n; ++k) EXPECT_EQ(c.active[k], active[k]) << "entry " << k;
        for (int k = n; k < 5; ++k) EXPECT_EQ(-1, active[k]) << "entry " << k << " written";
    }
}

}  // namespace
}  // namespace coretest
