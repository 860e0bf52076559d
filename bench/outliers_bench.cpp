// Outliers at a threshold: how many true outliers removal and the maximum consensus find and
// how many inliers they keep (synthetic tracks of 3 to 50 views at 0.5 px noise, and the
// dinosaur tracks, with outliers moved 5 to 100 px at rates 0 to 30%); what they flag on the
// real scenes as they are; and their speed on one thread against the optimum's own.
//
//   quellan_outliers [--data=DIR] [--md=FILE] [--tracks=N] [--eps=PX] [--quick]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "problems.h"
#include "quellan/optimum.h"
#include "quellan/outliers.h"
#include "scene.h"

namespace {

using clk = std::chrono::steady_clock;

// Both are passed on every run: kGap is the gap given to optimum and to outliers alike, so the two
// are timed at the same precision, and kBudget is the default cap on optimum calls for one point.
const double kGap = 1e-9;
const long long kBudget = 5000;

// One test case. Entry i of out describes row i of p, so the problem has to be built from the
// views in the order displace left them in.
struct track {
    qtable::problem p;
    std::vector<unsigned char> out;  // the views moved (the truth)
};

// Borrows pointers into p and copies no rows, so p must outlive the returned value and its vectors
// must not be resized while it is in use.
quellan::probdata data(const qtable::problem& p) {
    return quellan::probdata{p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                             p.C.data(),  p.d.data(),  p.m};
}

// Holds the buffers for repeated calls so that timed loops rarely allocate: scratch only grows,
// and the vectors keep their capacity. The flags in inlier belong to the last run, so a caller
// must read them before it calls run again.
struct runner {
    std::vector<char> scratch;
    std::vector<unsigned char> inlier;
    std::vector<quellan::removedset> sets;
    std::vector<double> opt;

