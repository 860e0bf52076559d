// A scene function call made ready once (its outputs and scratch), so that the benchmarks time
// the call alone.
#ifndef QUELLAN_BENCH_SCENE_RUNNER_H
#define QUELLAN_BENCH_SCENE_RUNNER_H

#include <vector>

#include "scene_input.h"

namespace qbench {

// Outputs and scratch of one scene, made once; run() is the call of the scene function.
struct scene_runner {
    quellan::scene s;
    std::vector<double> X, err, iters, exit, status, valid, gap, views, negated, res, start,
        starterr, repeated, degenerate, scratch;
    long long most = 0;

    scene_runner(const qtable::scenedata& d, double tol, int threads, bool optimum)
        : s(qtable::scene_of(d)) {
        s.tol = tol;
        s.optimum = optimum;
        s.threads = threads;
        quellan::scene_check(&s);
        const auto N = static_cast<std::size_t>(s.N);
        for (auto* v : {&err, &iters, &exit, &status, &valid, &gap, &views, &starterr, &repeated})
            v->resize(N);
        X.resize(3 * N);
        start.resize(3 * N);
        negated.resize(static_cast<std::size_t>(d.n));
        degenerate.resize(static_cast<std::size_t>(d.n));
        most = quellan::scene_count(s, out());
        scratch.resize(static_cast<std::size_t>(quellan::scene_scratch(s, most)) / 8 + 1);
    }
    quellan::sceneout out() {
        return quellan::sceneout{
            X.data(),     err.data(),      iters.data(), exit.data(),     status.data(),
            valid.data(), gap.data(),      views.data(), negated.data(),  nullptr,
            start.data(), starterr.data(), nullptr,      repeated.data(), degenerate.data(),
            nullptr,      nullptr,         nullptr};
    }
    void run() {
        const quellan::sceneout o = out();
        quellan::scene_count(s, o);
        quellan::scene_solve(s, o, most, scratch.data());
    }
    double bytes() const { return 8.0 * static_cast<double>(scratch.size()); }
};

}  // namespace qbench

#endif
