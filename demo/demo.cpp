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

bool run(const host::module& mod, const dataset& s) {
    const qtable::scenedata& d = s.scene;
    const std::size_t n = static_cast<std::size_t>(d.N);
    std::vector<mxArray*> in = {host::make_double(3, 4 * static_cast<std::size_t>(d.n), d.P),
                                host::make_double(static_cast<std::size_t>(d.K), 4, d.obs),
                                host::make_double(1, 1, {tol}), host::make_double(0, 0, {}),
                                host::make_double(1, 5, {1, 0, 0, 0, 0})};
    const auto started = std::chrono::steady_clock::now();
    const host::outcome r = mod.call(18, std::vector<const mxArray*>(in.begin(), in.end()));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    for (mxArray* a : in) host::destroy(a);
    if (r.raised || !r.data(12) || r.data(12)[0] != 0) {
        std::fprintf(stderr, "quellan-demo: %s: %s\n", s.name.c_str(),
                     r.raised ? r.message.c_str() : "the scene was refused");
        return false;
    }
    // The outputs: err 2, iters 3, views 8, starterr 12 (1-based).
    const std::vector<double> err(r.data(1), r.data(1) + n), iters(r.data(2), r.data(2) + n),
        views(r.data(7), r.data(7) + n), F0(r.data(11), r.data(11) + n);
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
