// The residuals, the worst residual F and the active rows.
#include <array>
#include <random>

#include "dd.h"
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

// Row i of M times X plus c as dd.h computes it, the sum rounded once.
double dd_affine(const double* M, double c, int i, int m, const vec3& X) {
    using namespace quellan::detail;
    const dd s =
        add(add(add(twoprod(X.x, M[i]), twoprod(X.y, M[i + m])), twoprod(X.z, M[i + 2 * m])), c);
    return s.hi + s.lo;
}

// The double-double residuals of every form (getres_accurate_on), bit for bit those of dd.h's
// operations row by row, each row's u, v and depth rounded once (in double where a product
// cannot be split), F the largest from the first row on: rows of every count up to eleven, so
// that every lane count and every tail of the wider forms is taken, on rows near-exact at X
// (u and v cancel), of scales far apart, with zeros of both signs, a zero or negative depth,
// NaN, products that underflow and a point too far to split.
TEST(Residuals, AccurateInEveryFormAsDoubleDouble) {
    std::mt19937_64 rng(20261221);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> spread(-40, 40);
    const struct {
        const char* what;
        vec3 X;
        int scale;  // the exponents of the rows' elements, about
    } kinds[] = {
        {"near-exact rows", {0.3, -1.7, 4.2}, 0},
        {"scales far apart", {1e-3, 2e5, -7.5}, 40},
        {"products that underflow", {1e-300, -3e-301, 2e-299}, -30},
        {"a point too far to split", {3e299, -1e300, 2e299}, 0},
    };
    for (const auto& kind : kinds)
        for (int m = 1; m <= 11; ++m)
            for (int trial = 0; trial < 6; ++trial) {
                SCOPED_TRACE(std::string(kind.what) + ", " + std::to_string(m) + " rows, trial " +
                             std::to_string(trial));
                std::vector<row> rows;
                for (int i = 0; i < m; ++i) {
                    auto e = [&] { return std::ldexp(unit(rng), kind.scale ? spread(rng) : 0); };
                    row r{{e(), e(), e()}, {e(), e(), e()}, 0, 0, {e(), e(), e()}, e()};
                    const vec3& X = kind.X;
                    // Offsets that nearly cancel the products at X.
                    r.b1 =
                        -((X.x * r.a1.x + X.y * r.a1.y) + X.z * r.a1.z) * (1 + 1e-12 * unit(rng));
                    r.b2 = -((X.x * r.a2.x + X.y * r.a2.y) + X.z * r.a2.z);
                    switch ((i + trial) % 7) {
                        case 1: r.a1.y = -0.0, r.b2 = 0.0; break;
                        case 2: r.d = -r.d - 10; break;           // behind
                        case 3: r.c = {0, 0, 0}, r.d = 0; break;  // zero depth
                        case 4:
                            if (trial == 5) r.a2.z = NaN;
                            break;
                        default: r.d = std::fabs(r.d) + 1; break;
                    }
                    rows.push_back(r);
                }
                const problem p(rows);
                const quellan::probdata pd{p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                                           p.C.data(),  p.d.data(),  p.m};
                std::vector<double> want(static_cast<std::size_t>(m));
                double F = 0;
                for (int i = 0; i < m; ++i) {
                    const double u = dd_affine(pd.A1, pd.b1[i], i, m, kind.X);
                    const double v = dd_affine(pd.A2, pd.b2[i], i, m, kind.X);
                    double r = std::sqrt(u * u + v * v) / dd_affine(pd.C, pd.d[i], i, m, kind.X);
                    if (r != r)
                        r = quellan::detail::residual(pd.A1, pd.A2, pd.b1, pd.b2, pd.C, pd.d, i, m,
                                                      kind.X);
                    want[static_cast<std::size_t>(i)] = r;
                    if (i == 0 || r > F) F = r;
                }
                for (const auto& form : quellan::detail::every_form) {
                    SCOPED_TRACE(form.name);
                    std::vector<double> res(static_cast<std::size_t>(m) + 1, 7.0);
                    EXPECT_SAME(
                        F, quellan::detail::getres_accurate_on(form.l, pd, kind.X, res.data()));
                    for (int i = 0; i < m; ++i)
                        EXPECT_SAME(want[static_cast<std::size_t>(i)],
                                    res[static_cast<std::size_t>(i)])
                            << "row " << i;
                    EXPECT_SAME(7.0, res[static_cast<std::size_t>(m)]) << "written past the rows";
                }
            }
}

}  // namespace
}  // namespace coretest
