// The whole module per call, for small m where the call itself may cost more than the descent:
// the library's descend against the built Linux module called through the stand-in host (the
// inputs are made once; each call checks them, makes the three outputs and frees the scratch).
//
//   module_call MODULE PROBLEMS_OUT
//
// Writes the problems it times to PROBLEMS_OUT (for the Octave runs) and one line per problem to
// stdout: name m library_us host_us.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "inputs.h"
#include "module.h"
#include "mxhost.h"
#include "problems.h"
#include "quellan/quellan.h"
#include "synth.h"

namespace {

using clk = std::chrono::steady_clock;

// Median over rounds of the time per call, in microseconds.
template <class F>
double per_call(F&& f, int calls) {
    std::vector<double> t;
    for (int round = 0; round < 7; ++round) {
        const auto t0 = clk::now();
        for (int c = 0; c < calls; ++c) f();
        t.push_back(std::chrono::duration<double, std::micro>(clk::now() - t0).count() / calls);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: module_call MODULE PROBLEMS_OUT\n");
        return 2;
    }
    host::module mod;
    std::string why;
    if (!mod.open(argv[1], &why)) {
        std::fprintf(stderr, "module_call: cannot open %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    std::vector<qtable::problem> probs;
    for (int m : {2, 3, 5, 10, 30, 100}) {
        qtable::problem p =
            qbench::make_scene(m, 0.5, 5000u + static_cast<unsigned>(m), 1e-3, false).prob;
        p.name = "m" + std::to_string(m);
        probs.push_back(std::move(p));
    }
    std::FILE* f = std::fopen(argv[2], "w");
    if (!f) {
        std::fprintf(stderr, "module_call: cannot write %s\n", argv[2]);
        return 1;
    }
    for (const qtable::problem& p : probs) qtable::write_problem(f, p);
    std::fclose(f);

    for (const qtable::problem& p : probs) {
        const std::size_t m = static_cast<std::size_t>(p.m);
        std::vector<double> scratch(m);
        double x[3], err, iters, sink = 0;
        const double lib = per_call(
            [&] {
                quellan::descend(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                                 p.d.data(), p.m, p.x0, p.tol, x, &err, &iters, scratch.data());
                sink += err;
            },
            2000);
        const host::inputs in(p);
        const std::vector<const mxArray*> args = in.view();
        bool same = true;
        const double call = per_call(
            [&] {
                const host::outcome r = mod.call(3, args);
                if (r.raised || !r.data(1) || r.data(1)[0] != err) same = false;
            },
            2000);
        if (!same) {
            std::fprintf(stderr, "module_call: %s: the module's answer differs\n", p.name.c_str());
            return 1;
        }
        std::printf("%s %d %.4f %.4f\n", p.name.c_str(), p.m, lib, call);
        (void)sink;
    }
    return 0;
}
