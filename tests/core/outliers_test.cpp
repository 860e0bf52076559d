// Outliers at a threshold: hand-made tracks whose answer is known, the removal's guarantee on
// random tracks (every removed set carries a proof that checks), the maximum against brute
// force over every subset, the search's budget, and the same bits on many threads.
#include <thread>

#include "exact.h"
#include "quellan/outliers.h"
#include "scene.h"

namespace coretest {
namespace {

using quellan::consensusstatus;
using quellan::fitstatus;
using quellan::outlieropts;
using quellan::outlierresult;
using quellan::probdata;
using quellan::removedset;

struct track {
    qtable::problem p;
    std::vector<unsigned char> out;  // the views moved
    double X[3];
    probdata data() const {
        return probdata{p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                        p.C.data(),  p.d.data(),  p.m};
    }
    vec3 start() const { return vec3{p.x0[0], p.x0[1], p.x0[2]}; }
};

// n views on half a ring, noise sigma, `outliers` views moved by lo to hi pixels.
track make(std::uint64_t seed, int n, double sigma, int outliers, double lo, double hi) {
    qtable::rng g(seed);
    track t;
    std::vector<qtable::view> w = qtable::ring_scene(g, n, sigma, 0, t.X);
    qtable::displace(g, &w, outliers, lo, hi, &t.out);
    t.p = qtable::from_views("track", w, 0.01);
    return t;
}

struct run {
    outlierresult r;
    std::vector<unsigned char> inlier;
    std::vector<removedset> sets;
};

run solve(const track& t, double eps, bool maximum, long long budget = 5000) {
    const int m = t.p.m;
    run out;
    out.inlier.assign(static_cast<std::size_t>(m) + 1, 2);
    out.sets.resize(static_cast<std::size_t>(m) + 1);
    const long long bytes = quellan::outliers_scratch(m, maximum ? budget : 0);
    EXPECT_GT(bytes, 0);
    std::vector<double> scratch(static_cast<std::size_t>(bytes) / 8 + 1);
    const outlieropts o{eps, 1e-9, maximum, budget};
    out.r = quellan::outliers(t.data(), t.start(), o, out.inlier.data(), out.sets.data(),
                              scratch.data());
    out.sets.resize(static_cast<std::size_t>(out.r.nremoved));
    out.inlier.resize(static_cast<std::size_t>(m));
    return out;
}

// The rows of p in `keep`, as a problem of their own.
qtable::problem subset(const qtable::problem& p, const std::vector<int>& keep) {
    qtable::rows rs;
    for (int i : keep) {
        const double a1[3] = {p.A1[i], p.A1[i + p.m], p.A1[i + 2 * p.m]};
        const double a2[3] = {p.A2[i], p.A2[i + p.m], p.A2[i + 2 * p.m]};
        const double c[3] = {p.C[i], p.C[i + p.m], p.C[i + 2 * p.m]};
        rs.add(a1, p.b1[i], a2, p.b2[i], c, p.d[i]);
    }
    return rs.make("subset", p.x0, p.tol);
}

// A subset judged from its own optimum: 1 consistent at eps, 0 inconsistent, -1 neither.
int judge(const qtable::problem& q, const vec3& start, double eps) {
    const probdata d{q.A1.data(), q.A2.data(), q.b1.data(), q.b2.data(),
                     q.C.data(),  q.d.data(),  q.m};
    std::vector<double> s(static_cast<std::size_t>(quellan::optimum_scratch(q.m)) + 1);
    const quellan::optresult o = quellan::optimum(d, start, 1e-9, s.data());
    if (o.status == quellan::optstatus::infeasible) return 0;
    if (o.cert.n > 0 && o.lower > eps) return 0;
    for (int i = 0; i < q.m; ++i)
        if (!(quellan::upper_residual(d, i, o.x) <= eps)) return -1;
    return 1;
}

// The guarantees every answer owes: each removed set's proof checks and puts the rows' minimax
// value above eps; each removed set keeps at least one row flagged; the inliers fit at the point.
void check_proofs(const track& t, double eps, const run& u) {
    const probdata d = t.data();
    for (const removedset& s : u.sets) {
        ASSERT_GE(s.n, 1);
        if (s.cert.n > 0) {
            EXPECT_TRUE(quellan::checkbound(d, s.cert));
            EXPECT_GT(s.cert.L, eps);
            EXPECT_SAME(s.lower, s.cert.L);
            EXPECT_EQ(s.cert.n, s.n);
            for (int k = 0; k < s.n; ++k) EXPECT_EQ(s.cert.rows[k] >= 0, true);
        } else {
            EXPECT_EQ(s.infeas.n, s.n);
            EXPECT_TRUE(quellan::checkfarkas(d, s.infeas));
        }
        // No point fits its rows alone, by an optimum of their own (which may prove that
        // itself, or, where eps lies within its own gap, leave it open).
        std::vector<int> rows(s.rows, s.rows + s.n);
        EXPECT_NE(judge(subset(t.p, rows), t.start(), eps), 1);
        int flagged = 0;
        for (int i : rows) flagged += u.inlier[static_cast<std::size_t>(i)] == 0;
        EXPECT_GE(flagged, 1) << "a removed set came back whole";
    }
    if (u.r.fit == fitstatus::fit) {
        int n = 0;
        for (int i = 0; i < t.p.m; ++i)
            if (u.inlier[static_cast<std::size_t>(i)]) {
                ++n;
                EXPECT_LE(quellan::upper_residual(d, i, u.r.opt.x), eps) << "row " << i;
            }
        EXPECT_EQ(n, u.r.inliers);
        EXPECT_GE(n, 2);
    }
}

std::vector<int> flagged(const run& u) {
    std::vector<int> f;
    for (std::size_t i = 0; i < u.inlier.size(); ++i)
        if (!u.inlier[i]) f.push_back(static_cast<int>(i));
    return f;
}

std::vector<int> outliers_of(const track& t) {
    std::vector<int> f;
    for (std::size_t i = 0; i < t.out.size(); ++i)
        if (t.out[i]) f.push_back(static_cast<int>(i));
    return f;
}

TEST(Outliers, OneOutlierBesideInliersOfItsSupportSet) {
    // Six views at 0.3 px noise, one moved 40 to 60 px: removal takes the outlier's support set
    // (the outlier and inliers), gives the inliers back, and the search proves the answer.
    int inliers_given_back = 0;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        const track t = make(seed, 6, 0.3, 1, 40, 60);
        for (bool maximum : {false, true}) {
            const run u = solve(t, 2.0, maximum);
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " maximum " << maximum);
            check_proofs(t, 2.0, u);
            EXPECT_EQ(u.r.fit, fitstatus::fit);
            EXPECT_EQ(flagged(u), outliers_of(t));
            EXPECT_EQ(u.r.inliers, 5);
            ASSERT_GE(u.r.nremoved, 1);
            if (maximum) {
                EXPECT_EQ(u.r.consensus, consensusstatus::maximum);
                EXPECT_EQ(u.r.upper, 5);
            } else {
                EXPECT_EQ(u.r.consensus, consensusstatus::none);
                inliers_given_back += u.sets[0].n - 1;
            }
            EXPECT_LE(u.r.opt.F, 2.0);
        }
    }
    // The fixture shows the give-back: support sets hold inliers beside the outlier.
    EXPECT_GT(inliers_given_back, 0);
}

