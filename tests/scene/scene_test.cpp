// The scene: every point gives the bits of the descent on the same rows, start and tol; the
// refusals of a call and of a point; the camera signs; the same bits for any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "problems.h"
#include "quellan/l2.h"
#include "quellan/optimum.h"
#include "quellan/outliers.h"
#include "quellan/quellan.h"
#include "quellan/scene.h"
#include "quellan/scene_run.h"
#include "quellan_internal.h"
#include "scene.h"
#include "scene_input.h"
#include "scene_views.h"

namespace {

using quellan::pointexit;
using quellan::scenefault;
using quellan::sceneresult;

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

using qtable::bits;

// The same double: the same 64 bits, or NaN on both sides.
::testing::AssertionResult same(const char* ea, const char* aa, double e, double a) {
    if ((std::isnan(e) && std::isnan(a)) || bits(e) == bits(a))
        return ::testing::AssertionSuccess();
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.17g (%016llx), expected %.17g (%016llx)", a,
                  static_cast<unsigned long long>(bits(a)), e,
                  static_cast<unsigned long long>(bits(e)));
    return ::testing::AssertionFailure() << aa << " is " << buf << " (" << ea << ")";
}
#define EXPECT_SAME(e, a) EXPECT_PRED_FORMAT2(same, e, a)

bool all_same(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!((std::isnan(a[i]) && std::isnan(b[i])) || bits(a[i]) == bits(b[i]))) return false;
    return true;
}

quellan::scene scene_of(const qtable::scenedata& d, double tol, const std::vector<double>* start,
                        bool fixsigns, int threads, bool residuals = false) {
    quellan::scene s = qtable::scene_of(d);
    s.start = start ? start->data() : nullptr;
    s.N = start ? static_cast<long long>(start->size() / 3) : 0;
    s.tol = tol;
    s.fixsigns = fixsigns;
    s.optimum = false;
    s.residuals = residuals;
    s.threads = threads;
    return s;
}

// What the descent gives on one problem, with err the worst residual at the returned point.
struct answer {
    double x[3], err, iters;
    int exit;
    std::vector<double> res;
};

answer descend(const qtable::problem& p, const double x0[3]) {
    answer a;
    a.res.resize(static_cast<std::size_t>(p.m));
    double err;
    const quellan::exitkind e =
        quellan::descend(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(), p.d.data(),
                         p.m, x0, p.tol, a.x, &err, &a.iters, a.res.data());
    a.exit = static_cast<int>(e) + 1;
    const quellan::vec3 X{a.x[0], a.x[1], a.x[2]};
    a.err = quellan::getres(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                            p.d.data(), p.m, &X, a.res.data());
    return a;
}

// The views with each camera scaled by the power of two that brings its largest element into
// [1, 2), as the scene scales them (exact wherever nothing underflows).
std::vector<qtable::view> scaled(std::vector<qtable::view> views) {
    for (auto& v : views) {
        double big = 0;
        for (double e : v.P) big = std::max(big, std::fabs(e));
        if (big > 0 && std::isfinite(big))
            for (double& e : v.P) e = std::ldexp(e, -std::ilogb(big));
    }
    return views;
}

// Point p of the result against the descent on the rows of its views (cameras scaled), from
// x0. Where that descent ends at a valid point whose worst residual is infinite, or 0 while a
// row's u or v is not, the point must be refused as out of range.
void expect_point(const sceneresult& r, long long p, const std::vector<qtable::view>& views,
                  const double x0[3], double tol, const std::string& what) {
    SCOPED_TRACE(what + ", point " + std::to_string(p + 1));
    const qtable::problem prob = qtable::from_views("p", scaled(views), tol);
    const answer a = descend(prob, x0);
    const auto N = static_cast<std::size_t>(r.N);
    const auto q = static_cast<std::size_t>(p);
    bool ahead = std::isfinite(a.x[0]) && std::isfinite(a.x[1]) && std::isfinite(a.x[2]);
    bool zero = true;
    for (int i = 0; i < prob.m; ++i) {
        const auto row = [&](const std::vector<double>& M, double c) {
            return ((a.x[0] * M[i] + a.x[1] * M[i + prob.m]) + a.x[2] * M[i + 2 * prob.m]) + c;
        };
        ahead = ahead && row(prob.C, prob.d[i]) > 0;
        zero = zero && row(prob.A1, prob.b1[i]) == 0 && row(prob.A2, prob.b2[i]) == 0;
    }
    if (ahead && (a.err == inf || (a.err == 0 && !zero))) {
        EXPECT_EQ(static_cast<int>(pointexit::nonfinite), static_cast<int>(r.exit[q]));
        EXPECT_SAME(NaN, r.X[q]);
        EXPECT_EQ(0.0, r.valid[q]);
        return;
    }
    EXPECT_SAME(a.x[0], r.X[q]);
    EXPECT_SAME(a.x[1], r.X[q + N]);
    EXPECT_SAME(a.x[2], r.X[q + 2 * N]);
    EXPECT_SAME(a.iters, r.iters[q]);
    EXPECT_SAME(a.err, r.err[q]);
    EXPECT_EQ(a.exit, static_cast<int>(r.exit[q]));
    EXPECT_EQ(static_cast<double>(views.size()), r.views[q]);
    bool valid = std::isfinite(a.x[0]) && std::isfinite(a.x[1]) && std::isfinite(a.x[2]);
    for (int i = 0; i < prob.m; ++i)
        valid = valid && ((a.x[0] * prob.C[i] + a.x[1] * prob.C[i + prob.m]) +
                          a.x[2] * prob.C[i + 2 * prob.m]) +
                                 prob.d[i] >
                             0;
    EXPECT_EQ(valid ? 1.0 : 0.0, r.valid[q]);
    EXPECT_SAME(NaN, r.gap[q]);
    for (int k = 0; k < 3; ++k) EXPECT_SAME(x0[k], r.start[q + k * N]);
    std::vector<double> res(static_cast<std::size_t>(prob.m));
    const quellan::vec3 S{x0[0], x0[1], x0[2]};
    EXPECT_SAME(quellan::getres(prob.A1.data(), prob.A2.data(), prob.b1.data(), prob.b2.data(),
                                prob.C.data(), prob.d.data(), prob.m, &S, res.data()),
                r.starterr[q]);
}

// The scene with the cameras the result negated taken as -P: the rows its points were solved on.
qtable::scenedata fixed(qtable::scenedata d, const sceneresult& r) {
    for (int j = 0; j < d.n; ++j)
        if (r.negated[static_cast<std::size_t>(j)] != 0)
            for (int e = 0; e < 12; ++e) d.P[12 * j + e] = -d.P[12 * j + e];
    return d;
}

std::vector<double> linear_starts(const qtable::scenedata& d) {
    const auto N = static_cast<std::size_t>(d.N);
    std::vector<double> x0(3 * N, NaN);
    for (std::size_t p = 0; p < N; ++p) {
        double X[3];
        const auto views = canonical_views(d, static_cast<long long>(p));
        if (views.size() >= 2 && qtable::linear_estimate(views, X))
            for (int k = 0; k < 3; ++k) x0[p + k * N] = X[k];
    }
    return x0;
}

// Every point of a scene solved from its linear estimate, against the descent.
void expect_scene(const qtable::scenedata& d, const sceneresult& r, double tol,
                  const std::string& what) {
    ASSERT_EQ(scenefault::none, r.check.fault);
    ASSERT_EQ(d.N, r.N);
    const qtable::scenedata f = fixed(d, r);
    const std::vector<double> x0 = linear_starts(d);
    const auto N = static_cast<std::size_t>(d.N);
    for (long long p = 0; p < d.N; ++p) {
        const auto views = canonical_views(f, p);
        if (views.size() < 2) {
            EXPECT_EQ(static_cast<int>(pointexit::fewviews), static_cast<int>(r.exit[p]));
            continue;
        }
        const double start[3] = {x0[p], x0[p + N], x0[p + 2 * N]};
        expect_point(r, p, views, start, tol, what);
    }
}