    // Runs removal, or the maximum consensus when maximum is set, starting from p.x0. The flags
    // are left in inlier for the caller, and the returned result says how the fit and the search
    // ended.
    quellan::outlierresult run(const qtable::problem& p, double eps, bool maximum,
                               long long budget = kBudget) {
        // The space needed depends on the budget only for the maximum, so removal asks with a
        // budget of 0.
        const long long b = quellan::outliers_scratch(p.m, maximum ? budget : 0);
        // The 8 extra bytes leave room for the alignment shift below, which takes at most 7.
        if (scratch.size() < static_cast<std::size_t>(b) + 8)
            scratch.resize(static_cast<std::size_t>(b) + 8);
        // One element more than the rows keeps data() a usable pointer even when a problem has no
        // rows.
        inlier.resize(static_cast<std::size_t>(p.m) + 1);
        sets.resize(static_cast<std::size_t>(p.m) + 1);
        const quellan::outlieropts o{eps, kGap, maximum, budget};
        // Moves the start up to a multiple of 8, because a char buffer promises no alignment for
        // doubles. An address with remainder 3 is shifted by (8 - 3) % 8 = 5; with remainder 0 the
        // outer % 8 turns the shift of 8 into 0.
        void* s = scratch.data() + (8 - reinterpret_cast<std::uintptr_t>(scratch.data()) % 8) % 8;
        return quellan::outliers(data(p), quellan::vec3{p.x0[0], p.x0[1], p.x0[2]}, o,
                                 inlier.data(), sets.data(), s);
    }
    // The yardstick for the speed table: the plain optimum over all rows of p, from the same start
    // and at the same gap as run. Its buffer is counted in doubles and kept apart from scratch.
    quellan::optresult optimum(const qtable::problem& p) {
        opt.resize(static_cast<std::size_t>(quellan::optimum_scratch(p.m)) + 1);
        return quellan::optimum(data(p), quellan::vec3{p.x0[0], p.x0[1], p.x0[2]}, kGap,
                                opt.data());
    }
};

// Takes a copy because it sorts. An even count gives the mean of the two middle values: {4, 1, 3,
// 2} gives 0.5 * (2 + 3) = 2.5. An empty list gives NaN, which prints as such.
double median(std::vector<double> v) {
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Picks an element and does not interpolate: the index is rounded down, so with 10 values and q =
// 0.9 it is 8 (from 8.1), the ninth smallest. q = 1 gives the largest value; q must lie in 0 to 1
// or the index leaves the list.
double quantile(std::vector<double> v, double q) {
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

// A synthetic track of m views at noise 0.5 px, round(rate m) of them moved 5 to 100 px.
track synthetic(qtable::rng& g, int m, double rate) {
    track t;
    double X[3];
    std::vector<qtable::view> w = qtable::ring_scene(g, m, 0.5, 0, X);
    // Adding 0.5 before floor rounds to the nearest count. At rate 0.1 a track of 4 views gets
    // floor(0.9) = 0 outliers and one of 5 gets floor(1.0) = 1, so the shortest tracks stay
    // unmoved at that rate.
    qtable::displace(g, &w, static_cast<int>(std::floor(rate * m + 0.5)), 5, 100, &t.out);
    t.p = qtable::from_views("synthetic", w, 0.01);
    return t;
}

// The shares a method reaches on a set of tracks.
struct tally {
    // Counts of views: found is a part of outliers, and kept is a part of inliers. The table
    // prints each pair as a share.
    long long outliers = 0, found = 0, inliers = 0, kept = 0;
    // Counts of points. add fills these except smaller, which needs both methods' results and is
    // therefore filled by compare.
    long long points = 0, valid = 0, hits = 0, undecided = 0, smaller = 0;
    double seconds = 0;
    // Adds one point's result. The inlier flags must come from the same run as r, and t.out
    // supplies the truth they are scored against.
    void add(const track& t, const quellan::outlierresult& r, const unsigned char* inlier) {
        ++points;
        valid += r.fit == quellan::fitstatus::fit;
        hits += r.consensus == quellan::consensusstatus::budget;
        // A point counts once here even when both its fit and its consensus are undecided.
        undecided += r.fit == quellan::fitstatus::undecided ||
                     r.consensus == quellan::consensusstatus::undecided;
        for (int i = 0; i < t.p.m; ++i) {
            // A point without inliers keeps none of its views.
            const bool in = r.fit != quellan::fitstatus::fewviews && inlier[i];
            if (t.out[static_cast<std::size_t>(i)]) {
                ++outliers;
                // An outlier is found when its view is not kept. A fewviews point thus scores its
                // outliers as found, and pays for it by keeping none of its true inliers.
                found += !in;
            } else {
                ++inliers;
                kept += in;
            }
        }
    }
};

// Formats a out of b as a percentage with one decimal. A zero b gives a dash, which is what the
// outliers column shows at rate 0, where no view was moved.
std::string pct(long long a, long long b) {
    char buf[32];
    if (b == 0) return "–";
    std::snprintf(buf, sizeof buf, "%.1f%%", 100.0 * static_cast<double>(a) / b);
    return buf;
}

std::string us(double s) {
    char buf[32];
    // Below 100 µs three significant digits are enough. Above, a fourth keeps values such as 1234
    // out of exponent form, which %.3g would print as 1.23e+03.
    std::snprintf(buf, sizeof buf, s < 1e-4 ? "%.3g µs" : "%.4g µs", s * 1e6);
    return buf;
}

// Removal and the maximum on the tracks; the maximum never smaller than removal (counted).
void compare(const std::vector<track>& ts, double eps, runner& R, tally* thr, tally* mx) {
    // Both methods see the same track one after the other, so their shares and times can be
    // compared row by row in the table.
    for (const track& t : ts) {
        auto t0 = clk::now();
        const quellan::outlierresult a = R.run(t.p, eps, false);
        // The clock is read before add runs, so scoring the flags is not part of the time.
        thr->seconds += std::chrono::duration<double>(clk::now() - t0).count();
        // Has to come before the second run, which overwrites R.inlier.
        thr->add(t, a, R.inlier.data());
        t0 = clk::now();
        const quellan::outlierresult b = R.run(t.p, eps, true);
        mx->seconds += std::chrono::duration<double>(clk::now() - t0).count();
        mx->add(t, b, R.inlier.data());
        // A result that is not a fit counts as zero inliers, whatever its inliers field holds, so
        // a maximum that fails where removal fits is counted as smaller.
        const int na = a.fit == quellan::fitstatus::fit ? a.inliers : 0;
        const int nb = b.fit == quellan::fitstatus::fit ? b.inliers : 0;
        mx->smaller += nb < na;
    }
}

// Starts a table of ten columns. The order here must match the fields printed by table_rows; what
// names the first column.
void table_header(std::FILE* md, const char* what) {
    std::fprintf(md,
                 "| %s | points | method | true outliers found | inliers kept | points fit | "
                 "budget hits | undecided | maximum smaller than removal | time per point |\n",
                 what);
    std::fprintf(md, "|---|---|---|---|---|---|---|---|---|---|\n");
}

// Prints two rows for one label, removal from a and the maximum from b. Only the second row has a
// figure for smaller, since compare stores that count in the maximum's tally.
void table_rows(std::FILE* md, const std::string& label, const tally& a, const tally& b) {
    const tally* ts[2] = {&a, &b};
    const char* names[2] = {"removal", "maximum"};
    for (int k = 0; k < 2; ++k) {
        const tally& t = *ts[k];
        std::fprintf(md, "| %s | %lld | %s | %s | %s | %s | %lld | %lld | %s | %s |\n",
                     label.c_str(), t.points, names[k], pct(t.found, t.outliers).c_str(),
                     pct(t.kept, t.inliers).c_str(), pct(t.valid, t.points).c_str(), t.hits,
                     t.undecided, k == 1 ? std::to_string(t.smaller).c_str() : "–",
                     us(t.seconds / static_cast<double>(t.points)).c_str());
    }
}

// The tracks of a real sequence, as views, those of at least `least` views.
std::vector<std::vector<qtable::view>> real_tracks(const char* dir, const char* seq, int least) {
    std::vector<std::vector<qtable::view>> out;
    const qtable::scenedata s = qtable::load_scenedata(dir, seq);
    // K of 0 is taken as a sequence that did not load. The empty list lets callers leave out its
    // part of the report instead of stopping.
    if (s.K == 0) return out;
    for (std::vector<qtable::view>& w : qtable::tracks_of(s))
        if (static_cast<int>(w.size()) >= least) out.push_back(std::move(w));
    return out;
}

// Time per call of f on the tracks: the median over rounds of the rounds' means.
template <class F>
double per_call(const std::vector<track>& ts, int reps, F f) {
    // One call measures one round: the total time over reps passes, divided by the number of
    // calls, for instance 10 * 200 = 2000. The clock is read only twice, so its own cost is spread
    // over them. Taking the median over rounds is left to the caller.
    const auto t0 = clk::now();
    for (int r = 0; r < reps; ++r)
        for (const track& t : ts) f(t);
    return std::chrono::duration<double>(clk::now() - t0).count() /
           (static_cast<double>(reps) * static_cast<double>(ts.size()));
}

}  // namespace

// Writes the whole report as Markdown, to stdout or to the --md file. The sections on real scenes
// need --data; the rest uses fixed seeds, so the tracks are the same on each run and only times
// vary. Exits with 2 on an unknown option and 1 when the file cannot be opened.
int main(int argc, char** argv) {
    const char* dir = nullptr;
    const char* mdpath = nullptr;
    int ntracks = 400;
    double eps = 2.0;
    bool quick = false;
    for (int k = 1; k < argc; ++k) {
        if (!std::strncmp(argv[k], "--data=", 7)) dir = argv[k] + 7;
        else if (!std::strncmp(argv[k], "--md=", 5)) mdpath = argv[k] + 5;
        else if (!std::strncmp(argv[k], "--tracks=", 9)) ntracks = std::atoi(argv[k] + 9);
        else if (!std::strncmp(argv[k], "--eps=", 6)) eps = std::atof(argv[k] + 6);
        else if (!std::strcmp(argv[k], "--quick")) quick = true;
        else {
            std::fprintf(stderr,
                         "usage: quellan_outliers [--data=DIR] [--md=FILE] [--tracks=N] "
                         "[--eps=PX] [--quick]\n");
            return 2;
        }
    }
    // Applied after the options are read, so --quick overrides --tracks in whichever order they
    // are given.
    if (quick) ntracks = 60;
    std::FILE* md = mdpath ? std::fopen(mdpath, "w") : stdout;
    if (!md) {
        std::perror(mdpath);
        return 1;
    }
    char day[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(day, sizeof day, "%Y-%m-%d", std::gmtime(&now));
    std::fprintf(md,
                 "# Outliers at a threshold: measured figures\n\nWritten by `quellan_outliers%s%s` "
                 "on %s, one thread (the machine may have had other load; the speed ratio is "
                 "timed in turn, round by round).\n\n",
                 dir ? " --data=<folder>" : "", quick ? " --quick" : "", day);
    // Shared by the sections below, so buffers grown by an early long track serve the later ones.
    runner R;
    const double rates[4] = {0.0, 0.1, 0.2, 0.3};

    std::fprintf(md, "### True outliers found and inliers kept (eps = %g px)\n\n", eps);
    std::fprintf(md,
                 "Synthetic tracks: %d per rate, 3 to 50 views (uniform), Gaussian noise 0.5 px "
                 "per coordinate, round(rate m) views moved 5 to 100 px in a random direction; "
                 "started from the linear estimate of all views. A view counts as found when it "
                 "is flagged; a point without two inliers keeps none. Budget %lld optimum calls "
                 "per point.\n\n",
                 ntracks, kBudget);
    table_header(md, "outlier rate");
    for (double rate : rates) {
        // Each rate has its own fixed seed, 1000, 1010, 1020 and 1030, so changing one rate's
        // tracks does not shift the random numbers of the others.
        qtable::rng g(1000 + static_cast<std::uint64_t>(rate * 100));
        std::vector<track> ts;
        for (int k = 0; k < ntracks; ++k) {
            // The remainder is 0 to 47, which gives 3 to 50 views.
            const int m = 3 + static_cast<int>(g.next() % 48);
            ts.push_back(synthetic(g, m, rate));
        }
        tally a, b;
        compare(ts, eps, R, &a, &b);
        table_rows(md, pct(static_cast<long long>(rate * 100), 100), a, b);
    }
    std::fprintf(md, "\n");

    if (dir) {
        std::vector<std::vector<qtable::view>> dino = real_tracks(dir, "dinosaur", 3);
        if (!dino.empty()) {
            // A quick run takes tracks 0, 8, 16 and so on. The count printed below rounds up to
            // match: 20 tracks give (20 + 7) / 8 = 3.
            const std::size_t every = quick ? 8 : 1;
            std::fprintf(md,
                         "Dinosaur tracks of 3 and more views (%zu, every %zu-th), their own "
                         "observations counted as inliers (a few exceed eps already: see below), "
                         "round(rate m) views moved 5 to 100 px:\n\n",
                         (dino.size() + every - 1) / every, every);
            table_header(md, "outlier rate");
            for (double rate : rates) {
                qtable::rng g(2000 + static_cast<std::uint64_t>(rate * 100));
                std::vector<track> ts;
                for (std::size_t k = 0; k < dino.size(); k += every) {
                    // A copy, because displace changes the views and the next rate must start from
                    // the unmoved track.
                    std::vector<qtable::view> w = dino[k];
                    track t;
                    const int m = static_cast<int>(w.size());
                    qtable::displace(g, &w, static_cast<int>(std::floor(rate * m + 0.5)), 5, 100,
                                     &t.out);
                    t.p = qtable::from_views("dino", w, 0.01);
                    ts.push_back(std::move(t));
                }
                tally a, b;
                compare(ts, eps, R, &a, &b);
                table_rows(md, pct(static_cast<long long>(rate * 100), 100), a, b);
            }
            std::fprintf(md, "\n");
        }

        std::fprintf(md, "### The real scenes as they are (eps = %g px)\n\n", eps);
        std::fprintf(md,
                     "| scene | tracks of 2+ views | observations | flagged by removal | points "
                     "with a flag | flagged by the maximum | points without two inliers "
                     "(removal / maximum) | maximum proven |\n|---|---|---|---|---|---|---|---|\n");
        for (const char* seq : {"dinosaur", "house"}) {
            std::vector<std::vector<qtable::view>> tr = real_tracks(dir, seq, 2);
            // A sequence that gave no tracks gets no row, and pct below is not reached for it.
            if (tr.empty()) continue;
            long long obs = 0, fa = 0, fb = 0, pa = 0, ia = 0, ib = 0, proven = 0;
            for (const std::vector<qtable::view>& w : tr) {
                const qtable::problem p = qtable::from_views(seq, w, 0.01);
                obs += p.m;
                const quellan::outlierresult a = R.run(p, eps, false);
                int f = 0;
                // Counted before the maximum runs on the same R and replaces the flags. The
                // per-point count f is needed as well as the sum, to know whether the point has a
                // flag at all.
                for (int i = 0; i < p.m; ++i) f += !R.inlier[static_cast<std::size_t>(i)];
                fa += f;
                pa += f > 0;
                ia += a.fit == quellan::fitstatus::fewviews;
                const quellan::outlierresult b = R.run(p, eps, true);
                for (int i = 0; i < p.m; ++i) fb += !R.inlier[static_cast<std::size_t>(i)];
                ib += b.fit == quellan::fitstatus::fewviews;
                // Only a search that ended with a proof counts; one stopped by its budget does
                // not, even if its set happens to be the largest.
                proven += b.consensus == quellan::consensusstatus::maximum;
            }
            std::fprintf(md, "| %s | %zu | %lld | %lld | %lld | %lld | %lld / %lld | %s |\n", seq,
                         tr.size(), obs, fa, pa, fb, ia, ib,
                         pct(proven, static_cast<long long>(tr.size())).c_str());
        }
        std::fprintf(md, "\n");
    }

    // Speed on one thread.
    std::fprintf(md, "### Speed (one thread)\n\n");
    {
        // Removal on 6-view tracks with one outlier against the optimum of the same rows, timed
        // in turn round by round; the median of the per-round ratios.
        qtable::rng g(31);
        std::vector<track> ts;
        for (int k = 0; k < 200; ++k) {
            track t;
            double X[3];
            std::vector<qtable::view> w = qtable::ring_scene(g, 6, 0.5, 0, X);
            qtable::displace(g, &w, 1, 5, 100, &t.out);
            t.p = qtable::from_views("six", w, 0.01);
            ts.push_back(std::move(t));
        }
        // Odd numbers of rounds make the median an actual round's ratio and not the mean of two.
        const int rounds = quick ? 5 : 21, reps = quick ? 3 : 10;
        std::vector<double> ratio, topt, tthr;
        // Collects the results of the timed calls, and the print below tests it, so the compiler
        // cannot drop the calls as having no effect.
        double sink = 0;
        for (int r = 0; r < rounds; ++r) {
            // The optimum and removal are timed next to each other within a round, so a slow spell
            // of the machine tends to hit both and mostly cancels in b / a.
            const double a = per_call(ts, reps, [&](const track& t) { sink += R.optimum(t.p).F; });
            const double b =
                per_call(ts, reps, [&](const track& t) { sink += R.run(t.p, eps, false).opt.F; });
            topt.push_back(a);
            tthr.push_back(b);
            ratio.push_back(b / a);
        }
        long long calls = 0, found = 0;
        // A separate untimed pass gathers the optimum calls and the outliers found, which keeps
        // this bookkeeping out of the ratios.
        for (const track& t : ts) {
            const quellan::outlierresult r = R.run(t.p, eps, false);
            calls += r.calls;
            for (int i = 0; i < 6; ++i)
                found +=
                    t.out[static_cast<std::size_t>(i)] && !R.inlier[static_cast<std::size_t>(i)];
        }
        std::fprintf(
            md,
            "Removal on 200 six-view tracks with one outlier (moved 5 to 100 px, %lld "
            "found): %s per track against the optimum's %s on the same rows: **%.2fx** "
            "(median of %d per-round ratios, in turn; %.2f optimum calls per track).%s\n\n",
            found, us(median(tthr)).c_str(), us(median(topt)).c_str(), median(ratio), rounds,
            static_cast<double>(calls) / 200, sink == 0.5 ? " " : "");
    }
    {
        // The proven maximum for m <= 12 with up to three outliers: per-track times.
        qtable::rng g(47);
        std::vector<double> t;
        std::vector<long long> calls;
        long long hits = 0, proven = 0, n = 0;
        const int count = quick ? 200 : 2000;
        std::vector<track> ts;
        for (int k = 0; k < count; ++k) {
            // Draws 4 to 12 views here and 0 to 3 outliers on the next line. Both come from g
            // before the scene does, so the order of these draws is part of what fixes the tracks.
            const int m = 4 + static_cast<int>(g.next() % 9);
            const int nout = static_cast<int>(g.next() % 4);
            track tr;
            double X[3];
            std::vector<qtable::view> w = qtable::ring_scene(g, m, 0.5, 0, X);
            qtable::displace(g, &w, nout, 5, 100, &tr.out);
            tr.p = qtable::from_views("small", w, 0.01);
            ts.push_back(std::move(tr));
        }
        const int reps = 5;
        for (const track& tr : ts) {
            // The repeats of one track are reduced to their median first, so a single interrupted
            // call does not show up as the largest time. The counts below use the result of the
            // last repeat.
            std::vector<double> one;
            quellan::outlierresult r{};
            for (int k = 0; k < reps; ++k) {
                const auto t0 = clk::now();
                r = R.run(tr.p, eps, true);
                one.push_back(std::chrono::duration<double>(clk::now() - t0).count());
            }
            t.push_back(median(one));
            calls.push_back(r.calls);
            hits += r.consensus == quellan::consensusstatus::budget;
            proven += r.consensus == quellan::consensusstatus::maximum;
            ++n;
        }
        // Converted to double only so that median and quantile can take the call counts.
        std::vector<double> c(calls.begin(), calls.end());
        std::fprintf(md,
                     "The maximum on %lld tracks of 4 to 12 views with 0 to 3 outliers (moved 5 "
                     "to 100 px): median **%s** per track (each the median of %d calls), 90th "
                     "percentile %s, largest %s; optimum calls median %.0f, largest %.0f; "
                     "proven %s, budget hits %lld.\n\n",
                     n, us(median(t)).c_str(), reps, us(quantile(t, 0.9)).c_str(),
                     us(quantile(t, 1.0)).c_str(), median(c), quantile(c, 1.0),
                     pct(proven, n).c_str(), hits);
    }
    {
        // Budget hits where the search is hard: many outliers near the threshold.
        std::fprintf(md,
                     "| views | outliers | tracks | budget | proven | budget hits | median time "
                     "| largest gap (upper - inliers) |\n|---|---|---|---|---|---|---|---|\n");
        // Pairs of views and outliers: a quarter of the views in the first two shapes, three
        // tenths in the last two.
        const int shapes[4][2] = {{12, 3}, {20, 5}, {30, 9}, {50, 15}};
        for (const auto& sh : shapes) {
            qtable::rng g(60 + static_cast<std::uint64_t>(sh[0]));
            const int count = quick ? 10 : 50;
            for (long long budget : {500LL, kBudget}) {
                long long proven = 0, hits = 0;
                int gap = 0;
                std::vector<double> t;
                // A copy of the generator, so that both budgets get identical tracks and their
                // rows differ only through the budget. Drawing from g itself would give the second
                // budget other tracks.
                qtable::rng h = g;
                for (int k = 0; k < count; ++k) {
                    track tr;
                    double X[3];
                    std::vector<qtable::view> w = qtable::ring_scene(h, sh[0], 0.5, 0, X);
                    qtable::displace(h, &w, sh[1], 5, 100, &tr.out);
                    tr.p = qtable::from_views("hard", w, 0.01);
                    const auto t0 = clk::now();
                    const quellan::outlierresult r = R.run(tr.p, eps, true, budget);
                    t.push_back(std::chrono::duration<double>(clk::now() - t0).count());
                    proven += r.consensus == quellan::consensusstatus::maximum;
                    hits += r.consensus == quellan::consensusstatus::budget;
                    // How far the search was from a proof: an upper bound of 17 with 15 inliers
                    // found leaves 2. A point without a fit counts as having none, so its whole
                    // upper bound is the gap.
                    const int d = r.upper - (r.fit == quellan::fitstatus::fit ? r.inliers : 0);
                    if (d > gap) gap = d;
                }
                std::fprintf(md, "| %d | %d | %d | %lld | %lld | %lld | %s | %d |\n", sh[0], sh[1],
                             count, budget, proven, hits, us(median(t)).c_str(), gap);
            }
        }
        std::fprintf(md, "\n");
    }
    // Only a file opened here is closed; stdout is left to the runtime.
    if (md != stdout) std::fclose(md);
    return 0;
}
