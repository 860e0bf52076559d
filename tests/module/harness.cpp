/*
 * Calls a built module on a set of inputs while counting its flushes and allocations, and computes
 * separately what to compare the call with. The same inputs can go to run, for the module's
 * answer, and to solve, for the core's. An exit kind and iteration count, such as solve reports,
 * then determine the expected flush count and trace text.
 */
#include "harness.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "interpose.h"

namespace harness {

namespace {

// The slot is a caller's function-local static, so the module stays open between calls. A failed
// open aborts the process, because the returned reference must name an open module.
const host::module& open_once(std::unique_ptr<host::module>& slot, const char* path) {
    if (!slot) {
        slot.reset(new host::module);
        std::string why;
        if (!slot->open(path, &why)) {
            ADD_FAILURE() << "cannot open " << path << ": " << why;
            std::abort();
        }
    }
    return *slot;
}

}  // namespace

const host::module& shipped() {
    static std::unique_ptr<host::module> mod;
    return open_once(mod, QUELLAN_MODULE);
}

const host::module& tracing() {
    static std::unique_ptr<host::module> mod;
    return open_once(mod, QUELLAN_TRACE_MODULE);
}

call run(const host::module& mod, int nlhs, const inputs& in) {
    host::watch_module(mod.symbol("mexFunction"));
    // Resetting just before the call keeps earlier counts out of this call's figures.
    host::reset_watch();
    call c;
    c.out = mod.call(nlhs, in.view());
    c.stdout_flushes = host::stdout_flushes();
    c.other_flushes = host::other_flushes();
    c.allocations = host::allocations();
    c.outstanding = host::outstanding();
    host::watch_module(nullptr);
    return c;
}

reference solve(const inputs& in) {
    const auto data = [&](std::size_t k) {
        return static_cast<const double*>(host::real_data(in.at(k)));
    };
    // m: the rows of A1, none when it is empty.
    const int m = host::numel(in.at(0)) == 0 ? 0 : static_cast<int>(host::dims_of(in.at(0))[0]);
    // Room for one residual per row of A1; descend fills it, but it is dropped on return.
    std::vector<double> res(static_cast<std::size_t>(m));
    reference r;
    r.exit = quellan::descend(data(0), data(1), data(2), data(3), data(4), data(5), m, data(6),
                              data(7)[0], r.x, &r.err, &r.iters, res.data());
    return r;
}

// With 3 iterations, looptest and step give 2 + 27 = 29, direction 2 + 18 + 5 = 25, and revert 2 +
// 18 + 1 = 21.
long flushes_for(quellan::exitkind exit, int iters) {
    const long before_loop = 2, full = 9;
    switch (exit) {
        case quellan::exitkind::looptest: return before_loop + full * iters;
        case quellan::exitkind::step: return before_loop + full * iters;
        case quellan::exitkind::direction: return before_loop + full * (iters - 1) + 5;
        case quellan::exitkind::revert: return before_loop + full * (iters - 1) + 1;
    }
    return -1;
}

std::string texts_for(quellan::exitkind exit, int iters) {
    static const char* const loop[9] = {
        "just enter while\n", "before getgrad()\n",  "after getgrad()\n",
        "before finddir()\n", "after finddir()\n",   "before bound()\n",
        "after bound()\n",    "before stepsize()\n", "after stepsize()\n"};
    std::string s = "just checked params\njust got params\n";
    // The two opening texts are already in s. For direction after 1 iteration, 7 - 2 = 5 texts
    // follow, ending with "after finddir()".
    const long points = flushes_for(exit, iters) - 2;
    for (long k = 0; k < points; ++k) s += loop[k % 9];
    return s;
}

qtable::problem four_views() {
    // Cameras [R | t] looking at a point near (0.1, 0.2, 5), image points slightly off.
    const double P[4][12] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0},
                             {1, 0, 0, -1, 0, 1, 0, 0, 0, 0, 1, 0},
                             {1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1, 0},
                             {0.8, 0, -0.6, 0.5, 0, 1, 0, 0.2, 0.6, 0, 0.8, 0.3}};
    const double uv[4][2] = {{0.021, 0.039}, {-0.18, 0.041}, {0.019, -0.161}, {-0.45, 0.098}};
    std::vector<qtable::view> views;
    for (int k = 0; k < 4; ++k) {
        qtable::view v;
        // Both sides hold twelve doubles, row by row, so every fourth one belongs to t.
        std::memcpy(v.P, P[k], sizeof v.P);
        v.u = uv[k][0];
        v.v = uv[k][1];
        views.push_back(v);
    }
    return qtable::from_views("four_views", views, 0.01);
}

}  // namespace harness