// The problems of the table as scenes: each row its own camera [A1 b1; A2 b2; C d] seen at
// (0, 0), so that the scene's rows are P(1,:) - 0 P(3,:) and so on; one scene per tol.
TEST(Scene, EveryTableProblemAsTheDescentOnTheSameRows) {
    const char* data = QUELLAN_TEST_DATA[0] ? QUELLAN_TEST_DATA : nullptr;
    const std::vector<qtable::problem> table = qtable::make_table(data);
    std::map<std::uint64_t, std::vector<const qtable::problem*>> by_tol;
    for (const auto& p : table) by_tol[bits(p.tol)].push_back(&p);
    int compared = 0, refused = 0, same_rows = 0;
    for (const auto& group : by_tol) {
        const auto& probs = group.second;
        qtable::scenedata d;
        std::vector<double> pt, view;
        std::vector<double> start(3 * probs.size());
        for (std::size_t q = 0; q < probs.size(); ++q) {
            const qtable::problem& p = *probs[q];
            for (int i = 0; i < p.m; ++i) {
                const double rows[3][4] = {{p.A1[i], p.A1[i + p.m], p.A1[i + 2 * p.m], p.b1[i]},
                                           {p.A2[i], p.A2[i + p.m], p.A2[i + 2 * p.m], p.b2[i]},
                                           {p.C[i], p.C[i + p.m], p.C[i + 2 * p.m], p.d[i]}};
                for (int c = 0; c < 4; ++c)
                    for (int r = 0; r < 3; ++r) d.P.push_back(rows[r][c]);
                pt.push_back(static_cast<double>(q + 1));
                view.push_back(static_cast<double>(++d.n));
            }
            for (int k = 0; k < 3; ++k) start[q + k * probs.size()] = p.x0[k];
        }
        d.K = static_cast<long long>(pt.size());
        d.N = static_cast<long long>(probs.size());
        d.obs = pt;
        d.obs.insert(d.obs.end(), view.begin(), view.end());
        d.obs.insert(d.obs.end(), 2 * pt.size(), 0.0);
        const double tol = probs[0]->tol;
        sceneresult one;
        for (int threads : {1, 2, 7, 16}) {
            const sceneresult r = quellan::triangulate(scene_of(d, tol, &start, false, threads));
            ASSERT_EQ(scenefault::none, r.check.fault);
            if (threads == 1) {
                one = r;
                continue;
            }
            EXPECT_TRUE(all_same(one.X, r.X) && all_same(one.err, r.err) &&
                        all_same(one.iters, r.iters) && all_same(one.exit, r.exit) &&
                        all_same(one.valid, r.valid))
                << threads << " threads";
        }
        for (std::size_t q = 0; q < probs.size(); ++q) {
            const qtable::problem& p = *probs[q];
            SCOPED_TRACE(p.name);
            // A row that is not finite, or without a depth row, is left out; the point is
            // solved on the rest.
            std::vector<qtable::view> vs = canonical_views(d, static_cast<long long>(q));
            bool ahead = false;
            for (const auto& v : vs)
                ahead = ahead ||
                        ((p.x0[0] * v.P[8] + p.x0[1] * v.P[9]) + p.x0[2] * v.P[10]) + v.P[11] > 0;
            const int why = vs.size() < 2 ? static_cast<int>(pointexit::fewviews)
                            : !ahead      ? static_cast<int>(pointexit::behind)
                                          : 0;
            if (why) {
                ++refused;
                EXPECT_EQ(why, static_cast<int>(one.exit[q]));
                EXPECT_SAME(NaN, one.X[q]);
                EXPECT_EQ(0.0, one.valid[q]);
                EXPECT_EQ(0.0, one.iters[q]);
                continue;
            }
            ++compared;
            // The rows as the scene builds them from the cameras; where they are the table's
            // own (most problems: u = 0 changes nothing unless a coefficient is -0), the
            // answer is the table's.
            expect_point(one, static_cast<long long>(q), vs, p.x0, tol, p.name);
            const qtable::problem rebuilt = qtable::from_views(p.name, vs, tol);
            bool equal = true;
            for (int a = 0; a < 6; ++a) {
                const std::vector<double>* x[6] = {&p.A1, &p.A2, &p.b1, &p.b2, &p.C, &p.d};
                const std::vector<double>* y[6] = {&rebuilt.A1, &rebuilt.A2, &rebuilt.b1,
                                                   &rebuilt.b2, &rebuilt.C,  &rebuilt.d};
                equal = equal && all_same(*x[a], *y[a]);
            }
            if (equal) ++same_rows;
        }
    }
    // The table's degenerate problems are refused where their data are not finite, have fewer
    // than two rows, or start behind every row; every other problem is compared.
    EXPECT_GT(compared, 100);
    EXPECT_LT(refused, 15);
    EXPECT_GT(same_rows, compared * 9 / 10);
    std::printf("%d problems compared (%d on the table's own rows), %d refused\n", compared,
                same_rows, refused);
}

// The real sequences, each in one call from the linear starts with the signs fixed.
TEST(Scene, RealSequencesFromTheLinearStarts) {
    if (!QUELLAN_TEST_DATA[0]) GTEST_SKIP() << "no data folder (DATA=)";
    for (const char* seq : {"dinosaur", "house"}) {
        const qtable::scenedata d = qtable::load_scenedata(QUELLAN_TEST_DATA, seq);
        ASSERT_GT(d.N, 0) << seq;
        const sceneresult r = quellan::triangulate(scene_of(d, 1e-2, nullptr, true, 15));
        expect_scene(d, r, 1e-2, seq);
        for (double v : r.negated) EXPECT_EQ(0.0, v) << seq;
        const sceneresult r1 = quellan::triangulate(scene_of(d, 1e-2, nullptr, true, 1));
        EXPECT_TRUE(all_same(r.X, r1.X) && all_same(r.iters, r1.iters)) << seq;
    }
}

// A camera given as -P is found and negated back, once per scene, with linear starts and
// with given ones; a camera with mirrored image axes (negative determinant, positive depths in
// front) is left alone. The points come out as with the cameras given right.
TEST(Scene, CamerasOfTheWrongSignAreNegated) {
    qtable::scenedata right = qtable::make_scenedata(7, 12, 600, 6, 0.5);
    // Camera 5 mirrored: its second row and every v it sees negated.
    for (int c = 0; c < 4; ++c) right.P[12 * 4 + 1 + 3 * c] = -right.P[12 * 4 + 1 + 3 * c];
    for (long long i = 0; i < right.K; ++i)
        if (right.obs[i + right.K] == 5) right.obs[i + 3 * right.K] = -right.obs[i + 3 * right.K];
    qtable::scenedata wrong = right;
    for (int j : {2, 7, 11})
        for (int e = 0; e < 12; ++e) wrong.P[12 * j + e] = -wrong.P[12 * j + e];
    const std::vector<double> x0 = linear_starts(right);
    for (const std::vector<double>* start :
         {static_cast<const std::vector<double>*>(nullptr), &x0}) {
        SCOPED_TRACE(start ? "given starts" : "linear starts");
        const sceneresult want = quellan::triangulate(scene_of(right, 1e-2, start, true, 4));
        const sceneresult got = quellan::triangulate(scene_of(wrong, 1e-2, start, true, 4));
        for (int j = 0; j < 12; ++j) {
            EXPECT_EQ(0.0, want.negated[j]) << "camera " << j + 1;
            EXPECT_EQ(j == 2 || j == 7 || j == 11 ? 1.0 : 0.0, got.negated[j])
                << "camera " << j + 1;
        }
        EXPECT_TRUE(all_same(want.X, got.X));
        EXPECT_TRUE(all_same(want.err, got.err));
        EXPECT_TRUE(all_same(want.iters, got.iters));
        EXPECT_TRUE(all_same(want.valid, got.valid));
        if (!start) expect_scene(right, want, 1e-2, "mirrored camera");
    }
    // Without the fix the wrong cameras stay as given, and every point of theirs is judged
    // against them.
    const sceneresult as_given = quellan::triangulate(scene_of(wrong, 1e-2, nullptr, false, 4));
    double valid = 0;
    for (double v : as_given.negated) EXPECT_EQ(0.0, v);
    for (double v : as_given.valid) valid += v;
    EXPECT_LT(valid, 0.5 * static_cast<double>(wrong.N));
}

