// The scene module private/quellan_scene.mexa64 through the stand-in host: the same results as
// the scene core, the faults it answers with, its refusals of misuse, and what it holds of the
// heap on every path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "interpose.h"
#include "module.h"
#include "mxhost.h"
#include "problems.h"
#include "quellan/scene_run.h"
#include "scene_input.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

const host::module& scene_module() {
    static host::module m;
    static bool opened = false;
    if (!opened) {
        std::string why;
        if (!m.open(QUELLAN_SCENE_MODULE, &why)) ADD_FAILURE() << why;
        opened = true;
    }
    return m;
}

using qtable::bits;

bool same(const double* a, const std::vector<double>& b) {
    for (std::size_t i = 0; i < b.size(); ++i)
        if (!((std::isnan(a[i]) && std::isnan(b[i])) || bits(a[i]) == bits(b[i]))) return false;
    return true;
}

// The five inputs of a call; owns them.
struct inputs {
    std::vector<mxArray*> a;
    inputs(const qtable::scenedata& d, double tol, const std::vector<double>& start,
           std::vector<double> flags) {
        a.push_back(host::make_double(3, 4 * static_cast<std::size_t>(d.n), d.P));
        a.push_back(host::make_double(static_cast<std::size_t>(d.K), 4, d.obs));
        a.push_back(host::make_double(1, 1, {tol}));
        a.push_back(host::make_double(start.size() / 3, start.empty() ? 0 : 3, start));
        a.push_back(host::make_double(1, flags.size(), flags));
    }
    inputs(const inputs&) = delete;
    inputs& operator=(const inputs&) = delete;
    ~inputs() {
        for (mxArray* x : a) host::destroy(x);
    }
    std::vector<const mxArray*> view() const { return {a.begin(), a.end()}; }
};

struct call {
    host::outcome out;
    long allocations = 0, outstanding = 0;
};

call run(const inputs& in, int nlhs = 18) {
    const host::module& m = scene_module();
    host::watch_module(m.symbol("mexFunction"));
    host::reset_watch();
    call c;
    c.out = m.call(nlhs, in.view());
    c.allocations = host::allocations();
    c.outstanding = host::outstanding();
    host::watch_module(nullptr);
    return c;
}

std::size_t numel(const host::outcome& o, std::size_t k) { return host::numel(o.outputs[k]); }

quellan::sceneresult core(const qtable::scenedata& d, double tol, bool fixsigns, bool residuals,
                          int threads, bool l2 = false) {
    quellan::scene s = qtable::scene_of(d);
    s.tol = tol;
    s.fixsigns = fixsigns;
    s.residuals = residuals;
    s.threads = threads;
    if (l2) s.optimum = s.l2 = true;
    return quellan::triangulate(s);
}

TEST(SceneModule, SameResultsAsTheCore) {
    const qtable::scenedata d = qtable::make_scenedata(23, 15, 3000, 9, 0.8);
    const quellan::sceneresult want = core(d, 1e-2, true, true, 1);
    for (double threads : {1.0, 4.0, 0.0}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const inputs in(d, 1e-2, {}, {1, 0, 1, threads, 1});
        const call c = run(in);
        ASSERT_FALSE(c.out.raised) << c.out.message;
        ASSERT_EQ(18u, c.out.outputs.size());
        const std::vector<double>* parts[] = {&want.X,       &want.err,   &want.iters, &want.exit,
                                              &want.status,  &want.valid, &want.gap,   &want.views,
                                              &want.negated, &want.res};
        for (std::size_t k = 0; k < 10; ++k) {
            ASSERT_EQ(parts[k]->size(), numel(c.out, k)) << "output " << k + 1;
            EXPECT_TRUE(same(c.out.data(k), *parts[k])) << "output " << k + 1;
        }
        const std::vector<std::size_t> xdims = host::dims_of(c.out.outputs[0]);
        EXPECT_EQ(3000u, xdims[0]);
        EXPECT_EQ(3u, xdims[1]);
        EXPECT_EQ(0.0, c.out.data(12)[0]);
        EXPECT_EQ(0.0, c.out.data(12)[1]);
        EXPECT_EQ(0, c.out.orphans);
        EXPECT_EQ(2, c.allocations);  // the outputs' size tried, then the scratch in one block
        EXPECT_EQ(0, c.outstanding);
    }
    // Without residuals the last output is empty.
    const inputs in(d, 1e-2, {}, {1, 0, 0, 2, 1});
    const call c = run(in);
    ASSERT_FALSE(c.out.raised) << c.out.message;
    EXPECT_EQ(0u, numel(c.out, 9));
    EXPECT_TRUE(same(c.out.data(0), want.X));
}

