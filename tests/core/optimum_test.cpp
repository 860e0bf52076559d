// The certified optimum and the checks of its certificates: true certificates accepted and
// perturbed ones refused, the optimality conditions at the returned point, agreement with
// reference optima computed by an independent method, the statuses of the special cases, and
// the same bits on many threads.
#include <cmath>
#include <string>
#include <thread>

#include "exact.h"
#include "hard.h"
#include "optimum_cases.h"
#include "quellan/optimum.h"

namespace coretest {
namespace {

using quellan::certificate;
using quellan::farkas;
using quellan::optresult;
using quellan::optstatus;

// A start near the point the cases are made from.
const vec3 kStart{0.23, -0.12, 0.27};

optresult run(const problem& p, const vec3& start, double relgap = 1e-9) {
    std::vector<double> scratch(static_cast<std::size_t>(quellan::optimum_scratch(p.m)) + 1);
    return quellan::optimum(p.data(), start, relgap, scratch.data());
}

double getF(const problem& p, const vec3& x) {
    std::vector<double> res(static_cast<std::size_t>(p.m) + 1);
    return quellan::getres(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                           p.d.data(), p.m, &x, res.data());
}

// grad r_i at x, from the definition: (A^T (u, v) / p - r c) / w.
vec3 gradient(const problem& p, int i, const vec3& x) {
    const int m = p.m;
    double u = p.b1[i], v = p.b2[i], w = p.d[i];
    const double X[3] = {x.x, x.y, x.z};
    for (int k = 0; k < 3; ++k) {
        u += p.A1[i + k * m] * X[k];
        v += p.A2[i + k * m] * X[k];
        w += p.C[i + k * m] * X[k];
    }
    const double pp = std::sqrt(u * u + v * v), r = pp / w;
    double g[3];
    for (int k = 0; k < 3; ++k)
        g[k] = ((u * p.A1[i + k * m] + v * p.A2[i + k * m]) / pp - r * p.C[i + k * m]) / w;
    return vec3{g[0], g[1], g[2]};
}

TEST(Optimum, CertifiesEveryCaseWithItsOptimalityConditions) {
    for (const optcases::camcase& c : optcases::cases()) {
        SCOPED_TRACE(c.name);
        const problem p = fromcase(c);
        const optresult o = run(p, kStart);
        ASSERT_EQ(o.status, optstatus::certified) << quellan::statusname(o.status);
        EXPECT_LE(o.gap, 1e-9);
        EXPECT_LE(o.lower, o.F);
        EXPECT_SAME(getF(p, o.x), o.F);
        EXPECT_TRUE(quellan::checkbound(p.data(), o.cert));
        EXPECT_SAME(o.cert.L, o.lower);
        // Multipliers: a convex combination; the support ascending and attaining F (to the
        // certified gap); the gradients' combination vanishes (relative to the size of its
        // terms: 1e-6 leaves room for the rounding of x, which moves a gradient by about
        // |Hessian| ulp(x) / |gradient|).
        ASSERT_GE(o.nsupport, 2);
        ASSERT_LE(o.nsupport, 4);
        std::vector<double> res(static_cast<std::size_t>(p.m));
        quellan::getres(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(), p.d.data(),
                        p.m, &o.x, res.data());
        double sum = 0, size = 0, comb[3] = {0, 0, 0};
        for (int t = 0; t < o.nsupport; ++t) {
            if (t > 0) {
                EXPECT_LT(o.support[t - 1], o.support[t]);
            }
            EXPECT_GT(o.lambda[t], 0);
            sum += o.lambda[t];
            const vec3 g = gradient(p, o.support[t], o.x);
            comb[0] += o.lambda[t] * g.x;
            comb[1] += o.lambda[t] * g.y;
            comb[2] += o.lambda[t] * g.z;
            size += o.lambda[t] * std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
            const double r = res[static_cast<std::size_t>(o.support[t])];
            EXPECT_LE((o.F - r) / o.F, 2e-9) << "support row " << o.support[t];
        }
        EXPECT_NEAR(sum, 1.0, 1e-12);
        EXPECT_LE(std::sqrt(comb[0] * comb[0] + comb[1] * comb[1] + comb[2] * comb[2]) / size,
                  1e-6);
    }
}

// F* of each case by Ipopt on the epigraph form (tol 1e-12, bench/optimum_reference.cpp), each
// verified there: its point's worst residual and a checked lower bound from its multipliers
// agree within 1e-9. The tolerance 1e-8 relative covers Ipopt's point (F at it is within
// 1e-9 of F*) with room.
struct reference {
    const char* name;
    double F;
};

const reference kReference[] = {
#include "optimum_reference.inc"
};

TEST(Optimum, AgreesWithReferenceOptimaOfAnIndependentSolver) {
    ASSERT_EQ(sizeof kReference / sizeof kReference[0], optcases::cases().size());
    for (std::size_t k = 0; k < optcases::cases().size(); ++k) {
        const optcases::camcase& c = optcases::cases()[k];
        SCOPED_TRACE(c.name);
        ASSERT_STREQ(kReference[k].name, c.name);
        const optresult o = run(fromcase(c), kStart);
        const double Fs = kReference[k].F;
        EXPECT_NEAR(o.F, Fs, 1e-8 * Fs);
        EXPECT_LE(o.lower, Fs * (1 + 1e-9));
    }
}

// The same optimum from a start far from it.
TEST(Optimum, SameOptimumFromAFarStart) {
    for (const optcases::camcase& c : optcases::cases()) {
        SCOPED_TRACE(c.name);
        const problem p = fromcase(c);
        const optresult near = run(p, kStart);
        const optresult far = run(p, vec3{0.9, 0.6, -0.8});
        ASSERT_EQ(far.status, optstatus::certified) << quellan::statusname(far.status);
        EXPECT_NEAR(far.F, near.F, 2e-9 * near.F);
        EXPECT_LE(far.lower, near.F);
        EXPECT_LE(near.lower, far.F);
    }
}

certificate certof(const problem& p) {
    const optresult o = run(p, kStart);
    EXPECT_EQ(o.status, optstatus::certified);
    return o.cert;
}

TEST(Certificate, AcceptsTrueCertificatesRefusesPerturbedOnes) {
    const problem p = fromcase(optcases::cases()[2]);  // three views
    const certificate good = certof(p);
    ASSERT_TRUE(quellan::checkbound(p.data(), good));
    ASSERT_GE(good.n, 2);
    const double Fs = run(p, kStart).F;
    struct change {
        const char* what;
        void (*apply)(certificate*, double Fs);
    };
    const change changes[] = {
        {"a weight's sign flipped", [](certificate* c, double) { c->mu[0] = -c->mu[0]; }},
        {"L raised past F* by 1e-6", [](certificate* c, double F) { c->L = F * (1 + 1e-6); }},
        {"L raised to 1.5 F*", [](certificate* c, double F) { c->L = 1.5 * F; }},
        {"the last row dropped", [](certificate* c, double) { c->n -= 1; }},
        {"all weights zero",
         [](certificate* c, double) {
             for (int k = 0; k < c->n; ++k) c->mu[k] = 0;
         }},
        {"all weights and vectors zero",
         [](certificate* c, double) {
             for (int k = 0; k < c->n; ++k) c->mu[k] = c->z[2 * k] = c->z[2 * k + 1] = 0;
         }},
        {"a row named twice", [](certificate* c, double) { c->rows[1] = c->rows[0]; }},
        {"a row out of range", [](certificate* c, double) { c->rows[0] = 3; }},
        {"a NaN weight", [](certificate* c, double) { c->mu[0] = NaN; }},
        {"L zero", [](certificate* c, double) { c->L = 0; }},
        {"L infinite", [](certificate* c, double) { c->L = inf; }},
        {"an infinite vector component", [](certificate* c, double) { c->z[1] = -inf; }},
        {"a NaN centre coordinate", [](certificate* c, double) { c->center[2] = NaN; }},
        {"an infinite centre coordinate", [](certificate* c, double) { c->center[0] = inf; }},
        {"vectors scaled up by 1e-6",
         [](certificate* c, double) {
             for (int k = 0; k < 2 * c->n; ++k) c->z[k] *= 1 + 1e-6;
         }},
    };
    for (const change& ch : changes) {
        certificate c = good;
        ch.apply(&c, Fs);
        EXPECT_FALSE(quellan::checkbound(p.data(), c)) << ch.what;
    }
    // A coefficient of one of its rows not finite.
    for (double bad : {inf, -inf, NaN}) {
        problem q = p;
        q.d[static_cast<std::size_t>(good.rows[0])] = bad;
        EXPECT_FALSE(quellan::checkbound(q.data(), good)) << "d " << bad;
        q = p;
        q.A2[static_cast<std::size_t>(good.rows[1] + p.m)] = bad;
        EXPECT_FALSE(quellan::checkbound(q.data(), good)) << "a2 " << bad;
    }
    // A row that is not in the support in place of one that is.
    certificate c = good;
    for (int i = 0; i < p.m; ++i) {
        bool in = false;
        for (int k = 0; k < c.n; ++k) in = in || c.rows[k] == i;
        if (!in) {
            c.rows[0] = i;
            break;
        }
    }
    if (c.rows[0] != good.rows[0]) {
        EXPECT_FALSE(quellan::checkbound(p.data(), c));
    }
    // The centre is only where the inequality is evaluated: any point gives a valid check.
    certificate moved = good;
    moved.center[0] += 1e-3;
    EXPECT_TRUE(quellan::checkbound(p.data(), moved));
}

// x 2^k by halvings or doublings (exact where the result is a normal double).
double times2(double x, int k) {
    for (; k > 0; --k) x = x * 2;
    for (; k < 0; ++k) x = x * 0.5;
    return x;
}

TEST(Certificate, SameAnswerUnderExactPowerOfTwoRescaling) {
    // The check brings a certificate's rows to unit range by powers of two read from exponents,
    // so it answers alike for a problem rescaled by exact powers of two: each row on its own
    // (its weight and vector by the inverse), the coordinates (the centre by the inverse) or the
    // numerators (L with them). Shown at the edge of what it accepts: the largest L it accepts
    // on the rows as given is accepted, and the next double refused, at every rescaling. Rows
    // of different scales once made it choose other pivots and refuse in the data's units what
    // it had accepted in unit range.
    struct scaling {
        int row[3];  // row i by 2^row[i % 3]
        int coord, num;
    };
    const scaling scalings[] = {
        {{0, 0, 0}, 0, 0},          {{1, 0, 0}, 0, 0},          {{-3, 7, 2}, 0, 0},
        {{40, -25, 3}, 0, 0},       {{0, 0, 0}, 600, 0},        {{0, 0, 0}, -700, 0},
        {{0, 0, 0}, 0, 500},        {{0, 0, 0}, 0, -400},       {{300, 300, 300}, 0, 0},
        {{-5, 60, -90}, 200, -300}, {{700, 690, 710}, -300, 0},
    };
    for (const optcases::camcase& cc : optcases::cases()) {
        SCOPED_TRACE(cc.name);
        const problem p = fromcase(cc);
        const optresult o = run(p, kStart);
        if (o.cert.n == 0) continue;
        // The largest L accepted, between the certificate's and the optimum's 1 + 1e-6.
        certificate c = o.cert;
        double pass = c.L, fail = o.F * (1 + 1e-6);
        c.L = fail;
        ASSERT_FALSE(quellan::checkbound(p.data(), c));
        while (std::nextafter(pass, fail) != fail) {
            c.L = pass + 0.5 * (fail - pass);
            if (c.L == pass || c.L == fail) c.L = std::nextafter(pass, fail);
            (quellan::checkbound(p.data(), c) ? pass : fail) = c.L;
        }
        for (const scaling& sc : scalings) {
            problem s = p;
            certificate e = o.cert;
            for (int i = 0; i < p.m; ++i) {
                const auto u = static_cast<std::size_t>(i);
                const int r = sc.row[i % 3];
                for (int k = 0; k < 3; ++k) {
                    const std::size_t at = u + static_cast<std::size_t>(k * p.m);
                    s.A1[at] = times2(p.A1[at], r + sc.coord + sc.num);
                    s.A2[at] = times2(p.A2[at], r + sc.coord + sc.num);
                    s.C[at] = times2(p.C[at], r + sc.coord);
                }
                s.b1[u] = times2(p.b1[u], r + sc.num);
                s.b2[u] = times2(p.b2[u], r + sc.num);
                s.d[u] = times2(p.d[u], r);
            }
            for (int t = 0; t < e.n; ++t) {
                const int k = -(sc.row[e.rows[t] % 3] + sc.coord + sc.num);
                e.mu[t] = times2(e.mu[t], k);
                e.z[2 * t] = times2(e.z[2 * t], k);
                e.z[2 * t + 1] = times2(e.z[2 * t + 1], k);
            }
            for (double& x : e.center) x = times2(x, -sc.coord);
            const std::string what = "rows " + std::to_string(sc.row[0]) + " " +
                                     std::to_string(sc.row[1]) + " " + std::to_string(sc.row[2]) +
                                     ", coordinates " + std::to_string(sc.coord) + ", numerators " +
                                     std::to_string(sc.num);
            e.L = times2(pass, sc.num);
            EXPECT_TRUE(quellan::checkbound(s.data(), e)) << what;
            e.L = times2(fail, sc.num);
            EXPECT_FALSE(quellan::checkbound(s.data(), e)) << what;
        }
    }
}

TEST(Certificate, LowerBoundsOfEveryCaseStayBelowTheirOptimum) {
    // A certificate of L is accepted only for L at or below F*: lowering L keeps the check
    // passing only while the slack lasts; raising it by the reported gap and a little more
    // must fail.
    for (const optcases::camcase& cc : optcases::cases()) {
        SCOPED_TRACE(cc.name);
        const problem p = fromcase(cc);
        const optresult o = run(p, kStart);
        certificate c = o.cert;
        c.L = o.F * (1 + 1e-9);
        EXPECT_FALSE(quellan::checkbound(p.data(), c));
    }
}

TEST(Certificate, Farkas) {
    // Rows 0 and 1 look in opposite directions; rows 2..5 point along e1, e2, e3, -(e1+e2+e3);
    // row 6 along -(3 e1 + e3), in the plane of rows 2 and 4 (cameras in a plane); row 7 as
    // row 1 with d = +3.
    std::vector<row> rs = {
        {{1, 0, 0}, {0, 1, 0}, 0, 0, {0, 0, 1}, 1},
        {{1, 0, 0}, {0, 1, 0}, 0, 0, {0, 0, -2}, -3},
        {{1, 0, 0}, {0, 1, 0}, 0, 0, {1, 0, 0}, 1},
        {{1, 0, 0}, {0, 1, 0}, 0, 0, {0, 1, 0}, 1},
        {{1, 0, 0}, {0, 1, 0}, 0, 0, {0, 0, 1}, 1},
        {{1, 0, 0}, {0, 1, 0}, 0, 0, {-1, -1, -1}, -4},
        {{1, 0, 0}, {0, 1, 0}, 0, 0, {-3, 0, -1}, -5},
        {{1, 0, 0}, {0, 1, 0}, 0, 0, {0, 0, -2}, 3},
    };
    const problem p(rs);
    struct fcase {
        const char* what;
        farkas f;
        bool valid;
    };
    const fcase cases[] = {
        {"opposite depths, d sums below zero", {2, {0, 1}, {2, 1}}, true},
        {"opposite depths, the first weight off", {2, {0, 1}, {1, 1}}, true},
        {"opposite depths, d sums above zero", {2, {0, 7}, {2, 1}}, false},
        {"one weight zero", {2, {0, 1}, {2, 0}}, false},
        {"negative weight", {2, {0, 1}, {-2, -1}}, false},
        {"four rows, enclosed", {4, {2, 3, 4, 5}, {1, 1, 1, 1}}, true},
        {"four rows, a weight off", {4, {2, 3, 4, 5}, {1, 1, 1, 2}}, true},
        {"three rows in a plane, enclosed", {3, {2, 4, 6}, {1, 1, 1}}, true},
        {"three rows that span space", {3, {2, 3, 4}, {1, 1, 1}}, false},
        {"row out of range", {2, {0, 8}, {2, 1}}, false},
    };
    // "a weight off": where the rows' c are nonzero in r components, the check re-solves the
    // first r weights from the others, so only those and the sign of the rest matter: for four
    // rows the enclosure gives mu = (2, 2, 2, 2), for rows 0 and 1 (r = 1) mu = (2, 1), for
    // rows 2, 4, 6 (r = 2) mu = (3, 1, 1): valid.
    for (const fcase& c : cases) EXPECT_EQ(quellan::checkfarkas(p.data(), c.f), c.valid) << c.what;
    // With d of the last row at -2, sum mu d = 1 > 0: no certificate.
    rs[5].d = -2;
    const problem q(rs);
    EXPECT_FALSE(quellan::checkfarkas(q.data(), farkas{4, {2, 3, 4, 5}, {1, 1, 1, 1}}));
}

TEST(Optimum, StatusesOfTheSpecialCases) {
    // Exact fit: image points without noise.
    optcases::camcase exact = optcases::cases()[3];
    for (double& o : exact.offs) o = 0;
    const problem pe = fromcase(exact);
    const optresult e = run(pe, kStart);
    EXPECT_EQ(e.status, optstatus::exactfit) << quellan::statusname(e.status);
    EXPECT_LE(e.F, e.floor);
    EXPECT_GT(e.floor, 0);
    EXPECT_SAME(0.0, e.lower);
    EXPECT_TRUE(std::isnan(e.gap));

    // Infeasible: two rows with opposite depths.
    const problem pi({{{1, 0, 0}, {0, 1, 0}, 0, 0, {0, 0, 1}, -1},
                      {{1, 0, 0}, {0, 1, 0}, 0, 0, {0, 0, -1}, -1}});
    const optresult i = run(pi, vec3{0, 0, 0.5});
    EXPECT_EQ(i.status, optstatus::infeasible) << quellan::statusname(i.status);
    EXPECT_TRUE(quellan::checkfarkas(pi.data(), i.infeas));
    EXPECT_SAME(0.0, i.lower);

    // Unbounded: two parallel rays (same direction, offset sideways): the residuals fall
    // towards zero along them, and no finite point is optimal.
    const problem pu(
        {{{1, 0, 0}, {0, 1, 0}, 0, 0, {0, 0, 1}, 0}, {{1, 0, 0}, {0, 1, 0}, -1, 0, {0, 0, 1}, 0}});
    const optresult u = run(pu, vec3{0.5, 0.1, 2});
    EXPECT_EQ(u.status, optstatus::unbounded) << quellan::statusname(u.status);
    EXPECT_SAME(0.0, u.lower);
    EXPECT_LT(u.F, 0.01);  // 0.255 at the start

    // Non-finite data or start.
    problem pn = fromcase(optcases::cases()[2]);
    pn.b1[1] = NaN;
    EXPECT_EQ(run(pn, kStart).status, optstatus::nonfinite);
    pn = fromcase(optcases::cases()[2]);
    pn.C[4] = inf;
    EXPECT_EQ(run(pn, kStart).status, optstatus::nonfinite);
    const problem p3 = fromcase(optcases::cases()[2]);
    EXPECT_EQ(run(p3, vec3{NaN, 0, 0}).status, optstatus::nonfinite);
    EXPECT_EQ(run(p3, vec3{0, inf, 0}).status, optstatus::nonfinite);

    // The requested gap.
    for (double g : {0.0, -1e-9, NaN, inf})
        EXPECT_EQ(run(p3, kStart, g).status, optstatus::badgap) << g;
    // A loose gap is certified too, and never with a lower bound above F.
    const optresult loose = run(p3, kStart, 1e-3);
    EXPECT_EQ(loose.status, optstatus::certified);
    EXPECT_LE(loose.lower, loose.F);

    // No rows: F = 0 everywhere.
    const problem p0;
    EXPECT_EQ(run(p0, kStart).status, optstatus::exactfit);
}

TEST(Optimum, SameBitsOnManyThreads) {
    std::vector<problem> ps;
    for (const optcases::camcase& c : optcases::cases()) ps.push_back(fromcase(c));
    std::vector<optresult> want;
    for (const problem& p : ps) want.push_back(run(p, kStart));
    const int nthreads = 6;
    std::vector<std::vector<optresult>> got(nthreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < nthreads; ++t)
        threads.emplace_back([&, t] {
            for (int rep = 0; rep < 20; ++rep)
                for (const problem& p : ps) got[t].push_back(run(p, kStart));
        });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < nthreads; ++t)
        for (std::size_t k = 0; k < got[t].size(); ++k) {
            const optresult& a = want[k % ps.size()];
            const optresult& b = got[t][k];
            EXPECT_SAME_VEC(a.x, b.x);
            EXPECT_SAME(a.F, b.F);
            EXPECT_SAME(a.lower, b.lower);
            EXPECT_EQ(a.iters, b.iters);
        }
}

}  // namespace
}  // namespace coretest