// Whatever concerns one point stays with it: every refusal gives that point NaN and its reason,
// and every other point the bits it has in a scene without the faulty ones.
TEST(Scene, PointRefusalsLeaveTheRestAlone) {
    const qtable::scenedata clean = qtable::make_scenedata(11, 10, 300, 5, 0.5);
    qtable::scenedata d = clean;
    std::vector<double> pt(d.obs.begin(), d.obs.begin() + d.K);
    std::vector<double> view(d.obs.begin() + d.K, d.obs.begin() + 2 * d.K);
    std::vector<double> u(d.obs.begin() + 2 * d.K, d.obs.begin() + 3 * d.K);
    std::vector<double> v(d.obs.begin() + 3 * d.K, d.obs.end());
    const auto first_obs = [&](double p) {
        for (std::size_t i = 0; i < pt.size(); ++i)
            if (pt[i] == p) return i;
        return pt.size();
    };
    const auto drop = [&](double p, bool all) {
        bool kept = false;
        for (std::size_t i = 0; i < pt.size();) {
            if (pt[i] == p && (all || kept)) {
                for (auto* c : {&pt, &view, &u, &v}) c->erase(c->begin() + static_cast<long>(i));
            } else {
                kept = kept || pt[i] == p;
                ++i;
            }
        }
    };
    const auto add = [&](double p, double j, double uu, double vv) {
        pt.push_back(p);
        view.push_back(j);
        u.push_back(uu);
        v.push_back(vv);
    };
    u[first_obs(3)] = NaN;                                         // point 3: a NaN observation
    v[first_obs(4)] = -inf;                                        // point 4: an infinite one
    add(5, view[first_obs(5)], u[first_obs(5)], v[first_obs(5)]);  // point 5: a view twice
    drop(7, false);                                                // point 7: one view left
    drop(9, true);                                                 // point 9: no observation
    // Point 11 also seen by camera 11, which holds a NaN.
    d.P.insert(d.P.end(), d.P.begin(), d.P.begin() + 12);
    d.P[12 * 10 + 4] = NaN;
    add(11, 11, 320, 240);
    // Point 13 seen only by cameras 12 and 13, copies of cameras 1 and 2 negated: it starts
    // behind both unless the signs are fixed.
    for (int j : {0, 1})
        for (int e = 0; e < 12; ++e) d.P.push_back(-d.P[12 * j + e]);
    d.n = 13;
    drop(13, true);
    for (std::size_t k = 0; k < 2; ++k) {
        // the image point of camera 1 or 2 of some point seen by it
        const double j = static_cast<double>(k + 1);
        for (std::size_t i = 0; i < pt.size(); ++i)
            if (view[i] == j) {
                add(13, 12 + j - 1, u[i], v[i]);
                break;
            }
    }
    d.K = static_cast<long long>(pt.size());
    d.obs = pt;
    d.obs.insert(d.obs.end(), view.begin(), view.end());
    d.obs.insert(d.obs.end(), u.begin(), u.end());
    d.obs.insert(d.obs.end(), v.begin(), v.end());

    const sceneresult clean_r = quellan::triangulate(scene_of(clean, 1e-2, nullptr, true, 3));
    for (bool fixsigns : {false, true}) {
        SCOPED_TRACE(fixsigns ? "signs fixed" : "signs as given");
        std::vector<double> x0 = linear_starts(clean);
        x0[14] = NaN;  // point 15: no start
        quellan::scene sc = scene_of(d, 1e-2, &x0, fixsigns, 3);
        sc.details = true;
        const sceneresult r = quellan::triangulate(sc);
        ASSERT_EQ(scenefault::none, r.check.fault);
        ASSERT_EQ(300, r.N);
        const std::map<long long, pointexit> refused = {
            {7, pointexit::fewviews}, {9, pointexit::fewviews}, {15, pointexit::nostart}};
        for (const auto& f : refused) {
            const auto q = static_cast<std::size_t>(f.first - 1);
            SCOPED_TRACE("point " + std::to_string(f.first));
            EXPECT_EQ(static_cast<int>(f.second), static_cast<int>(r.exit[q]));
            EXPECT_SAME(NaN, r.X[q]);
            EXPECT_SAME(NaN, r.err[q]);
            EXPECT_EQ(0.0, r.valid[q]);
            EXPECT_EQ(0.0, r.iters[q]);
        }
        // A missing observation (NaN, infinite, or of a camera that cannot be used) is left
        // out and the point solved on the rest; a view seen twice is two rows.
        const qtable::scenedata f = fixed(d, r);
        const auto N = static_cast<std::size_t>(r.N);
        for (long long p : {3, 4, 5, 11}) {
            const std::vector<qtable::view> vs = canonical_views(f, p - 1);
            const auto q = static_cast<std::size_t>(p - 1);
            const double start[3] = {x0[q], x0[q + N], x0[q + 2 * N]};
            if (vs.size() >= 2) expect_point(r, p - 1, vs, start, 1e-2, "left out");
            else EXPECT_EQ(static_cast<int>(pointexit::fewviews), static_cast<int>(r.exit[q]));
        }
        EXPECT_EQ(1.0, r.repeated[4]);
        EXPECT_EQ(0.0, r.repeated[3]);
        EXPECT_EQ(1.0, r.degenerate[10]);
        for (double p : {3.0, 4.0, 11.0}) {
            // the left-out observation: not used; the others of its point used
            for (std::size_t i = 0; i < pt.size(); ++i) {
                if (pt[i] != p) continue;
                const bool out = std::isnan(u[i]) || std::isinf(v[i]) || view[i] == 11;
                EXPECT_EQ(out || r.exit[static_cast<std::size_t>(p) - 1] > 4 ? 0.0 : 1.0, r.used[i])
                    << "point " << p << " row " << i;
            }
        }
        EXPECT_EQ(0.0, r.views[8]);
        EXPECT_EQ(fixsigns ? 1.0 : 0.0, r.negated[11]);
        EXPECT_EQ(fixsigns ? 1.0 : 0.0, r.negated[12]);
        if (fixsigns)
            EXPECT_LT(static_cast<int>(r.exit[12]), static_cast<int>(pointexit::nonfinite));
        else EXPECT_EQ(static_cast<int>(pointexit::behind), static_cast<int>(r.exit[12]));
        for (std::size_t q = 0; q < N; ++q) {
            if (refused.count(static_cast<long long>(q + 1)) || q == 12 || q == 2 || q == 3 ||
                q == 4 || q == 10)
                continue;
            for (int k = 0; k < 3; ++k) EXPECT_SAME(clean_r.X[q + k * N], r.X[q + k * N]) << q + 1;
            EXPECT_SAME(clean_r.iters[q], r.iters[q]) << q + 1;
        }
    }
}