// The least-squares flag (the eleventh) runs the optimum and the least-squares point: X, err,
// status, gap and cost (the 23rd output) as the core's with l2; without it cost is empty.
TEST(SceneModule, LeastSquaresAsTheCore) {
    const qtable::scenedata d = qtable::make_scenedata(31, 10, 600, 6, 0.8);
    const quellan::sceneresult want = core(d, 1e-2, true, false, 1, true);
    const call c = run(inputs(d, 1e-2, {}, {1, 0, 0, 2, 1, 0, 0, 0, 0, 0, 1}), 23);
    ASSERT_FALSE(c.out.raised) << c.out.message;
    const std::vector<double>* parts[] = {&want.X, &want.err, &want.status, &want.gap, &want.cost};
    const std::size_t at[] = {0, 1, 4, 6, 22};
    for (std::size_t k = 0; k < 5; ++k) {
        ASSERT_EQ(parts[k]->size(), numel(c.out, at[k])) << "output " << at[k] + 1;
        EXPECT_TRUE(same(c.out.data(at[k]), *parts[k])) << "output " << at[k] + 1;
    }
    const call without = run(inputs(d, 1e-2, {}, {1, 1, 0, 2, 1, 0, 0, 0, 0, 0, 0}), 23);
    ASSERT_FALSE(without.out.raised) << without.out.message;
    EXPECT_EQ(0u, numel(without.out, 22));
}

// A fault of obs leaves every output empty but the fault, and holds nothing.
TEST(SceneModule, FaultsAnswerWithCodeAndRow) {
    qtable::scenedata d = qtable::make_scenedata(29, 6, 50, 4, 0.5);
    struct {
        long long row;
        int col;
        double value;
        double code;
    } cases[] = {{2, 0, 0, 1}, {0, 0, 2.5, 1}, {5, 1, -3, 3}, {9, 1, 7, 4}};
    for (const auto& c : cases) {
        qtable::scenedata bad = d;
        bad.obs[static_cast<std::size_t>(c.row + c.col * bad.K)] = c.value;
        const inputs in(bad, 1e-2, {}, {1, 0, 0, 1, 1});
        const call r = run(in);
        ASSERT_FALSE(r.out.raised) << r.out.message;
        EXPECT_EQ(c.code, r.out.data(12)[0]);
        EXPECT_EQ(static_cast<double>(c.row + 1), r.out.data(12)[1]);
        for (std::size_t k = 0; k < 12; ++k) EXPECT_EQ(0u, numel(r.out, k));
        EXPECT_EQ(0, r.allocations);
    }
    // A point index above the rows of the starts.
    std::vector<double> start(3 * 49, 0.0);
    const inputs in(d, 1e-2, start, {1, 0, 0, 1, 1});
    const call r = run(in);
    EXPECT_EQ(2.0, r.out.data(12)[0]);
    // The optimum: the core's bits too.
    const inputs opt(d, 1e-2, {}, {1, 1, 0, 3, 1});
    const call o = run(opt);
    ASSERT_FALSE(o.out.raised) << o.out.message;
    ASSERT_TRUE(quellan::scene_has_optimum());
    EXPECT_EQ(0.0, o.out.data(12)[0]);
    quellan::scene s = qtable::scene_of(d);
    s.optimum = true;
    s.threads = 1;
    const quellan::sceneresult want = quellan::triangulate(s);
    EXPECT_TRUE(same(o.out.data(0), want.X));
    EXPECT_TRUE(same(o.out.data(4), want.status));
    EXPECT_TRUE(same(o.out.data(6), want.gap));
}

// Outputs the system cannot give are refused before the host is asked; outputs the host cannot
// make all the same end the call with the host's error; nothing is held either way.
TEST(SceneModule, MemoryFailuresLeaveNothingBehind) {
    ASSERT_TRUE(host::interposing_available());
    const qtable::scenedata d = qtable::make_scenedata(31, 8, 400, 5, 0.5);
    const inputs in(d, 1e-2, {}, {1, 0, 1, 4, 1});
    host::fail_allocations_above(1000);
    const call c = run(in);
    host::fail_allocations_above(0);
    // The outputs' size is tried first: refused with the fault and the point count, before
    // the host is asked for them.
    ASSERT_FALSE(c.out.raised) << c.out.message;
    EXPECT_EQ(8.0, c.out.data(12)[0]);
    EXPECT_EQ(400.0, c.out.data(12)[1]);
    for (std::size_t k = 0; k < 12; ++k) EXPECT_EQ(0u, numel(c.out, k));
    EXPECT_EQ(1, c.allocations);
    EXPECT_EQ(0, c.outstanding);
    for (int at = 1; at <= 18; ++at) {
        for (host::failure how : {host::failure::raise, host::failure::null}) {
            host::fail_create_at(at, how);
            const call r = run(in);
            host::fail_create_at(0);
            EXPECT_TRUE(r.out.raised) << at;
            EXPECT_EQ(1, r.allocations) << at;  // the size tried, and released
            EXPECT_EQ(0, r.outstanding) << at;
            if (how == host::failure::null) {
                EXPECT_EQ("Out of memory: the outputs cannot be created.", r.out.message);
            }
        }
    }
}

