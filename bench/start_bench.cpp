// Starts for the certified optimum, measured by what they are for: the time of the start plus
// the time of the optimum from it, per track, on one thread. The candidates:
//
//   linear        today's linear estimate, one point at a time (normal matrix of the unit
//                 equations, cyclic Jacobi)
//   linear x12    the same bits twelve at a time (the scene's first pass)
//   unit 3x3      the same normal matrix with the last coordinate fixed to 1 (a 3-by-3 solve)
//   normal3       the least-squares point of the rows as they are (quellan_internal.h)
//   pair          the balanced point of the two views with about the widest angle
//   (quellan_internal.h) midpoint      the midpoint of those two rays descent       the descent at
//   tol 1e-2 from the linear start, then the optimum (the scene's
//                 optimum today)
//
// A start that fails (no finite point) falls back to normal3, then to the linear estimate.
// Each round times every candidate over all tracks, start and optimum separately, the
// candidates in turn; the tables give medians over the rounds.
//
// Then the scene function on the whole sequence, one thread: the descent, the descent then the
// optimum, the optimum alone from the least-squares starts; with --threads=T, the sequence
// repeated to 10^5 points on T threads.
//
//   quellan_start_bench --data=DIR [--md=FILE] [--rounds=R] [--threads=T] [--pin=CORE] [--quick]
//   quellan_start_bench --data=DIR --repeat=R [--pin=CORE]
//
// --pin=CORE pins the one-thread parts to that core and lets the threaded part run on every core
// the process was given. Never run the whole program under taskset with one core: the T threads
// would then share it. The threaded part is refused when fewer cores than T are allowed.
// --repeat=R times the default scene call on the dinosaur alone, R times (one line: median and
// least time a track, certified tracks): for a profiler, or builds timed against each other;
// with --threads=T, the dinosaur repeated to 10^5 points on T threads instead.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#ifdef __linux__
#include <sched.h>
#endif

#include "problems.h"
#include "quellan/optimum.h"
#include "quellan/quellan.h"
#include "quellan/scene.h"
#include "quellan_internal.h"
#include "scene.h"
#include "scene_runner.h"

