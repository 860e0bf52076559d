// The demo where GNU Octave is not installed: the same scenes and the same tables as
// matlab/quellan_demo.m, with the shipped scene module dist/private/quellan_scene.mexa64 (the
// module behind quellan_triangulate) called once per data set through the stand-in host (no
// pictures).
//
//   quellan-demo MODULE           the synthetic scene
//   quellan-demo MODULE DATA      the dinosaur and house sequences found in DATA
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "module.h"
#include "mxhost.h"
#include "problems.h"
#include "scene.h"

namespace {

// The tol the help of quellan recommends.
const double tol = 1e-2;

struct dataset {
    std::string name;
    std::string title;
    qtable::scenedata scene;  // every point seen in two views or more
};

// The minimal standard generator, exact in doubles: the Octave demo draws the same numbers.
struct uniform {
    std::int64_t seed;
    double next() {
        seed = (16807 * seed) % 2147483647;
        return static_cast<double>(seed) / 2147483647.0;
    }
};

// 12 cameras on a ring looking at the origin, 400 points in the cube [-1, 1]^3 seen in 2 to 8
// consecutive views with noise of about 0.5 pixel, and one point in 40 with a view displaced
// by 20 to 60 pixels. Every operation is the Octave demo's, in its order.
dataset synthetic_scene() {
    const int ncam = 12;
    const double f = 800, cx = 320, cy = 240;
    std::vector<std::vector<double>> P(ncam, std::vector<double>(12));  // row-major 3-by-4
    const double origin[3] = {0, 0, 0};
    for (int k = 0; k < ncam; ++k) {
        const double th = 2 * 3.141592653589793 * k / ncam;
        const double c[3] = {6 * std::cos(th), 6 * std::sin(th), 1};
        qtable::look_at(c, origin, f, cx, cy, P[static_cast<std::size_t>(k)].data());
    }
    dataset s;
    s.name = "synthetic";
    s.scene.n = ncam;
    for (const std::vector<double>& Pk : P)  // column-major, as the scene module takes them
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 3; ++r)
                s.scene.P.push_back(Pk[static_cast<std::size_t>(4 * r + c)]);
    std::vector<double> pt, cam, us, vs;
    uniform g{20240501};
    int outliers = 0;
    for (int p = 0; p < 400; ++p) {
        double X[3];
        for (double& x : X) x = 2 * g.next() - 1;
        const int first = static_cast<int>(std::floor(g.next() * ncam));
        const int count = 2 + static_cast<int>(std::floor(g.next() * 7));
        std::vector<qtable::view> views(static_cast<std::size_t>(count));
        for (int j = 0; j < count; ++j) {
            qtable::view& w = views[static_cast<std::size_t>(j)];
            const std::vector<double>& Pj = P[static_cast<std::size_t>((first + j) % ncam)];
            std::copy(Pj.begin(), Pj.end(), w.P);
            qtable::project(Pj.data(), X, &w.u, &w.v);
            double e[2] = {0, 0};
            for (double& t : e)
                for (int n = 0; n < 12; ++n) t = t + g.next();
            w.u = w.u + 0.5 * (e[0] - 6);
            w.v = w.v + 0.5 * (e[1] - 6);
        }
        if (p % 40 == 0) {
            const double e0 = g.next(), e1 = g.next();
            views[0].u = views[0].u + (20 + 40 * e0);
            views[0].v = views[0].v + -(20 + 40 * e1);
            ++outliers;
        }
        for (int j = 0; j < count; ++j) {
            pt.push_back(p + 1);
            cam.push_back((first + j) % ncam + 1);
            us.push_back(views[static_cast<std::size_t>(j)].u);
            vs.push_back(views[static_cast<std::size_t>(j)].v);
        }
    }
    s.scene.N = 400;
    s.scene.K = static_cast<long long>(pt.size());
    for (const auto* col : {&pt, &cam, &us, &vs})
        s.scene.obs.insert(s.scene.obs.end(), col->begin(), col->end());
    s.title = "synthetic (12 cameras on a ring, " + std::to_string(outliers) + " outliers)";
    return s;
}

// The number of cameras of a sequence: three lines of dino_cameras.txt each, or one house.00N.P
// file each.
int cameras(const std::string& data, const std::string& sequence) {
    int n = 0;
    if (sequence == "dinosaur") {
        std::FILE* f = std::fopen((data + "/dinosaur/dino_cameras.txt").c_str(), "r");
        if (!f) return 0;
        int lines = 0, c, last = '\n';
        while ((c = std::fgetc(f)) != EOF) {
            if (c == '\n' && last != '\n') ++lines;
            last = c;
        }
        if (last != '\n') ++lines;
        std::fclose(f);
        return lines / 3;
    }
    for (;; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "/house/house.%03d.P", n);
        std::FILE* f = std::fopen((data + name).c_str(), "r");
        if (!f) return n;
        std::fclose(f);
    }
}