// Called otherwise than quellan_triangulate calls it, the module raises an error.
TEST(SceneModule, RefusesMisuse) {
    const qtable::scenedata d = qtable::make_scenedata(37, 4, 10, 3, 0.5);
    {
        const inputs in(d, 1e-2, {}, {1, 0, 0, 1, 1});
        EXPECT_EQ("18, 22 or 23 outputs required.", run(in, 3).out.message);
        EXPECT_EQ("18, 22 or 23 outputs required.", run(in, 19).out.message);
        EXPECT_EQ("18, 22 or 23 outputs required.", run(in, 24).out.message);
        // The least-squares flag needs the cost output.
        const inputs l2(d, 1e-2, {}, {1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1});
        EXPECT_EQ("23 outputs required with the least-squares flag.", run(l2, 22).out.message);
        // A threshold needs the outputs of the outliers.
        const inputs t(d, 1e-2, {}, {1, 0, 0, 1, 1, 0, 0, 2.0, 1, 100});
        EXPECT_EQ("22 outputs required with a threshold.", run(t, 18).out.message);
        const call ok = run(t, 22);
        EXPECT_FALSE(ok.out.raised);
        EXPECT_EQ(0, ok.outstanding);  // the scratch of the search released
        EXPECT_EQ(static_cast<std::size_t>(d.K), numel(ok.out, 18));
        EXPECT_EQ(static_cast<std::size_t>(d.N), numel(ok.out, 21));
        std::vector<const mxArray*> four = in.view();
        four.pop_back();
        EXPECT_EQ("5 inputs required (or a helper's 3 or 8).",
                  scene_module().call(18, four).message);
    }
    struct {
        std::size_t input;
        mxArray* replacement;
        const char* message;
    } cases[] = {
        {0, host::make_array(host::aclass::single, {3, 4}),
         "every input must be a real, full double array."},
        {1, host::make_array(host::aclass::double_, {4, 4}, true),
         "every input must be a real, full double array."},
        {0, host::make_double(1, 11, std::vector<double>(11, 1.0)),
         "P must hold 12 doubles per camera."},
        {1, host::make_double(2, 3, std::vector<double>(6, 1.0)), "obs must have 4 columns."},
        {3, host::make_double(2, 2, std::vector<double>(4, 1.0)),
         "start must be empty or have 3 columns."},
        {4, host::make_double(1, 3, std::vector<double>(3, 1.0)),
         "tol must have 1 element and flags at least 5."},
        {2, host::make_double(0, 0, {}), "tol must have 1 element and flags at least 5."},
    };
    for (const auto& c : cases) {
        inputs in(d, 1e-2, {}, {1, 0, 0, 1, 1});
        host::destroy(in.a[c.input]);
        in.a[c.input] = c.replacement;
        const call r = run(in);
        EXPECT_TRUE(r.out.raised);
        EXPECT_EQ(c.message, r.out.message);
        EXPECT_EQ(0, r.out.created);
    }
}

