// Unit negative gradients of the active rows.
#include <random>

#include "exact.h"

namespace coretest {
namespace {

// Unit negative gradient of one row at X, through the core.
vec3 neggrad(const problem& p, int i, const vec3& X) {
    vec3 g{-7, -7, -7};
    vec3* const grads[4] = {&g, nullptr, nullptr, nullptr};
    quellan::getneggrad(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(), p.d.data(),
                        p.m, &X, 1, &i, grads);
    return g;
}

double residual(const problem& p, int i, const vec3& X) {
    std::vector<double> res(p.m);
    quellan::getres(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(), p.d.data(), p.m,
                    &X, res.data());
    return res[i];
}

// a1 = (1, 0, 0), a2 = (0, 1, 0), c = (0, 0, 1), b1 = 1, b2 = -2, d = 1. The signs of the zero
// components follow from the arithmetic: q_y = 0 * (w / p) - p * 0.
TEST(NegGrad, WorkedRows) {
    const problem p({{{1, 0, 0}, {0, 1, 0}, 1, -2, {0, 0, 1}, 1},
                     {{0, 0, 1}, {0, 0, 0}, 0, 0, {0, 0, 1}, 0},
                     {{1, 0, 0}, {0, 1, 0}, 1, 0, {0, 3, 4}, 0}});
    struct {
        const char* what;
        int row;
        vec3 X;
        vec3 g;
    } const cases[] = {
        {"positive depth", 0, {3, 2, 2}, {-0.6, -0.0, 0.8}},  // u with a1: not (0, -0.6, 0.8)
        {"negative depth", 0, {3, 2, -4}, {0.6, 0.0, 0.8}},
        {"zero depth: c / |c|", 0, {3, 2, -1}, {-0.0, -0.0, 1.0}},
        {"zero residual", 0, {-1, 2, 2}, {NaN, NaN, NaN}},
        {"vanishing gradient", 1, {1, 2, 4}, {NaN, NaN, NaN}},
        {"zero depth, c = (0, 3, 4)", 2, {0, 0, 0}, {-0.0, 0.6, 0.8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_SAME_VEC(c.g, neggrad(p, c.row, c.X));
    }
}

// The definition, step by step: u pairs with a1, the factor w / p is one division and p * c_j
// is subtracted last.
vec3 by_definition(const row& r, const vec3& X) {
    const double u = ((r.a1.x * X.x + r.a1.y * X.y) + r.a1.z * X.z) + r.b1;
    const double v = ((r.a2.x * X.x + r.a2.y * X.y) + r.a2.z * X.z) + r.b2;
    const double w = ((r.c.x * X.x + r.c.y * X.y) + r.c.z * X.z) + r.d;
    const double p = std::sqrt(u * u + v * v);
    const double q[3] = {(u * r.a1.x + v * r.a2.x) * (w / p) - p * r.c.x,
                         (u * r.a1.y + v * r.a2.y) * (w / p) - p * r.c.y,
                         (u * r.a1.z + v * r.a2.z) * (w / p) - p * r.c.z};
    const double L = std::sqrt((q[0] * q[0] + q[1] * q[1]) + q[2] * q[2]);
    return vec3{(-q[0]) / L, (-q[1]) / L, (-q[2]) / L};
}

// A row with every coefficient drawn from U, in the order of its fields (a braced list is
// evaluated left to right).
row random_row(std::mt19937_64& gen, std::uniform_real_distribution<double>& U) {
    return row{{U(gen), U(gen), U(gen)},
               {U(gen), U(gen), U(gen)},
               U(gen),
               U(gen),
               {U(gen), U(gen), U(gen)},
               U(gen)};
}

// Random rows: the components follow the definition to the last bit.
TEST(NegGrad, GroupingWithInexactQuotients) {
    const unsigned seed = 7u;
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> U(-2.0, 2.0);
    for (int trial = 0; trial < 32; ++trial) {
        const row r = random_row(gen, U);
        const vec3 X{U(gen), U(gen), U(gen)};
        EXPECT_SAME_VEC(by_definition(r, X), neggrad(problem({r}), 0, X))
            << "seed " << seed << ", trial " << trial;
    }
}

// Only the first n slots are written, each from its own row; n <= 0 reads nothing.
TEST(NegGrad, WritesOnlyTheActiveSlots) {
    const problem p(
        {{{1, 0, 0}, {0, 1, 0}, 1, -2, {0, 0, 1}, 1}, {{0, 0, 1}, {0, 0, 0}, 0, 0, {0, 0, 1}, 0}});
    const vec3 X{3, 2, 2};
    const vec3 mark{-7, -8, -9};
    for (int n : {0, -1}) {
        vec3 slots[4] = {mark, mark, mark, mark};
        vec3* const grads[4] = {&slots[0], &slots[1], &slots[2], &slots[3]};
        quellan::getneggrad(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                            p.d.data(), p.m, &X, n, nullptr, grads);
        for (const vec3& s : slots) EXPECT_SAME_VEC(mark, s) << "n = " << n;
    }
    vec3 slots[4] = {mark, mark, mark, mark};
    vec3* const grads[4] = {&slots[0], &slots[1], &slots[2], &slots[3]};
    const int active[3] = {1, 0, 0};
    quellan::getneggrad(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(), p.d.data(),
                        p.m, &X, 3, active, grads);
    EXPECT_SAME_VEC(neggrad(p, 1, X), slots[0]);
    EXPECT_SAME_VEC((vec3{-0.6, -0.0, 0.8}), slots[1]);
    EXPECT_SAME_VEC(slots[1], slots[2]);  // the same row twice
    EXPECT_SAME_VEC(mark, slots[3]);
}

// On random rows with p > 0 and w != 0 (either sign) the result is a unit vector along minus a
// central finite-difference gradient of r = p / w. Not fixed bits: the check has a tolerance.
TEST(NegGrad, AgreesWithFiniteDifferences) {
    const unsigned seed = 20240611u;
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> U(-2.0, 2.0);
    int checked = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const row r = random_row(gen, U);
        const problem p({r});
        const vec3 X{U(gen), U(gen), U(gen)};
        const double w = ((X.x * r.c.x + X.y * r.c.y) + X.z * r.c.z) + r.d;
        const double r0 = residual(p, 0, X);
        if (std::fabs(w) < 0.1 || !(std::fabs(r0) > 1e-3) || std::fabs(r0) > 1e3) continue;
        const double h = 1e-6;
        double fd[3];
        for (int k = 0; k < 3; ++k) {
            vec3 Xp = X, Xm = X;
            (&Xp.x)[k] += h;
            (&Xm.x)[k] -= h;
            fd[k] = (residual(p, 0, Xp) - residual(p, 0, Xm)) / (2 * h);
        }
        const double lfd = std::sqrt(fd[0] * fd[0] + fd[1] * fd[1] + fd[2] * fd[2]);
        if (!(lfd > 1e-3)) continue;
        const vec3 g = neggrad(p, 0, X);
        const double len = std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
        const double cosine = -(g.x * fd[0] + g.y * fd[1] + g.z * fd[2]) / lfd;
        EXPECT_NEAR(1.0, len, 1e-14) << "seed " << seed << ", trial " << trial;
        EXPECT_GT(cosine, 1.0 - 1e-6) << "seed " << seed << ", trial " << trial << ", depth " << w;
        ++checked;
    }
    EXPECT_GT(checked, 50) << "seed " << seed;  // the filter left enough rows to mean something
}

// At a negative depth the result still points to where the residual falls.
TEST(NegGrad, NegativeDepthStillDescends) {
    const problem p({{{1, 0, 0}, {0, 1, 0}, 1, -2, {0, 0, 1}, 1}});
    const vec3 X{3, 2, -4};
    const vec3 g = neggrad(p, 0, X);
    const double eps = 1e-4;
    const vec3 Y{X.x + eps * g.x, X.y + eps * g.y, X.z + eps * g.z};
    EXPECT_LT(residual(p, 0, Y), residual(p, 0, X));  // -4/3 falls further below
}

}  // namespace
}  // namespace coretest