TEST(Outliers, TwoOutliersInOneSupportSet) {
    // Two views moved far in opposite directions pull the minimax point between them: both are
    // in the first support set. Removal drops them in one step; both stay flagged.
    int together = 0;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        track t;
        qtable::rng g(seed + 100);
        std::vector<qtable::view> w = qtable::ring_scene(g, 8, 0.3, 0, t.X);
        w[2].u += 50;
        w[5].u -= 50;
        t.p = qtable::from_views("two", w, 0.01);
        t.out.assign(8, 0);
        t.out[2] = t.out[5] = 1;
        for (bool maximum : {false, true}) {
            const run u = solve(t, 2.0, maximum);
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " maximum " << maximum);
            check_proofs(t, 2.0, u);
            EXPECT_EQ(flagged(u), outliers_of(t));
            if (maximum) {
                EXPECT_EQ(u.r.consensus, consensusstatus::maximum);
            }
            ASSERT_GE(u.r.nremoved, 1);
            const std::vector<int> first(u.sets[0].rows, u.sets[0].rows + u.sets[0].n);
            bool both = false;
            for (int a : first)
                for (int b : first) both = both || (a == 2 && b == 5);
            together += both && !maximum;
        }
    }
    EXPECT_GT(together, 10);
}

TEST(Outliers, EveryObservationInconsistent) {
    // Four views of four points far apart: no two fit within a pixel. Removal runs out of rows;
    // the search proves that no pair fits.
    qtable::rng g(7);
    double X[3];
    std::vector<qtable::view> w = qtable::ring_scene(g, 4, 0.0, 0, X);
    for (int j = 0; j < 4; ++j) w[static_cast<std::size_t>(j)].u += 80.0 * j;
    track t;
    t.p = qtable::from_views("apart", w, 0.01);
    t.out.assign(4, 1);
    const run r = solve(t, 1.0, false);
    check_proofs(t, 1.0, r);
    EXPECT_EQ(r.r.fit, fitstatus::fewviews);
    EXPECT_LE(r.r.inliers, 1);
    EXPECT_TRUE(std::isnan(r.r.opt.x.x));
    const run u = solve(t, 1.0, true);
    check_proofs(t, 1.0, u);
    EXPECT_EQ(u.r.fit, fitstatus::fewviews);
    EXPECT_EQ(u.r.consensus, consensusstatus::maximum);
    EXPECT_EQ(u.r.inliers, 0);
    EXPECT_EQ(u.r.upper, 1);
    EXPECT_EQ(flagged(u).size(), 4u);
    // Every pair is inconsistent, by an optimum of its own.
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) EXPECT_EQ(judge(subset(t.p, {a, b}), t.start(), 1.0), 0);
}