// The observations in any order: each point's rows come in the canonical order, and every
// residual goes to its observation's row.
TEST(Scene, ObservationsInAnyOrderAndTheirResiduals) {
    qtable::scenedata d = qtable::make_scenedata(3, 9, 400, 7, 1.0);
    const auto K = static_cast<std::size_t>(d.K);
    std::vector<double> obs(d.obs.size());
    for (std::size_t i = 0; i < K; ++i) {
        const std::size_t to = (i * 7919) % K;  // K is not a multiple of 7919
        for (int c = 0; c < 4; ++c) obs[to + c * K] = d.obs[i + c * K];
    }
    ASSERT_NE(0u, K % 7919);
    d.obs = obs;
    const sceneresult r = quellan::triangulate(scene_of(d, 1e-2, nullptr, true, 5, true));
    expect_scene(d, r, 1e-2, "shuffled");
    ASSERT_EQ(K, r.res.size());
    const std::vector<double> x0 = linear_starts(d);
    const auto N = static_cast<std::size_t>(d.N);
    for (std::size_t p = 0; p < N; ++p) {
        const auto views = canonical_views(d, static_cast<long long>(p));
        const double start[3] = {x0[p], x0[p + N], x0[p + 2 * N]};
        const answer a = descend(qtable::from_views("p", scaled(views), 1e-2), start);
        // Each observation's residual in its own row of obs: the row of its view in the
        // canonical order (one observation per view here).
        for (std::size_t i = 0; i < K; ++i) {
            if (d.obs[i] != static_cast<double>(p + 1)) continue;
            std::size_t k = 0;
            for (std::size_t l = 0; l < K; ++l)
                k += d.obs[l] == static_cast<double>(p + 1) && d.obs[l + K] < d.obs[i + K];
            EXPECT_SAME(a.res[k], r.res[i]);
        }
    }
}

// The faults that refuse a whole call: the first row with one, the point before the view.
// The linear estimates the scene solves many at a time have the bits of linear_solve, however
// many there are (groups of twelve, eight and four, and the rest alone) and whatever their
// neighbours in the lanes do: matrices already diagonal (no sweep), with one exact zero above
// the diagonal (that rotation skipped in one lane only), not finite (all 60 sweeps), with a
// nearly double eigenvalue (many sweeps), zero, and normal matrices of random views.
TEST(Scene, LinearEstimatesManyAtATimeAsOneByOne) {
    qtable::rng g(7);
    std::vector<quellan::normal4> mats;
    const auto views = [&](int m) {
        quellan::normal4 N = {};
        for (int k = 0; k < m; ++k) {
            double P[12];
            for (double& e : P) e = g.range(-1, 1);
            quellan::linear_add(&N, P, P + 4, P + 8, g.range(-2, 2), g.range(-2, 2));
        }
        return N;
    };
    quellan::normal4 diagonal = {}, zero = {}, odd = {}, close = {};
    for (int a = 0; a < 4; ++a) diagonal.M[a][a] = 4.0 - a;
    odd = views(3);
    odd.M[0][1] = odd.M[1][0] = 0.0;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) close.M[a][b] = a == b ? 1.0 + 1e-15 * a : 1e-9;
    quellan::normal4 nan = views(2), infinite = views(4);
    nan.M[2][3] = nan.M[3][2] = NaN;
    infinite.M[1][1] = inf;
    const quellan::normal4 odd_ones[] = {diagonal, odd, nan, close, zero, infinite};
    for (int k = 0; k < 27; ++k)
        mats.push_back(k % 4 == 1 ? odd_ones[(k / 4) % 6] : views(2 + k % 5));
    for (int n : {0, 1, 3, 4, 5, 8, 11, 12, 13, 16, 20, 24, 25, 27}) {
        std::vector<quellan::normal4> many(mats.begin(), mats.begin() + n), one = many;
        std::vector<quellan::normal4*> N;
        for (auto& m : many) N.push_back(&m);
        std::vector<double> X(3 * static_cast<std::size_t>(n) + 3, 0.0);
        std::unique_ptr<bool[]> ok(new bool[static_cast<std::size_t>(n) + 1]);
        quellan::linear_solve_many(N.data(), n, reinterpret_cast<double(*)[3]>(X.data()), ok.get());
        for (int k = 0; k < n; ++k) {
            double x[3] = {0, 0, 0};
            const bool want = quellan::linear_solve(&one[k], x);
            ASSERT_EQ(want, ok[k]) << "n " << n << " matrix " << k;
            for (int e = 0; e < 3 && want; ++e) EXPECT_SAME(x[e], X[3 * k + e]) << n << " " << k;
            for (int a = 0; a < 16; ++a)
                EXPECT_SAME(one[k].M[a / 4][a % 4], many[k].M[a / 4][a % 4]) << n << " " << k;
        }
    }
}

TEST(Scene, FaultsOfTheWholeCall) {
    const qtable::scenedata clean = qtable::make_scenedata(5, 4, 20, 3, 0.5);
    const std::vector<double> x0 = linear_starts(clean);
    struct {
        double point, view;
        bool with_start;
        scenefault fault;
    } cases[] = {
        {0, 1, false, scenefault::point},
        {-1, 1, false, scenefault::point},
        {1.5, 1, false, scenefault::point},
        {inf, 1, false, scenefault::point},
        {2147483648.0, 1, false, scenefault::point},
        {21, 1, true, scenefault::pointabove},
        {1, 0, false, scenefault::view},
        {1, 2.5, false, scenefault::view},
        {1, 5, false, scenefault::viewabove},
        {0, 5, false, scenefault::point},
        {2147483647.0, 1, true, scenefault::pointabove},
    };
    for (const auto& c : cases) {
        for (long long row : {0LL, 7LL, clean.K - 1}) {
            qtable::scenedata d = clean;
            d.obs[row] = c.point;
            d.obs[row + d.K] = c.view;
            d.obs[clean.K - 1 + d.K] = row == clean.K - 1 ? c.view : 9;  // a later fault too
            const sceneresult r =
                quellan::triangulate(scene_of(d, 1e-2, c.with_start ? &x0 : nullptr, true, 2));
            EXPECT_EQ(static_cast<int>(c.fault), static_cast<int>(r.check.fault))
                << c.point << ", " << c.view << " in row " << row;
            EXPECT_EQ(row, r.check.row);
        }
    }
    // A NaN point or view index is a missing observation, no fault: it is left out.
    for (int c = 0; c < 2; ++c) {
        qtable::scenedata m = clean;
        m.obs[7 + c * m.K] = NaN;
        const sceneresult r = quellan::triangulate(scene_of(m, 1e-2, nullptr, true, 2));
        EXPECT_EQ(scenefault::none, r.check.fault) << c;
    }
    // A point index of 2^31 - 1 is allowed: that many points (their outputs) are the limit.
    qtable::scenedata d = clean;
    d.obs[0] = 2147483647.0;
    quellan::scene s = scene_of(d, 1e-2, nullptr, true, 1);
    EXPECT_EQ(scenefault::none, quellan::scene_check(&s).fault);
    EXPECT_EQ(2147483647LL, s.N);
}

// With the optimum: after each descent the certified optimum from its point; X is the optimum's
// point where it is no worse, err the worst residual there, gap and status the optimum's.
// Point p as the scene solved it: its rows (those of the scaled cameras, negated as the result
// says, in the canonical order) and the descent on them from the point's start.
struct solved {
    qtable::problem prob;
    answer a;
    quellan::probdata data() const {
        return quellan::probdata{prob.A1.data(), prob.A2.data(), prob.b1.data(), prob.b2.data(),
                                 prob.C.data(),  prob.d.data(),  prob.m};
    }
};

solved solved_point(const qtable::scenedata& d, const sceneresult& r, std::size_t p) {
    const auto N = static_cast<std::size_t>(r.N);
    const auto views = canonical_views(fixed(d, r), static_cast<long long>(p));
    const double x0[3] = {r.start[p], r.start[p + N], r.start[p + 2 * N]};
    solved s;
    s.prob = qtable::from_views("p", scaled(views), 1e-2);
    s.a = descend(s.prob, x0);
    return s;
}

