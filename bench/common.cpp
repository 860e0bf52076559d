/*
 * Builds the problem sets, runs each descent over a whole set and names the processor. dino_tracks
 * and synthetic fill a dataset's problems together with rows, the sum of their m, while residuals
 * stays zero until count_residuals solves the set once with the baseline's counter on. The three
 * solve_all functions share one loop, so their times differ by the descent they call and not by
 * the bookkeeping around it.
 */
#include "common.h"

#include <cstdio>
#include <cstring>

#include "alternatives.h"
#include "baseline.h"
#include "quellan/quellan.h"
#include "quellan_internal.h"
#include "synth.h"

namespace qbench {

// The buffer keeps one element when m is zero, so that getres is still handed a real array.
double worst_residual(const qtable::problem& p, const double x[3]) {
    std::vector<double> res(p.m > 0 ? static_cast<std::size_t>(p.m) : 1u);
    const quellan::vec3 X{x[0], x[1], x[2]};
    return quellan::getres(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                           p.d.data(), p.m, &X, res.data());
}

dataset dino_tracks(const char* data_dir, bool from_origin, int every) {
    dataset s;
    s.name = from_origin ? "dino-origin" : "dino-linear";
    // With no folder given, the set comes back named but empty, with rows zero.
    if (!data_dir || !*data_dir) return s;
    s.probs = qtable::load_tracks(data_dir, "dinosaur", every, 1e-3);
    for (qtable::problem& p : s.probs) {
        if (from_origin) p.x0[0] = p.x0[1] = p.x0[2] = 0.0;
        s.rows += static_cast<std::uint64_t>(p.m);
    }
    return s;
}

dataset synthetic(int m, int count, std::uint64_t seed) {
    dataset s;
    s.name = "synth-" + std::to_string(m);
    // Scene k takes seed + k, so seed 10 with count 3 draws from 10, 11 and 12. Sets whose seeds
    // lie closer than count therefore share scenes.
    for (int k = 0; k < count; ++k) {
        s.probs.push_back(
            make_scene(m, 0.5, seed + static_cast<std::uint64_t>(k), 1e-3, false).prob);
        s.rows += static_cast<std::uint64_t>(m);
    }
    return s;
}

double solve_all_core(const dataset& s, std::vector<double>* scratch) {
    double sum = 0;
    for (const qtable::problem& p : s.probs) {
        // scratch only grows, so a set allocates until its largest m has been met, and a second
        // run with the same vector does not allocate at all.
        if (scratch->size() < static_cast<std::size_t>(p.m))
            scratch->resize(static_cast<std::size_t>(p.m));
        double x[3], err, iters;
        quellan::descend(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(), p.d.data(),
                         p.m, p.x0, p.tol, x, &err, &iters, scratch->data());
        // x[0] joins the sum so that the point, as well as the error, counts as used.
        sum += err + x[0];
    }
    return sum;
}

double solve_all_two_lanes(const dataset& s, std::vector<double>* scratch) {
    double sum = 0;
    for (const qtable::problem& p : s.probs) {
        if (scratch->size() < static_cast<std::size_t>(p.m))
            scratch->resize(static_cast<std::size_t>(p.m));
        double x[3], err, iters;
        quellan::detail::descend_on(quellan::detail::lanes::two, p.A1.data(), p.A2.data(),
                                    p.b1.data(), p.b2.data(), p.C.data(), p.d.data(), p.m, p.x0,
                                    p.tol, x, &err, &iters, scratch->data(), nullptr);
        sum += err + x[0];
    }
    return sum;
}

double solve_all_baseline(const dataset& s, std::vector<double>* scratch) {
    double sum = 0;
    for (const qtable::problem& p : s.probs) {
        if (scratch->size() < static_cast<std::size_t>(p.m))
            scratch->resize(static_cast<std::size_t>(p.m));
        double x[3], err, iters;
        qbaseline::descend(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                           p.d.data(), p.m, p.x0, p.tol, x, &err, &iters, scratch->data());
        sum += err + x[0];
    }
    return sum;
}

void count_residuals(dataset* s) {
    std::vector<double> scratch;
    // The counter lives in qbaseline and not in the dataset, so it is cleared before counting
    // starts and read after counting stops.
    qbaseline::clear_count();
    qbaseline::count_residuals(true);
    solve_all_baseline(*s, &scratch);
    qbaseline::count_residuals(false);
    s->residuals = qbaseline::residuals_counted();
}

std::string cpu_model() {
    std::FILE* f = std::fopen("/proc/cpuinfo", "r");
    if (!f) return "unknown";
    char line[512];
    std::string out = "unknown";
    while (std::fgets(line, sizeof line, f)) {
        // The loop stops at the first matching line, since the file repeats the entry for each
        // logical processor. With no match the answer stays "unknown".
        if (std::strncmp(line, "model name", 10) == 0) {
            const char* c = std::strchr(line, ':');
            if (c) {
                out = c + 2;
                while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
            }
            break;
        }
    }
    std::fclose(f);
    return out;
}

}  // namespace qbench