// The median as Octave takes it: the middle value, or the mean of the two middle ones.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One call of the scene module as quellan_triangulate makes it: the options' flags in its order
// (FixSigns, Optimum, Residuals, Threads, info, direct, rowstart, Threshold, Consensus,
// ConsensusBudget, Criterion), Tol 1e-2, no start. Fills the seconds the call took.
host::outcome call(const host::module& mod, const qtable::scenedata& d, bool optimum,
                   double* seconds) {
    const double on = optimum ? 1 : 0;
    std::vector<mxArray*> in = {host::make_double(3, 4 * static_cast<std::size_t>(d.n), d.P),
                                host::make_double(static_cast<std::size_t>(d.K), 4, d.obs),
                                host::make_double(1, 1, {tol}), host::make_double(0, 0, {}),
                                host::make_double(1, 11, {1, on, 0, 0, 1, on, on, 0, 0, 5000, 0})};
    const auto started = std::chrono::steady_clock::now();
    host::outcome r = mod.call(18, std::vector<const mxArray*>(in.begin(), in.end()));
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    for (mxArray* a : in) host::destroy(a);
    return r;
}

// The table of matlab/quellan_demo.m for one data set: the default call (the certified optimum
// from the rows' least-squares starts) and the descent alone for comparison.
bool run(const host::module& mod, const dataset& s) {
    const qtable::scenedata& d = s.scene;
    const std::size_t n = static_cast<std::size_t>(d.N);
    const double points = static_cast<double>(n);
    double opt_seconds = 0, desc_seconds = 0;
    const host::outcome r = call(mod, d, true, &opt_seconds);
    const host::outcome q = call(mod, d, false, &desc_seconds);
    for (const host::outcome* o : {&r, &q})
        if (o->raised || !o->data(12) || o->data(12)[0] != 0) {
            std::fprintf(stderr, "quellan-demo: %s: %s\n", s.name.c_str(),
                         o->raised ? o->message.c_str() : "the scene was refused");
            return false;
        }
    // The outputs (0-based): err 1, iters 2, status 4, views 7, starterr 11.
    const std::vector<double> err(r.data(1), r.data(1) + n), status(r.data(4), r.data(4) + n),
        views(r.data(7), r.data(7) + n), derr(q.data(1), q.data(1) + n),
        iters(q.data(2), q.data(2) + n), F0(q.data(11), q.data(11) + n);
    double vsum = 0, isum = 0;
    for (std::size_t k = 0; k < n; ++k) {
        vsum += views[k];
        isum += iters[k];
    }
    const auto largest = [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end());
    };
    std::printf("\n%s: %zu points, %.0f to %.0f views per point (mean %.1f)\n", s.title.c_str(), n,
                *std::min_element(views.begin(), views.end()), largest(views), vsum / points);
    std::printf(
        "                                linear start      descent      optimum (the "
        "default)\n");
    std::printf("  worst residual, median (px) %12.4f %12.4f %12.4f\n", median(F0), median(derr),
                median(err));
    std::printf("  worst residual, max (px)    %12.4f %12.4f %12.4f\n", largest(F0), largest(derr),
                largest(err));
    std::printf("  time per point (us)                      %12.1f %12.1f\n",
                1e6 * desc_seconds / points, 1e6 * opt_seconds / points);
    std::printf("  descent: iterations mean %.1f, max %.0f\n", isum / points, largest(iters));
    static const char* const names[] = {"certified", "exactfit",  "infeasible",   "unbounded",
                                        "nonfinite", "iterlimit", "notcertified", "badgap"};
    std::string counts;
    std::size_t refused = 0;
    for (double v : status) refused += std::isnan(v) ? 1 : 0;
    for (int k = 1; k <= 8; ++k) {
        const std::size_t c = static_cast<std::size_t>(
            std::count(status.begin(), status.end(), static_cast<double>(k)));
        if (c > 0) counts += (counts.empty() ? "" : ", ") + std::to_string(c) + " " + names[k - 1];
    }
    if (refused > 0) counts += (counts.empty() ? "" : ", ") + std::to_string(refused) + " refused";
    std::printf("  optimum: %s\n", counts.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: quellan-demo MODULE [DATA]\n");
        return 2;
    }
    host::module mod;
    std::string why;
    if (!mod.open(argv[1], &why)) {
        std::fprintf(stderr, "quellan-demo: cannot open %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    std::vector<dataset> sets;
    if (argc == 2) {
        sets.push_back(synthetic_scene());
    } else {
        dataset dino{
            "dinosaur", "dinosaur (" + std::to_string(cameras(argv[2], "dinosaur")) + " cameras)",
            qtable::tracks_seen(qtable::load_scenedata(argv[2], "dinosaur"), 2, LLONG_MAX)};
        dataset house{"house",
                      "model house (" + std::to_string(cameras(argv[2], "house")) + " views)",
                      qtable::tracks_seen(qtable::load_scenedata(argv[2], "house"), 2, LLONG_MAX)};
        for (dataset* s : {&dino, &house})
            if (s->scene.N > 0) sets.push_back(std::move(*s));
        if (sets.empty()) {
            std::fprintf(stderr,
                         "quellan-demo: no dinosaur/viff.xy or house/house.nview-corners "
                         "in %s.\n",
                         argv[2]);
            return 1;
        }
    }
    for (const dataset& s : sets)
        if (!run(mod, s)) return 1;
    return 0;
}