TEST(Scene, OptimumAfterTheDescent) {
    const qtable::scenedata d = qtable::make_scenedata(19, 12, 1500, 7, 0.6);
    quellan::scene sc = scene_of(d, 1e-2, nullptr, true, 1);
    sc.optimum = true;
    const sceneresult r = quellan::triangulate(sc);
    ASSERT_EQ(scenefault::none, r.check.fault);
    const auto N = static_cast<std::size_t>(r.N);
    int certified = 0;
    for (std::size_t p = 0; p < N; ++p) {
        SCOPED_TRACE("point " + std::to_string(p + 1));
        // The optimum is run on the rows the scene solves, those of the scaled cameras.
        const solved sp = solved_point(d, r, p);
        const qtable::problem& prob = sp.prob;
        const answer& a = sp.a;
        const quellan::probdata pd = sp.data();
        std::vector<double> scratch(static_cast<std::size_t>(quellan::optimum_scratch(prob.m)));
        const quellan::optresult o =
            quellan::optimum(pd, quellan::vec3{a.x[0], a.x[1], a.x[2]}, 1e-9, scratch.data());
        quellan::vec3 X{a.x[0], a.x[1], a.x[2]};
        const bool taken =
            o.F <= a.err && std::isfinite(o.x.x) && std::isfinite(o.x.y) && std::isfinite(o.x.z);
        if (taken) X = o.x;
        std::vector<double> res(static_cast<std::size_t>(prob.m));
        const double F = quellan::detail::getres_accurate(pd, X, res.data());
        EXPECT_SAME(X.x, r.X[p]);
        EXPECT_SAME(X.y, r.X[p + N]);
        EXPECT_SAME(X.z, r.X[p + 2 * N]);
        EXPECT_SAME(F, r.err[p]);
        EXPECT_SAME(a.iters, r.iters[p]);
        EXPECT_EQ(a.exit, static_cast<int>(r.exit[p]));
        EXPECT_EQ(static_cast<int>(o.status) + 1, static_cast<int>(r.status[p]));
        // At the optimum's point, its own gap (against an upper bound of F there); at the
        // descent's, from err.
        EXPECT_SAME(o.lower > 0 ? (taken ? o.gap : std::fmax(0.0, (F - o.lower) / o.lower)) : NaN,
                    r.gap[p]);
        if (o.status == quellan::optstatus::certified) {
            ++certified;
            EXPECT_LE(r.gap[p], 1e-9);
            EXPECT_LE(r.err[p], a.err);
        }
    }
    EXPECT_GT(certified, static_cast<int>(N) * 9 / 10);
    sc.threads = 7;
    const sceneresult r7 = quellan::triangulate(sc);
    EXPECT_TRUE(all_same(r.X, r7.X) && all_same(r.gap, r7.gap) && all_same(r.status, r7.status));
}

// With the least-squares criterion: after each optimum the least-squares point from its result
// (l2fromoptimum on the same rows); X, err, cost, status and gap are its, on any thread count.
TEST(Scene, LeastSquaresAfterTheOptimum) {
    const qtable::scenedata d = qtable::make_scenedata(23, 12, 800, 7, 0.8);
    quellan::scene sc = scene_of(d, 1e-2, nullptr, true, 1);
    sc.optimum = true;
    sc.l2 = true;
    const sceneresult r = quellan::triangulate(sc);
    ASSERT_EQ(scenefault::none, r.check.fault);
    ASSERT_EQ(r.cost.size(), static_cast<std::size_t>(r.N));
    const qtable::scenedata f = fixed(d, r);
    const auto N = static_cast<std::size_t>(r.N);
    int verified = 0, solved = 0;
    for (std::size_t p = 0; p < N; ++p) {
        SCOPED_TRACE("point " + std::to_string(p + 1));
        if (!(r.valid[p] == 1)) {
            if (std::isnan(r.err[p])) {
                EXPECT_TRUE(std::isnan(r.cost[p]));
            }
            continue;
        }
        ++solved;
        const auto views = canonical_views(f, static_cast<long long>(p));
        const double x0[3] = {r.start[p], r.start[p + N], r.start[p + 2 * N]};
        const qtable::problem prob = qtable::from_views("p", scaled(views), 1e-2);
        const answer a = descend(prob, x0);
        const quellan::probdata pd{prob.A1.data(), prob.A2.data(), prob.b1.data(), prob.b2.data(),
                                   prob.C.data(),  prob.d.data(),  prob.m};
        std::vector<double> scratch(static_cast<std::size_t>(quellan::optimum_scratch(prob.m) +
                                                             quellan::l2_scratch(prob.m, 64)));
        const quellan::optresult o =
            quellan::optimum(pd, quellan::vec3{a.x[0], a.x[1], a.x[2]}, 1e-9, scratch.data());
        const quellan::l2result l = quellan::l2fromoptimum(pd, o, 1e-12, 64, scratch.data());
        std::vector<double> res(static_cast<std::size_t>(prob.m));
        const double F =
            quellan::getres(pd.A1, pd.A2, pd.b1, pd.b2, pd.C, pd.d, pd.m, &l.x, res.data());
        EXPECT_SAME(l.x.x, r.X[p]);
        EXPECT_SAME(l.x.y, r.X[p + N]);
        EXPECT_SAME(l.x.z, r.X[p + 2 * N]);
        EXPECT_SAME(F, r.err[p]);
        EXPECT_SAME(l.cost, r.cost[p]);
        EXPECT_EQ(static_cast<int>(l.status) + 1, static_cast<int>(r.status[p]));
        EXPECT_SAME(l.lower > 0 ? (l.cost - l.lower) / l.lower : NaN, r.gap[p]);
        if (l.status == quellan::l2status::verified) {
            ++verified;
            EXPECT_LE(r.gap[p], 1e-12);
        }
    }
    EXPECT_GT(verified, solved * 9 / 10);
    sc.threads = 5;
    const sceneresult r5 = quellan::triangulate(sc);
    EXPECT_TRUE(all_same(r.X, r5.X) && all_same(r.cost, r5.cost) && all_same(r.gap, r5.gap) &&
                all_same(r.status, r5.status));
}

// With a threshold and the least-squares criterion: the least-squares point of each point's
// inliers. Its cost is the inliers' sum of squares at X (to 1e-9 of itself: the scene sums the
// rows in double-double, this test the residuals in double, whose numerators cancel to about
// 1e-12 of a residual of 1e-3 pixels), err their worst residual, nearly
// every point verified, and the same bits on any thread count.
TEST(Scene, LeastSquaresOfTheInliers) {
    const qtable::scenedata d = qtable::make_scenedata(29, 12, 800, 7, 0.8);
    quellan::scene sc = scene_of(d, 1e-2, nullptr, true, 1);
    sc.threshold = 3.0;
    sc.l2 = true;
    sc.residuals = true;
    const sceneresult r = quellan::triangulate(sc);
    ASSERT_EQ(scenefault::none, r.check.fault);
    const auto N = static_cast<std::size_t>(r.N);
    std::vector<double> sum(N, 0.0), worst(N, 0.0);
    for (long long i = 0; i < d.K; ++i) {
        const auto p = static_cast<std::size_t>(d.obs[static_cast<std::size_t>(i)]) - 1;
        const auto k = static_cast<std::size_t>(i);
        if (r.inlier[k] == 1) {
            sum[p] += r.res[k] * r.res[k];
            worst[p] = std::max(worst[p], r.res[k]);
        }
    }
    int verified = 0, solved = 0, outliers = 0;
    for (std::size_t p = 0; p < N; ++p) {
        if (std::isnan(r.cost[p])) continue;
        ++solved;
        outliers += r.outliers[p] > 0;
        EXPECT_NEAR(sum[p], r.cost[p], 1e-9 * sum[p] + 1e-300) << "point " << p + 1;
        EXPECT_SAME(worst[p], r.err[p]);
        verified +=
            static_cast<int>(r.status[p]) == static_cast<int>(quellan::l2status::verified) + 1;
    }
    EXPECT_GT(outliers, 0);
    EXPECT_GT(verified, solved * 9 / 10);
    sc.threads = 4;
    const sceneresult r4 = quellan::triangulate(sc);
    EXPECT_TRUE(all_same(r.X, r4.X) && all_same(r.cost, r4.cost) && all_same(r.status, r4.status));
}