TEST(Outliers, ProvenPairWhereNoPointIsInFrontOfTheSet) {
    // Two cameras at the origin facing apart (two of an outward ring: their depth directions
    // cancel but for a rounding, so the points in front of both lie in a wedge 3e-16 rad wide)
    // and a camera K [I | t]. The optimum of the three finds no point in front and proves
    // nothing, so removal used to stop there and keep all three as undecided inliers. A pair of
    // them, the first camera and the third, is proven not to fit: removal takes it and no point
    // is left (fewviews). The search cannot decide the wedge's pair either: undecided.
    const double pi = 3.141592653589793;
    std::vector<qtable::view> w;
    for (int j : {4, 10}) {
        const double a = 2 * pi * j / 12, c = std::cos(a), s = std::sin(a);
        w.push_back(qtable::view{
            {500 * c + 320 * s, 0, -500 * s + 320 * c, 0, 240 * s, 500, 240 * c, 0, s, 0, c, 0},
            320.0 + 3 * (j + 1),
            240.0 - 2 * (j + 1)});
    }
    w.push_back(qtable::view{{500, 0, 320, 1600, 0, 500, 240, 1200, 0, 0, 1, 5}, 330, 250});
    track t;
    t.p = qtable::from_views("apart", w, 0.01);
    t.p.x0[0] = t.p.x0[1] = 0;
    t.p.x0[2] = 1;
    t.out.assign(3, 0);
    EXPECT_EQ(judge(t.p, t.start(), 2.0), -1);
    for (bool maximum : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "maximum " << maximum);
        const run u = solve(t, 2.0, maximum);
        check_proofs(t, 2.0, u);
        EXPECT_EQ(u.r.fit, fitstatus::fewviews);
        EXPECT_LE(u.r.inliers, 1);
        EXPECT_TRUE(std::isnan(u.r.opt.x.x));
        ASSERT_EQ(u.r.nremoved, 1);
        EXPECT_EQ(u.sets[0].n, 2);
        EXPECT_EQ(u.r.consensus, maximum ? consensusstatus::undecided : consensusstatus::none);
    }
}

TEST(Outliers, TheLastRowLeftFitsWithARemovedOne) {
    // Two views 0.36 px off a point and a third camera facing away, its observation far off: the
    // optimum's support is the second view and the third, so removal took them together and left
    // the first view alone (the point fewviews, although the two good views fit). The pair of
    // the first and the second is proven to fit and comes back.
    const double X[3] = {1, 0.2, 5};
    std::vector<qtable::view> w = {
        {{500, 0, 320, 0, 0, 500, 240, 0, 0, 0, 1, 0}, 0, 0},
        {{500, 0, 320, -500, 0, 500, 240, 0, 0, 0, 1, 0}, 0, 0},
        {{320, 0, -500, -700, 240, 500, 0, -2400, 1, 0, 0, -10}, 300, 200}};
    for (qtable::view* v : {&w[0], &w[1]}) {
        qtable::project(v->P, X, &v->u, &v->v);
        v->u += 0.3;
        v->v -= 0.2;
    }
    track t;
    t.p = qtable::from_views("facing away", w, 0.01);
    t.out = {0, 0, 1};
    for (bool maximum : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "maximum " << maximum);
        const run u = solve(t, 2.0, maximum);
        check_proofs(t, 2.0, u);
        EXPECT_EQ(u.r.fit, fitstatus::fit);
        EXPECT_EQ(flagged(u), outliers_of(t));
        EXPECT_LE(u.r.opt.F, 2.0);
    }
}