namespace coretest {
namespace {

// The hard tracks, by status: what a robust answer owes on each.
TEST(OptimumHard, NarrowBaselineVideoTrack) {
    // 150 views on an arc of 1.7 degrees (rotation parameter step 1e-4): the level sets are
    // long needles along the viewing direction.
    optcases::camcase video = {"video", 150, 1e-4, {0.3, -0.2, -0.1, 0.4, 0.2, 0.1}};
    const problem p = fromcase(video);
    const optresult o = run(p, kStart);
    ASSERT_EQ(o.status, optstatus::certified) << quellan::statusname(o.status);
    EXPECT_LE(o.gap, 1e-9);
    EXPECT_TRUE(quellan::checkbound(p.data(), o.cert));
}

TEST(OptimumHard, DuplicatedRowsGiveTheOptimumOfTheRowsOnce) {
    for (const optcases::camcase& c : {optcases::cases()[2], optcases::cases()[5]}) {
        SCOPED_TRACE(c.name);
        const problem once = fromcase(c);
        std::vector<row> twice;
        for (const optcases::view_row& v : optcases::rows(c))
            for (int copy = 0; copy < 2; ++copy)
                twice.push_back(row{{v.a1[0], v.a1[1], v.a1[2]},
                                    {v.a2[0], v.a2[1], v.a2[2]},
                                    v.b1,
                                    v.b2,
                                    {v.c[0], v.c[1], v.c[2]},
                                    v.d});
        const problem p(twice);
        const optresult a = run(once, kStart), b = run(p, kStart);
        ASSERT_EQ(b.status, optstatus::certified) << quellan::statusname(b.status);
        // The same optimum; the points may differ in the last bits (different rows first).
        EXPECT_NEAR(b.F, a.F, 1e-9 * a.F);
        EXPECT_LE(b.lower, a.F);
        EXPECT_LE(a.lower, b.F);
    }
}

TEST(OptimumHard, StartBehindARowIsMovedInFront) {
    const problem p = fromcase(optcases::cases()[4]);  // five views
    // Far behind the cameras: every depth negative there.
    const optresult o = run(p, vec3{0.2, -0.1, -40});
    const optresult ref = run(p, kStart);
    ASSERT_EQ(o.status, optstatus::certified) << quellan::statusname(o.status);
    EXPECT_NEAR(o.F, ref.F, 2e-9 * ref.F);
}

TEST(OptimumHard, NearParallelRays) {
    // Two views of almost the same centre. Where the image points agree to well below the
    // disparity the baseline makes, the optimum is finite and certified.
    optcases::camcase close = {"close, agreeing", 2, 1e-3, {0.0, 0.0, 0.0, 1e-3}};
    const optresult a = run(fromcase(close), kStart);
    EXPECT_EQ(a.status, optstatus::certified) << quellan::statusname(a.status);
    // Where they disagree by more, the residuals fall all the way out along the rays: the
    // infimum lies at infinity. It is certified with a far point within the gap (the bound
    // from the optimum of the directions at infinity)...
    optcases::camcase out = {"near-parallel, infimum at infinity", 2, 1e-5, {0.2, 0.1, -0.1, -0.2}};
    const problem po = fromcase(out);
    const optresult b = run(po, kStart);
    ASSERT_EQ(b.status, optstatus::certified) << quellan::statusname(b.status);
    EXPECT_LE(b.gap, 1e-9);
    EXPECT_GT(std::fabs(b.x.z), 1e9) << "a far point";
    EXPECT_TRUE(quellan::checkbound(po.data(), b.cert));
    EXPECT_LT(b.F, getF(po, kStart));
    // ... or, where that fails, reported without a certificate.
    optcases::camcase apart = {"parallel, disagreeing", 2, 1e-7, {0.3, 0.0, -0.3, 0.0}};
    const problem pa = fromcase(apart);
    const optresult c = run(pa, kStart);
    if (c.status != optstatus::certified) {
        EXPECT_TRUE(c.status == optstatus::unbounded || c.status == optstatus::iterlimit)
            << quellan::statusname(c.status);
        EXPECT_SAME(0.0, c.lower);
    } else {
        EXPECT_TRUE(quellan::checkbound(pa.data(), c.cert));
    }
    EXPECT_LE(c.F, getF(pa, kStart));
}

TEST(OptimumHard, OneRowAndOverflow) {
    // One row: its residual is zero on a line.
    const problem one({{{1, 0, 0}, {0, 1, 0}, 0, 0, {0, 0, 1}, 0}});
    const optresult o = run(one, vec3{3, 4, 5});
    EXPECT_EQ(o.status, optstatus::exactfit) << quellan::statusname(o.status);
    EXPECT_LE(o.F, o.floor);
    // Numerators times 2^600: their squares overflow in double, but the residuals (2^600 times
    // the case's) are representable: the same verdict, the same point, F and bound scaled
    // exactly. Depths times 2^-600 besides: residuals of 2^1200, beyond doubles: nonfinite.
    const problem base = fromcase(optcases::cases()[2]);
    problem huge = base;
    for (auto* arr : {&huge.A1, &huge.A2, &huge.b1, &huge.b2})
        for (double& v : *arr) v *= 0x1p600;
    const optresult b = run(base, kStart), h = run(huge, kStart);
    ASSERT_EQ(b.status, optstatus::certified);
    EXPECT_EQ(h.status, optstatus::certified) << quellan::statusname(h.status);
    EXPECT_SAME_VEC(b.x, h.x);
    EXPECT_SAME(b.F * 0x1p600, h.F);
    EXPECT_SAME(b.lower * 0x1p600, h.lower);
    for (auto* arr : {&huge.C, &huge.d})
        for (double& v : *arr) v *= 0x1p-600;
    EXPECT_EQ(run(huge, kStart).status, optstatus::nonfinite);
}

}  // namespace
}  // namespace coretest