// The same bits for any number of threads, on a scene of thousands of points with two cameras
// given as -P: the workers claim the chunks of points as they go, so each run shares them out
// differently (three runs a count), and the cameras' signs are decided from every worker's
// counts. 1024 asks for more workers than there are processors (as many as there are chunks).
TEST(Scene, SameBitsForAnyNumberOfThreads) {
    qtable::scenedata d = qtable::make_scenedata(17, 20, 5000, 8, 0.7);
    for (int j : {3, 9})
        for (int e = 0; e < 12; ++e) d.P[12 * j + e] = -d.P[12 * j + e];
    const sceneresult one = quellan::triangulate(scene_of(d, 1e-2, nullptr, true, 1, true));
    expect_scene(d, one, 1e-2, "one thread");
    for (int j = 0; j < 20; ++j)
        EXPECT_EQ(j == 3 || j == 9 ? 1.0 : 0.0, one.negated[j]) << "camera " << j + 1;
    for (int threads : {2, 7, 16, 1024}) {
        for (int run = 0; run < 3; ++run) {
            const sceneresult r =
                quellan::triangulate(scene_of(d, 1e-2, nullptr, true, threads, true));
            SCOPED_TRACE(std::to_string(threads) + " threads, run " + std::to_string(run));
            EXPECT_TRUE(all_same(one.X, r.X));
            EXPECT_TRUE(all_same(one.err, r.err));
            EXPECT_TRUE(all_same(one.iters, r.iters));
            EXPECT_TRUE(all_same(one.exit, r.exit));
            EXPECT_TRUE(all_same(one.valid, r.valid));
            EXPECT_TRUE(all_same(one.res, r.res));
            EXPECT_TRUE(all_same(one.negated, r.negated));
        }
    }
}

// More cameras than the workers count on their own (4096): the worker that finishes the first
// pass last counts every point's vote itself. The same votes and signs on any number of
// threads, the cameras given as -P negated, the others not; and the default scene (the
// certified optimum from the rows' least-squares points) the same bits on any number.
TEST(Scene, SignsOfManyCamerasOnAnyNumberOfThreads) {
    qtable::scenedata d = qtable::make_scenedata(29, 4100, 3000, 90, 0.3);
    const int wrong[] = {5, 2048, 4099};
    for (int j : wrong)
        for (int e = 0; e < 12; ++e) d.P[12 * j + e] = -d.P[12 * j + e];
    quellan::scene s = scene_of(d, 1e-2, nullptr, true, 1);
    const std::vector<double> one = quellan::sign_votes(s);
    ASSERT_EQ(2u * 4100u, one.size());
    for (int j = 0; j < 4100; ++j) {
        const bool neg = j == 5 || j == 2048 || j == 4099;
        if (one[2 * j] + one[2 * j + 1] == 0) continue;  // no point of its own
        EXPECT_EQ(neg, one[2 * j + 1] > one[2 * j]) << "camera " << j + 1;
    }
    s.optimum = s.direct = s.rowstart = true;
    const sceneresult first = quellan::triangulate(s);
    for (int j : wrong) EXPECT_EQ(1.0, first.negated[j]) << "camera " << j + 1;
    for (int threads : {3, 16}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        quellan::scene t = scene_of(d, 1e-2, nullptr, true, threads);
        EXPECT_TRUE(all_same(one, quellan::sign_votes(t)));
        t.optimum = t.direct = t.rowstart = true;
        const sceneresult r = quellan::triangulate(t);
        EXPECT_TRUE(all_same(first.negated, r.negated));
        EXPECT_TRUE(all_same(first.X, r.X));
        EXPECT_TRUE(all_same(first.err, r.err));
        EXPECT_TRUE(all_same(first.status, r.status));
        EXPECT_TRUE(all_same(first.gap, r.gap));
    }
}

// Outliers at a threshold: each point as outliers() gives it on the rows the scene solves (the
// scaled cameras' rows in the canonical order) from the descent's point, every flag in its own
// row of obs; the same bits with the observations shuffled and on seven threads.
TEST(Scene, OutliersOfAPointNoCameraSeesInFront) {
    // Twelve cameras at the origin facing outward: no point is in front of all of them, and the
    // optimum's best point is their common centre, where every residual vanishes. With a
    // threshold that is no answer: X and err NaN, not valid (it read as an exact fit).
    std::vector<double> P(12 * 12, 0.0), obs;
    for (int j = 0; j < 12; ++j) {
        const double a = 2 * 3.141592653589793 * j / 12, c = std::cos(a), sn = std::sin(a);
        const double R[3][3] = {{c, 0, -sn}, {0, 1, 0}, {sn, 0, c}};
        const double K[3][3] = {{500, 0, 320}, {0, 500, 240}, {0, 0, 1}};
        for (int r = 0; r < 3; ++r)
            for (int q = 0; q < 3; ++q) {
                double v = 0;
                for (int t = 0; t < 3; ++t) v += K[r][t] * R[t][q];
                P[static_cast<std::size_t>(r + 3 * q + 12 * j)] = v;
            }
    }
    std::vector<double> cols[4];
    for (int j = 0; j < 12; ++j) {
        cols[0].push_back(1);
        cols[1].push_back(j + 1);
        cols[2].push_back(320 + 3 * (j + 1));
        cols[3].push_back(240 - 2 * (j + 1));
    }
    for (auto& c : cols) obs.insert(obs.end(), c.begin(), c.end());
    const double start[3] = {0, 0, 1};
    for (bool maximum : {false, true}) {
        quellan::scene sc{};
        sc.P = P.data();
        sc.n = 12;
        sc.obs = obs.data();
        sc.K = 12;
        sc.start = start;
        sc.N = 1;
        sc.fixsigns = false;
        sc.threads = 1;
        sc.threshold = 2.0;
        sc.maximum = maximum;
        const sceneresult r = quellan::triangulate(sc);
        ASSERT_EQ(scenefault::none, r.check.fault);
        EXPECT_TRUE(std::isnan(r.X[0]) && std::isnan(r.X[1]) && std::isnan(r.X[2]));
        EXPECT_TRUE(std::isnan(r.err[0]));
        EXPECT_EQ(0.0, r.valid[0]);
    }
}

// A view seen twice (two rows of one camera) fixes no depth along its ray: with a threshold, a
// set of inliers from one view is never an answer, and a repeated row does not keep an outlier
// of another view in. The cameras K [I | 0], K [I | -e1], K [I | -e2]; the point (0.5, -0.2, 5)
// projects to (370, 220), (270, 220), (370, 120).
TEST(Scene, OutliersOfOneViewSeenTwice) {
    const double K[9] = {500, 0, 0, 0, 500, 0, 320, 240, 1};
    std::vector<double> P;
    for (int j = 0; j < 3; ++j) {
        P.insert(P.end(), K, K + 9);
        P.push_back(j == 1 ? -500 : 0);
        P.push_back(j == 2 ? -500 : 0);
        P.push_back(0);
    }
    struct row {
        std::vector<double> views, u, v;
        double consensus;            // fewviews 5, else fit (maximum with the search)
        std::vector<double> inlier;  // the flags where it fits
    };
    const row cases[] = {
        // View 1 three times and an 80 px outlier in view 2 (was exactfit, valid).
        {{1, 1, 1, 2}, {370.2, 370.2, 370.2, 370}, {220.1, 220.1, 220.1, 300}, 5, {}},
        // View 1 twice and the outlier (was every row an inlier, valid).
        {{1, 1, 2}, {370.2, 370.2, 370}, {220.1, 220.1, 300}, 5, {}},
        // View 1 twice 0.5 px apart, views 2 and 3 off (was fit on the two view-1 rows).
        {{1, 1, 2, 3}, {370.2, 370.6, 370, 200}, {220.1, 220.4, 300, 100}, 5, {}},
        // The same twice-seen view with views 2 and 3 in place: every row fits.
        {{1, 1, 2, 3}, {370.2, 370.6, 270, 370}, {220.1, 220.4, 220, 120}, 1, {1, 1, 1, 1}},
    };
    for (const row& c : cases) {
        const std::size_t m = c.views.size();
        std::vector<double> obs(m, 1.0);
        for (const auto* col : {&c.views, &c.u, &c.v})
            obs.insert(obs.end(), col->begin(), col->end());
        for (bool maximum : {false, true}) {
            SCOPED_TRACE(std::to_string(m) + " rows, " + (maximum ? "maximum" : "removal") +
                         ", v " + std::to_string(c.v.back()));
            quellan::scene sc{};
            sc.P = P.data();
            sc.n = 3;
            sc.obs = obs.data();
            sc.K = static_cast<long long>(m);
            sc.threads = 1;
            sc.optimum = true;
            sc.direct = true;
            sc.threshold = 2.0;
            sc.maximum = maximum;
            const sceneresult r = quellan::triangulate(sc);
            ASSERT_EQ(scenefault::none, r.check.fault);
            const bool none = c.consensus == 5;
            EXPECT_EQ(none ? 5.0 : maximum ? 2.0 : 1.0, r.consensus[0]);
            EXPECT_EQ(none ? 0.0 : 1.0, r.valid[0]);
            EXPECT_EQ(none, std::isnan(r.X[0]));
            for (std::size_t i = 0; i < m; ++i) {  // no outlier of another view kept
                if (!none) {
                    EXPECT_EQ(c.inlier[i], r.inlier[i]);
                } else if (c.views[i] > 1) {
                    EXPECT_EQ(0.0, r.inlier[i]);
                }
            }
        }
    }
}

