// The parts of the certified optimum on their own: the small dense solves at their singular
// edges, phase one (a point in front or a Farkas certificate), and the projective chart of a
// small set (the same optimum as the steps in X, and the verdict "at infinity" for parallel
// rays), and the exactness of the scaling to unit range at the least normal double. The entry
// optimum() is tested in optimum_test.cpp.
#include <vector>

#include "exact.h"
#include "optimum_cases.h"
#include "optimum_dense.h"
#include "optimum_feasible.h"
#include "optimum_projective.h"
#include "optimum_scale.h"
#include "optimum_smallset.h"

namespace coretest {
namespace {

using quellan::farkas;

// A[8][8] from the leading n-by-n block given row by row.
void load(double A[8][8], int n, const std::vector<double>& v) {
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) A[r][c] = 0;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) A[r][c] = v[static_cast<std::size_t>(r * n + c)];
}

TEST(OptimumDense, EliminationSolvesExactlyWhereRoundingCannotEnter) {
    // Integer systems whose pivots are powers of two and whose solutions are small integers:
    // every operation is exact, so the solution is exact at every size the solver unrolls.
    for (int n = 1; n <= 8; ++n) {
        double A[8][8], b[8], x[8];
        std::vector<double> v(static_cast<std::size_t>(n * n), 0.0);
        // Upper triangular with a diagonal of 2 and ones above it, rows in reverse order (the
        // pivoting must bring each back).
        for (int r = 0; r < n; ++r)
            for (int c = r; c < n; ++c)
                v[static_cast<std::size_t>((n - 1 - r) * n + c)] = c == r ? 2.0 : 1.0;
        load(A, n, v);
        const double want[8] = {1, -2, 3, -4, 5, -6, 7, -8};
        for (int r = 0; r < n; ++r) {
            double s = 0;
            for (int c = 0; c < n; ++c) s += A[r][c] * want[c];
            b[r] = s;
        }
        ASSERT_TRUE(quellan::opt::solve_dense(A, b, n, x)) << n;
        for (int c = 0; c < n; ++c) EXPECT_SAME(want[c], x[c]) << "n " << n << " x" << c;
    }
}

TEST(OptimumDense, EachSolveRefusesItsSingularEdge) {
    double A[8][8], x[8];
    // A zero column, a repeated row, and a zero pivot that no row can replace.
    double b[8] = {1, 2, 3, 4, 0, 0, 0, 0};
    load(A, 3, {1, 0, 2, 3, 0, 4, 5, 0, 6});
    EXPECT_FALSE(quellan::opt::solve_dense(A, b, 3, x)) << "zero column";
    load(A, 3, {1, 2, 3, 2, 4, 6, 7, 8, 10});
    EXPECT_FALSE(quellan::opt::solve_dense(A, b, 3, x)) << "dependent rows (exact cancellation)";
    load(A, 2, {1e-300, 1e-300, 1e-300, 1e-300});
    EXPECT_FALSE(quellan::opt::solve_dense(A, b, 2, x)) << "rank one at the edge of the range";
    load(A, 2, {1e-300, 0, 0, 1e-300});
    double big[8] = {1e10, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(quellan::opt::solve_dense(A, big, 2, x)) << "solution overflows";
    load(A, 2, {NaN, 0, 0, 1});
    EXPECT_FALSE(quellan::opt::solve_dense(A, b, 2, x)) << "NaN pivot";

    // The symmetric solve by cofactors: positive definite and well conditioned only.
    const double r[3] = {1, 2, 3};
    double y[3];
    load(A, 3, {4, 1, 0, 1, 3, 1, 0, 1, 2});
    ASSERT_TRUE(quellan::opt::solve_sym3(A, r, y));
    double yb[8], rb[8] = {1, 2, 3};
    ASSERT_TRUE(quellan::opt::solve_dense(A, rb, 3, yb));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(y[k], yb[k], 1e-15 * 4) << k;  // two roundings
    load(A, 3, {1, 0, 0, 0, -1, 0, 0, 0, 1});
    EXPECT_FALSE(quellan::opt::solve_sym3(A, r, y)) << "indefinite";
    load(A, 3, {1, 1, 0, 1, 1 + 1e-9, 0, 0, 0, 1});
    EXPECT_FALSE(quellan::opt::solve_sym3(A, r, y)) << "determinant 1e-9 of the diagonal";
    load(A, 3, {1e200, 0, 0, 0, 1e200, 0, 0, 0, 1e200});
    EXPECT_FALSE(quellan::opt::solve_sym3(A, r, y)) << "diagonal product overflows";

    // The bordered system of a two-row Newton step: H nearly singular, or d in H's null space.
    double bb[4] = {1, 1, 1, 1};
    double yy[4];
    load(A, 4, {2, 0, 0, 1, 0, 2, 0, 1, 0, 0, 2, 1, 1, 1, 1, 0});
    ASSERT_TRUE(quellan::opt::solve_bordered(A, bb, yy));
    double Ab[8][8], bd[8] = {1, 1, 1, 1}, yd[8];
    load(Ab, 4, {2, 0, 0, 1, 0, 2, 0, 1, 0, 0, 2, 1, 1, 1, 1, 0});
    ASSERT_TRUE(quellan::opt::solve_dense(Ab, bd, 4, yd));
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(yy[k], yd[k], 1e-15) << k;
    // H's determinant 1e-9 where its terms are about 1: cancellation, refused (though finite).
    load(A, 4, {1, 1, 0, 1, 1, 1 + 1e-9, 0, 1, 0, 0, 1, 1, 1, 1, 1, 0});
    EXPECT_FALSE(quellan::opt::solve_bordered(A, bb, yy)) << "H near singular";
    load(A, 4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0});
    EXPECT_FALSE(quellan::opt::solve_bordered(A, bb, yy)) << "d = 0";
}

