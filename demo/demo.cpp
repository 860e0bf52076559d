// The demo where GNU Octave is not installed: the same scenes and the same tables as
// matlab/quellan_demo.m, with the shipped module dist/quellan.mexa64 called through the
// stand-in host (no pictures).
//
//   quellan-demo MODULE           the synthetic scene
//   quellan-demo MODULE DATA      the dinosaur and house sequences found in DATA
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "inputs.h"
#include "module.h"
#include "mxhost.h"
#include "problems.h"
#include "scene.h"
#include "steps.h"

namespace {

// The tol the help of quellan recommends.
const double tol = 1e-2;

struct dataset {
    std::string name;
    std::string title;
    std::vector<qtable::problem> points;  // each started from its linear estimate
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
        s.points.push_back(qtable::from_views("synthetic" + std::to_string(p), views, tol));
    }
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

bool run(const host::module& mod, const dataset& s) {
    const std::size_t n = s.points.size();
    std::vector<double> F0(n), err(n), iters(n), views(n);
    double seconds = 0;
    const bool long_run = n >= 1000;
    if (long_run) std::printf("%s: solving %zu points ", s.name.c_str(), n);
    std::size_t next = 1;
    for (std::size_t k = 0; k < n; ++k) {
        const qtable::problem& p = s.points[k];
        const std::size_t m = static_cast<std::size_t>(p.m);
        std::vector<double> res(m);
        const quellan::vec3 x0{p.x0[0], p.x0[1], p.x0[2]};
        F0[k] = quellan::getres(p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(), p.C.data(),
                                p.d.data(), p.m, &x0, res.data());
        views[k] = static_cast<double>(m);
        const host::inputs in(p);  // p.tol is the demo's tol
        const std::vector<const mxArray*> args = in.view();
        const auto started = std::chrono::steady_clock::now();
        const host::outcome r = mod.call(3, args);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (r.raised || !r.data(1) || !r.data(2)) {
            std::fprintf(stderr, "\nquellan-demo: %s: %s\n", p.name.c_str(),
                         r.raised ? r.message.c_str() : "an output is missing");
            return false;
        }
        err[k] = r.data(1)[0];
        iters[k] = r.data(2)[0];
        if (long_run && 10 * (k + 1) >= next * n) {
            std::printf("%zu%% ", 10 * next);
            std::fflush(stdout);
            ++next;
        }
    }
    if (long_run) std::printf("\n");
    double vsum = 0, isum = 0;
    for (std::size_t k = 0; k < n; ++k) {
        vsum += views[k];
        isum += iters[k];
    }
    std::printf("\n%s: %zu points, %.0f to %.0f views per point (mean %.1f)\n", s.title.c_str(), n,
                *std::min_element(views.begin(), views.end()),
                *std::max_element(views.begin(), views.end()), vsum / static_cast<double>(n));
    std::printf("                                linear start    quellan\n");
    std::printf("  worst residual, median (px) %12.4f %12.4f\n", median(F0), median(err));
    std::printf("  worst residual, max (px)    %12.4f %12.4f\n",
                *std::max_element(F0.begin(), F0.end()), *std::max_element(err.begin(), err.end()));
    std::printf("  iterations: mean %.1f, max %.0f; time per point: %.1f us\n",
                isum / static_cast<double>(n), *std::max_element(iters.begin(), iters.end()),
                1e6 * seconds / static_cast<double>(n));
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
        dataset dino{"dinosaur", "dinosaur (" + std::to_string(cameras(argv[2], "dinosaur")) +
                                     " cameras)",
                     qtable::load_tracks(argv[2], "dinosaur", 1, tol)};
        dataset house{"house", "model house (" + std::to_string(cameras(argv[2], "house")) +
                                   " views)",
                      qtable::load_tracks(argv[2], "house", 1, tol)};
        for (dataset* s : {&dino, &house})
            if (!s->points.empty()) sets.push_back(std::move(*s));
        if (sets.empty()) {
            std::fprintf(stderr, "quellan-demo: no dinosaur/viff.xy or house/house.nview-corners "
                                 "in %s.\n", argv[2]);
            return 1;
        }
    }
    for (const dataset& s : sets)
        if (!run(mod, s)) return 1;
    return 0;
}