namespace coretest {
namespace {

TEST(OptimumHard, InfeasibleWithoutAnOppositePair) {
    // In front of rows 0..2 means x, y, z > -1; in front of row 3, x + y + z < -4.
    const problem p({{{1, 0, 0}, {0, 1, 0}, 0, 0, {1, 0, 0}, 1},
                     {{0, 1, 0}, {0, 0, 1}, 0, 0, {0, 1, 0}, 1},
                     {{0, 0, 1}, {1, 0, 0}, 0, 0, {0, 0, 1}, 1},
                     {{1, 0, 0}, {0, 0, 1}, 0, 0, {-1, -1, -1}, -4}});
    const optresult o = run(p, vec3{0, 0, 0});
    ASSERT_EQ(o.status, optstatus::infeasible) << quellan::statusname(o.status);
    EXPECT_EQ(o.infeas.n, 4);
    EXPECT_TRUE(quellan::checkfarkas(p.data(), o.infeas));
    // With d of row 3 at -2 a point in front exists (x = y = z = -0.9): found from a start
    // behind row 3, and the optimum certified.
    const problem q({{{1, 0, 0}, {0, 1, 0}, 0, 0, {1, 0, 0}, 1},
                     {{0, 1, 0}, {0, 0, 1}, 0, 0, {0, 1, 0}, 1},
                     {{0, 0, 1}, {1, 0, 0}, 0, 0, {0, 0, 1}, 1},
                     {{1, 0, 0}, {0, 0, 1}, 0.5, 0, {-1, -1, -1}, -2}});
    const optresult f = run(q, vec3{0, 0, 0});
    EXPECT_NE(f.status, optstatus::infeasible);
    EXPECT_NE(f.status, optstatus::notcertified) << "the start was not moved in front";
}

// Every hard problem of the benchmark, from its linear estimate: certified within the gap, its
// certificate checked again, and the call returns. A small set whose Newton drops a row that then
// comes back above the optimum of the others (video track 6 of the benchmark does) once made the
// quick path go round for ever.
TEST(OptimumHard, EveryHardProblemOfTheBenchmarkIsCertified) {
    using qtable::hardkind;
    const std::pair<hardkind, int> kinds[] = {{hardkind::nearparallel, 100},
                                              {hardkind::video, 30},
                                              {hardkind::duplicated, 60},
                                              {hardkind::thousand, 20}};
    for (const auto& k : kinds)
        for (int j = 0; j < k.second; ++j) {
            SCOPED_TRACE(std::string(qtable::hardname(k.first)) + " #" + std::to_string(j));
            const qtable::problem q = qtable::hard_problem(k.first, j);
            const quellan::probdata P{q.A1.data(), q.A2.data(), q.b1.data(), q.b2.data(),
                                      q.C.data(),  q.d.data(),  q.m};
            std::vector<double> scratch(static_cast<std::size_t>(quellan::optimum_scratch(q.m)) +
                                        1);
            const optresult o =
                quellan::optimum(P, vec3{q.x0[0], q.x0[1], q.x0[2]}, 1e-9, scratch.data());
            ASSERT_EQ(o.status, optstatus::certified) << quellan::statusname(o.status);
            EXPECT_LE(o.gap, 1e-9);
            // F is the worst residual in double, whose numerators cancel on near-parallel rays:
            // it can be a few 1e-12 below the exact F(x), which the proven lower bound is not
            // above.
            EXPECT_LE(o.lower, o.F * (1 + 1e-10));
            EXPECT_TRUE(quellan::checkbound(P, o.cert));
        }
}

}  // namespace
}  // namespace coretest
