// The least-squares point (l2.h) against Ceres' Levenberg-Marquardt and a hand-written one, from
// the same start (the certified minimax point), per view count: how often the proof succeeds
// (and the second chance is needed), the cost each reaches, whether a search from other starts
// beats a verified point, and the time per track, single thread. Writes Markdown (--md).
//
//   quellan_l2_bench [--data=DIR] [--md=FILE] [--rounds=R]
//
// Ceres: one AutoDiff cost per observation (the pixel residual of its camera), the problem built
// per track as pipelines do, trust-region Levenberg-Marquardt with dense QR and default
// tolerances. Built only where Ceres is found (Debian libceres-dev).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "problems.h"
#include "quellan/l2.h"
#include "quellan/optimum.h"
#include "scene.h"

#ifdef QBENCH_HAVE_CERES
#include <ceres/ceres.h>
#endif

namespace {

using quellan::l2result;
using quellan::l2status;
using quellan::optresult;
using quellan::probdata;
using quellan::vec3;

// The steady clock never steps back when the system time is set; only differences of two readings
// mean anything.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One track in the two forms the methods need: the views for the pixel-based searches, the rows in
// prob for the optimum, l2point and the exact cost. All methods begin at the same start.
struct track {
    std::string set;
    std::vector<qtable::view> views;
    qtable::problem prob;
    vec3 start{0, 0, 0};  // the certified minimax point
    bool ok = false;      // the optimum certified it
};

// Passes the vectors' own pointers, so p must stay alive and unresized while the result is in use.
probdata pd(const qtable::problem& p) {
    return probdata{p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                    p.C.data(),  p.d.data(),  p.m};
}

// Tracks with fewer than two views are dropped, since one view leaves the depth open. A track
// whose optimum is not certified is still stored, with ok false, and main's loops pass over it.
void add_tracks(const std::string& set, const std::vector<std::vector<qtable::view>>& vs,
                std::vector<track>* out) {
    std::vector<double> scratch;
    for (const auto& v : vs) {
        if (v.size() < 2) continue;
        track t;
        t.set = set;
        t.views = v;
        t.prob = qtable::from_views(set, v, 1e-3);
        // The extra element keeps data() a real pointer even for a size of zero; assign reuses the
        // storage from track to track.
        scratch.assign(static_cast<std::size_t>(quellan::optimum_scratch(t.prob.m)) + 1, 0.0);
        const vec3 s{t.prob.x0[0], t.prob.x0[1], t.prob.x0[2]};
        const optresult o = quellan::optimum(pd(t.prob), s, 1e-9, scratch.data());
        t.start = o.x;
        t.ok = o.status == quellan::optstatus::certified;
        out->push_back(t);
    }
}

// A plain Levenberg-Marquardt on the pixel residuals, as one would write it by hand: Jacobian
// of (P1 X / P3 X - u, P2 X / P3 X - v), normal equations by Cramer's rule, damping by the
// diagonal, stop when the cost falls by less than 1e-12 of itself or after 50 iterations.
double cost_views(const std::vector<qtable::view>& vs, const double X[3]) {
    double f = 0;
    for (const auto& v : vs) {
        double h[3];
        for (int r = 0; r < 3; ++r)
            h[r] =
                v.P[4 * r] * X[0] + v.P[4 * r + 1] * X[1] + v.P[4 * r + 2] * X[2] + v.P[4 * r + 3];
        // Written as a negation so that a NaN depth is refused along with zero and negative ones.
        // The infinite cost makes hand_lm turn down a step that puts the point behind a camera.
        if (!(h[2] > 0)) return INFINITY;
        const double du = h[0] / h[2] - v.u, dv = h[1] / h[2] - v.v;
        f += du * du + dv * dv;
    }
    // The full sum of squares, without the factor one half; ceres_lm doubles its cost to match.
    return f;
}

// The inverse is the adjugate over the determinant; the cofactors of the first row serve both. A
// zero or NaN determinant returns false and leaves x unset, so the caller must test the result
// before reading x.
bool solve3(const double A[3][3], const double b[3], double x[3]) {
    const double c00 = A[1][1] * A[2][2] - A[1][2] * A[2][1];
    const double c01 = A[1][2] * A[2][0] - A[1][0] * A[2][2];
    const double c02 = A[1][0] * A[2][1] - A[1][1] * A[2][0];
    const double det = A[0][0] * c00 + A[0][1] * c01 + A[0][2] * c02;
    if (!(std::fabs(det) > 0)) return false;
    const double inv[3][3] = {
        {c00, A[0][2] * A[2][1] - A[0][1] * A[2][2], A[0][1] * A[1][2] - A[0][2] * A[1][1]},
        {c01, A[0][0] * A[2][2] - A[0][2] * A[2][0], A[0][2] * A[1][0] - A[0][0] * A[1][2]},
        {c02, A[0][1] * A[2][0] - A[0][0] * A[2][1], A[0][0] * A[1][1] - A[0][1] * A[1][0]}};
    for (int i = 0; i < 3; ++i)
        x[i] = (inv[i][0] * b[0] + inv[i][1] * b[1] + inv[i][2] * b[2]) / det;
    return true;
}

// X is output only: it is set to start, then changes only on a step that lowers the cost, so the
// returned cost is never above that of the start.
double hand_lm(const std::vector<qtable::view>& vs, const vec3& start, double X[3]) {
    X[0] = start.x;
    X[1] = start.y;
    X[2] = start.z;
    // The damping is carried from one iteration to the next, so a hard stretch does not begin
    // again from 1e-4.
    double f = cost_views(vs, X), lambda = 1e-4;
    for (int it = 0; it < 50; ++it) {
        double A[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, g[3] = {0, 0, 0};
        for (const auto& v : vs) {
            double h[3];
            for (int r = 0; r < 3; ++r)
                h[r] = v.P[4 * r] * X[0] + v.P[4 * r + 1] * X[1] + v.P[4 * r + 2] * X[2] +
                       v.P[4 * r + 3];
            const double iw = 1.0 / h[2], pu = h[0] * iw, pv = h[1] * iw;
            const double e[2] = {pu - v.u, pv - v.v};
            double J[2][3];
            for (int k = 0; k < 3; ++k) {
                // The quotient rule: the derivative of h0/h2 is (P[k] - pu P[8+k]) / h2, the third
                // row of P starting at index 8. With h0 = 6, h2 = 2, P[0] = 5 and P[8] = 1, pu is
                // 3 and the entry is (5 - 3) / 2 = 1.
                J[0][k] = (v.P[k] - pu * v.P[8 + k]) * iw;
                J[1][k] = (v.P[4 + k] - pv * v.P[8 + k]) * iw;
            }
            for (int a = 0; a < 2; ++a)
                for (int k = 0; k < 3; ++k) {
                    g[k] += J[a][k] * e[a];
                    // A gathers J'J and g gathers J'e. Both leave out the factor 2 of the true
                    // derivatives, which cancels in the step.
                    for (int l = 0; l < 3; ++l) A[k][l] += J[a][k] * J[a][l];
                }
        }
        bool better = false;
        // Retries with ten times the damping until a step lowers the cost. A and g stay valid
        // meanwhile because X has not moved. If lambda reaches the limit first, better is still
        // false and the outer loop ends.
        while (lambda < 1e10) {
            double D[3][3], b[3] = {-g[0], -g[1], -g[2]}, s[3];
            std::memcpy(D, A, sizeof D);
            // Damping in proportion to the diagonal follows the scale of each coordinate: at
            // lambda 1e-4 an entry of 200 becomes 200.02.
            for (int k = 0; k < 3; ++k) D[k][k] += lambda * A[k][k];
            if (solve3(D, b, s)) {
                const double Y[3] = {X[0] + s[0], X[1] + s[1], X[2] + s[2]};
                const double fy = cost_views(vs, Y);
                // The strict comparison also refuses an infinite or NaN cost.
                if (fy < f) {
                    const double drop = f - fy;
                    std::memcpy(X, Y, sizeof Y);
                    f = fy;
                    lambda *= 0.1;
                    // The step is kept even when the drop is too small; better only decides
                    // whether another iteration follows. At a cost of 10, a drop of 1e-12 is under
                    // the threshold of 1e-11 and ends the search.
                    better = drop > 1e-12 * f;
                    break;
                }
            }
            lambda *= 10;
        }
        if (!better) break;
    }
    return f;
}

#ifdef QBENCH_HAVE_CERES
// The call is a template because Ceres runs it with plain doubles for the values and with its dual
// numbers for the derivatives, so no Jacobian is written here.
struct pixel_residual {
    double P[12], u, v;
    template <class T>
    bool operator()(const T* X, T* r) const {
        T h[3];
        for (int k = 0; k < 3; ++k)
            h[k] = P[4 * k] * X[0] + P[4 * k + 1] * X[1] + P[4 * k + 2] * X[2] + P[4 * k + 3];
        r[0] = h[0] / h[2] - u;
        r[1] = h[1] / h[2] - v;
        return true;
    }
};

double ceres_lm(const std::vector<qtable::view>& vs, const vec3& start, double X[3]) {
    X[0] = start.x;
    X[1] = start.y;
    X[2] = start.z;
    ceres::Problem problem;
    for (const auto& v : vs) {
        // Not deleted here: the cost function takes ownership of the functor, and the problem
        // takes ownership of the cost function.
        auto* f = new pixel_residual;
        std::memcpy(f->P, v.P, sizeof f->P);
        f->u = v.u;
        f->v = v.v;
        // Two residuals and one block of three parameters; the null loss means plain squares. X
        // itself is the parameter block, so it must hold the start before Solve and receives the
        // solution in place.
        problem.AddResidualBlock(new ceres::AutoDiffCostFunction<pixel_residual, 2, 3>(f), nullptr,
                                 X);
    }
    ceres::Solver::Options o;
    o.linear_solver_type = ceres::DENSE_QR;
    o.minimizer_type = ceres::TRUST_REGION;
    o.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
    o.logging_type = ceres::SILENT;
    o.num_threads = 1;
    ceres::Solver::Summary s;
    ceres::Solve(o, &problem, &s);
    // Ceres minimises half the sum of squares. Residuals 3 and 4 give 12.5 there and 25 here, the
    // scale of cost_views.
    return 2.0 * s.final_cost;
}
#endif

// The least time of `reps` calls of f (seconds per call), over `rounds` turns taken in turn
// with the other methods by the caller.
template <class F>
double per_call(int reps, F&& f) {
    // One pair of clock readings spans all the calls, so the clock's own cost and resolution are
    // spread over reps. This returns the mean of one turn; main takes the least over the rounds.
    const double t0 = now();
    for (int r = 0; r < reps; ++r) f();
    return (now() - t0) / reps;
}

// The cost at X from the rows in double-double (the midpoint of its enclosure): every method's
// point is judged by the same exact-to-rounding value, not by its own running sum.
double exact_cost(const qtable::problem& p, const double X[3], std::vector<double>* scratch) {
    scratch->assign(static_cast<std::size_t>(6 * p.m) + 1, 0.0);
    double flo, fhi, gup;
    // A failed enclosure counts as an infinite cost, so such a point can never become the best of
    // a search.
    if (!quellan::detail::l2enclose(pd(p), vec3{X[0], X[1], X[2]}, &flo, &fhi, &gup,
                                    scratch->data()))
        return INFINITY;
    return 0.5 * (flo + fhi);
}

// Takes a copy, so sorting leaves the caller's track order alone. An even count gives the upper of
// the two middle values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The results of one line of the table. The first pass of main fills the counts and relative
// costs, the second the times and ratios.
struct row {
    // second_ok is the part of second that ended verified, and is included in verified. The beaten
    // and above counts are taken over verified tracks only.
    int n = 0, verified = 0, second = 0, second_ok = 0, restarted = 0, beaten = 0, above_ceres = 0,
        above_hand = 0;
    // Tracks that were not verified, counted by status name; together with verified they add up to
    // n.
    std::map<std::string, int> other;
    // The t_ and ratio_ vectors grow together, one entry per timed track, so one index means the
    // same track in all five; the merge at the end of main relies on this.
    std::vector<double> t_ours, t_hand, t_ceres, ratio_ceres, ratio_hand, rel_ceres, rel_hand;
    double worst_rel_ceres = 0, worst_rel_hand = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::string data, md;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (!std::strncmp(argv[i], "--data=", 7)) data = argv[i] + 7;
        if (!std::strncmp(argv[i], "--md=", 5)) md = argv[i] + 5;
        if (!std::strncmp(argv[i], "--rounds=", 9)) rounds = std::atoi(argv[i] + 9);
    }
    std::vector<track> tracks;
    // Without --data only the generated scenes are run.
    if (!data.empty()) {
        add_tracks("dinosaur", qtable::tracks_of(qtable::load_scenedata(data.c_str(), "dinosaur")),
                   &tracks);
        add_tracks("house", qtable::tracks_of(qtable::load_scenedata(data.c_str(), "house")),
                   &tracks);
    }
    const int counts[] = {2, 3, 5, 10, 20, 50};
    const double sigmas[] = {0.5, 1.0, 2.0};
    for (double sigma : sigmas)
        for (int m : counts) {
            std::vector<std::vector<qtable::view>> vs;
            // The seed depends on the view count and the noise, so each combination has its own
            // repeatable scenes. Multiplying by 4 keeps the fraction of 0.5 from being cut off:
            // the noise levels add 2, 4 and 8.
            qtable::rng g(1000003ULL * static_cast<unsigned>(m) + static_cast<unsigned>(sigma * 4));
            for (int k = 0; k < 300; ++k) {
                double X[3];
                vs.push_back(qtable::ring_scene(g, m, sigma, 0, X));
            }
            char name[64];
            std::snprintf(name, sizeof name, "synthetic %.1f px", sigma);
            add_tracks(name, vs, &tracks);
        }

    // Hard cases: two or three cameras 0.6 to 3 degrees apart, 2 or 10 pixels of noise (where
    // the cost may have two local minima and the first test fails most often).
    for (double sigma : {2.0, 10.0})
        for (int m : {2, 3}) {
            std::vector<std::vector<qtable::view>> vs;
            qtable::rng g(77 + static_cast<unsigned>(m) + static_cast<unsigned>(sigma));
            const double target[3] = {0, 0, 0};
            for (int k = 0; k < 300; ++k) {
                const double spread = g.range(0.01, 0.05);
                double X[3] = {g.range(-1, 1), g.range(-1, 1), g.range(-1, 1)};
                std::vector<qtable::view> v;
                for (int j = 0; j < m; ++j) {
                    // The angles are centred on zero: two cameras stand at plus and minus half the
                    // spread, three at minus the spread, zero and plus the spread.
                    const double th = spread * (j - 0.5 * (m - 1));
                    const double c[3] = {10 * std::sin(th), 0.2 * j, -10 * std::cos(th)};
                    qtable::view w;
                    qtable::look_at(c, target, 800, 320, 240, w.P);
                    // Noise is added after the projection, so sigma is in pixels.
                    qtable::project(w.P, X, &w.u, &w.v);
                    w.u += sigma * g.normal();
                    w.v += sigma * g.normal();
                    v.push_back(w);
                }
                vs.push_back(v);
            }
            add_tracks(sigma == 2.0 ? "narrow baseline, 2 px" : "narrow baseline, 10 px", vs,
                       &tracks);
        }

    // The scratch size depends on this number, so l2_scratch and l2point must be given the same
    // one.
    const int budget = 64;
    // A std::map keeps references to its rows valid while others are inserted, and lists sets and
    // view counts in sorted order.
    std::map<std::string, std::map<int, row>> table;  // set -> view count -> row
    std::vector<double> scratch;
    qtable::rng g(7);
    for (const track& t : tracks) {
        // The timing loop makes the same test, so both passes fill the same rows from the same
        // tracks.
        if (!t.ok) continue;
        const int m = t.prob.m;
        row& r = table[t.set][m];
        scratch.assign(static_cast<std::size_t>(quellan::l2_scratch(m, budget)) + 1, 0.0);
        const l2result res = quellan::l2point(pd(t.prob), t.start, 1e-12, budget, scratch.data());
        ++r.n;
        if (res.status == l2status::verified) ++r.verified;
        else ++r.other[quellan::l2statusname(res.status)];
        if (res.parts > 0) {
            ++r.second;
            if (res.status == l2status::verified) ++r.second_ok;
        }
        if (res.restarted) ++r.restarted;
        double X[3];
        std::vector<double> es;
        // The returned cost is ignored here; the point in X is judged by exact_cost, like that of
        // every other method.
        hand_lm(t.views, t.start, X);
        const double fh = exact_cost(t.prob, X, &es);
        // Stays NaN without Ceres. Comparisons with NaN are false, so the Ceres counts then remain
        // zero.
        double fc = NAN;
#ifdef QBENCH_HAVE_CERES
        ceres_lm(t.views, t.start, X);
        fc = exact_cost(t.prob, X, &es);
#endif
        // An independent search: the hand-written descent from eight other starts, each the
        // point moved by up to 5% of its first depth in every coordinate.
        double fbest = fh;
        // The depth is the third row of the first camera applied to the point, so the shifts
        // follow the scale of the scene: a depth of 10 moves each coordinate by at most 0.5.
        const double depth = res.x.x * t.views[0].P[8] + res.x.y * t.views[0].P[9] +
                             res.x.z * t.views[0].P[10] + t.views[0].P[11];
        for (int k = 0; k < 8; ++k) {
            const vec3 s{res.x.x + 0.05 * depth * g.range(-1, 1),
                         res.x.y + 0.05 * depth * g.range(-1, 1),
                         res.x.z + 0.05 * depth * g.range(-1, 1)};
            hand_lm(t.views, s, X);
            const double f = exact_cost(t.prob, X, &es);
            if (f < fbest) fbest = f;
        }
        if (res.status == l2status::verified) {
            // The margin equals the relative gap asked of l2point, so a difference within that gap
            // does not count as a win. For a cost of 100 the search must get below 100 - 1e-10.
            if (fbest < res.cost - 1e-12 * res.cost) ++r.beaten;
            // Positive when the verified point costs more than the other method's.
            const double rc = (res.cost - fc) / fc, rh = (res.cost - fh) / fh;
            if (rc > 1e-12) ++r.above_ceres;
            if (rh > 1e-12) ++r.above_hand;
            if (rc > r.worst_rel_ceres) r.worst_rel_ceres = rc;
            if (rh > r.worst_rel_hand) r.worst_rel_hand = rh;
            const double bc = (fc - res.cost) / res.cost, bh = (fh - res.cost) / res.cost;
            r.rel_ceres.push_back(bc);
            r.rel_hand.push_back(bh);
        }
    }

    // Time per track, single thread: each method on each track in turn, `rounds` rounds, the
    // least of each; the medians over the tracks and of the per-track ratios.
    for (const track& t : tracks) {
        if (!t.ok) continue;
        const int m = t.prob.m;
        row& r = table[t.set][m];
        // Sized before the clock starts, so this allocation is not part of the measured time.
        scratch.assign(static_cast<std::size_t>(quellan::l2_scratch(m, budget)) + 1, 0.0);
        // Starting at infinity lets the first round set the value. Without Ceres, tc keeps it and
        // its columns show inf.
        double to = INFINITY, th = INFINITY, tc = INFINITY;
        double X[3];
        // Writing to a volatile keeps the compiler from dropping calls whose results are otherwise
        // unused.
        volatile double sink = 0;
        for (int k = 0; k < rounds; ++k) {
            to = std::min(
                to, per_call(20, [&] {
                    sink =
                        sink +
                        quellan::l2point(pd(t.prob), t.start, 1e-12, budget, scratch.data()).cost;
                }));
            th = std::min(th, per_call(20, [&] { sink = sink + hand_lm(t.views, t.start, X); }));
#ifdef QBENCH_HAVE_CERES
            // Fewer calls than for the other two; per_call divides by its own count, so the times
            // stay comparable.
            tc = std::min(tc, per_call(3, [&] { sink = sink + ceres_lm(t.views, t.start, X); }));
#endif
        }
        r.t_ours.push_back(to);
        r.t_hand.push_back(th);
        r.t_ceres.push_back(tc);
        // The other method's time over ours: 30 us against 10 us gives 3, above 1 when l2point is
        // faster.
        r.ratio_ceres.push_back(tc / to);
        r.ratio_hand.push_back(th / to);
    }

    std::FILE* out = md.empty() ? stdout : std::fopen(md.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", md.c_str());
        return 1;
    }
    std::fprintf(out,
                 "From the certified minimax point, single thread; budget %d parts for the second "
                 "chance; relative gap 1e-12.\n"
                 "Ceres: %s. Times: the least of %d rounds per track (each method in turn), the "
                 "median over the tracks of each row; speed-ups are medians of the "
                 "per-track ratios.\n\n",
                 budget,
#ifdef QBENCH_HAVE_CERES
                 "AutoDiff cost per observation, LM, dense QR, default tolerances, built per track",
#else
                 "not built (libceres-dev not found)",
#endif
                 rounds);
    std::fprintf(
        out,
        "| tracks | views | n | verified | second chance (ok) | restarted | not verified | "
        "beaten by search | above Ceres / hand (>1e-12 rel) | ours us | hand us | Ceres us "
        "| Ceres/ours | hand/ours |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    // Needs n above zero for the percentage; this holds because a row is created only when the
    // first pass counts a track into it.
    auto line = [&](const std::string& set, const std::string& views, const row& r) {
        std::string other;
        for (const auto& kv : r.other) other += kv.first + " " + std::to_string(kv.second) + " ";
        if (other.empty()) other = "-";
        std::fprintf(
            out,
            "| %s | %s | %d | %d (%.2f%%) | %d (%d) | %d | %s | %d | %d / %d | %.2f | %.2f "
            "| %.2f | %.1fx | %.2fx |\n",
            set.c_str(), views.c_str(), r.n, r.verified, 100.0 * r.verified / r.n, r.second,
            r.second_ok, r.restarted, other.c_str(), r.beaten, r.above_ceres, r.above_hand,
            1e6 * median(r.t_ours), 1e6 * median(r.t_hand), 1e6 * median(r.t_ceres),
            median(r.ratio_ceres), median(r.ratio_hand));
    };
    for (const auto& s : table) {
        row all;
        for (const auto& kv : s.second) {
            const row& r = kv.second;
            // Only the synthetic sets get a line per view count; the others appear just as their
            // total.
            if (s.first.rfind("synthetic", 0) == 0) line(s.first, std::to_string(kv.first), r);
            all.n += r.n;
            all.verified += r.verified;
            all.second += r.second;
            all.second_ok += r.second_ok;
            all.restarted += r.restarted;
            all.beaten += r.beaten;
            all.above_ceres += r.above_ceres;
            all.above_hand += r.above_hand;
            for (const auto& o : r.other) all.other[o.first] += o.second;
            // The per-track values are pooled rather than the medians averaged, so each track
            // weighs the same in the total line.
            for (std::size_t k = 0; k < r.t_ours.size(); ++k) {
                all.t_ours.push_back(r.t_ours[k]);
                all.t_hand.push_back(r.t_hand[k]);
                all.t_ceres.push_back(r.t_ceres[k]);
                all.ratio_ceres.push_back(r.ratio_ceres[k]);
                all.ratio_hand.push_back(r.ratio_hand[k]);
            }
        }
        line(s.first, "all", all);
    }
    if (out != stdout) std::fclose(out);
    return 0;
}
