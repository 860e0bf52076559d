// Speed of the descent, side by side with its scalar transcription, the limit of a residual pass
// and the alternatives (Ipopt's exact optimum, the DLT), in one run.
//
//   quellan_bench [--data=DIR] [--md=FILE] [--plot=FILE] [--quick] [benchmark flags]
//
// --md writes the tables (markdown), --plot the time per problem against m (gnuplot data).
// Without --data only the synthetic sets run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "alternatives.h"
#include "baseline.h"
#include "common.h"
#include "limit.h"
#include "quellan/quellan.h"
#include "quellan_internal.h"

namespace {

using qbench::dataset;

// What one benchmark iteration does: points solved, residuals evaluated.
struct work {
    double points = 0;
    double residuals = 0;
};

// Keyed by the name as registered, without the library's suffixes. Looking up an unknown name
// through operator[] adds a zero entry, and the missing time makes the quotient NaN, which the
// formatters print as a dash.
std::map<std::string, work> g_work;
std::map<std::string, std::vector<double>> g_times;  // ns per iteration, one per repetition

// Passes everything on to the console as usual and keeps the raw times on the side, so that the
// tables can be built after all runs have ended.
class collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // With several repetitions the library also reports aggregates such as mean and
            // standard deviation; counted as samples they would distort the median.
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            // The adjusted time is per iteration but in the run's own unit, so it is brought to
            // nanoseconds: 2.5 µs is stored as 2500.
            double t = r.GetAdjustedRealTime();
            switch (r.time_unit) {
                case benchmark::kSecond: t *= 1e9; break;
                case benchmark::kMillisecond: t *= 1e6; break;
                case benchmark::kMicrosecond: t *= 1e3; break;
                default: break;
            }
            g_times[r.benchmark_name()].push_back(t);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Median time per iteration in ns, or NaN when the benchmark did not run.
double median_ns(const std::string& name) {
    // Repetitions report as "name/repeats:3"; match on the prefix.
    std::vector<double> v;
    // The slash after the name matters: without it, a name ending in 10 would also collect the
    // times of one ending in 100.
    for (const auto& kv : g_times)
        if (kv.first == name || kv.first.rfind(name + "/", 0) == 0)
            v.insert(v.end(), kv.second.begin(), kv.second.end());
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    // The middle sample of an odd count, else the mean of the two middle ones.
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Nanoseconds per problem: one iteration solves a whole set, so its time is divided by the points
// recorded at registration. NaN from a missing run carries through.
double per_point(const std::string& name) { return median_ns(name) / g_work[name].points; }
// Meaningful only for names registered with a residual count; the Ipopt and DLT entries carry 0
// there.
double per_residual(const std::string& name) { return median_ns(name) / g_work[name].residuals; }

// Measures wall-clock time. seconds_per_iter is a rough estimate that only decides how often to
// run; callers pass 0 for kernels that are short at every size.
benchmark::internal::Benchmark* tune(benchmark::internal::Benchmark* b, double seconds_per_iter,
                                     bool quick) {
    b->Unit(benchmark::kMicrosecond)->UseRealTime();
    // Slow sets get a single iteration, because filling a minimum time three times over would
    // stretch the whole run.
    if (seconds_per_iter > 0.5) {
        b->Iterations(1)->Repetitions(1);
    } else {
        b->MinTime(quick ? 0.05 : 0.2)->Repetitions(quick ? 1 : 3);
    }
    return b;
}

// The direction of the first iteration at x0 and its step interval, for the stepsize runs.
struct line {
    // Start point and unit direction in the library's type; the benchmarks copy them into the
    // transcription's type.
    quellan::vec3 X, dir;
    // Step interval from getbound, within which the depths stay nonnegative.
    double lo, hi;
    double evaluations;  // residual evaluations of one stepsize call
};

// Replays the first round of the descent with the transcription up to the step search. Both
// stepsize benchmarks then get the same point, direction and interval, so their times differ only
// by implementation.
line first_line(const qtable::problem& p) {
    std::vector<double> res(static_cast<std::size_t>(p.m));
    qbaseline::pt X{p.x0[0], p.x0[1], p.x0[2]};
    const double F = qbaseline::getres(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                                       p.C.data(), p.d.data(), p.m, &X, res.data());
    int active[4];
    const int n = qbaseline::getactive(res.data(), p.m, F, p.tol, active);
    qbaseline::pt g[4], dir;
    qbaseline::pt* grads[4] = {&g[0], &g[1], &g[2], &g[3]};
    qbaseline::getneggrad(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                          p.d.data(), p.m, &X, n, active, grads);
    qbaseline::meb(grads, n, &dir);
    const double L = std::sqrt((dir.x * dir.x + dir.y * dir.y) + dir.z * dir.z);
    line out;
    out.X = {X.x, X.y, X.z};
    out.dir = {dir.x / L, dir.y / L, dir.z / L};
    qbaseline::pt bdir{out.dir.x, out.dir.y, out.dir.z};
    qbaseline::getbound(p.C.data(), p.d.data(), p.m, &X, &bdir, &out.lo, &out.hi);
    // One untimed stepsize call with counting on yields the divisor for the per-residual figures.
    // Its step is discarded, and counting goes off again so that the timed runs don't pay for it.
    // A search of 24 trials at m = 1000 gives 72000.
    qbaseline::clear_count();
    qbaseline::count_residuals(true);
    qbaseline::stepsize(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(), p.d.data(),
                        p.m, &X, &bdir, out.lo, out.hi);
    qbaseline::count_residuals(false);
    out.evaluations = static_cast<double>(qbaseline::residuals_counted());
    return out;
}

const char* lim_name(bool avx2) { return avx2 ? "avx2" : "sse2"; }

// Three significant digits in the largest fitting unit: 1234.5 ns becomes 1.23 µs. A missing
// figure, NaN, becomes a dash.
std::string fmt_time(double ns) {
    char buf[64];
    if (!std::isfinite(ns)) return "–";
    if (ns < 1e3) std::snprintf(buf, sizeof buf, "%.3g ns", ns);
    else if (ns < 1e6) std::snprintf(buf, sizeof buf, "%.3g µs", ns / 1e3);
    else if (ns < 1e9) std::snprintf(buf, sizeof buf, "%.3g ms", ns / 1e6);
    else std::snprintf(buf, sizeof buf, "%.3g s", ns / 1e9);
    return buf;
}

// f must be a printf format with exactly one conversion, for a double.
std::string fmt(double v, const char* f) {
    if (!std::isfinite(v)) return "–";
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    // Initialize takes the library's own flags out of argv, so it has to come before the loop
    // below, which rejects everything it doesn't know.
    benchmark::Initialize(&argc, argv);
    std::string data, md, plot;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--data=", 0) == 0) data = a.substr(7);
        else if (a.rfind("--md=", 0) == 0) md = a.substr(5);
        else if (a.rfind("--plot=", 0) == 0) plot = a.substr(7);
        else if (a == "--quick") quick = true;
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    // The sets. Real tracks first; the Ipopt runs take every 10th track.
    std::vector<dataset> tracks;
    if (!data.empty()) {
        // The order is relied on below: the first set starts from the linear estimate, the second
        // from the origin, and the table header takes its point count from the first.
        tracks.push_back(qbench::dino_tracks(data.c_str(), false));
        tracks.push_back(qbench::dino_tracks(data.c_str(), true));
        if (tracks[0].probs.empty()) {
            std::fprintf(stderr, "no dinosaur tracks in %s\n", data.c_str());
            return 2;
        }
    }
    const int ms[] = {2, 3, 5, 10, 30, 100, 1000, 10000, 100000, 1000000};
    std::vector<dataset> synth;
    for (int m : ms) {
        // Aims at about 20000 rows per set, within 1 to 200 problems: m = 2 is capped at 200, m =
        // 1000 gets 20, and m = 100000, where the division gives 0, gets 1.
        const int count = std::max(1, std::min(200, 20000 / m));
        synth.push_back(qbench::synthetic(m, quick && m >= 1000000 ? 0 : count, 1000u * m));
    }
    // The largest set was requested with no problems in quick mode; it is removed here because the
    // loops below take probs[0] of every synthetic set without checking.
    if (quick) synth.pop_back();
    // Has to precede registration, since s.residuals feeds both the time estimates and the
    // divisors in g_work.
    for (dataset& s : tracks) qbench::count_residuals(&s);
    for (dataset& s : synth) qbench::count_residuals(&s);

    // One buffer for every run, so no allocation is timed. getres writes m entries into it, so it
    // has to hold at least the largest m, 1000000. Sharing works because the benchmarks run one
    // after another.
    std::vector<double> scratch(2000000);
    // Descent, library and transcription.
    for (const std::vector<dataset>* group : {&tracks, &synth}) {
        // The lambdas keep references to s and run only much later, in RunSpecifiedBenchmarks.
        // From here on neither vector may grow, shrink or be moved.
        for (const dataset& s : *group) {
            // Assumes 4 ns per residual: 1.25e8 residuals come to 0.5 s, and anything above that
            // makes tune settle for a single iteration.
            const double est = static_cast<double>(s.residuals) * 4e-9;  // seconds, baseline
            const bool sse2 = s.name == "dino-linear" || s.name == "synth-1000";
            // impl 0 is the library, 1 the transcription, 2 the library's two-lane form, which is
            // registered only for the two sets that the targets table quotes.
            for (int impl = 0; impl < (sse2 ? 3 : 2); ++impl) {
                const std::string name = "descend/" + s.name +
                                         (impl == 2 ? "/two-lanes"
                                          : impl    ? "/baseline"
                                                    : "/quellan");
                g_work[name] = {static_cast<double>(s.probs.size()),
                                static_cast<double>(s.residuals)};
                tune(benchmark::RegisterBenchmark(
                         name.c_str(),
                         [&s, &scratch, impl](benchmark::State& st) {
                             for (auto _ : st) {
                                 const double r = impl == 2
                                                      ? qbench::solve_all_two_lanes(s, &scratch)
                                                  : impl ? qbench::solve_all_baseline(s, &scratch)
                                                         : qbench::solve_all_core(s, &scratch);
                                 // Marks the result as used; otherwise the compiler could drop the
                                 // solves whose outcome nobody reads.
                                 benchmark::DoNotOptimize(r);
                             }
                         }),
                     est, quick);
            }
        }
    }

    // Residual passes: getres, stepsize and the limit kernel on the first problem of each size.
    std::vector<line> lines(synth.size());
    for (std::size_t k = 0; k < synth.size(); ++k) {
        const qtable::problem& p = synth[k].probs[0];
        // lines was given its full size beforehand, so this element stays in place and the
        // stepsize lambdas can hold a reference to it.
        lines[k] = first_line(p);
        const std::string m = std::to_string(p.m);
        const double rows = p.m;
        for (int impl = 0; impl < 2; ++impl) {
            const std::string name = "getres/" + m + (impl ? "/baseline" : "/quellan");
            // One iteration is a single pass over one problem, which evaluates each row once.
            g_work[name] = {1, rows};
            tune(benchmark::RegisterBenchmark(
                     name.c_str(),
                     [&p, &scratch, impl](benchmark::State& st) {
                         // The same start in both point types, built outside the loop so that the
                         // conversion isn't timed.
                         const quellan::vec3 X{p.x0[0], p.x0[1], p.x0[2]};
                         const qbaseline::pt bX{p.x0[0], p.x0[1], p.x0[2]};
                         for (auto _ : st) {
                             const double F =
                                 impl ? qbaseline::getres(p.A1.data(), p.A2.data(), p.b1.data(),
                                                          p.b2.data(), p.C.data(), p.d.data(), p.m,
                                                          &bX, scratch.data())
                                      : quellan::getres(p.A1.data(), p.A2.data(), p.b1.data(),
                                                        p.b2.data(), p.C.data(), p.d.data(), p.m,
                                                        &X, scratch.data());
                             benchmark::DoNotOptimize(F);
                             // Makes the residuals written to scratch count as observed, so the
                             // stores stay part of the measured work.
                             benchmark::ClobberMemory();
                         }
                     }),
                 0, quick);
            const line& L = lines[k];
            const std::string sname = "stepsize/" + m + (impl ? "/baseline" : "/quellan");
            // The divisor is the count taken in first_line. It serves both implementations, as
            // they are meant to agree bit for bit and so take the same trials.
            g_work[sname] = {1, L.evaluations};
            tune(benchmark::RegisterBenchmark(
                     sname.c_str(),
                     [&p, &L, impl](benchmark::State& st) {
                         const qbaseline::pt bX{L.X.x, L.X.y, L.X.z};
                         const qbaseline::pt bd{L.dir.x, L.dir.y, L.dir.z};
                         for (auto _ : st) {
                             const double t =
                                 impl ? qbaseline::stepsize(p.A1.data(), p.A2.data(), p.b1.data(),
                                                            p.b2.data(), p.C.data(), p.d.data(),
                                                            p.m, &bX, &bd, L.lo, L.hi)
                                      : quellan::stepsize(p.A1.data(), p.A2.data(), p.b1.data(),
                                                          p.b2.data(), p.C.data(), p.d.data(), p.m,
                                                          &L.X, &L.dir, L.lo, L.hi);
                             benchmark::DoNotOptimize(t);
                         }
                     }),
                 L.evaluations * 4e-9, quick);
        }
        for (int isa = 0; isa < 3; ++isa) {
            // Running the AVX2 kernel on a processor without it would end the program with an
            // illegal instruction. The tables then use the sse2 name.
            if (isa == 2 && !qbench::cpu_has_avx2()) continue;
            const char* names[] = {"scalar", "sse2", "avx2"};
            const std::string name = "limit/" + m + "/" + names[isa];
            g_work[name] = {1, rows};
            tune(benchmark::RegisterBenchmark(
                     name.c_str(),
                     [&p, isa](benchmark::State& st) {
                         for (auto _ : st) {
                             const double F =
                                 isa == 0 ? qbench::limit_scalar(p.A1.data(), p.A2.data(),
                                                                 p.b1.data(), p.b2.data(),
                                                                 p.C.data(), p.d.data(), p.m)
                                 : isa == 1
                                     ? qbench::limit_sse2(p.A1.data(), p.A2.data(), p.b1.data(),
                                                          p.b2.data(), p.C.data(), p.d.data(), p.m)
                                     : qbench::limit_avx2(p.A1.data(), p.A2.data(), p.b1.data(),
                                                          p.b2.data(), p.C.data(), p.d.data(), p.m);
                             benchmark::DoNotOptimize(F);
                         }
                     }),
                 0, quick);
        }
    }

    // The alternatives: Ipopt from the linear start (DLT), and the DLT itself.
    std::vector<dataset> ipopt_sets;
    if (qbench::have_ipopt()) {
        if (!tracks.empty()) {
            dataset sub = qbench::dino_tracks(data.c_str(), false, 10);
            // The tables look the figure up under this name, beside the descend entries for the
            // full set, although only every tenth track is solved here.
            sub.name = "dino-linear";
            ipopt_sets.push_back(std::move(sub));
        }
        for (const dataset& s : synth) {
            const int m = s.probs.empty() ? 0 : s.probs[0].m;
            if (m == 0 || m > 1000) continue;  // beyond, one solve takes minutes
            dataset sub;
            sub.name = s.name;
            // At most 20 problems per set, and a single one at m = 1000, to keep the solver's
            // share of the run bounded. Per-point figures stay comparable because each set is
            // divided by its own count.
            const std::size_t n = std::min<std::size_t>(s.probs.size(), m >= 1000 ? 1 : 20);
            // The problems are copied, so the new starts written below don't reach the descend
            // benchmarks, which refer to the originals.
            sub.probs.assign(s.probs.begin(), s.probs.begin() + static_cast<long>(n));
            // From the linear estimate, as for the real tracks.
            for (qtable::problem& p : sub.probs) {
                double x[3];
                // When the DLT gives no point, the problem keeps the start it came with.
                if (qbench::dlt(p, x)) std::copy(x, x + 3, p.x0);
            }
            ipopt_sets.push_back(std::move(sub));
        }
    }
    // Static storage lets the lambda below use the solver without capturing it. One instance
    // serves every set, so its construction is never timed.
    static qbench::ipopt_solver ipopt(1e-8);
    // Registration waits until ipopt_sets is complete: a push_back could move the elements and
    // leave the captured references dangling.
    for (const dataset& s : ipopt_sets) {
        const std::string name = "ipopt/" + s.name;
        g_work[name] = {static_cast<double>(s.probs.size()), 0};
        // Roughly 2 ms per problem plus 10 µs per row, with the first problem's m standing for the
        // set. Twenty problems of 100 rows give 0.06 s, well under the single-run threshold.
        const double est = s.probs.size() * (0.002 + s.probs[0].m * 1e-5);
        tune(benchmark::RegisterBenchmark(name.c_str(),
                                          [&s](benchmark::State& st) {
                                              qbench::optimum o;
                                              for (auto _ : st) {
                                                  for (const qtable::problem& p : s.probs) {
                                                      ipopt.solve(p, p.x0, &o);
                                                      benchmark::DoNotOptimize(o.F);
                                                  }
                                              }
                                          }),
             est, quick);
    }
    if (qbench::have_eigen()) {
        for (const std::vector<dataset>* group : {&tracks, &synth}) {
            for (const dataset& s : *group) {
                // The linear estimate uses only the rows, not a start point, so timing it on the
                // set started from the origin would add nothing.
                if (s.name == "dino-origin" || s.probs.empty()) continue;
                const std::string name = "dlt/" + s.name;
                g_work[name] = {static_cast<double>(s.probs.size()), 0};
                tune(benchmark::RegisterBenchmark(name.c_str(),
                                                  [&s](benchmark::State& st) {
                                                      double x[3];
                                                      for (auto _ : st) {
                                                          for (const qtable::problem& p : s.probs) {
                                                              qbench::dlt(p, x);
                                                              benchmark::DoNotOptimize(x[0]);
                                                          }
                                                      }
                                                  }),
                     static_cast<double>(s.rows) * 1e-7, quick);
            }
        }
    }

    collector rep;
    // Nothing registered above has run before this call. It fills g_times, so every figure must be
    // read after it; benchmarks left out by a filter flag simply have no entry.
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();

    // Tables.
    std::FILE* out = md.empty() ? stdout : std::fopen(md.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", md.c_str());
        return 1;
    }
    const bool avx2 = qbench::cpu_has_avx2();
    // Has to match the last part of a name registered under limit/, since it is used to look the
    // times up.
    const char* lim = avx2 ? "avx2" : "sse2";
    std::fprintf(out, "Machine: %s, %s. Times are medians of %s; one run of `quellan_bench`.\n\n",
                 qbench::cpu_model().c_str(), avx2 ? "AVX2" : "SSE2 only",
                 quick ? "one repetition" : "three repetitions (one for runs over 0.5 s)");
    if (!tracks.empty()) {
        std::fprintf(out, "### Real tracks (dinosaur, %zu points, tol 1e-3)\n\n",
                     tracks[0].probs.size());
        std::fprintf(
            out,
            "| start | mean m | quellan per point | scalar transcription | speed-up | "
            "Ipopt optimum | Ipopt / quellan | DLT (SVD) |\n|---|---|---|---|---|---|---|---|\n");
        for (const dataset& s : tracks) {
            const double q = per_point("descend/" + s.name + "/quellan");
            const double b = per_point("descend/" + s.name + "/baseline");
            // Ipopt and the DLT were timed only for the linear start, so the row for the origin
            // shows dashes in their columns.
            const bool lin = s.name == "dino-linear";
            const double ip = lin ? per_point("ipopt/dino-linear") : std::nan("");
            const double dl = lin ? per_point("dlt/dino-linear") : std::nan("");
            std::fprintf(out, "| %s | %.2f | %s | %s | %.2fx | %s | %s | %s |\n",
                         lin ? "linear estimate" : "origin",
                         static_cast<double>(s.rows) / s.probs.size(), fmt_time(q).c_str(),
                         fmt_time(b).c_str(), b / q, fmt_time(ip).c_str(),
                         fmt(ip / q, "%.0fx").c_str(), fmt_time(dl).c_str());
        }
        std::fprintf(out, "\n");
    }
    std::fprintf(out,
                 "### Synthetic scenes by m (pixel noise 0.5, tol 1e-3; Ipopt and DLT from "
                 "the linear estimate)\n\n");
    std::fprintf(out,
                 "| m | problems | quellan per problem | scalar transcription | speed-up | "
                 "quellan per residual | transcription per residual | Ipopt optimum | "
                 "Ipopt / quellan | DLT (SVD) |\n|---|---|---|---|---|---|---|---|---|---|\n");
    // Without a path, or when the file can't be opened, pf is null and the plot rows are skipped
    // while the tables are still written.
    std::FILE* pf = plot.empty() ? nullptr : std::fopen(plot.c_str(), "w");
    if (pf)
        std::fprintf(pf,
                     "# m quellan_s baseline_s ipopt_s dlt_s quellan_ns_per_residual "
                     "baseline_ns_per_residual limit_ns_per_residual\n");
    for (std::size_t k = 0; k < synth.size(); ++k) {
        const dataset& s = synth[k];
        if (s.probs.empty()) continue;
        const int m = s.probs[0].m;
        const double q = per_point("descend/" + s.name + "/quellan");
        const double b = per_point("descend/" + s.name + "/baseline");
        const double qr = per_residual("descend/" + s.name + "/quellan");
        const double br = per_residual("descend/" + s.name + "/baseline");
        // Sets above m = 1000 have no Ipopt entry. Asking with count first avoids adding an empty
        // one to g_work.
        const double ip =
            g_work.count("ipopt/" + s.name) ? per_point("ipopt/" + s.name) : std::nan("");
        const double dl = per_point("dlt/" + s.name);
        std::fprintf(out, "| %d | %zu | %s | %s | %.2fx | %s | %s | %s | %s | %s |\n", m,
                     s.probs.size(), fmt_time(q).c_str(), fmt_time(b).c_str(), b / q,
                     fmt_time(qr).c_str(), fmt_time(br).c_str(), fmt_time(ip).c_str(),
                     fmt(ip / q, "%.0fx").c_str(), fmt_time(dl).c_str());
        if (pf) {
            const double limr = per_residual("limit/" + std::to_string(m) + "/" + lim);
            // Times per problem are converted from nanoseconds to seconds; the last three columns
            // stay in nanoseconds per residual, as the header line of the file says.
            std::fprintf(pf, "%d %.6g %.6g %.6g %.6g %.6g %.6g %.6g\n", m, q * 1e-9, b * 1e-9,
                         ip * 1e-9, dl * 1e-9, qr, br, limr);
        }
    }
    if (pf) std::fclose(pf);
    std::fprintf(out,
                 "\n### Residual passes against the limit kernel (%s: rows streamed once, one "
                 "square root and one division per residual)\n\n",
                 lim);
    std::fprintf(out,
                 "| m | limit per residual | getres | getres / limit | transcription getres | "
                 "stepsize per residual | stepsize / limit | transcription stepsize |\n"
                 "|---|---|---|---|---|---|---|---|\n");
    for (std::size_t k = 0; k < synth.size(); ++k) {
        if (synth[k].probs.empty()) continue;
        const std::string m = std::to_string(synth[k].probs[0].m);
        // Common yardstick of the row: a ratio of 1 below means a residual costs as much as in the
        // bare kernel.
        const double l = per_residual("limit/" + m + "/" + lim);
        const double g = per_residual("getres/" + m + "/quellan");
        const double gb = per_residual("getres/" + m + "/baseline");
        const double s = per_residual("stepsize/" + m + "/quellan");
        const double sb = per_residual("stepsize/" + m + "/baseline");
        std::fprintf(out, "| %s | %s | %s | %.2f | %s | %s | %.2f | %s |\n", m.c_str(),
                     fmt_time(l).c_str(), fmt_time(g).c_str(), g / l, fmt_time(gb).c_str(),
                     fmt_time(s).c_str(), s / l, fmt_time(sb).c_str());
    }

    // The targets, from the figures above.
    {
        // These names are spelled out, so the targets depend on m = 1000 staying in ms and on its
        // two-lane variant being registered above.
        const double q1k = per_point("descend/synth-1000/quellan");
        const double b1k = per_point("descend/synth-1000/baseline");
        const double s1k = per_point("descend/synth-1000/two-lanes");
        // Hides the outer lim, which is the kernel's name; here it is that kernel's time per
        // residual, and the next two figures are multiples of it.
        const double lim = per_residual(std::string("limit/1000/") + lim_name(avx2));
        const double g1k = per_residual("getres/1000/quellan") / lim;
        const double st1k = per_residual("stepsize/1000/quellan") / lim;
        std::fprintf(out, "\n### Targets\n\n| target | measured |\n|---|---|\n");
        std::fprintf(out,
                     "| m = 1000: at least 3x faster than the scalar transcription | %.2fx "
                     "(%.2fx with two lanes only) |\n",
                     b1k / q1k, b1k / s1k);
        std::fprintf(out,
                     "| m = 1000: residual pass within 1.5x of the limit kernel | getres "
                     "%.2fx, stepsize %.2fx |\n",
                     g1k, st1k);
        if (!tracks.empty()) {
            const double q = per_point("descend/dino-linear/quellan");
            const double b = per_point("descend/dino-linear/baseline");
            const double s2 = per_point("descend/dino-linear/two-lanes");
            std::fprintf(out,
                         "| real tracks: at least 1.5x faster per point than the scalar "
                         "transcription | %.2fx (%.2fx with two lanes only) |\n",
                         b / q, b / s2);
            std::fprintf(out,
                         "| at least 100x faster per point than the Ipopt optimum | %s on "
                         "the real tracks |\n",
                         fmt(per_point("ipopt/dino-linear") / q, "%.0fx").c_str());
        }
        double lo = 1e300, hi = 0;
        for (const dataset& s : synth) {
            if (s.probs.empty() || s.probs[0].m < 10) continue;
            const double r = per_residual("descend/" + s.name + "/quellan");
            // A NaN from a benchmark that didn't run leaves both bounds alone, because std::min
            // and std::max keep their first argument when the comparison is false.
            lo = std::min(lo, r);
            hi = std::max(hi, r);
        }
        double ilo = 1e300;
        for (const dataset& s : ipopt_sets) {
            const std::string n = "descend/" + s.name + "/quellan";
            if (g_work.count(n)) ilo = std::min(ilo, per_point("ipopt/" + s.name) / per_point(n));
        }
        std::fprintf(out, "| Ipopt on the synthetic scenes (m = 2 to 1000) | at least %.0fx |\n",
                     ilo);
        std::fprintf(out,
                     "| cost per residual evaluation flat in m from 10 to 10^6 | %.2f to "
                     "%.2f ns (the plot) |\n",
                     lo, hi);
        // The enum value that widest returns serves as the index into every_form, so the table has
        // to stay in the order of that enum.
        std::fprintf(out, "\nThe row passes ran in %s here (chosen at load).\n",
                     quellan::detail::every_form[static_cast<int>(quellan::detail::widest())].name);
    }
    // Only a file opened here is closed; stdout is left to the runtime.
    if (out != stdout) std::fclose(out);
    return 0;
}
