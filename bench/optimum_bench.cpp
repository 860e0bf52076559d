// The certified optimum against a verified reference: Ipopt's optimum on the epigraph form
// (tol 1e-10), its upper value (the worst residual at its point, in front of every row) and its
// lower value (quellan's certificate check on Ipopt's multipliers) agreeing within 1e-9
// (bench/reference.h). Per data set and per view count (2, 3, 4 to 9, 10 and more): the share
// certified (gap <= 1e-9) and the statuses of the others, F against the reference, lower bounds
// above a verified feasible value (a failure), and the times (single thread; the linear estimate
// excluded): the optimum from the linear start, the descent at tol 1e-2, the optimum from the
// descent's point, Ipopt.
//
//   quellan_optimum [--data=DIR] [--md=FILE] [--scenes=N] [--jobs=J] [--hard-only]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "alternatives.h"
#include "children.h"
#include "hard.h"
#include "problems.h"
#include "quellan/optimum.h"
#include "quellan/quellan.h"
#include "reference.h"
#include "synth.h"

namespace {

using clk = std::chrono::steady_clock;
using qtable::problem;

// The optimum is asked for this gap in both of its runs. The 1e-9 of the relative comparison in
// summarise and the 1e-9 in the printed headings are written out separately, so a change here has
// to be carried to them by hand.
const double kGap = 1e-9;

// What is kept of one problem. references fills ref and t_ipopt; measure fills the rest in this
// process. Where a child returned nothing, t_ipopt stays 0, and summarise takes that as "no Ipopt
// time" rather than as a very fast run.
struct record {
    int m = 0;
    quellan::optstatus status = quellan::optstatus::notcertified;
    double F = 0, lower = 0, gap = 0;
    double t_opt = 0, t_desc = 0, t_after = 0;  // seconds
    quellan::optstatus after_status = quellan::optstatus::notcertified;
    qbench::verified ref;
    double t_ipopt = 0;
    int robust = 0;  // small sets handed to the robust path
};

// Passes on the addresses of the problem's own vectors, so p has to stay alive and its vectors
// unresized for as long as the result is in use.
quellan::probdata data(const problem& p) {
    return quellan::probdata{p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                             p.C.data(),  p.d.data(),  p.m};
}

// The descent at tol 1e-2 from the problem's start.
void descent(const problem& p, std::vector<double>* res, double x[3]) {
    // The error and iteration count are dropped, since the callers want the point x alone. res is
    // the descent's work space: callers size it to p.m beforehand, and to at least one entry.
    double err, iters;
    quellan::descend(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(), p.d.data(),
                     p.m, p.x0, 1e-2, x, &err, &iters, res->data());
}

// Ipopt's verified reference for every problem, in J child processes; where the run from the
// linear start is not verified, a second one from the descent's point.
void references(const std::vector<problem>& probs, int jobs, std::vector<record>* out) {
    // The answer for one problem as a child process hands it back: the reference and the seconds
    // spent on it.
    struct item {
        qbench::verified v;
        double t;
    };
    // Set per problem by in_children; an entry of items counts only where its flag is true.
    std::vector<bool> got;
    const std::vector<item> items = qbench::in_children<item>(
        probs.size(), jobs,
        [&] {
            // The outer lambda builds a worker that owns its own solver and residual buffer and
            // keeps them from one problem to the next. It is mutable because each call may resize
            // res and uses the solver.
            return [&probs, s = std::make_unique<qbench::ipopt_solver>(1e-10),
                    res = std::vector<double>()](std::size_t i) mutable {
                const problem& p = probs[i];
                item it;
                const auto t0 = clk::now();
                it.v = qbench::verify_ipopt(*s, p, p.x0);
                // The clock is read before the second attempt below, so t is the time of the run
                // from the linear start even where the reference finally kept comes from the other
                // one.
                it.t = std::chrono::duration<double>(clk::now() - t0).count();
                if (!it.v.ok) {
                    res.resize(static_cast<std::size_t>(std::max(p.m, 1)));
                    double x[3];
                    descent(p, &res, x);
                    const qbench::verified again = qbench::verify_ipopt(*s, p, x);
                    // A verified second run replaces the first. If neither is verified, the second
                    // still wins when its point is in front of every row and the first one's is
                    // not, or when its upper value is smaller: 0.50 replaces 0.51. Such an
                    // unverified point still matters, because summarise tests lower bounds against
                    // any reference with front set.
                    if (again.ok || (again.front && (!it.v.front || again.upper < it.v.upper)))
                        it.v = again;
                }
                return it;
            };
        },
        &got);
    // Problems whose child gave no answer are passed over and their records keep the default
    // values.
    for (std::size_t i = 0; i < items.size() && i < out->size(); ++i)
        if (got[i]) {
            (*out)[i].ref = items[i].v;
            (*out)[i].t_ipopt = items[i].t;
        }
}

// Per-problem time of f(), the mean of reps calls.
template <class Fn>
double timed(int reps, Fn f) {
    // One clock reading spans all the calls, so short calls are not swamped by the cost of reading
    // the clock; the result is a mean in seconds, and reps must be at least 1.
    const auto t0 = clk::now();
    for (int r = 0; r < reps; ++r) f();
    return std::chrono::duration<double>(clk::now() - t0).count() / reps;
}

// Gets the references first, then times the optimum and the descent one problem after another in
// this process. With that order the child processes have delivered their results before any timing
// here begins, so they do not compete with it.
std::vector<record> measure(const std::vector<problem>& probs, int jobs) {
    std::vector<record> out(probs.size());
    references(probs, jobs, &out);
    std::vector<double> scratch, res;
    for (std::size_t i = 0; i < probs.size(); ++i) {
        const problem& p = probs[i];
        record& r = out[i];
        r.m = p.m;
        // The buffers live outside the loop and are resized before the clock starts, so allocation
        // stays out of the timings. The extra entry keeps the pointer valid even for a scratch
        // size of 0.
        scratch.resize(static_cast<std::size_t>(quellan::optimum_scratch(p.m)) + 1);
        res.resize(static_cast<std::size_t>(std::max(p.m, 1)));
        const quellan::probdata P = data(p);
        const quellan::vec3 start{p.x0[0], p.x0[1], p.x0[2]};
        quellan::optresult o;
        // Above 100 views one call is timed; 100 views and fewer get the mean of three.
        const int reps = p.m > 100 ? 1 : 3;
        // Each repetition overwrites o, so the fields copied below are those of the last call.
        r.t_opt = timed(reps, [&] { o = quellan::optimum(P, start, kGap, scratch.data()); });
        r.status = o.status;
        r.robust = o.robust;
        r.F = o.F;
        r.lower = o.lower;
        r.gap = o.gap;
        double x[3];
        // This has to run before the next timing: it leaves in x the point from which the second
        // optimum starts.
        r.t_desc = timed(reps, [&] { descent(p, &res, x); });
        quellan::optresult a;
        r.t_after = timed(reps, [&] {
            a = quellan::optimum(P, quellan::vec3{x[0], x[1], x[2]}, kGap, scratch.data());
        });
        r.after_status = a.status;
    }
    return out;
}

// Takes v by value because it sorts it. The rank is rounded to the nearest entry, without
// interpolation: for 4 values and q = 0.5 the index is 1.5 + 0.5 = 2, the upper of the two middle
// ones; for 10 values and q = 0.9 it is 8.1 + 0.5, cut to 8. An empty set gives NaN, which us
// prints as a dash.
double quantile(std::vector<double> v, double q) {
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// Formats seconds with three significant digits, in ms from 1e-3 up and in µs below: 0.0015 gives
// "1.5 ms", 2.5e-6 gives "2.5 µs". NaN stands for "no data".
std::string us(double s) {
    char b[32];
    if (std::isnan(s)) return "–";
    if (s >= 1e-3) std::snprintf(b, sizeof b, "%.3g ms", s * 1e3);
    else std::snprintf(b, sizeof b, "%.3g µs", s * 1e6);
    return b;
}

// Totals over a group of records. The counts have different bases: certified is out of n, while
// above and worst_F concern just the cmp problems that have a verified reference and a status
// whose F is compared.
struct summary {
    int n = 0, certified = 0, exactfit = 0, verified = 0, cmp = 0, above = 0, lower_bad = 0;
    int unbounded_vs_ref = 0;  // reported unbounded where the reference verified a finite optimum
    // Indexed by the numeric value of optstatus, so every status has to stay below 8; a larger
    // enum needs a larger array here and a higher limit in the loop that builds others.
    int status[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // worst_F starts far below any real difference so that a negative maximum, with every F under
    // its reference, is reported as it is. The tables print a dash instead while cmp is 0.
    double worst_F = -1e300, worst_gap = 0;
    std::vector<double> t_opt, t_desc, t_both, t_ipopt;
    std::string others;
};

// Both ends of the range lo to hi are included. A group without records comes back with n = 0,
// which callers have to check before dividing by it.
summary summarise(const std::vector<record>& recs, int lo, int hi) {
    summary s;
    for (const record& r : recs) {
        if (r.m < lo || r.m > hi) continue;
        ++s.n;
        ++s.status[static_cast<int>(r.status)];
        if (r.status == quellan::optstatus::certified) {
            ++s.certified;
            s.worst_gap = std::max(s.worst_gap, r.gap);
        }
        if (r.ref.ok) {
            ++s.verified;
            if (r.status == quellan::optstatus::unbounded) ++s.unbounded_vs_ref;
            if (r.status == quellan::optstatus::certified ||
                r.status == quellan::optstatus::notcertified) {
                // Signed and relative to the verified upper value: F = 0.5 against 0.5000000001
                // gives -2e-10 and is fine, F = 1.000000002 against 1 gives 2e-9 and counts as
                // above. Exact fits do not get here, nor do infeasible or unbounded verdicts.
                const double rel = (r.F - r.ref.upper) / r.ref.upper;
                ++s.cmp;
                s.worst_F = std::max(s.worst_F, rel);
                if (rel > 1e-9) ++s.above;
            }
        }
        // A lower bound above a feasible value (Ipopt's point, in front of every row).
        if (r.ref.front && r.lower > r.ref.upper_exact) ++s.lower_bad;
        s.t_opt.push_back(r.t_opt);
        s.t_desc.push_back(r.t_desc);
        // The two times are added per problem, so the median shown later is that of the sums and
        // not the sum of two medians.
        s.t_both.push_back(r.t_desc + r.t_after);
        // Leaves out problems without an Ipopt time; its quantiles may therefore rest on fewer
        // problems than those of the optimum.
        if (r.t_ipopt > 0) s.t_ipopt.push_back(r.t_ipopt);
    }
    // Starts at 1 because status 0 is certified, which has a column of its own.
    for (int k = 1; k < 8; ++k)
        if (s.status[k]) {
            char b[64];
            std::snprintf(b, sizeof b, "%s%s %d", s.others.empty() ? "" : ", ",
                          quellan::statusname(static_cast<quellan::optstatus>(k)), s.status[k]);
            s.others += b;
        }
    if (s.others.empty()) s.others = "–";
    return s;
}

void write(std::FILE* f, const std::string& name, const std::vector<record>& recs) {
    std::fprintf(f, "### %s: %zu problems\n\n", name.c_str(), recs.size());
    std::fprintf(f,
                 "| views | problems | certified (gap <= 1e-9) | the others | reference verified "
                 "| F above the reference: max | over 1e-9 | lower above a feasible value | "
                 "largest certified gap |\n|---|---|---|---|---|---|---|---|---|\n");
    // Inclusive view ranges, matched by position with label. The last one overlaps the others on
    // purpose: it is the total, and it also takes in any problem with fewer than two views.
    const int lo[5] = {2, 3, 4, 10, 0}, hi[5] = {2, 3, 9, 1 << 30, 1 << 30};
    const char* label[5] = {"2", "3", "4 to 9", "10 and more", "all"};
    for (int k = 0; k < 5; ++k) {
        const summary s = summarise(recs, lo[k], hi[k]);
        // Drops the row of an empty group, which also keeps the percentage below from dividing by
        // zero.
        if (!s.n) continue;
        char wf[32] = "–";
        if (s.cmp) std::snprintf(wf, sizeof wf, "%.1e", s.worst_F);
        std::fprintf(f, "| %s | %d | %d (%.2f%%) | %s | %d | %s | %d | %d | %.1e |\n", label[k],
                     s.n, s.certified, 100.0 * s.certified / s.n, s.others.c_str(), s.verified, wf,
                     s.above, s.lower_bad, s.worst_gap);
    }
    std::fprintf(f,
                 "\n| views | optimum from the linear start: median | 90th percentile | descent, "
                 "tol 1e-2 | descent + optimum from its point | Ipopt optimum | Ipopt / "
                 "optimum |\n|---|---|---|---|---|---|---|\n");
    for (int k = 0; k < 5; ++k) {
        const summary s = summarise(recs, lo[k], hi[k]);
        if (!s.n) continue;
        // The ratio is that of the two medians, not a median of ratios: 10 ms against 2 µs gives
        // 5000x. Without Ipopt times mi is NaN and the ratio stays a dash.
        const double mo = quantile(s.t_opt, 0.5), mi = quantile(s.t_ipopt, 0.5);
        char ratio[32] = "–";
        if (!std::isnan(mi)) std::snprintf(ratio, sizeof ratio, "%.0fx", mi / mo);
        std::fprintf(f, "| %s | %s | %s | %s | %s | %s | %s |\n", label[k], us(mo).c_str(),
                     us(quantile(s.t_opt, 0.9)).c_str(), us(quantile(s.t_desc, 0.5)).c_str(),
                     us(quantile(s.t_both, 0.5)).c_str(), us(mi).c_str(), ratio);
    }
    std::fprintf(f, "\n");
}

// One line per kind of hard problem.
void write_hard(std::FILE* f,
                const std::vector<std::pair<std::string, std::vector<record>>>& kinds) {
    std::fprintf(f, "### Hard problems, from the linear estimate\n\n");
    std::fprintf(
        f,
        "| kind | problems | certified (gap <= 1e-9) | the others | reference verified | F "
        "above the reference: max | over 1e-9 | lower above a feasible value | unbounded where "
        "the reference is finite | robust path taken | median time | on the robust path | "
        "descent, tol 1e-2 | Ipopt |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    // One row per kind, whatever the view counts. There is no test for an empty kind here; main
    // adds a kind only when it has problems.
    for (const auto& k : kinds) {
        const summary s = summarise(k.second, 0, 1 << 30);
        // The times of the problems that report the robust path, so its cost can be read beside
        // the median over the whole kind. The size of rt is also the count in the "robust path
        // taken" column.
        std::vector<double> rt;
        for (const record& r : k.second)
            if (r.robust) rt.push_back(r.t_opt);
        char wf[32] = "–";
        if (s.cmp) std::snprintf(wf, sizeof wf, "%.1e", s.worst_F);
        std::fprintf(
            f,
            "| %s | %d | %d (%.1f%%) | %s | %d | %s | %d | %d | %d | %zu | %s | %s | %s | %s |\n",
            k.first.c_str(), s.n, s.certified, 100.0 * s.certified / s.n, s.others.c_str(),
            s.verified, wf, s.above, s.lower_bad, s.unbounded_vs_ref, rt.size(),
            us(quantile(s.t_opt, 0.5)).c_str(), us(quantile(rt, 0.5)).c_str(),
            us(quantile(s.t_desc, 0.5)).c_str(), us(quantile(s.t_ipopt, 0.5)).c_str());
    }
    std::fprintf(f, "\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir, md;
    int scenes = 1600, jobs = 8;
    bool hardonly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Each prefix test is followed by the length of that prefix, in substr or as a pointer
        // offset; a renamed option needs both changed. atoi turns text that is not a number into
        // 0, which means no scenes, while jobs is raised to at least 1.
        if (a.rfind("--data=", 0) == 0) dir = a.substr(7);
        else if (a.rfind("--md=", 0) == 0) md = a.substr(5);
        else if (a.rfind("--scenes=", 0) == 0) scenes = std::atoi(a.c_str() + 9);
        else if (a == "--hard-only") hardonly = true;
        else if (a.rfind("--jobs=", 0) == 0) jobs = std::max(1, std::atoi(a.c_str() + 7));
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    // Checked before the output is opened, so a build without Ipopt does not empty an existing
    // report.
    if (!qbench::have_ipopt()) {
        std::fprintf(stderr, "quellan_optimum needs Ipopt\n");
        return 2;
    }
    std::FILE* f = md.empty() ? stdout : std::fopen(md.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", md.c_str());
        return 1;
    }
    // all collects the real tracks and the synthetic scenes. The hard problems are kept apart from
    // it, since the first targets are measured without them.
    std::vector<record> all, dino;
    // Done after the whole command line is read, so --hard-only overrides --data and --scenes in
    // whichever order they were given.
    if (hardonly) {
        dir.clear();
        scenes = 0;
    }
    if (!dir.empty()) {
        for (const char* seq : {"dinosaur", "house"}) {
            const std::vector<problem> probs = qtable::load_tracks(dir.c_str(), seq, 1, 1e-3);
            if (probs.empty()) continue;
            const std::vector<record> recs = measure(probs, jobs);
            write(f, std::string("Real tracks (") + seq + "), from the linear estimate", recs);
            all.insert(all.end(), recs.begin(), recs.end());
            if (std::strcmp(seq, "dinosaur") == 0) dino = recs;
        }
    }
    // Synthetic scenes of 2 to 30 views: exact, pixel noise 1, and noise 1 with one view 20 to
    // 60 pixels off; every one started from the linear estimate.
    const int views[] = {2, 3, 4, 5, 7, 10, 20, 30};
    const char* kinds[] = {"exact", "pixel noise 1", "pixel noise 1 and one outlier"};
    for (int kind = 0; kind < (hardonly ? 0 : 3); ++kind) {
        std::vector<problem> probs;
        // Integer division: the default 1600 gives 533 scenes per kind, 1599 in all.
        for (int k = 0; k < scenes / 3; ++k) {
            const int m = views[k % 8];
            // The seed depends on the kind and on k alone, so runs can be compared. Kinds are 7919
            // seeds apart; with more than 7919 scenes per kind, one kind would start to reuse the
            // seeds of the next.
            qbench::scene s = qbench::make_scene(
                m, kind == 0 ? 0.0 : 1.0,
                910000u + 7919u * static_cast<unsigned>(kind) + static_cast<unsigned>(k), 1e-3,
                true);
            std::vector<qtable::view> v = s.views;
            if (kind == 2) {
                // Since 37 and 101 share no factor, the remainder runs through 0 to 100 and off
                // through 20 to 60 pixels in mixed order. For k = 1 (three views) it is 20 + 40 *
                // 0.37 = 34.8, so view 1 moves by +34.8 in u and +17.4 in v; an even k moves u the
                // other way.
                const double off = 20 + 40 * ((k * 37) % 101) / 100.0;
                v[static_cast<std::size_t>(k % m)].u += (k % 2 ? off : -off);
                v[static_cast<std::size_t>(k % m)].v += 0.5 * off;
            }
            // The problem is built from the views only after the outlier is in place, so its data
            // contain the shift.
            probs.push_back(qtable::from_views("synth", v, 1e-3));
        }
        const std::vector<record> recs = measure(probs, jobs);
        write(f, std::string("Synthetic scenes, 2 to 30 views, ") + kinds[kind], recs);
        all.insert(all.end(), recs.begin(), recs.end());
    }
    // The hard problems.
    std::vector<std::pair<std::string, std::vector<record>>> hard;
    const std::pair<qtable::hardkind, int> hk[] = {{qtable::hardkind::nearparallel, 100},
                                                   {qtable::hardkind::video, 30},
                                                   {qtable::hardkind::duplicated, 60},
                                                   {qtable::hardkind::thousand, 20}};
    for (const auto& k : hk) {
        std::vector<problem> probs;
        // hardonly has set scenes to 0 by now, hence the second condition. A plain --scenes=0
        // leaves the hard problems out too.
        for (int j = 0; j < (scenes > 0 || hardonly ? k.second : 0); ++j)
            probs.push_back(qtable::hard_problem(k.first, j));
        if (probs.empty()) continue;
        hard.emplace_back(qtable::hardname(k.first), measure(probs, jobs));
    }
    if (!hard.empty()) write_hard(f, hard);
    std::vector<record> hardall;
    for (const auto& k : hard) hardall.insert(hardall.end(), k.second.begin(), k.second.end());
    // The targets, over every problem above (exact fits apart) and on the dinosaur tracks.
    const summary a = summarise(all, 0, 1 << 30);
    // Exact fits are taken out of the denominator, because they have a status of their own and
    // would count as failures to certify. With 1599 problems, 500 exact fits and 1090 certified,
    // the share is 1090 of 1099, or 99.18%. The max with 1 covers a run with nothing left to
    // count.
    const int fits = a.status[static_cast<int>(quellan::optstatus::exactfit)];
    std::fprintf(f, "#### Targets\n\n| target | measured |\n|---|---|\n");
    std::fprintf(f,
                 "| F at most 1e-9 relative above the verified reference | largest %.1e; %d of "
                 "%d over |\n",
                 a.worst_F, a.above, a.cmp);
    std::fprintf(f,
                 "| certified (gap <= 1e-9) on at least 99%% of the problems (exact fits apart) "
                 "| %.2f%% (%d of %d; %d exact fits) |\n",
                 100.0 * a.certified / std::max(1, a.n - fits), a.certified, a.n - fits, fits);
    std::fprintf(f, "| no lower bound above a feasible value | %d above |\n", a.lower_bad);
    if (!dino.empty()) {
        const summary d = summarise(dino, 0, 1 << 30);
        const double mo = quantile(d.t_opt, 0.5), mi = quantile(d.t_ipopt, 0.5);
        std::fprintf(f,
                     "| dinosaur tracks: median at most 2 µs from the linear start | %s (descent "
                     "at tol 1e-2: %s; descent + optimum: %s) |\n",
                     us(mo).c_str(), us(quantile(d.t_desc, 0.5)).c_str(),
                     us(quantile(d.t_both, 0.5)).c_str());
        std::fprintf(f,
                     "| dinosaur tracks: at least 5000x faster than the Ipopt optimum | %.0fx |\n",
                     mi / mo);
    }
    if (!hardall.empty()) {
        // Joins both collections for the stricter target, and counts the exact fits again over the
        // joined set.
        std::vector<record> every = all;
        every.insert(every.end(), hardall.begin(), hardall.end());
        const summary e = summarise(every, 0, 1 << 30);
        const int ef = e.status[static_cast<int>(quellan::optstatus::exactfit)];
        std::fprintf(f,
                     "| with the hard problems: certified on at least 99.9%% (exact fits apart) | "
                     "%.2f%% (%d of %d); F above a verified reference by more than 1e-9: %d; "
                     "lower above a feasible value: %d |\n",
                     100.0 * e.certified / std::max(1, e.n - ef), e.certified, e.n - ef, e.above,
                     e.lower_bad);
        // The kind is found by the size of its first problem, not by its name, so another kind
        // that starts with 1000 views or more would add a row here.
        for (const auto& k : hard)
            if (!k.second.empty() && k.second.front().m >= 1000) {
                const summary t = summarise(k.second, 0, 1 << 30);
                std::fprintf(f,
                             "| m = 1000: the optimum at most the descent's time at tol 1e-2 | "
                             "%s against %s |\n",
                             us(quantile(t.t_opt, 0.5)).c_str(),
                             us(quantile(t.t_desc, 0.5)).c_str());
            }
    }
    std::fprintf(f, "\n");
    std::fprintf(
        f,
        "Reference: Ipopt (tol 1e-10) from the linear start, again from the descent's "
        "point where that is not verified; verified when the worst residual at its "
        "point and a lower bound checked from its multipliers agree within 1e-9. "
        "\"F above the reference\" compares the optimum's F with the verified upper "
        "value; \"lower above a feasible value\" counts certified lower bounds above "
        "the worst residual at Ipopt's point, evaluated in double-double (must be 0; in double "
        "it carries rounding errors of up to about 1e-10 relative where F* is tiny). Times: single "
        "thread, the "
        "mean of three calls per problem; Ipopt's from %d processes side by side.\n\n",
        jobs);
    // stdout was not opened here and is left open.
    if (f != stdout) std::fclose(f);
    // Reaching this point means that the report was written; a missed target shows in its text and
    // not in the exit code.
    return 0;
}