TEST(Outliers, ThresholdAtTheOptimumItself) {
    // eps at the optimum's value: no certified lower bound (of any run: each is at most F*)
    // exceeds it, so nothing is removed; whether all rows fit depends on where the run's point
    // lies within the gap, and an undecided answer says so. At the lower bound no point fits all
    // rows (every upper value is above F*): whatever goes is proven. A relative 1e-8 beyond
    // either side (more than the certified gap of 1e-9 of any run) decides.
    int undecided = 0;
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        const track t = make(seed, 5, 1.0, 0, 0, 0);
        const probdata d = t.data();
        std::vector<double> s(static_cast<std::size_t>(quellan::optimum_scratch(t.p.m)) + 1);
        const quellan::optresult o = quellan::optimum(d, t.start(), 1e-9, s.data());
        ASSERT_EQ(o.status, quellan::optstatus::certified);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " F " << o.F);
        for (bool maximum : {false, true}) {
            const run u = solve(t, o.F, maximum);
            EXPECT_EQ(u.r.nremoved, 0);
            EXPECT_TRUE(flagged(u).empty());
            EXPECT_EQ(u.r.inliers, t.p.m);
            if (u.r.fit == fitstatus::undecided) {
                ++undecided;
                if (maximum) {
                    EXPECT_EQ(u.r.consensus, consensusstatus::undecided);
                    EXPECT_EQ(u.r.upper, t.p.m);
                }
            } else {
                EXPECT_EQ(u.r.fit, fitstatus::fit);
            }
            const run l = solve(t, o.lower, maximum);
            check_proofs(t, o.lower, l);
            EXPECT_FALSE(l.r.fit == fitstatus::fit && l.r.inliers == t.p.m);
        }
        const run above = solve(t, o.F * (1 + 1e-8), true);
        EXPECT_EQ(above.r.fit, fitstatus::fit);
        EXPECT_EQ(above.r.consensus, consensusstatus::maximum);
        EXPECT_TRUE(flagged(above).empty());
        const double eps = o.lower * (1 - 1e-8);
        const run below = solve(t, eps, false);
        check_proofs(t, eps, below);
        ASSERT_GE(below.r.nremoved, 1);
        EXPECT_EQ(below.sets[0].n, o.nsupport);
    }
    EXPECT_GT(undecided, 5);  // the fixture does reach the gap
}

TEST(Outliers, BadThresholdsAndTooFewRows) {
    const track t = make(3, 4, 0.5, 0, 0, 0);
    const double nan = std::nan("");
    for (double eps : {0.0, -1.0, nan, inf}) {
        const run u = solve(t, eps, true);
        EXPECT_EQ(u.r.fit, fitstatus::badeps);
        EXPECT_EQ(u.r.calls, 0);
    }
    track one = t;
    one.p = subset(t.p, {1});
    const run u = solve(one, 2.0, true);
    EXPECT_EQ(u.r.fit, fitstatus::fewviews);
    EXPECT_EQ(u.r.calls, 0);
}