// The helpers' calls: one point as a scene of one, the scene's rows, linear estimate and
// residuals, bit for bit; bad (and empty outputs) for what the module cannot compute.
TEST(SceneModule, HelpersGiveTheScenesValues) {
    const qtable::scenedata d = qtable::make_scenedata(43, 6, 40, 5, 0.5);
    const quellan::sceneresult want = core(d, 1e-2, false, true, 1);
    const auto N = static_cast<std::size_t>(want.N);
    for (long long p = 0; p < 40; ++p) {
        SCOPED_TRACE("point " + std::to_string(p + 1));
        // The views in the scene's canonical order (by view: each is seen once here).
        std::vector<std::size_t> seen;
        for (std::size_t i = 0; i < static_cast<std::size_t>(d.K); ++i)
            if (d.obs[i] == static_cast<double>(p + 1)) seen.push_back(i);
        std::sort(seen.begin(), seen.end(), [&](std::size_t a, std::size_t b) {
            return d.obs[a + static_cast<std::size_t>(d.K)] <
                   d.obs[b + static_cast<std::size_t>(d.K)];
        });
        std::vector<qtable::view> views;
        for (std::size_t i : seen) views.push_back(qtable::view_of(d, i));
        const std::size_t n = views.size();
        std::vector<double> P, uv;
        for (const qtable::view& w : views) {
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 3; ++r) P.push_back(w.P[4 * r + c]);
            uv.push_back(w.u);
            uv.push_back(w.v);
        }
        mxArray* Pa = host::make_double(3, 4 * n, P);
        mxArray* uva = host::make_double(2, n, uv);
        mxArray* one = host::make_double(1, 1, {1});
        mxArray* two = host::make_double(1, 1, {2});
        const host::outcome lin = scene_module().call(3, {Pa, uva, one});
        ASSERT_FALSE(lin.raised) << lin.message;
        const std::vector<double> start = {want.start[p], want.start[p + N], want.start[p + 2 * N]};
        EXPECT_TRUE(same(lin.data(0), start));
        EXPECT_EQ(0.0, lin.data(1)[0]);
        // The views the estimate is behind: none here; with view 2 given as -P, view 2 alone
        // (the estimate does not depend on the signs).
        EXPECT_EQ(0u, host::numel(lin.outputs[2]));
        std::vector<double> Pneg = P;
        for (int e = 12; e < 24; ++e) Pneg[e] = -Pneg[e];
        mxArray* Pn = host::make_double(3, 4 * n, Pneg);
        const host::outcome neg = scene_module().call(3, {Pn, uva, one});
        ASSERT_FALSE(neg.raised) << neg.message;
        EXPECT_TRUE(same(neg.data(0), start));
        ASSERT_EQ(1u, host::numel(neg.outputs[2]));
        EXPECT_EQ(2.0, neg.data(2)[0]);
        EXPECT_EQ(1u, host::dims_of(neg.outputs[2])[0]);
        host::destroy(Pn);
        const host::outcome rows = scene_module().call(7, {Pa, uva, two});
        ASSERT_FALSE(rows.raised) << rows.message;
        const qtable::problem prob = qtable::from_views("p", views, 1e-2);
        EXPECT_TRUE(same(rows.data(0), prob.A1) && same(rows.data(1), prob.A2) &&
                    same(rows.data(2), prob.b1) && same(rows.data(3), prob.b2) &&
                    same(rows.data(4), prob.C) && same(rows.data(5), prob.d));
        std::vector<mxArray*> in;
        for (std::size_t k = 0; k < 6; ++k) {
            mxArray* a = rows.outputs[k];
            in.push_back(host::make_double(
                host::dims_of(a)[0], host::dims_of(a)[1],
                std::vector<double>(rows.data(k), rows.data(k) + host::numel(a))));
        }
        in.push_back(host::make_double(3, 1, {want.X[p], want.X[p + N], want.X[p + 2 * N]}));
        in.push_back(host::make_double(1, 1, {3}));
        const host::outcome res = scene_module().call(3, {in.begin(), in.end()});
        ASSERT_FALSE(res.raised) << res.message;
        EXPECT_EQ(want.err[p], res.data(1)[0]);
        std::vector<double> r;
        for (std::size_t i : seen) r.push_back(want.res[i]);
        EXPECT_TRUE(same(res.data(0), r));
        for (mxArray* a : in) host::destroy(a);
        // One view is too few for the estimate; a single P is not a double.
        mxArray* P1 = host::make_double(3, 4, std::vector<double>(P.begin(), P.begin() + 12));
        mxArray* uv1 = host::make_double(2, 1, {uv[0], uv[1]});
        const host::outcome few = scene_module().call(3, {P1, uv1, one});
        EXPECT_EQ(1.0, few.data(1)[0]);
        EXPECT_EQ(0u, host::numel(few.outputs[0]));
        // The rows of an image point that is not finite are refused too (the m-file names it).
        std::vector<double> uvnan = uv;
        uvnan[1] = std::numeric_limits<double>::quiet_NaN();
        mxArray* uvn = host::make_double(2, n, uvnan);
        const host::outcome nan = scene_module().call(7, {Pa, uvn, two});
        ASSERT_FALSE(nan.raised) << nan.message;
        EXPECT_EQ(1.0, nan.data(6)[0]);
        EXPECT_EQ(0u, host::numel(nan.outputs[0]));
        for (mxArray* a : {Pa, uva, one, two, P1, uv1, uvn}) host::destroy(a);
    }
}

}  // namespace