TEST(OptimumDense, NullSpaceStepAgreesWithEliminationWhereHIsSingularAlongD) {
    // H singular along (1, 1, 0) (a residual's Hessian is, along its ray) and indefinite;
    // the Newton step's system [H D'; D 0] is regular for every K: the null-space solve gives
    // the elimination's answer to within a few roundings of its terms (sizes about 1: 1e-14).
    const double h[6] = {1, -1, 0.5, 1, -0.5, -2};  // h00 h01 h02 h11 h12 h22
    const double H[3][3] = {{1, -1, 0.5}, {-1, 1, -0.5}, {0.5, -0.5, -2}};
    const double D[3][3] = {{1, 2, -1}, {0.5, -1, 3}, {2, 0.25, 1}};
    const double b[3] = {0.3, -1.2, 0.7}, e[3] = {0.25, -0.5, 1.5};
    for (int K = 1; K <= 3; ++K) {
        double A[8][8], rhs[8], x[8], y[3], l[3];
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) A[r][c] = 0;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) A[r][c] = H[r][c];
            for (int t = 0; t < K; ++t) A[r][3 + t] = A[3 + t][r] = D[t][r];
            rhs[r] = b[r];
        }
        for (int t = 0; t < K; ++t) rhs[3 + t] = e[t];
        ASSERT_TRUE(quellan::opt::solve_dense(A, rhs, 3 + K, x)) << K;
        ASSERT_TRUE(quellan::opt::solve_kkt_nullspace(h, D, K, b, e, y, l)) << K;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(y[k], x[k], 1e-14) << "K " << K << " y" << k;
        for (int t = 0; t < K; ++t) EXPECT_NEAR(l[t], x[3 + t], 1e-14) << "K " << K << " l" << t;
    }
    double y[3], l[3];
    // D's rows dependent: refused for the elimination to decide.
    const double Dd[3][3] = {{1, 2, -1}, {2, 4, -2}, {2, 0.25, 1}};
    EXPECT_FALSE(quellan::opt::solve_kkt_nullspace(h, Dd, 2, b, e, y, l)) << "two rows parallel";
    EXPECT_FALSE(quellan::opt::solve_kkt_nullspace(h, Dd, 3, b, e, y, l)) << "three rows dependent";
    const double D0[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    EXPECT_FALSE(quellan::opt::solve_kkt_nullspace(h, D0, 1, b, e, y, l)) << "a zero row";
    // The reduced Hessian singular: with D = (0, 0, 1), Z'HZ is H's leading block, of rank one.
    const double Dz[3][3] = {{0, 0, 1}, {0, 0, 0}, {0, 0, 0}};
    EXPECT_FALSE(quellan::opt::solve_kkt_nullspace(h, Dz, 1, b, e, y, l)) << "Z'HZ singular";
    // Along z = D0 x D1 = (0, 0, 1) for D = ((1, 0, 0), (0, 1, 0)): z'Hz = 0 with h22 zero.
    const double hz[6] = {1, 0, 0, 1, 0, 0};
    const double Dxy[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    EXPECT_FALSE(quellan::opt::solve_kkt_nullspace(hz, Dxy, 2, b, e, y, l)) << "z'Hz zero";
}

TEST(OptimumDense, CholeskyShiftsASingularMatrixAndRefusesAZeroOne) {
    double L[3][3];
    // Rank one: the shift makes it factor, and the factor reproduces B + tau I with tau small.
    const double B[3][3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    ASSERT_TRUE(quellan::opt::cholesky_shifted(B, L));
    const double b[3] = {1, 2, 3};
    double x[3];
    quellan::opt::cholesky_solve(L, b, x);
    // (B + tau I) x = b with tau > 0 small: x is large but finite, and B x + tau x = b.
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(x[k])) << k;
    // Regular: no shift, the factor of a diagonal matrix of squares is exact.
    const double D[3][3] = {{4, 0, 0}, {0, 9, 0}, {0, 0, 16}};
    ASSERT_TRUE(quellan::opt::cholesky_shifted(D, L));
    EXPECT_SAME(2.0, L[0][0]);
    EXPECT_SAME(3.0, L[1][1]);
    EXPECT_SAME(4.0, L[2][2]);
    quellan::opt::cholesky_solve(L, b, x);
    EXPECT_SAME(0.25, x[0]);
    EXPECT_SAME(2.0 / 9.0, x[1]);
    EXPECT_SAME(3.0 / 16.0, x[2]);
    const double Z[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    EXPECT_FALSE(quellan::opt::cholesky_shifted(Z, L)) << "zero";
    const double N[3][3] = {{NaN, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    EXPECT_FALSE(quellan::opt::cholesky_shifted(N, L)) << "NaN";
}

TEST(OptimumDense, InverseOfFourByFour) {
    // A permutation times powers of two: its inverse is exact.
    const double N[4][4] = {{0, 2, 0, 0}, {0, 0, 0, 0.5}, {4, 0, 0, 0}, {0, 0, -8, 0}};
    double Ni[4][4];
    ASSERT_TRUE(quellan::opt::invert4(N, Ni));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += N[r][k] * Ni[k][c];
            EXPECT_SAME(r == c ? 1.0 : 0.0, s) << r << c;
        }
    const double S[4][4] = {{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    EXPECT_FALSE(quellan::opt::invert4(S, Ni)) << "two rows dependent";
}

// Rows whose depths are x + 1, y + 1, z + 1 and (-x - y - z) + d3: in front of all four needs
// d3 > -3 (any numerators: phase one reads only the depths).
problem corner(double d3) {
    return problem({{{1, 0, 0}, {0, 1, 0}, 0, 0, {1, 0, 0}, 1},
                    {{0, 1, 0}, {0, 0, 1}, 0, 0, {0, 1, 0}, 1},
                    {{0, 0, 1}, {1, 0, 0}, 0, 0, {0, 0, 1}, 1},
                    {{1, 0, 0}, {0, 0, 1}, 0, 0, {-1, -1, -1}, d3}});
}

TEST(OptimumFeasible, PhaseOneGivesAPointInFrontOrAFarkasCertificate) {
    struct pcase {
        const char* what;
        double d3;
        double scale;  // every depth row multiplied by it (no sign changes)
        int want;      // 1 a point in front, 2 a certificate
    };
    const pcase cases[] = {
        {"wide room in front", 10, 1, 1},
        {"narrow room in front", -2.5, 1, 1},
        {"no room in front", -4, 1, 2},
        {"exactly no room (the depths sum to 0)", -3, 1, 2},
        {"room, rows of 2^500", 10, 0x1p500, 1},
    };
    for (const pcase& c : cases) {
        problem p = corner(c.d3);
        for (double& v : p.C) v *= c.scale;
        for (double& v : p.d) v *= c.scale;
        std::vector<double> scratch(static_cast<std::size_t>(p.m) + 1, -7.0);
        quellan::vec3 x{0, 0, 0};
        farkas f{};
        const int got = quellan::opt::phase_one(p.data(), scratch.data(), &x, &f);
        ASSERT_EQ(got, c.want) << c.what;
        EXPECT_SAME(-7.0, scratch[static_cast<std::size_t>(p.m)]) << c.what << ": scratch beyond m";
        if (got == 1) {
            for (int i = 0; i < p.m; ++i) {
                const double w = ((p.C[i] * x.x + p.C[i + p.m] * x.y) + p.C[i + 2 * p.m] * x.z) +
                                 p.d[static_cast<std::size_t>(i)];
                EXPECT_GT(w, 0) << c.what << " row " << i;
            }
        } else {
            EXPECT_TRUE(quellan::checkfarkas(p.data(), f)) << c.what;
            EXPECT_EQ(f.n, 4) << c.what;
        }
    }
    // A row of constant depth (no depth coefficients, an affine camera): in front everywhere
    // where its depth is positive (left out: a point for the other three), nowhere where it is
    // not (the row alone is the certificate).
    for (double d3 : {10.0, 0.0, -1.0}) {
        problem z = corner(d3);
        z.C[3] = z.C[3 + 4] = z.C[3 + 8] = 0;
        std::vector<double> scratch(4);
        quellan::vec3 x{0, 0, 0};
        farkas f{};
        const int got = quellan::opt::phase_one(z.data(), scratch.data(), &x, &f);
        EXPECT_EQ(got, d3 > 0 ? 1 : 2) << d3;
        if (got == 2) {
            EXPECT_EQ(f.n, 1);
            EXPECT_EQ(f.rows[0], 3);
            EXPECT_TRUE(quellan::checkfarkas(z.data(), f));
        }
    }
}

TEST(OptimumFeasible, ProjectionsAndTheOppositePair) {
    // The first three rows of the corner: behind each of them, every one moved in front.
    const problem p({{{1, 0, 0}, {0, 1, 0}, 0, 0, {1, 0, 0}, 1},
                     {{0, 1, 0}, {0, 0, 1}, 0, 0, {0, 1, 0}, 1},
                     {{0, 0, 1}, {1, 0, 0}, 0, 0, {0, 0, 1}, 1}});
    quellan::vec3 x{-5, -5, -5};
    ASSERT_TRUE(quellan::opt::move_in_front(p.data(), &x));
    for (int i = 0; i < p.m; ++i)
        EXPECT_GT(((p.C[i] * x.x + p.C[i + 3] * x.y) + p.C[i + 6] * x.z) + p.d[i], 0) << i;
    // Two rows facing each other with no room between them.
    const problem q(
        {{{1, 0, 0}, {0, 1, 0}, 0, 0, {0, 0, 1}, -1}, {{1, 0, 0}, {0, 1, 0}, 0, 0, {0, 0, -3}, 2}});
    farkas f{};
    ASSERT_TRUE(quellan::opt::opposite_pair(q.data(), &f));
    EXPECT_TRUE(quellan::checkfarkas(q.data(), f));
    // With room between them, none.
    const problem r(
        {{{1, 0, 0}, {0, 1, 0}, 0, 0, {0, 0, 1}, -1}, {{1, 0, 0}, {0, 1, 0}, 0, 0, {0, 0, -3}, 4}});
    EXPECT_FALSE(quellan::opt::opposite_pair(r.data(), &f));
}

TEST(OptimumProjective, TheChartGivesTheOptimumOfTheStepsInX) {
    // Three views of every case set: the set's optimum in the projective coordinates of its first
    // row, mapped back and polished in X, is the optimum the steps in X find (two ways to the
    // same point: 1e-9 relative in gamma, the polish's tolerance).
    const std::vector<optcases::camcase>& cs = optcases::cases();
    int compared = 0;
    for (const optcases::camcase& c : cs) {
        const problem p = fromcase(c);
        if (p.m < 3) continue;
        const int R[3] = {0, 1, 2};
        const quellan::opt::pt X0 = quellan::opt::topt(quellan::vec3{0.23, -0.12, 0.27});
        quellan::opt::small_set a, b;
        int iters = 0;
        bool fa = false, fb = false;
        if (!quellan::opt::solve_small_set(p.data(), R, 3, X0, 1, &a, &iters, &fa)) continue;
        ASSERT_TRUE(quellan::opt::solve_projective(p.data(), R, 3, X0, 1, &b, &iters, &fb))
            << c.name;
        EXPECT_FALSE(fb) << c.name;
        EXPECT_NEAR(a.gamma.hi, b.gamma.hi, 1e-9 * a.gamma.hi) << c.name;
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

TEST(OptimumProjective, ThreeNarrowRaysWhoseLargestPairMisleadsNewton) {
    // A dinosaur track of three views in unit range, from the scene's start: the rays are nearly
    // parallel, so the optimum of the two rows largest at the start lies far along them and
    // Newton's first step on that pair leaves the range gamma can take; the set's optimum
    // (all three rows) is found from the start all the same, and it is the chart's
    // (1e-9 relative in gamma, the polish's tolerance).
    const problem p({{{-0.0076259960197975884, -0.00090557479196814539, -1.7122352750193912},
                      {3.9157466348317769e-05, 0.038539286477041176, -0.036341536385620876},
                      -1.9521567188333044,
                      0.0058719160124966474,
                      {0.006124620177469251, -0.00014574603756147602, -0.036435653587823455},
                      1.5679179132822867},
                     {{-0.0075763208388892767, 0.0017506435734649562, -1.7123110640253894},
                      {0.0033960087503776036, 0.037935892146969581, -0.036419816110125965},
                      -1.9488953270800904,
                      0.0092404896543140103,
                      {0.0060190163205369419, -0.0022695597178656766, -0.036435653587823455},
                      1.5679179132822867},
                     {{-0.0072957904668696531, 0.0043472288202197141, -1.712394681003838},
                      {0.0066458670759324033, 0.036174372437726324, -0.036453974535364544},
                      -1.9452970779626946,
                      0.010710412698016147,
                      {0.0057302428747952414, -0.0043269385902682126, -0.036435653587823455},
                      1.5679179132822867}});
    const int R[3] = {0, 1, 2};
    const quellan::opt::pt X0 = quellan::opt::topt(
        quellan::vec3{-1.1887234140156537, -1.222563896776804, -1.1341289212334504});
    quellan::opt::small_set a, b;
    int iters = 0;
    bool fa = false, fb = false;
    ASSERT_TRUE(quellan::opt::solve_small_set(p.data(), R, 3, X0, 1, &a, &iters, &fa));
    ASSERT_TRUE(quellan::opt::solve_projective(p.data(), R, 3, X0, 1, &b, &iters, &fb));
    EXPECT_EQ(a.k, 3);
    EXPECT_NEAR(a.gamma.hi, b.gamma.hi, 1e-9 * b.gamma.hi);
    for (int t = 0; t < a.k; ++t) EXPECT_GT(a.lam[t], 0) << t;
}

TEST(OptimumProjective, FarOptimaInTheChart) {
    // Two views of almost the same centre whose image points disagree by more than the baseline
    // allows: the residuals fall all the way out along the rays. In the chart of the first row
    // the set's optimum lies beyond inverse depth zero (*far)...
    optcases::camcase out = {"near-parallel, infimum at infinity", 2, 1e-5, {0.2, 0.1, -0.1, -0.2}};
    const problem p = fromcase(out);
    const int R[2] = {0, 1};
    const quellan::vec3 start{0.23, -0.12, 0.27};
    quellan::opt::small_set s;
    int iters = 0;
    bool far = false;
    EXPECT_FALSE(quellan::opt::solve_projective(p.data(), R, 2, quellan::opt::topt(start), 1, &s,
                                                &iters, &far));
    EXPECT_TRUE(far);
    // ... and the problem of the directions at infinity certifies a bound at a far point within
    // the gap (checked again here).
    quellan::vec3 x;
    quellan::certificate c;
    quellan::opt::small_set used;
    ASSERT_TRUE(
        quellan::opt::certify_at_infinity(p.data(), R, 2, start, 1e-9, &iters, &x, &c, &used));
    EXPECT_TRUE(quellan::checkbound(p.data(), c));
    EXPECT_GT(std::fabs(x.z), 1e9) << "a far point";
    int wi;
    bool behind;
    const double F = quellan::opt::worst_residual(p.data(), x, &wi, &behind);
    EXPECT_FALSE(behind);
    EXPECT_LE((F - c.L) / c.L, 1e-9);
    // Exactly parallel rays that disagree: the infimum is 0, no positive bound exists.
    const problem q(
        {{{1, 0, 0}, {0, 1, 0}, 0, 0, {0, 0, 1}, 0}, {{1, 0, 0}, {0, 1, 0}, -1, 0, {0, 0, 1}, 0}});
    EXPECT_FALSE(quellan::opt::certify_at_infinity(q.data(), R, 2, quellan::vec3{0.5, 0.1, 2}, 1e-9,
                                                   &iters, &x, &c, &used));
}

TEST(OptimumScale, AProductRoundedUpToTheLeastNormalIsNotExact) {
    // v with a significand of all ones times 2^-23 lies halfway below 2^-1022 and rounds up to
    // it: a normal result that is not v scaled. A power of two lands there exactly.
    using quellan::opt::scale2_exact;
    const double ones = 0x1.fffffffffffffp-1000, r0 = 0x1p-1022;
    double r;
    EXPECT_FALSE(scale2_exact(ones, -23, &r));
    EXPECT_SAME(r0, r);  // (what the product rounds to)
    EXPECT_FALSE(scale2_exact(-ones, -23, &r));
    EXPECT_TRUE(scale2_exact(ones, -22, &r));
    EXPECT_SAME(0x1.fffffffffffffp-1022, r);
    EXPECT_TRUE(scale2_exact(0x1p-999, -23, &r));
    EXPECT_SAME(r0, r);
    EXPECT_TRUE(scale2_exact(0x1p-1040, 18, &r));  // a subnormal scaled up
    EXPECT_SAME(r0, r);
    // The problem's scaling meets it as a depth offset beside a depth coefficient 2^23: its row
    // is scaled by 2^-23. Refused where it would round, exact where it does not.
    for (double d0 : {ones, 0x1p-999}) {
        const problem p({{{1, 0, 0}, {0, 1, 0}, 0, 0, {0, 0, 0x1p23}, d0},
                         {{0, 1, 0}, {1, 0, 0}, 0.5, 0.25, {0, 0, 1}, 2}});
        std::vector<double> store(static_cast<std::size_t>(quellan::opt::unit_range_storage(p.m)));
        quellan::probdata Q;
        quellan::vec3 X0;
        quellan::opt::unitscale sc;
        const bool ok = quellan::opt::to_unit_range(p.data(), quellan::vec3{1, 1, 1}, store.data(),
                                                    &Q, &X0, &sc);
        EXPECT_EQ(ok, d0 != ones) << d0;
        if (ok) {
            EXPECT_SAME(r0, Q.d[0]);
        }
    }
}

}  // namespace
}  // namespace coretest