TEST(Outliers, RemovalGuaranteeOnRandomTracks) {
    // Random tracks of 3 to 20 views, 0 to 40% outliers moved 5 to 100 px: every removed set
    // carries a proof that checks; every set kept or given back fits at the point.
    qtable::rng g(2026);
    int sets = 0;
    for (int k = 0; k < 300; ++k) {
        const int n = 3 + static_cast<int>(g.next() % 18);
        const int nout = static_cast<int>(g.next() % static_cast<std::uint64_t>(n * 2 / 5 + 1));
        const double eps = g.range(0.5, 4.0);
        const track t = make(g.next(), n, 0.5, nout, 5, 100);
        SCOPED_TRACE(::testing::Message() << "track " << k << " views " << n << " eps " << eps);
        const run u = solve(t, eps, false);
        check_proofs(t, eps, u);
        sets += u.r.nremoved;
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(sets, 100);
}

// The largest consistent subset by brute force over every subset (largest first); -1 when an
// undecided subset at least as large as the answer leaves it open.
int brute_maximum(const track& t, double eps) {
    const int m = t.p.m;
    for (int size = m; size >= 2; --size) {
        bool open = false;
        for (unsigned mask = 0; mask < (1u << m); ++mask) {
            if (__builtin_popcount(mask) != size) continue;
            std::vector<int> keep;
            for (int i = 0; i < m; ++i)
                if (mask >> i & 1u) keep.push_back(i);
            const int v = judge(subset(t.p, keep), t.start(), eps);
            if (v == 1) return open ? -1 : size;
            if (v < 0) open = true;
        }
        if (open) return -1;
    }
    return 0;
}

TEST(Outliers, MaximumAgreesWithBruteForce) {
    // Tracks of 3 to 9 views with up to four outliers, some moved only 5 px (near the
    // threshold): the search's size is the brute force's, never below the removal's.
    qtable::rng g(99);
    int cases = 0, bigger = 0;
    for (int k = 0; k < 120; ++k) {
        const int n = 3 + static_cast<int>(g.next() % 7);
        const int nout = static_cast<int>(g.next() % 5);
        const double eps = g.range(1.0, 3.0);
        const track t = make(g.next(), n, 0.5, nout, 3, 30);
        SCOPED_TRACE(::testing::Message() << "track " << k << " views " << n << " eps " << eps);
        const run u = solve(t, eps, true);
        const run r = solve(t, eps, false);
        check_proofs(t, eps, u);
        const int want = brute_maximum(t, eps);
        if (want < 0) continue;
        ++cases;
        EXPECT_EQ(u.r.consensus, consensusstatus::maximum);
        EXPECT_EQ(u.r.fit == fitstatus::fit ? u.r.inliers : 0, want);
        EXPECT_EQ(u.r.upper, want >= 2 ? want : 1);
        if (r.r.fit == fitstatus::fit) {
            EXPECT_GE(u.r.inliers, r.r.inliers);
        }
        bigger += u.r.inliers > (r.r.fit == fitstatus::fit ? r.r.inliers : 0);
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(cases, 100);
    EXPECT_GT(bigger, 5);  // the search does find more than removal on some
}

TEST(Outliers, BudgetGivesTheBestSetAndAnUpperBound) {
    // Thirty views, ten outliers moved 5 to 15 px: a budget of a few calls stops the search
    // with a proven consistent set and an upper bound; a large one proves the maximum, which
    // lies within those bounds.
    int hits = 0;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        const track t = make(seed, 30, 0.5, 10, 5, 15);
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const run full = solve(t, 1.5, true, 200000);
        check_proofs(t, 1.5, full);
        ASSERT_EQ(full.r.consensus, consensusstatus::maximum);
        for (long long budget : {0LL, 1LL, 4LL}) {
            const run u = solve(t, 1.5, true, budget);
            check_proofs(t, 1.5, u);
            if (u.r.consensus == consensusstatus::maximum) {
                EXPECT_EQ(u.r.inliers, full.r.inliers);
                continue;
            }
            ++hits;
            EXPECT_EQ(u.r.consensus, consensusstatus::budget);
            EXPECT_LE(u.r.inliers, full.r.inliers);
            EXPECT_GE(u.r.upper, full.r.inliers);
            EXPECT_GT(u.r.upper, u.r.inliers);
            EXPECT_LE(u.r.calls, full.r.calls);
        }
    }
    EXPECT_GT(hits, 3);
}

TEST(Outliers, SameBitsOnManyThreads) {
    std::vector<track> ts;
    qtable::rng g(5);
    for (int k = 0; k < 40; ++k) {
        const int n = 3 + static_cast<int>(g.next() % 14);
        ts.push_back(make(g.next(), n, 0.5, static_cast<int>(g.next() % 4), 5, 100));
    }
    std::vector<run> want;
    for (const track& t : ts) want.push_back(solve(t, 2.0, true));
    const int nthreads = 6;
    std::vector<std::vector<run>> got(nthreads);
    std::vector<std::thread> threads;
    for (int th = 0; th < nthreads; ++th)
        threads.emplace_back([&, th] {
            for (int rep = 0; rep < 3; ++rep)
                for (const track& t : ts) got[th].push_back(solve(t, 2.0, true));
        });
    for (std::thread& th : threads) th.join();
    for (int th = 0; th < nthreads; ++th)
        for (std::size_t k = 0; k < got[th].size(); ++k) {
            const run& a = want[k % ts.size()];
            const run& b = got[th][k];
            EXPECT_SAME_VEC(a.r.opt.x, b.r.opt.x);
            EXPECT_SAME(a.r.opt.F, b.r.opt.F);
            EXPECT_EQ(a.inlier, b.inlier);
            EXPECT_EQ(a.r.calls, b.r.calls);
            EXPECT_EQ(a.r.upper, b.r.upper);
        }
}

}  // namespace
}  // namespace coretest
