// The scene function's speed: a whole scene in one call against the library called once per
// point, the scaling with threads, a scene of a million points, and the cost of the optimum.
// Writes a Markdown section (--md) for bench/results/figures.md.
//
//   quellan_scene_bench [--data=DIR] [--md=FILE] [--threads=T]
//   quellan_scene_bench --data=DIR --quick=R
//   quellan_scene_bench --default-threads=R [--md=FILE]
//
// --quick: only the dinosaur tracks, the library once per point against the scene function on
// one thread, R rounds of each taken in turn; prints the best and the median of each (for
// comparing two builds run one after the other, pinned to a core).
//
// --default-threads: the default number of threads (as many as the work warrants) against 1, 2,
// 4 and every core, on scenes of 100 to 10^6 points of three views, R rounds with every call
// in turn each round; per scene the median over the rounds of each call's time over the
// default's, and the worker count the default chose. Then the smallest scenes on 1 and 2
// threads, for the threshold of work at which a second worker pays.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "problems.h"
#include "quellan/quellan.h"
#include "quellan/scene.h"
#include "quellan_internal.h"
#include "scene.h"
#include "scene_runner.h"

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The median of `rounds` timings of f, in seconds.
template <class F>
double median_time(int rounds, F&& f) {
    std::vector<double> t;
    for (int r = 0; r < rounds; ++r) {
        const double t0 = now();
        f();
        t.push_back(now() - t0);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// The functions run in turn, one call each a round, so that all of them meet the same load (on
// a shared machine its speed changes from one second to the next): each one's median and least
// time over the rounds.
struct turns {
    std::vector<double> median, least;
};
// Every round's time of each function, the functions run in turn each round.
std::vector<std::vector<double>> rounds_in_turn(int rounds,
                                                const std::vector<std::function<void()>>& fns) {
    std::vector<std::vector<double>> t(fns.size());
    for (int r = 0; r < rounds; ++r)
        for (std::size_t k = 0; k < fns.size(); ++k) {
            const double t0 = now();
            fns[k]();
            t[k].push_back(now() - t0);
        }
    return t;
}

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

turns in_turn(int rounds, const std::vector<std::function<void()>>& fns) {
    std::vector<std::vector<double>> t = rounds_in_turn(rounds, fns);
    turns out;
    for (auto& v : t) {
        std::sort(v.begin(), v.end());
        out.median.push_back(v[v.size() / 2]);
        out.least.push_back(v[0]);
    }
    return out;
}

using runner = qbench::scene_runner;

// The library once per point: each point's linear estimate, then its descent (rows made
// beforehand, as a caller who has them would).
struct per_point {
    std::vector<std::vector<qtable::view>> views;
    std::vector<qtable::problem> probs;
    std::vector<double> res;
    double tol;

    per_point(const qtable::scenedata& d, double t) : tol(t) {
        std::vector<std::vector<qtable::view>> all = qtable::tracks_of(d);
        std::size_t most = 0;
        for (auto& v : all) {
            if (v.size() < 2) continue;
            probs.push_back(qtable::from_views("p", v, tol));
            most = std::max(most, v.size());
            views.push_back(std::move(v));
        }
        res.resize(most);
    }
    double run() {
        double sum = 0;
        for (std::size_t k = 0; k < probs.size(); ++k) {
            quellan::normal4 M = {};
            for (const qtable::view& w : views[k])
                quellan::linear_add(&M, w.P, w.P + 4, w.P + 8, w.u, w.v);
            double x0[3] = {0, 0, 0}, x[3], err, iters;
            quellan::linear_solve(&M, x0);
            const qtable::problem& p = probs[k];
            quellan::descend(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                             p.d.data(), p.m, x0, tol, x, &err, &iters, res.data());
            sum += err;
        }
        return sum;
    }
};

// N points in the unit cube, each seen by exactly m of n ring cameras (consecutive ones), with
// half a pixel of noise.
qtable::scenedata fixed_views(long long N, int n, int m, std::uint64_t seed) {
    qtable::scenedata big = qtable::make_scenedata(seed, n, 1, 2, 0.5);  // the cameras
    qtable::rng g(seed + 1);
    qtable::scenedata s;
    s.n = n;
    s.P = big.P;
    s.N = N;
    s.K = N * m;
    s.obs.resize(4 * static_cast<std::size_t>(s.K));
    const auto K = static_cast<std::size_t>(s.K);
    std::vector<double> rowmajor(12);
    std::size_t i = 0;
    for (long long p = 0; p < N; ++p) {
        double X[3];
        for (double& x : X) x = g.range(-1, 1);
        const int j0 = static_cast<int>(g.next() % static_cast<std::uint64_t>(n));
        for (int k = 0; k < m; ++k, ++i) {
            const int j = (j0 + k) % n;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) rowmajor[4 * r + c] = s.P[12 * j + r + 3 * c];
            double u, v;
            qtable::project(rowmajor.data(), X, &u, &v);
            s.obs[i] = static_cast<double>(p + 1);
            s.obs[i + K] = j + 1;
            s.obs[i + 2 * K] = u + 0.5 * g.normal();
            s.obs[i + 3 * K] = v + 0.5 * g.normal();
        }
    }
    return s;
}

long peak_rss_kb() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    std::string data, md;
    int threads = quellan::scene_cores(), quick = 0, default_rounds = 0;
    for (int k = 1; k < argc; ++k) {
        if (std::strncmp(argv[k], "--quick=", 8) == 0) quick = std::atoi(argv[k] + 8);
        if (std::strncmp(argv[k], "--data=", 7) == 0) data = argv[k] + 7;
        if (std::strncmp(argv[k], "--md=", 5) == 0) md = argv[k] + 5;
        if (std::strncmp(argv[k], "--threads=", 10) == 0) threads = std::atoi(argv[k] + 10);
        if (std::strncmp(argv[k], "--default-threads=", 18) == 0)
            default_rounds = std::atoi(argv[k] + 18);
    }
    std::FILE* out = md.empty() ? stdout : std::fopen(md.c_str(), "w");
    if (!out) return 1;
    const double tol = 1e-2;

    if (quick > 0) {
        const qtable::scenedata dino =
            qtable::load_scenedata(data.empty() ? "." : data.c_str(), "dinosaur");
        if (dino.N == 0) {
            std::fprintf(stderr, "--quick needs --data=DIR with dinosaur/ in it\n");
            return 1;
        }
        per_point lib(dino, tol);
        runner one(dino, tol, 1, false);
        volatile double sink = 0;
        const turns T = in_turn(quick, {[&] { sink = sink + lib.run(); }, [&] { one.run(); }});
        std::fprintf(out,
                     "%lld dinosaur tracks, %d rounds: library best %.2f ms median %.2f ms; "
                     "scene (1 thread) best %.2f ms median %.2f ms; speed-up best %.2fx median "
                     "%.2fx\n",
                     dino.N, quick, 1e3 * T.least[0], 1e3 * T.median[0], 1e3 * T.least[1],
                     1e3 * T.median[1], T.least[0] / T.least[1], T.median[0] / T.median[1]);
        return 0;
    }

    if (default_rounds > 0) {
        const int all = quellan::scene_cores();
        std::fprintf(out,
                     "**The default threads** (as many as the work warrants: one worker per "
                     "1024 observations, at most the %d cores) against fixed counts, scenes of "
                     "three views a point; per call the median over the rounds of its time "
                     "over the default's in the same round (above 1: slower than the "
                     "default):\n\n| points | default workers | default per point | 1 | 2 | "
                     "4 | %d |\n|---|---|---|---|---|---|---|\n",
                     all, all);
        for (long long N : {100LL, 300LL, 1000LL, 3000LL, 10000LL, 100000LL, 1000000LL}) {
            const qtable::scenedata d = fixed_views(N, 30, 3, 7 + static_cast<std::uint64_t>(N));
            const int counts[] = {0, 1, 2, 4, all};
            std::vector<std::unique_ptr<runner>> rs;
            for (int t : counts) rs.emplace_back(new runner(d, tol, t, false));
            std::vector<std::function<void()>> fns;
            for (auto& r : rs) fns.push_back([&r] { r->run(); });
            const int rounds = N >= 1000000 ? 3 : N >= 100000 ? 7 : default_rounds;
            const std::vector<std::vector<double>> t = rounds_in_turn(rounds, fns);
            std::fprintf(out, "| %lld | %d | %.2f µs |", N, quellan::scene_workers(rs[0]->s),
                         1e6 * median_of(t[0]) / static_cast<double>(N));
            for (std::size_t k = 1; k < rs.size(); ++k) {
                std::vector<double> ratio;
                for (int r = 0; r < rounds; ++r) ratio.push_back(t[k][r] / t[0][r]);
                std::fprintf(out, " %.2f |", median_of(ratio));
            }
            std::fprintf(out, "\n");
        }
        std::fprintf(out,
                     "\n**Where a second worker pays**: 2 threads against 1, the median over "
                     "%d rounds of the per-round ratio (below 1: two are faster):\n\n"
                     "| observations | 2 threads / 1 |\n|---|---|\n",
                     default_rounds);
        for (long long N : {100LL, 200LL, 400LL, 700LL, 1000LL, 1500LL, 2000LL, 4000LL}) {
            const qtable::scenedata d = fixed_views(N, 30, 3, 11 + static_cast<std::uint64_t>(N));
            runner one(d, tol, 1, false), two(d, tol, 2, false);
            const std::vector<std::vector<double>> t =
                rounds_in_turn(default_rounds, {[&] { one.run(); }, [&] { two.run(); }});
            std::vector<double> ratio;
            for (int r = 0; r < default_rounds; ++r) ratio.push_back(t[1][r] / t[0][r]);
            std::fprintf(out, "| %lld | %.2f |\n", d.K, median_of(ratio));
        }
        return 0;
    }

    if (!data.empty()) {
        const qtable::scenedata dino = qtable::load_scenedata(data.c_str(), "dinosaur");
        if (dino.N > 0) {
            per_point lib(dino, tol);
            runner one(dino, tol, 1, false), many(dino, tol, threads, false);
            runner one_opt(dino, tol, 1, true), many_opt(dino, tol, threads, true);
            volatile double sink = 0;
            // The library and the scene on one thread in turn (their ratio is the figure that
            // matters); the threaded calls in turn with each other.
            const turns one_thread = in_turn(
                9, {[&] { sink = sink + lib.run(); }, [&] { one.run(); }, [&] { one_opt.run(); }});
            const turns threaded = in_turn(15, {[&] { many.run(); }, [&] { many_opt.run(); }});
            const double t_lib = one_thread.median[0], t_one = one_thread.median[1];
            const double t_one_opt = one_thread.median[2];
            const double t_many = threaded.median[0], t_many_opt = threaded.median[1];
            const double N = static_cast<double>(dino.N);
            std::fprintf(out,
                         "**All %lld dinosaur tracks in one call** (tol 1e-2, linear starts, "
                         "signs checked): the median of 9 rounds (15 for the threaded calls), "
                         "each round running every call of its group in turn, and the least "
                         "time:\n\n",
                         dino.N);
            std::fprintf(out,
                         "| | time | least | per track | tracks per second |\n"
                         "|---|---|---|---|---|\n");
            const auto row = [&](const char* what, double t, double least) {
                std::fprintf(out, "| %s | %.2f ms | %.2f ms | %.2f µs | %.3g |\n", what, 1e3 * t,
                             1e3 * least, 1e6 * t / N, N / t);
            };
            row("library once per point (linear start + descent)", t_lib, one_thread.least[0]);
            row("scene function, 1 thread", t_one, one_thread.least[1]);
            std::string t = "scene function, " + std::to_string(threads) + " threads";
            row(t.c_str(), t_many, threaded.least[0]);
            row("scene function with Optimum, 1 thread", t_one_opt, one_thread.least[2]);
            t = "scene function with Optimum, " + std::to_string(threads) + " threads";
            row(t.c_str(), t_many_opt, threaded.least[1]);
            std::fprintf(out,
                         "\nOne thread: %.2fx the library's time per point (%.2fx of the least "
                         "times); %d threads: %.1fx faster than one. The optimum costs %.2fx the "
                         "descent alone (1 thread), %.2fx (%d threads).\n\n",
                         t_one / t_lib, one_thread.least[1] / one_thread.least[0], threads,
                         t_one / t_many, t_one_opt / t_one, t_many_opt / t_many, threads);
            // Per view count: the tracks of m views as a scene of their own, one thread.
            std::fprintf(out,
                         "| views | tracks | library per track | scene, 1 thread, per track | "
                         "speed-up |\n|---|---|---|---|---|\n");
            for (int m : {2, 3, 4, 5, 6}) {
                const qtable::scenedata sub = qtable::tracks_seen(dino, m, m < 6 ? m : 1 << 30);
                if (sub.N == 0) continue;
                per_point sl(sub, tol);
                runner sr(sub, tol, 1, false);
                const turns T = in_turn(7, {[&] { sink = sink + sl.run(); }, [&] { sr.run(); }});
                const double a = T.median[0], b = T.median[1];
                const double n = static_cast<double>(sub.N);
                std::fprintf(out, "| %d%s | %lld | %.2f µs | %.2f µs | %.2fx |\n", m,
                             m < 6 ? "" : "+", sub.N, 1e6 * a / n, 1e6 * b / n, a / b);
            }
            std::fprintf(out, "\n");
        }
    }

    // Scaling on 10^5 synthetic tracks.
    const qtable::scenedata syn = qtable::make_scenedata(1234, 24, 100000, 8, 0.5);
    std::fprintf(out,
                 "**Scaling with threads**: %lld synthetic tracks (24 ring cameras, 2 to 8 "
                 "views each, %lld observations), tol 1e-2:\n\n",
                 syn.N, syn.K);
    std::fprintf(out, "| threads | time | tracks per second | speed-up |\n|---|---|---|---|\n");
    double t1 = 0;
    for (int t : {1, 2, 4, 8, threads}) {
        if (t > threads) continue;
        runner r(syn, tol, t, false);
        const double tt = median_time(t == 1 ? 3 : 7, [&] { r.run(); });
        if (t == 1) t1 = tt;
        std::fprintf(out, "| %d | %.1f ms | %.3g | %.1fx |\n", t, 1e3 * tt,
                     static_cast<double>(syn.N) / tt, t1 / tt);
        if (t == threads) break;
    }

    // A million points of five views.
    {
        const long before = peak_rss_kb();
        const qtable::scenedata big = fixed_views(1000000, 30, 5, 99);
        const long with_data = peak_rss_kb();
        runner r(big, tol, threads, false);
        const double t = median_time(3, [&] { r.run(); });
        const long after = peak_rss_kb();
        const double outputs = 8.0 * 12.0 * static_cast<double>(big.N);
        std::fprintf(out,
                     "\n**10^6 points of 5 views in one call** (%lld observations, %d "
                     "threads): %.2f s, %.3g tracks per second. Scratch %.0f MB (%.0f bytes "
                     "per observation), outputs %.0f MB; the observations themselves %.0f "
                     "MB. Peak resident memory %ld MB (%ld MB before the scene was made, "
                     "%ld MB with it).\n\n",
                     big.K, threads, t, static_cast<double>(big.N) / t, r.bytes() / 1e6,
                     r.bytes() / static_cast<double>(big.K), outputs / 1e6,
                     32.0 * static_cast<double>(big.K) / 1e6, after / 1024, before / 1024,
                     with_data / 1024);
    }
    if (out != stdout) std::fclose(out);
    return 0;
}