TEST(Scene, OutliersAtAThreshold) {
    qtable::scenedata d = qtable::make_scenedata(23, 12, 1200, 7, 0.5);
    // Beside the scene's own outliers (one view of every 40th point), every 9th point's second
    // observation moved 30 px.
    const auto K = static_cast<std::size_t>(d.K);
    for (std::size_t i = 1; i < K; ++i)
        if (static_cast<long long>(d.obs[i]) % 9 == 0 && d.obs[i - 1] == d.obs[i])
            d.obs[i + 2 * K] += 30;
    for (bool maximum : {false, true}) {
        SCOPED_TRACE(maximum ? "maximum" : "removal");
        quellan::scene sc = scene_of(d, 1e-2, nullptr, true, 1);
        sc.threshold = 2.0;
        sc.maximum = maximum;
        sc.details = true;
        const sceneresult r = quellan::triangulate(sc);
        ASSERT_EQ(scenefault::none, r.check.fault);
        ASSERT_EQ(K, r.inlier.size());
        const auto N = static_cast<std::size_t>(r.N);
        int flagged = 0;
        for (std::size_t p = 0; p < N; ++p) {
            SCOPED_TRACE("point " + std::to_string(p + 1));
            const solved sp = solved_point(d, r, p);
            const qtable::problem& prob = sp.prob;
            const answer& a = sp.a;
            const quellan::probdata pd = sp.data();
            std::vector<char> scratch(
                static_cast<std::size_t>(quellan::outliers_scratch(prob.m, 5000)) + 8);
            std::vector<unsigned char> in(static_cast<std::size_t>(prob.m));
            const quellan::outlierresult o =
                quellan::outliers(pd, quellan::vec3{a.x[0], a.x[1], a.x[2]},
                                  {2.0, 1e-9, maximum, 5000}, in.data(), nullptr, scratch.data());
            const bool none = o.fit == quellan::fitstatus::fewviews;
            EXPECT_SAME(o.opt.x.x, r.X[p]);
            EXPECT_SAME(o.opt.x.z, r.X[p + 2 * N]);
            // err: the inliers' worst residual, from numerators and depths in double-double.
            std::vector<double> res(static_cast<std::size_t>(prob.m));
            quellan::detail::getres_accurate(pd, o.opt.x, res.data());
            double F = 0;
            int out = 0;
            for (int k = 0; k < prob.m; ++k) {
                out += !in[static_cast<std::size_t>(k)];
                if (in[static_cast<std::size_t>(k)])
                    F = std::max(F, res[static_cast<std::size_t>(k)]);
            }
            EXPECT_SAME(none ? NaN : F, r.err[p]);
            EXPECT_EQ(out, r.outliers[p]);
            EXPECT_EQ(o.upper, r.maxinliers[p]);
            EXPECT_EQ(none ? 0.0 : 1.0, r.valid[p]);
            if (o.fit == quellan::fitstatus::fit) {
                EXPECT_EQ(maximum ? 2.0 : 1.0, r.consensus[p]);
            }
            flagged += out;
            // Each flag in the row of obs of its observation: the row of its view in the
            // canonical order (one observation per view here).
            for (std::size_t i = 0; i < K; ++i) {
                if (d.obs[i] != static_cast<double>(p + 1)) continue;
                std::size_t k = 0;
                for (std::size_t l = 0; l < K; ++l)
                    k += d.obs[l] == static_cast<double>(p + 1) && d.obs[l + K] < d.obs[i + K];
                EXPECT_EQ(in[k], r.inlier[i]);
            }
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(flagged, static_cast<int>(N) / 9);
        // Shuffled, on seven threads: the same bits, each flag moved with its observation.
        qtable::scenedata e = d;
        for (std::size_t i = 0; i < K; ++i)
            for (int c = 0; c < 4; ++c) e.obs[(i * 7919) % K + c * K] = d.obs[i + c * K];
        quellan::scene se = scene_of(e, 1e-2, nullptr, true, 7);
        se.threshold = 2.0;
        se.maximum = maximum;
        const sceneresult t = quellan::triangulate(se);
        EXPECT_TRUE(all_same(r.X, t.X) && all_same(r.err, t.err) &&
                    all_same(r.outliers, t.outliers) && all_same(r.consensus, t.consensus) &&
                    all_same(r.maxinliers, t.maxinliers));
        for (std::size_t i = 0; i < K; ++i) EXPECT_SAME(r.inlier[i], t.inlier[(i * 7919) % K]);
    }
}

// A search stopped by its budget says so: a point the full search gives two or more inliers is
// never `fewviews` under a smaller budget (it read so where the removal had left one view).
TEST(Scene, OutliersSearchStoppedByItsBudget) {
    qtable::scenedata d = qtable::make_scenedata(23, 12, 600, 7, 0.5);
    const auto K = static_cast<std::size_t>(d.K);
    for (std::size_t i = 0; i < K; ++i)  // about one observation in three moved 30 px
        if (i % 3 == 1) d.obs[i + 2 * K] += 30;
    std::vector<sceneresult> r;
    for (long long budget : {0LL, 5000LL}) {
        quellan::scene sc = scene_of(d, 1e-2, nullptr, true, 1);
        sc.threshold = 2.0;
        sc.maximum = true;
        sc.budget = budget;
        r.push_back(quellan::triangulate(sc));
        ASSERT_EQ(scenefault::none, r.back().check.fault);
    }
    int stopped = 0;
    for (std::size_t p = 0; p < static_cast<std::size_t>(r[0].N); ++p) {
        if (!(r[1].consensus[p] == 2 && r[1].maxinliers[p] >= 2)) continue;
        EXPECT_NE(5.0, r[0].consensus[p]) << "point " << p + 1;
        stopped += r[0].consensus[p] == 3 && std::isnan(r[0].X[p]);
    }
    EXPECT_GT(stopped, 0);
}

// A scene with its observations permuted: rows of obs moved, the same bits for every point
// (X, err, iters, exit, valid), each residual with its own observation. The real sequences and
// the table's problems (as scenes) when there is a data folder, a synthetic scene with repeated
// views and missing observations always.
qtable::scenedata permuted(const qtable::scenedata& d, std::uint64_t seed,
                           std::vector<std::size_t>* where) {
    const auto K = static_cast<std::size_t>(d.K);
    std::vector<std::size_t> to(K);
    for (std::size_t i = 0; i < K; ++i) to[i] = i;
    qtable::rng g(seed);
    for (std::size_t i = K; i > 1; --i)
        std::swap(to[i - 1], to[static_cast<std::size_t>(g.range(0, static_cast<double>(i))) % i]);
    qtable::scenedata e = d;
    for (std::size_t i = 0; i < K; ++i)
        for (std::size_t c = 0; c < 4; ++c) e.obs[to[i] + c * K] = d.obs[i + c * K];
    *where = to;
    return e;
}

TEST(Scene, AnyPermutationOfObsTheSameBits) {
    std::vector<std::pair<std::string, qtable::scenedata>> scenes;
    qtable::scenedata syn = qtable::make_scenedata(41, 9, 700, 6, 0.8);
    // Repeated views (a row given twice, and once moved by 0.1 px) and missing observations.
    const auto K0 = static_cast<std::size_t>(syn.K);
    std::vector<double> extra;
    for (std::size_t i = 0; i < K0; i += 37) {
        const double moved = i % 2 ? 0.1 : 0.0;
        for (std::size_t c = 0; c < 4; ++c)
            extra.push_back(syn.obs[i + c * K0] + (c == 2 ? moved : 0));
    }
    const std::size_t K1 = K0 + extra.size() / 4;
    std::vector<double> obs(4 * K1);
    for (std::size_t c = 0; c < 4; ++c) {
        for (std::size_t i = 0; i < K0; ++i) obs[i + c * K1] = syn.obs[i + c * K0];
        for (std::size_t i = 0; i < extra.size() / 4; ++i) obs[K0 + i + c * K1] = extra[4 * i + c];
    }
    for (std::size_t i = 5; i < K1; i += 53) obs[i + 3 * K1] = NaN;
    syn.obs = obs;
    syn.K = static_cast<long long>(K1);
    scenes.emplace_back("synthetic", syn);
    if (QUELLAN_TEST_DATA[0])
        for (const char* seq : {"dinosaur", "house"})
            scenes.emplace_back(seq, qtable::load_scenedata(QUELLAN_TEST_DATA, seq));
    for (const auto& named : scenes) {
        const qtable::scenedata& d = named.second;
        quellan::scene s0 = scene_of(d, 1e-2, nullptr, true, 3, true);
        s0.details = true;
        const sceneresult want = quellan::triangulate(s0);
        ASSERT_EQ(scenefault::none, want.check.fault);
        if (named.first == "synthetic") {
            double repeated = 0;
            for (double r : want.repeated) repeated += r;
            EXPECT_GT(repeated, 10) << "the synthetic scene has repeated views";
        } else {
            expect_scene(d, want, 1e-2, named.first);
        }
        for (std::uint64_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(named.first + ", permutation " + std::to_string(seed));
            std::vector<std::size_t> to;
            const qtable::scenedata e = permuted(d, seed, &to);
            quellan::scene s =
                scene_of(e, 1e-2, nullptr, true, 1 + static_cast<int>(seed) * 2, true);
            s.details = true;
            const sceneresult r = quellan::triangulate(s);
            EXPECT_TRUE(all_same(want.X, r.X));
            EXPECT_TRUE(all_same(want.err, r.err));
            EXPECT_TRUE(all_same(want.iters, r.iters));
            EXPECT_TRUE(all_same(want.exit, r.exit));
            EXPECT_TRUE(all_same(want.valid, r.valid));
            EXPECT_TRUE(all_same(want.meanerr, r.meanerr));
            EXPECT_TRUE(all_same(want.repeated, r.repeated));
            bool same_rows = true;
            for (std::size_t i = 0; i < to.size(); ++i)
                same_rows = same_rows && bits(want.res[i]) == bits(r.res[to[i]]) &&
                            want.used[i] == r.used[to[i]];
            EXPECT_TRUE(same_rows) << "residuals and used follow their observations";
        }
    }
}

// Affine cameras (last row 0 0 0 1, P column-major): used, not refused as without depth; the
// point the certified optimum, three equal errors of sqrt(0.005) at (0.45, 0.15, 3.95) (each
// camera sees two of its coordinates). A camera whose last row is all zero is still refused.
TEST(Scene, AffineCamerasGiveTheCertifiedOptimum) {
    qtable::scenedata d;
    d.n = 4;
    d.K = 3;
    d.P = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1,   // x, y
           0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1,   // z, y
           1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1,   // x, z
           1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};  // no depth at all
    d.obs = {1, 1, 1, 1, 2, 3, 0.5, 4.0, 0.4, 0.2, 0.1, 3.9};
    quellan::scene s = scene_of(d, 1e-2, nullptr, false, 1);
    s.optimum = true;
    const sceneresult r = quellan::triangulate(s);
    ASSERT_EQ(1, r.N);
    EXPECT_EQ(1.0, r.valid[0]);
    EXPECT_EQ(static_cast<int>(quellan::optstatus::certified) + 1, static_cast<int>(r.status[0]));
    EXPECT_NEAR(0.45, r.X[0], 1e-9);
    EXPECT_NEAR(0.15, r.X[1], 1e-9);
    EXPECT_NEAR(3.95, r.X[2], 1e-9);
    // err within the gap of the optimum (1e-9 relative; err and sqrt(0.005) both rounded).
    EXPECT_NEAR(std::sqrt(0.005), r.err[0], 2e-9 * std::sqrt(0.005));
    for (int j = 0; j < 3; ++j) EXPECT_EQ(0.0, r.degenerate[static_cast<std::size_t>(j)]) << j;
    EXPECT_EQ(1.0, r.degenerate[3]);
}

