// How close each method comes to the exact minimax optimum F*: the relative gap
// (F(x) - F*) / F*, F being the worst residual at the returned point (getres, not the reported
// err).
//
//   quellan_accuracy [--data=DIR] [--md=FILE] [--every=K] [--scenes=N] [--jobs=J]
//
// The Ipopt runs are spread over J processes (default 8); the quellan and DLT runs and their
// times are taken in the main process, one after another.
//
// F* comes from Ipopt with a tight tolerance (1e-10) from the linear estimate; each optimum is
// checked as a KKT point (the multipliers make a convex combination of the active residual
// gradients that vanishes) and lowered to the best worst residual any method found, which is
// counted and reported.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "alternatives.h"
#include "children.h"
#include "common.h"
#include "quellan/quellan.h"
#include "synth.h"

namespace {

using qtable::problem;

const double kTols[] = {1e-6, 1e-4, 1e-3, 1e-2, 0.1, 0.5};
const int kNtol = 6;

struct method_stats {
    std::string name;
    std::vector<double> gaps;
    double seconds = 0;
    double iters = 0;
    int failed = 0;  // no point returned
};

struct set_result {
    std::string name;
    int problems = 0;
    int kkt_ok = 0;
    int skipped = 0;               // F* = 0 or no optimum
    int status[4] = {0, 0, 0, 0};  // Ipopt's tight run: success, tiny step, acceptable, other
    int unverified = 0;            // no KKT point found: left out
    int lowered = 0;               // a method found a lower worst residual than Ipopt's tight run
    double worst_lowering = 0;
    double worst_stationarity = 0;
    double worst_spread = 0;
    std::vector<method_stats> methods;
    int jobs = 1;
    std::string label;  // short name of the set
};

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    const double pos = q * static_cast<double>(v.size() - 1);
    const std::size_t i = static_cast<std::size_t>(pos);
    const double f = pos - static_cast<double>(i);
    return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

using clk = std::chrono::steady_clock;

bool kkt(const qbench::optimum& o) { return o.stationarity < 1e-6 && o.spread < 1e-6; }

// When Ipopt's run from the linear estimate is no KKT point, a second run starts from
// quellan's point (tol 1e-2); the verified one, else the lower one, is kept.
void retry(qbench::ipopt_solver& s, const problem& p, qbench::optimum* o) {
    if (kkt(*o)) return;
    std::vector<double> scratch(static_cast<std::size_t>(std::max(p.m, 1)));
    double x[3], err, iters;
    quellan::descend(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(), p.d.data(),
                     p.m, p.x0, 1e-2, x, &err, &iters, scratch.data());
    qbench::optimum again;
    s.solve(p, x, &again);
    if (kkt(again) || again.F < o->F) *o = again;
}

// Ipopt's two runs of one problem, as a child process hands them back.
struct ipopt_runs {
    qbench::optimum normal, tight;
    double seconds;  // of the normal run
};

// Ipopt on every problem, spread over child processes (one solver per process; the runs are
// independent). Each child writes its records to a temporary file.
std::vector<ipopt_runs> run_ipopt(const std::vector<problem>& probs, int jobs) {
    std::vector<bool> got;
    std::vector<ipopt_runs> out = qbench::in_children<ipopt_runs>(
        probs.size(), jobs,
        [&] {
            return [&probs, tight = std::make_unique<qbench::ipopt_solver>(1e-10),
                    normal = std::make_unique<qbench::ipopt_solver>(1e-8)](std::size_t i) {
                ipopt_runs r;
                const auto t0 = clk::now();
                normal->solve(probs[i], probs[i].x0, &r.normal);
                r.seconds = std::chrono::duration<double>(clk::now() - t0).count();
                tight->solve(probs[i], probs[i].x0, &r.tight);
                retry(*tight, probs[i], &r.tight);
                return r;
            };
        },
        &got);
    // Whatever a child did not deliver (none started, or one died) is solved here.
    qbench::ipopt_solver tight(1e-10), normal(1e-8);
    for (std::size_t i = 0; i < probs.size(); ++i) {
        if (got[i]) continue;
        const auto t0 = clk::now();
        normal.solve(probs[i], probs[i].x0, &out[i].normal);
        out[i].seconds = std::chrono::duration<double>(clk::now() - t0).count();
        tight.solve(probs[i], probs[i].x0, &out[i].tight);
        retry(tight, probs[i], &out[i].tight);
    }
    return out;
}

set_result run(const std::string& name, std::vector<problem>& probs, int jobs) {
    set_result out;
    out.name = name;
    out.jobs = jobs;
    std::vector<std::string> names;
    for (double t : kTols) {
        char b[64];
        std::snprintf(b, sizeof b, "quellan, tol %g", t);
        names.push_back(b);
    }
    names.push_back("quellan from the origin, tol 1e-3");
    names.push_back("Ipopt optimum (default tol 1e-8)");
    names.push_back("DLT (SVD)");
    for (const std::string& n : names) out.methods.push_back({n, {}, 0, 0, 0});

    const std::vector<ipopt_runs> ip = run_ipopt(probs, jobs);
    std::vector<double> scratch;
    for (std::size_t pi = 0; pi < probs.size(); ++pi) {
        const problem& p = probs[pi];
        ++out.problems;
        scratch.resize(static_cast<std::size_t>(std::max(p.m, 1)));
        std::vector<double> F(names.size(), std::nan(""));
        // quellan at every tol, from the problem's start (the linear estimate).
        for (int k = 0; k <= kNtol; ++k) {
            const double tol = k < kNtol ? kTols[k] : 1e-3;
            const double zero[3] = {0, 0, 0};
            const double* x0 = k < kNtol ? p.x0 : zero;
            double x[3], err, iters;
            const auto t0 = clk::now();
            quellan::descend(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                             p.d.data(), p.m, x0, tol, x, &err, &iters, scratch.data());
            out.methods[k].seconds += std::chrono::duration<double>(clk::now() - t0).count();
            out.methods[k].iters += iters;
            F[k] = qbench::worst_residual(p, x);
        }
        out.methods[kNtol + 1].seconds += ip[pi].seconds;
        out.methods[kNtol + 1].iters += ip[pi].normal.iterations;
        F[kNtol + 1] = ip[pi].normal.F;
        double xd[3];
        const auto t0 = clk::now();
        const bool ok = qbench::dlt(p, xd);
        out.methods[kNtol + 2].seconds += std::chrono::duration<double>(clk::now() - t0).count();
        F[kNtol + 2] = ok ? qbench::worst_residual(p, xd) : std::nan("");

        const qbench::optimum& ref = ip[pi].tight;
        ++out.status[ref.status == 0 ? 0 : ref.status == 3 ? 1 : ref.status == 4 ? 2 : 3];
        if (kkt(ref)) {
            ++out.kkt_ok;
            out.worst_stationarity = std::max(out.worst_stationarity, ref.stationarity);
            out.worst_spread = std::max(out.worst_spread, ref.spread);
        } else {
            ++out.unverified;
            continue;
        }
        double Fs = ref.F;
        for (double f : F)
            if (f < Fs) Fs = f;
        if (Fs < ref.F) {
            ++out.lowered;
            out.worst_lowering = std::max(out.worst_lowering, (ref.F - Fs) / ref.F);
        }
        if (!(Fs > 0) || !std::isfinite(Fs)) {
            ++out.skipped;
            continue;
        }
        for (std::size_t k = 0; k < F.size(); ++k) {
            if (std::isnan(F[k])) {
                ++out.methods[k].failed;
                continue;
            }
            out.methods[k].gaps.push_back((F[k] - Fs) / Fs);
        }
    }
    return out;
}

void write(std::FILE* f, const set_result& r) {
    std::fprintf(f, "### %s: %d problems\n\n", r.name.c_str(), r.problems);
    std::fprintf(f,
                 "F* (Ipopt, tol 1e-10; from quellan's point where the linear start fails) "
                 "verified as a KKT point for %d of %d, the others left out (stationarity "
                 "residual at most %.1e, weighted rows within %.1e of F*; Ipopt ended with "
                 "success %d, tiny step %d, acceptable point %d, other %d times); F* lowered to a "
                 "better point another method "
                 "found in %d (by at most %.1e relative); %d without a positive optimum "
                 "left out.\n\n",
                 r.kkt_ok, r.problems, r.worst_stationarity, r.worst_spread, r.status[0],
                 r.status[1], r.status[2], r.status[3], r.lowered, r.worst_lowering, r.skipped);
    std::fprintf(f,
                 "| method | median gap | 90th percentile | max | within 1e-3 | mean iterations "
                 "| time per point |\n|---|---|---|---|---|---|---|\n");
    for (const method_stats& m : r.methods) {
        const std::size_t n = m.gaps.size();
        const double within =
            n ? static_cast<double>(std::count_if(m.gaps.begin(), m.gaps.end(),
                                                  [](double g) { return g <= 1e-3; })) /
                    n
              : std::nan("");
        char it[32] = "–";
        if (m.iters > 0) std::snprintf(it, sizeof it, "%.1f", m.iters / r.problems);
        std::fprintf(f, "| %s | %.2e | %.2e | %.2e | %.1f%% | %s | %.3g µs |\n", m.name.c_str(),
                     quantile(m.gaps, 0.5), quantile(m.gaps, 0.9), quantile(m.gaps, 1.0),
                     100 * within, it, 1e6 * m.seconds / r.problems);
        if (m.failed) std::fprintf(f, "|   (no point for %d problems) | | | | | | |\n", m.failed);
    }
    std::fprintf(f,
                 "\nGap: (F(x) - F*) / F*, F the worst residual at the returned point. Ipopt's "
                 "times come from %d processes running side by side; the benchmark table "
                 "has the exact figure.\n\n",
                 r.jobs);
}

}  // namespace