namespace {

// The cores the process may run on, kept at the start; the one-thread parts run on one of them
// (--pin), the threaded part on all of them again.
struct affinity {
#ifdef __linux__
    cpu_set_t all;
    bool have = false;
    affinity() { have = sched_getaffinity(0, sizeof all, &all) == 0; }
    int cores() const { return have ? CPU_COUNT(&all) : 0; }
    bool pin(int core) const {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        return sched_setaffinity(0, sizeof one, &one) == 0;
    }
    void release() const {
        if (have) sched_setaffinity(0, sizeof all, &all);
    }
#else
    int cores() const { return 0; }
    bool pin(int) const { return false; }
    void release() const {}
#endif
};

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct track {
    qtable::problem p;
    std::vector<qtable::view> views;
    quellan::probdata data() const {
        return quellan::probdata{p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                                 p.C.data(),  p.d.data(),  p.m};
    }
};

enum cand { c_linear, c_linear12, c_unit3, c_normal3, c_pair, c_mid, c_descent, n_cand };
const char* const cand_name[n_cand] = {"linear", "linear x12", "unit 3x3",         "normal3",
                                       "pair",   "midpoint",   "descent + optimum"};

quellan::normal4 normal_of(const track& t) {
    quellan::normal4 M = {};
    for (const qtable::view& w : t.views) quellan::linear_add(&M, w.P, w.P + 4, w.P + 8, w.u, w.v);
    return M;
}

bool unit3(const track& t, quellan::vec3* X) {
    const quellan::normal4 N = normal_of(t);
    const double(&M)[4][4] = N.M;
    const double n00 = M[0][0], n01 = M[0][1], n02 = M[0][2], n11 = M[1][1], n12 = M[1][2],
                 n22 = M[2][2];
    const double r0 = -M[0][3], r1 = -M[1][3], r2 = -M[2][3];
    const double c00 = n11 * n22 - n12 * n12, c01 = n02 * n12 - n01 * n22,
                 c02 = n01 * n12 - n02 * n11, c11 = n00 * n22 - n02 * n02,
                 c12 = n01 * n02 - n00 * n12, c22 = n00 * n11 - n01 * n01;
    const double det = (n00 * c00 + n01 * c01) + n02 * c02;
    if (!(det != 0)) return false;
    *X = quellan::vec3{((c00 * r0 + c01 * r1) + c02 * r2) / det,
                       ((c01 * r0 + c11 * r1) + c12 * r2) / det,
                       ((c02 * r0 + c12 * r1) + c22 * r2) / det};
    return std::isfinite(X->x) && std::isfinite(X->y) && std::isfinite(X->z);
}

bool linear1(const track& t, quellan::vec3* X) {
    quellan::normal4 M = normal_of(t);
    double x[3];
    if (!quellan::linear_solve(&M, x)) return false;
    *X = quellan::vec3{x[0], x[1], x[2]};
    return true;
}

void fallback(const track& t, bool ok, quellan::vec3* X, int* failed) {
    if (ok) return;
    ++*failed;
    if (quellan::start_normal3(t.data(), X)) return;
    if (!linear1(t, X)) *X = quellan::vec3{0, 0, 0};
}

// The starts of every track by candidate c; returns how many fell back.
int starts(const std::vector<track>& T, int c, std::vector<quellan::vec3>* X,
           std::vector<double>* res) {
    int failed = 0;
    if (c == c_linear12) {
        const int many = 12;
        quellan::normal4 M[many];
        quellan::normal4* N[many];
        for (int k = 0; k < many; ++k) N[k] = &M[k];
        double x[many][3];
        bool ok[many];
        for (std::size_t i0 = 0; i0 < T.size(); i0 += many) {
            const int n = static_cast<int>(std::min<std::size_t>(many, T.size() - i0));
            for (int k = 0; k < n; ++k) M[k] = normal_of(T[i0 + k]);
            quellan::linear_solve_many(N, n, x, ok);
            for (int k = 0; k < n; ++k) {
                (*X)[i0 + k] = quellan::vec3{x[k][0], x[k][1], x[k][2]};
                fallback(T[i0 + k], ok[k], &(*X)[i0 + k], &failed);
            }
        }
        return failed;
    }
    for (std::size_t i = 0; i < T.size(); ++i) {
        const track& t = T[i];
        quellan::vec3& Y = (*X)[i];
        bool ok = false;
        switch (c) {
            case c_linear: ok = linear1(t, &Y); break;
            case c_unit3: ok = unit3(t, &Y); break;
            case c_normal3: ok = quellan::start_normal3(t.data(), &Y); break;
            case c_pair: ok = quellan::start_pair(t.data(), true, &Y); break;
            case c_mid: ok = quellan::start_pair(t.data(), false, &Y); break;
            case c_descent: {
                quellan::vec3 L;
                ok = linear1(t, &L);
                if (ok) {
                    const double x0[3] = {L.x, L.y, L.z};
                    double x[3], err, iters;
                    quellan::descend(t.p.A1.data(), t.p.A2.data(), t.p.b1.data(), t.p.b2.data(),
                                     t.p.C.data(), t.p.d.data(), t.p.m, x0, 1e-2, x, &err, &iters,
                                     res->data());
                    Y = quellan::vec3{x[0], x[1], x[2]};
                }
                break;
            }
            default: break;
        }
        fallback(t, ok, &Y, &failed);
    }
    return failed;
}

struct outcome {
    std::vector<double> t_start, t_opt;  // per round, seconds over all tracks
    int failed = 0, behind = 0, certified = 0, iters = 0;
    std::vector<int> track_certified;
    std::vector<double> track_time;  // per track, the optimum's time in the last round
};

bool in_front(const track& t, const quellan::vec3& X) {
    for (int i = 0; i < t.p.m; ++i) {
        const double w =
            ((X.x * t.p.C[i] + X.y * t.p.C[i + t.p.m]) + X.z * t.p.C[i + 2 * t.p.m]) + t.p.d[i];
        if (!(w > 0)) return false;
    }
    return true;
}

std::vector<outcome> measure(const std::vector<track>& T, int rounds) {
    std::vector<outcome> out(n_cand);
    std::size_t most = 1;
    for (const track& t : T) most = std::max(most, static_cast<std::size_t>(t.p.m));
    std::vector<double> scratch(
        static_cast<std::size_t>(quellan::optimum_scratch(static_cast<int>(most))) + 1),
        res(most);
    std::vector<quellan::vec3> X(T.size());
    for (int r = 0; r < rounds; ++r)
        for (int c = 0; c < n_cand; ++c) {
            outcome& o = out[c];
            const double t0 = now();
            o.failed = starts(T, c, &X, &res);
            const double t1 = now();
            int cert = 0, iters = 0;
            const bool last = r == rounds - 1;
            if (last) {
                o.track_certified.assign(T.size(), 0);
                o.track_time.assign(T.size(), 0);
            }
            for (std::size_t i = 0; i < T.size(); ++i) {
                const double a = last ? now() : 0;
                const quellan::optresult q =
                    quellan::optimum(T[i].data(), X[i], 1e-9, scratch.data());
                if (last) o.track_time[i] = now() - a;
                const bool ok = q.status == quellan::optstatus::certified;
                cert += ok;
                iters += q.iters;
                if (last) o.track_certified[i] = ok;
            }
            const double t2 = now();
            o.t_start.push_back(t1 - t0);
            o.t_opt.push_back(t2 - t1);
            o.certified = cert;
            o.iters = iters;
            if (last) {
                o.behind = 0;
                for (std::size_t i = 0; i < T.size(); ++i) o.behind += !in_front(T[i], X[i]);
            }
        }
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::vector<track> tracks_of_scene(const qtable::scenedata& d) {
    std::vector<track> T;
    for (auto& v : qtable::tracks_of(d)) {
        if (v.size() < 2) continue;
        track t;
        t.p = qtable::from_views("t", v, 1e-2);
        t.views = std::move(v);
        T.push_back(std::move(t));
    }
    return T;
}

// Tracks of exactly m views of synthetic ring scenes with half a pixel of noise.
std::vector<track> synthetic(int m, int count, std::uint64_t seed) {
    qtable::rng g(seed);
    std::vector<track> T;
    for (int k = 0; k < count; ++k) {
        double X[3];
        track t;
        t.views = qtable::ring_scene(g, m, 0.5, 0, X);
        t.p = qtable::from_views("s", t.views, 1e-2);
        T.push_back(std::move(t));
    }
    return T;
}

void table(std::FILE* f, const std::string& name, const std::vector<track>& T, int rounds) {
    const std::vector<outcome> o = measure(T, rounds);
    const double n = static_cast<double>(T.size());
    std::fprintf(f, "**%s**: %zu tracks, median of %d rounds, per track:\n\n", name.c_str(),
                 T.size(), rounds);
    std::fprintf(f,
                 "| start | start | optimum | total | vs linear x12 (median of round ratios) "
                 "| certified | behind a row | fell back | optimum iterations |\n"
                 "|---|---|---|---|---|---|---|---|---|\n");
    std::vector<double> base;
    for (int r = 0; r < rounds; ++r)
        base.push_back(o[c_linear12].t_start[r] + o[c_linear12].t_opt[r]);
    for (int c = 0; c < n_cand; ++c) {
        std::vector<double> tot, ratio;
        for (int r = 0; r < rounds; ++r) {
            tot.push_back(o[c].t_start[r] + o[c].t_opt[r]);
            ratio.push_back(tot.back() / base[r]);
        }
        std::fprintf(f, "| %s | %.3f µs | %.3f µs | %.3f µs | %.3f | %d | %d | %d | %.2f |\n",
                     cand_name[c], 1e6 * median(o[c].t_start) / n, 1e6 * median(o[c].t_opt) / n,
                     1e6 * median(tot) / n, median(ratio), o[c].certified, o[c].behind, o[c].failed,
                     o[c].iters / n);
    }
    std::fprintf(f, "\n");
    // Per view count (dinosaur and house): the optimum's median time per track by start.
    if (name.find("synthetic") != std::string::npos) return;
    std::fprintf(f, "| views | tracks |");
    for (int c = 0; c < n_cand; ++c) std::fprintf(f, " %s |", cand_name[c]);
    std::fprintf(f, "\n|---|---|");
    for (int c = 0; c < n_cand; ++c) std::fprintf(f, "---|");
    std::fprintf(f, "\n");
    const int bands[][2] = {{2, 2}, {3, 3}, {4, 5}, {6, 9}, {10, 1 << 30}};
    for (const auto& b : bands) {
        std::vector<std::size_t> idx;
        for (std::size_t i = 0; i < T.size(); ++i)
            if (T[i].p.m >= b[0] && T[i].p.m <= b[1]) idx.push_back(i);
        if (idx.empty()) continue;
        char lab[32];
        if (b[0] == b[1]) std::snprintf(lab, sizeof lab, "%d", b[0]);
        else if (b[1] > 1000) std::snprintf(lab, sizeof lab, "%d+", b[0]);
        else std::snprintf(lab, sizeof lab, "%d-%d", b[0], b[1]);
        std::fprintf(f, "| %s | %zu |", lab, idx.size());
        for (int c = 0; c < n_cand; ++c) {
            std::vector<double> t;
            for (std::size_t i : idx) t.push_back(o[c].track_time[i]);
            std::fprintf(f, " %.2f µs |", 1e6 * median(t));
        }
        std::fprintf(f, "\n");
    }
    std::fprintf(f,
                 "\n(the optimum alone, the median over the tracks of the band, last round)\n\n");
}

// The scene call in one of three modes: 0 the descent, 1 the descent then the optimum (linear
// starts), 2 the optimum alone from the rows' least-squares starts.
struct runner : qbench::scene_runner {
    runner(const qtable::scenedata& d, int mode, int threads)
        : qbench::scene_runner(d, 1e-2, threads, mode > 0) {
        s.direct = s.rowstart = mode == 2;
    }
    long long certified() const {
        long long c = 0;
        for (std::size_t p = 0; p < status.size(); ++p) c += status[p] == 1 && valid[p] == 1;
        return c;
    }
};

// The scene d repeated, point indices shifted, until it has N points (the last copy cut).
qtable::scenedata repeated(const qtable::scenedata& d, long long N) {
    qtable::scenedata r;
    r.n = d.n;
    r.P = d.P;
    std::vector<double> cols[4];
    for (long long base = 0; base < N; base += d.N)
        for (long long i = 0; i < d.K; ++i) {
            const double p = d.obs[static_cast<std::size_t>(i)] + static_cast<double>(base);
            if (p > static_cast<double>(N)) continue;
            cols[0].push_back(p);
            for (int c = 1; c < 4; ++c)
                cols[c].push_back(d.obs[static_cast<std::size_t>(i + c * d.K)]);
        }
    r.K = static_cast<long long>(cols[0].size());
    r.N = N;
    for (auto& c : cols) r.obs.insert(r.obs.end(), c.begin(), c.end());
    return r;
}

// The whole scene on one thread, the three modes in turn; and on `threads` threads the scene
// repeated to 10^5 points.
void scenes(std::FILE* f, const qtable::scenedata& d, const char* name, int rounds, int threads,
            const affinity& cpus, int pin) {
    const char* const mode[3] = {"descent (Optimum off)",
                                 "descent, then the optimum (today's Optimum)",
                                 "the optimum alone, least-squares start"};
    const double n = static_cast<double>(d.N);
    std::fprintf(f,
                 "**The whole %s scene in one call** (%lld tracks, signs checked, one thread), "
                 "median of %d rounds, the modes in turn:\n\n"
                 "| mode | per track | least per track | vs descent (median ratio) | certified |\n"
                 "|---|---|---|---|---|\n",
                 name, d.N, rounds);
    std::vector<runner> r;
    for (int k = 0; k < 3; ++k) r.emplace_back(d, k, 1);
    std::vector<std::vector<double>> t(3);
    for (int i = 0; i < rounds; ++i)
        for (int k = 0; k < 3; ++k) {
            const double t0 = now();
            r[k].run();
            t[k].push_back(now() - t0);
        }
    for (int k = 0; k < 3; ++k) {
        std::vector<double> ratio;
        for (int i = 0; i < rounds; ++i) ratio.push_back(t[k][i] / t[0][i]);
        std::fprintf(f, "| %s | %.2f µs | %.2f µs | %.2f | %lld |\n", mode[k],
                     1e6 * median(t[k]) / n, 1e6 * *std::min_element(t[k].begin(), t[k].end()) / n,
                     median(ratio), r[k].certified());
    }
    std::fprintf(f, "\n");
    if (threads <= 1) return;
    // The threaded part on every core the process was given, never on the one-thread part's.
    cpus.release();
    if (cpus.cores() > 0 && cpus.cores() < threads) {
        std::fprintf(stderr,
                     "quellan_start_bench: %d threads asked for, %d cores allowed: the threaded "
                     "part is left out (run it without taskset; --pin pins the rest)\n",
                     threads, cpus.cores());
        std::fprintf(f, "(%d threads: left out, only %d cores allowed)\n\n", threads, cpus.cores());
        if (pin >= 0) cpus.pin(pin);
        return;
    }
    const qtable::scenedata big = repeated(d, 100000);
    std::vector<runner> b;
    for (int k = 1; k < 3; ++k) b.emplace_back(big, k, threads);
    std::vector<std::vector<double>> tb(2);
    for (int i = 0; i < rounds; ++i)
        for (int k = 0; k < 2; ++k) {
            const double t0 = now();
            b[k].run();
            tb[k].push_back(now() - t0);
        }
    std::fprintf(f,
                 "**The %s scene repeated to %lld points, %d threads** (median of %d rounds):\n\n"
                 "| mode | time | certified tracks per second | certified |\n|---|---|---|---|\n",
                 name, big.N, threads, rounds);
    for (int k = 0; k < 2; ++k) {
        const double tt = median(tb[k]);
        std::fprintf(f, "| %s | %.2f ms | %.3g | %lld of %lld |\n", mode[k + 1], 1e3 * tt,
                     static_cast<double>(b[k].certified()) / tt, b[k].certified(), big.N);
    }
    std::fprintf(f, "\n");
    if (pin >= 0) cpus.pin(pin);
}

}  // namespace

int main(int argc, char** argv) {
    std::string data, md;
    int rounds = 9;
    bool quick = false;
    int threads = 0, repeat = 0, pin = -1;
    for (int k = 1; k < argc; ++k) {
        if (std::strncmp(argv[k], "--data=", 7) == 0) data = argv[k] + 7;
        if (std::strncmp(argv[k], "--md=", 5) == 0) md = argv[k] + 5;
        if (std::strncmp(argv[k], "--rounds=", 9) == 0) rounds = std::atoi(argv[k] + 9);
        if (std::strcmp(argv[k], "--quick") == 0) quick = true;
        if (std::strncmp(argv[k], "--threads=", 10) == 0) threads = std::atoi(argv[k] + 10);
        if (std::strncmp(argv[k], "--repeat=", 9) == 0) repeat = std::atoi(argv[k] + 9);
        if (std::strncmp(argv[k], "--pin=", 6) == 0) pin = std::atoi(argv[k] + 6);
    }
    const affinity cpus;
    if (pin >= 0 && !cpus.pin(pin)) {
        std::fprintf(stderr, "quellan_start_bench: cannot pin to core %d\n", pin);
        return 1;
    }
    if (repeat > 0) {
        // The default scene call alone, repeated: for a profiler, and for timing builds against
        // each other (one line: the median and least time a track).
        // With --threads=T: the scene repeated to 10^5 points on T threads, never pinned.
        const qtable::scenedata d0 = qtable::load_scenedata(data.c_str(), "dinosaur");
        const qtable::scenedata d = threads > 1 ? repeated(d0, 100000) : d0;
        if (threads > 1) cpus.release();
        runner r(d, 2, threads > 1 ? threads : 1);
        std::vector<double> t;
        for (int i = 0; i < repeat; ++i) {
            const double t0 = now();
            r.run();
            t.push_back(now() - t0);
        }
        const double n = static_cast<double>(d.N);
        std::printf("%.4f %.4f %lld\n", 1e6 * median(t) / n,
                    1e6 * *std::min_element(t.begin(), t.end()) / n, r.certified());
        return 0;
    }
    if (rounds < 1) rounds = 1;
    std::FILE* out = md.empty() ? stdout : std::fopen(md.c_str(), "w");
    if (!out) return 1;
    for (const char* seq : {"dinosaur", "house"}) {
        if (data.empty()) break;
        const qtable::scenedata d = qtable::load_scenedata(data.c_str(), seq);
        const std::vector<track> T = tracks_of_scene(d);
        if (T.empty()) continue;
        table(out, seq, T, rounds);
        scenes(out, d, seq, rounds, threads, cpus, pin);
        if (quick) break;
    }
    if (!quick)
        for (const int m : {2, 3, 5, 10, 30, 100, 300, 1000}) {
            const int count = m <= 10 ? 2000 : m <= 100 ? 200 : 40;
            const std::vector<track> T = synthetic(m, count, 4242 + m);
            table(out, "synthetic, " + std::to_string(m) + " views", T, rounds);
        }
    if (out != stdout) std::fclose(out);
    return 0;
}