// Cameras at extreme scales: multiplied by a power of two they keep every bit; by 1e-200 or
// 1e160 (inexact scalings) the points stay valid, with a finite error near the unscaled one,
// never 0 or Inf. The tolerance: the scaling rounds each element once, which can move the
// descent's path (its iterations end where its band says, not at the optimum); 2.7e-7 relative
// was the largest change seen here, 1e-5 leaves room.
TEST(Scene, CamerasAtExtremeScales) {
    const qtable::scenedata d = qtable::make_scenedata(47, 8, 400, 5, 0.6);
    const sceneresult want = quellan::triangulate(scene_of(d, 1e-2, nullptr, true, 2));
    for (double f : {std::ldexp(1.0, -700), std::ldexp(1.0, 600), 1e-200, 1e160}) {
        SCOPED_TRACE("cameras times " + std::to_string(std::log10(f)) + " decades");
        qtable::scenedata e = d;
        for (std::size_t k = 0; k < e.P.size(); ++k) e.P[k] = d.P[k] * f;
        const sceneresult r = quellan::triangulate(scene_of(e, 1e-2, nullptr, true, 2));
        if (f == std::ldexp(1.0, std::ilogb(f))) {
            EXPECT_TRUE(all_same(want.X, r.X));
            EXPECT_TRUE(all_same(want.err, r.err));
            EXPECT_TRUE(all_same(want.iters, r.iters));
            continue;
        }
        for (std::size_t p = 0; p < want.err.size(); ++p) {
            if (want.valid[p] == 0) continue;
            EXPECT_EQ(1.0, r.valid[p]) << p + 1;
            EXPECT_TRUE(r.err[p] > 0 && std::isfinite(r.err[p])) << p + 1;
            EXPECT_NEAR(want.err[p], r.err[p], 1e-5 * want.err[p]) << p + 1;
        }
    }
    // Data that stay out of range (image points of 1e300 px): refused as nonfinite, not valid.
    qtable::scenedata far = d;
    for (long long i = 0; i < far.K; i += 3) far.obs[i + 2 * far.K] = 1e300;
    const sceneresult r = quellan::triangulate(scene_of(far, 1e-2, nullptr, true, 2));
    int refused = 0;
    for (std::size_t p = 0; p < r.err.size(); ++p) {
        if (r.valid[p] != 0) {
            EXPECT_TRUE(r.err[p] > 0 && std::isfinite(r.err[p])) << p + 1;
        }
        refused += r.exit[p] == static_cast<int>(pointexit::nonfinite);
    }
    EXPECT_GT(refused, 0);
}

}  // namespace