int main(int argc, char** argv) {
    std::string data, md;
    int every = 1, scenes = 2000, jobs = 8;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--data=", 0) == 0) data = a.substr(7);
        else if (a.rfind("--md=", 0) == 0) md = a.substr(5);
        else if (a.rfind("--every=", 0) == 0) every = std::atoi(a.c_str() + 8);
        else if (a.rfind("--scenes=", 0) == 0) scenes = std::atoi(a.c_str() + 9);
        else if (a.rfind("--jobs=", 0) == 0) jobs = std::max(1, std::atoi(a.c_str() + 7));
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (!qbench::have_ipopt()) {
        std::fprintf(stderr, "quellan_accuracy needs Ipopt\n");
        return 2;
    }
    std::vector<set_result> results;
    if (!data.empty()) {
        qbench::dataset d = qbench::dino_tracks(data.c_str(), false, every);
        if (d.probs.empty()) {
            std::fprintf(stderr, "no dinosaur tracks in %s\n", data.c_str());
            return 2;
        }
        results.push_back(run("Real tracks (dinosaur), from the linear estimate", d.probs, jobs));
        results.back().label = "real tracks";
    }
    // Synthetic scenes with known points: 2 to 30 views, pixel noise 1, started from the DLT.
    std::vector<problem> syn;
    const int views[] = {2, 3, 4, 5, 7, 10, 20, 30};
    for (int k = 0; k < scenes; ++k) {
        problem p =
            qbench::make_scene(views[k % 8], 1.0, 777000u + static_cast<unsigned>(k), 1e-3, false)
                .prob;
        double x[3];
        if (qbench::dlt(p, x)) std::copy(x, x + 3, p.x0);
        syn.push_back(std::move(p));
    }
    results.push_back(run(
        "Synthetic scenes (2 to 30 views, pixel noise 1), from the linear estimate", syn, jobs));
    results.back().label = "synthetic scenes";

    std::FILE* f = md.empty() ? stdout : std::fopen(md.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", md.c_str());
        return 1;
    }
    for (const set_result& r : results) write(f, r);
    // The tol whose worst 90th percentile over the sets is smallest.
    int best = 0;
    double best_p90 = 1e300;
    for (int k = 0; k < kNtol; ++k) {
        double worst = 0;
        for (const set_result& r : results)
            worst = std::max(worst, quantile(r.methods[k].gaps, 0.9));
        if (worst < best_p90) {
            best_p90 = worst;
            best = k;
        }
    }
    std::fprintf(f,
                 "Of the tolerances tried, tol = %g has the smallest 90th percentile of the gap "
                 "over %s:",
                 kTols[best], results.size() > 1 ? "both sets" : "the set");
    for (const set_result& r : results)
        std::fprintf(f, "%s %.2e on the %s", &r == &results.front() ? "" : ",",
                     quantile(r.methods[best].gaps, 0.9), r.label.c_str());
    std::fprintf(f, ".\n\n");
    if (f != stdout) std::fclose(f);
    return 0;
}
