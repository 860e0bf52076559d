// The scene's optimum without a descent (scene::direct): every point's certified optimum from its
// start itself, the start the least-squares point of its rows (scene::rowstart) or the linear
// estimate; the same bits as optimum() on the same rows and start, for any number of threads;
// every real track certified.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "problems.h"
#include "quellan/optimum.h"
#include "quellan/quellan.h"
#include "quellan/scene.h"
#include "quellan/scene_run.h"
#include "quellan_internal.h"
#include "scene.h"
#include "scene_input.h"
#include "scene_views.h"

namespace {

using qtable::bits;
using quellan::pointexit;
using quellan::sceneresult;

const double NaN = std::nan("");

bool same_bits(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || bits(a) == bits(b);
}

quellan::scene direct_scene(const qtable::scenedata& d, bool rowstart, int threads) {
    quellan::scene s = qtable::scene_of(d);
    s.optimum = true;
    s.direct = true;
    s.rowstart = rowstart;
    s.threads = threads;
    return s;
}

quellan::probdata data(const qtable::problem& p) {
    return quellan::probdata{p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                             p.C.data(),  p.d.data(),  p.m};
}

// Point p of r against optimum() on its rows (the cameras r negated taken as -P) from the start
// the scene is documented to take.
void expect_point(const qtable::scenedata& d, const sceneresult& r, long long p, bool rowstart) {
    const auto N = static_cast<std::size_t>(r.N);
    const auto q = static_cast<std::size_t>(p);
    // The cameras as the scene takes them: each scaled by its power of two, negated where r
    // says so; the rows in the canonical order.
    qtable::scenedata f = d;
    for (int j = 0; j < d.n; ++j) {
        quellan::camera_scaled(&d.P[12 * static_cast<std::size_t>(j)],
                               &f.P[12 * static_cast<std::size_t>(j)]);
        if (r.negated[static_cast<std::size_t>(j)] != 0)
            for (int e = 0; e < 12; ++e) f.P[12 * j + e] = -f.P[12 * j + e];
    }
    const std::vector<qtable::view> views = canonical_views(f, p);
    const qtable::problem prob = qtable::from_views("p", views, 1e-2);
    quellan::vec3 S;
    if (rowstart) {
        ASSERT_TRUE(quellan::start_normal3(data(prob), &S));
    } else {
        double x[3];
        ASSERT_TRUE(qtable::linear_estimate(views, x));
        S = quellan::vec3{x[0], x[1], x[2]};
    }
    EXPECT_TRUE(same_bits(S.x, r.start[q]) && same_bits(S.y, r.start[q + N]) &&
                same_bits(S.z, r.start[q + 2 * N]));
    std::vector<double> res(static_cast<std::size_t>(prob.m));
    const double F0 =
        quellan::getres(prob.A1.data(), prob.A2.data(), prob.b1.data(), prob.b2.data(),
                        prob.C.data(), prob.d.data(), prob.m, &S, res.data());
    EXPECT_TRUE(same_bits(F0, r.starterr[q]));
    std::vector<double> scratch(static_cast<std::size_t>(quellan::optimum_scratch(prob.m)));
    const quellan::optresult o = quellan::optimum(data(prob), S, 1e-9, scratch.data());
    quellan::vec3 X = S;
    const bool taken =
        o.F <= F0 && std::isfinite(o.x.x) && std::isfinite(o.x.y) && std::isfinite(o.x.z);
    if (taken) X = o.x;
    // err from numerators and depths in double-double.
    const double F = quellan::detail::getres_accurate(data(prob), X, res.data());
    EXPECT_TRUE(same_bits(X.x, r.X[q]) && same_bits(X.y, r.X[q + N]) &&
                same_bits(X.z, r.X[q + 2 * N]));
    EXPECT_TRUE(same_bits(F, r.err[q]));
    EXPECT_EQ(0.0, r.iters[q]);
    EXPECT_EQ(static_cast<int>(pointexit::optimum), static_cast<int>(r.exit[q]));
    EXPECT_EQ(static_cast<int>(o.status) + 1, static_cast<int>(r.status[q]));
    // At the optimum's point, its own gap (against an upper bound of F there).
    EXPECT_TRUE(same_bits(
        o.lower > 0 ? (taken ? o.gap : std::fmax(0.0, (F - o.lower) / o.lower)) : NaN, r.gap[q]));
    // Never an err that its gap contradicts: lower <= err <= the optimum's upper value there.
    if (taken && o.status == quellan::optstatus::certified) {
        EXPECT_LE(o.lower, r.err[q]);
        EXPECT_LE(r.err[q], o.Fup);
    }
}

// Synthetic scenes, two cameras given as -P (the signs are decided at the starts): every point
// as optimum() gives it, from either start; the same bits on 1, 3 and 16 threads.
TEST(SceneDirect, EveryPointAsTheOptimumFromItsStart) {
    qtable::scenedata d = qtable::make_scenedata(23, 14, 1200, 9, 0.6);
    for (int j : {2, 11})
        for (int e = 0; e < 12; ++e) d.P[12 * j + e] = -d.P[12 * j + e];
    for (bool rowstart : {true, false}) {
        SCOPED_TRACE(rowstart ? "the rows' least-squares start" : "the linear start");
        const sceneresult r = quellan::triangulate(direct_scene(d, rowstart, 1));
        ASSERT_EQ(d.N, r.N);
        for (int j = 0; j < d.n; ++j)
            EXPECT_EQ(j == 2 || j == 11 ? 1.0 : 0.0, r.negated[static_cast<std::size_t>(j)]);
        int certified = 0;
        for (long long p = 0; p < r.N; ++p) {
            SCOPED_TRACE("point " + std::to_string(p + 1));
            if (canonical_views(d, p).size() < 2) {
                EXPECT_EQ(static_cast<int>(pointexit::fewviews), static_cast<int>(r.exit[p]));
                continue;
            }
            expect_point(d, r, p, rowstart);
            certified += r.status[static_cast<std::size_t>(p)] == 1;
        }
        EXPECT_GT(certified, static_cast<int>(r.N) * 9 / 10);
        for (int threads : {3, 16}) {
            const sceneresult t = quellan::triangulate(direct_scene(d, rowstart, threads));
            for (const auto& pair :
                 {std::make_pair(&r.X, &t.X), std::make_pair(&r.err, &t.err),
                  std::make_pair(&r.status, &t.status), std::make_pair(&r.gap, &t.gap),
                  std::make_pair(&r.start, &t.start)})
                for (std::size_t i = 0; i < pair.first->size(); ++i)
                    ASSERT_TRUE(same_bits((*pair.first)[i], (*pair.second)[i]))
                        << threads << " threads, element " << i;
        }
    }
}

// The real sequences: every dinosaur and house track of two views or more certified from the
// rows' least-squares start, in front of every camera that sees it.
TEST(SceneDirect, EveryRealTrackCertified) {
    if (!QUELLAN_TEST_DATA[0]) GTEST_SKIP() << "no data folder (DATA=)";
    for (const char* seq : {"dinosaur", "house"}) {
        SCOPED_TRACE(seq);
        const qtable::scenedata d = qtable::load_scenedata(QUELLAN_TEST_DATA, seq);
        if (d.N == 0) GTEST_SKIP() << "no " << seq << " in " << QUELLAN_TEST_DATA;
        const sceneresult r = quellan::triangulate(direct_scene(d, true, 4));
        // Each track as the optimum gives it, its err within its gap (on the dinosaur's point
        // 3316, 1-based, err in double was 2.2e-9 above the optimum's upper value).
        for (long long p = 0; p < r.N; ++p)
            if (canonical_views(d, p).size() >= 2) expect_point(d, r, p, true);
        // Every track certified: within the gap, or near-exact fits whose residuals change by
        // more than the gap from one double to the next (the dinosaur's point 3542, 0-based: F
        // 5.3e-7, 1e-10 of its rows' terms), certified with a gap above 1e-9 because U - lower
        // is below the exact-fit floor (1e-12 of the rows' terms: below 1e-8 px on these
        // images). Never certified on F in double (which once gave them a negative gap).
        long long solved = 0, certified = 0, nearexact = 0;
        for (long long p = 0; p < r.N; ++p) {
            const auto q = static_cast<std::size_t>(p);
            if (r.views[q] < 2) continue;
            ++solved;
            const bool ok = r.status[q] == 1 && r.valid[q] == 1 && r.gap[q] >= 0;
            certified += ok && r.gap[q] <= 1e-9;
            nearexact += ok && r.gap[q] > 1e-9 && r.gap[q] < 1e-6 && r.err[q] * r.gap[q] < 1e-8;
        }
        EXPECT_GT(solved, 0);
        EXPECT_EQ(solved, certified + nearexact);
        EXPECT_LE(nearexact, 1);
    }
}

// Two views K [I | 0] and K [I | -b e1], points at depths 5 to 6 with about a pixel of noise (a
// generator of the test's own): with b = 1e-3 the rays are nearly parallel and the estimates of
// about half the points fall behind both cameras by chance. Neither camera is negated on such
// votes, and every point, its start behind the cameras or not, goes to the optimum and comes
// out in front of both cameras as given (once both were negated and half the points came back
// certified behind them, the other half refused as behind). A camera given as -P beside a wide
// baseline is still found. With a threshold every point fits within (1000 px) the same holds: the
// outliers' first optimum starts as the optimum does, so none is refused as behind.
TEST(SceneDirect, NearParallelViewsKeepTheirSigns) {
    struct row {
        double baseline;
        int wrong;  // the camera (0-based) given as -P, or -1
        bool rowstart;
        double threshold;  // 0: none
    };
    for (const row c : {row{1e-3, -1, true, 0}, row{1e-3, -1, false, 0}, row{1.0, 1, true, 0},
                        row{1.0, 1, false, 0}, row{1e-3, -1, false, 1000}}) {
        SCOPED_TRACE("baseline " + std::to_string(c.baseline) + ", camera " +
                     std::to_string(c.wrong + 1) + " as -P" + (c.rowstart ? ", rows' start" : "") +
                     ", threshold " + std::to_string(c.threshold));
        std::uint64_t state = 4;
        const auto uniform = [&state] {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast<double>(state >> 11) * 0x1p-53;
        };
        const auto gauss = [&] {  // Box-Muller
            const double a = uniform(), b = uniform();
            return std::sqrt(-2 * std::log(1 - a)) * std::cos(6.283185307179586 * b);
        };
        qtable::scenedata d;
        d.n = 2;
        d.N = 400;
        d.K = 2 * d.N;
        // K [I | t], column-major: K = [500 0 320; 0 500 240; 0 0 1].
        for (int j = 0; j < 2; ++j) {
            const double t = j == 0 ? 0 : -c.baseline * 500;
            const double cam[12] = {500, 0, 0, 0, 500, 0, 320, 240, 1, t, 0, 0};
            for (double e : cam) d.P.push_back(j == c.wrong ? -e : e);
        }
        std::vector<double> pt, view, u, v;
        for (long long p = 0; p < d.N; ++p) {
            const double X[3] = {0.3 * gauss(), 0.3 * gauss(), 5 + uniform()};
            for (int j = 0; j < 2; ++j) {
                const double x = j == 0 ? X[0] : X[0] - c.baseline;
                pt.push_back(static_cast<double>(p + 1));
                view.push_back(j + 1);
                u.push_back(500 * x / X[2] + 320 + gauss());
                v.push_back(500 * X[1] / X[2] + 240 + gauss());
            }
        }
        for (const auto* col : {&pt, &view, &u, &v})
            d.obs.insert(d.obs.end(), col->begin(), col->end());
        quellan::scene sc = direct_scene(d, c.rowstart, 2);
        sc.threshold = c.threshold;
        const sceneresult r = quellan::triangulate(sc);
        EXPECT_EQ(0.0, r.negated[0]);
        EXPECT_EQ(c.wrong == 1 ? 1.0 : 0.0, r.negated[1]);
        long long valid = 0;
        for (long long p = 0; p < r.N; ++p) {
            const auto q = static_cast<std::size_t>(p);
            EXPECT_EQ(static_cast<int>(pointexit::optimum), static_cast<int>(r.exit[q])) << p + 1;
            if (r.valid[q] != 1) continue;
            ++valid;
            // In front of both cameras as they truly are (the depth is z for both).
            EXPECT_GT(r.X[q + 2 * r.N], 0.0) << "point " << p + 1;
        }
        EXPECT_EQ(r.N, valid);
    }
}

}  // namespace
