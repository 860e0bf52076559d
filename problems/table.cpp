// The table of problems every build must solve to the same bits.
#include <cmath>
#include <limits>

#include "problems.h"
#include "scene.h"

namespace qtable {

std::vector<problem> make_table(const char* data_dir) {
    std::vector<problem> t;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    rng g(20261220);

    // Synthetic scenes: exact, noisy, with outliers; 2 to 30 views; several tolerances; started
    // from the linear estimate and from a perturbed true point.
    const int views[] = {2, 3, 4, 5, 7, 10, 20, 30};
    const double tols[] = {1e-3, 1e-2, 0.1, 0.5};
    int k = 0;
    for (int n : views) {
        for (int rep = 0; rep < 6; ++rep, ++k) {
            const double sigma = rep == 0 ? 0.0 : 0.5 * rep;
            const int outl = (rep >= 4 && n >= 4) ? rep - 3 : 0;
            double X[3];
            const std::vector<view> vs = ring_scene(g, n, sigma, outl, X);
            problem p = from_views("scene" + std::to_string(k), vs, tols[k % 4]);
            t.push_back(p);
            for (int c = 0; c < 3; ++c) p.x0[c] = X[c] + g.range(-0.3, 0.3);
            p.name = "scenep" + std::to_string(k);
            t.push_back(p);
        }
    }

    // Degenerate data on a base problem.
    double X[3];
    const problem base = from_views("base", ring_scene(g, 5, 1.0, 0, X), 1e-3);
    const auto variant = [&](const std::string& name, auto&& edit) {
        problem p = base;
        p.name = name;
        edit(p);
        t.push_back(p);
    };
    variant("tol0", [](problem& p) { p.tol = 0; });
    variant("tolneg", [](problem& p) { p.tol = -0.5; });
    variant("tolnan", [&](problem& p) { p.tol = nan; });
    variant("tol2", [](problem& p) { p.tol = 2; });
    variant("tol1", [](problem& p) { p.tol = 1; });
    variant("tolinf", [&](problem& p) { p.tol = inf; });
    variant("origin", [](problem& p) { p.x0[0] = p.x0[1] = p.x0[2] = 0; });
    variant("far", [](problem& p) {
        p.x0[0] = 1e6;
        p.x0[1] = -3e5;
        p.x0[2] = 2e5;
    });
    variant("zerodepth", [](problem& p) {  // depth +0 at x0 in row 1
        const int m = p.m;
        p.d[1] = -((p.x0[0] * p.C[1] + p.x0[1] * p.C[1 + m]) + p.x0[2] * p.C[1 + 2 * m]);
    });
    // (A start behind every row, every depth negative, is refused by the modules; the core's
    // answer to it is a unit test of the descent.)
    variant("behindbutone", [](problem& p) {  // every depth negative but the last row's
        const std::size_t m = static_cast<std::size_t>(p.m);
        for (std::size_t k = 0; k < p.C.size(); ++k)
            if (k % m != m - 1) p.C[k] = -p.C[k];
        for (std::size_t i = 0; i + 1 < m; ++i) p.d[i] = -p.d[i];
    });
    variant("onebehind", [](problem& p) {
        p.C[2] = -p.C[2];
        p.C[2 + p.m] = -p.C[2 + p.m];
        p.C[2 + 2 * p.m] = -p.C[2 + 2 * p.m];
        p.d[2] = -p.d[2];
    });
    variant("nanA1", [&](problem& p) { p.A1[2] = nan; });
    variant("nanb2", [&](problem& p) { p.b2[0] = nan; });
    variant("nanC", [&](problem& p) { p.C[p.m + 3] = nan; });
    variant("infA2", [&](problem& p) { p.A2[1] = inf; });
    variant("infd", [&](problem& p) { p.d[4] = inf; });
    variant("neginfb1", [&](problem& p) { p.b1[3] = -inf; });
    variant("allnan", [&](problem& p) {
        for (double& v : p.A1) v = nan;
    });
    variant("m0", [](problem& p) {
        p.m = 0;
        p.A1.clear();
        p.A2.clear();
        p.b1.clear();
        p.b2.clear();
        p.C.clear();
        p.d.clear();
    });
    const auto first_rows = [](problem& p, int m) {
        problem q = p;
        q.m = m;
        for (auto* arr : {&q.A1, &q.A2, &q.C}) arr->assign(3 * static_cast<std::size_t>(m), 0.0);
        for (int i = 0; i < m; ++i)
            for (int c = 0; c < 3; ++c) {
                q.A1[i + c * m] = p.A1[i + c * p.m];
                q.A2[i + c * m] = p.A2[i + c * p.m];
                q.C[i + c * m] = p.C[i + c * p.m];
            }
        q.b1.resize(static_cast<std::size_t>(m));
        q.b2.resize(static_cast<std::size_t>(m));
        q.d.resize(static_cast<std::size_t>(m));
        p = q;
    };
    variant("m1", [&](problem& p) { first_rows(p, 1); });
    variant("m1tol", [&](problem& p) {
        first_rows(p, 1);
        p.tol = 0.5;
    });
    variant("dup", [&](problem& p) {  // every row given twice, interleaved
        const int m = p.m;
        problem q = p;
        q.m = 2 * m;
        for (auto* arr : {&q.A1, &q.A2, &q.C}) arr->assign(6 * static_cast<std::size_t>(m), 0.0);
        q.b1.assign(2 * static_cast<std::size_t>(m), 0.0);
        q.b2 = q.b1;
        q.d = q.b1;
        for (int i = 0; i < 2 * m; ++i) {
            const int s = i / 2;
            for (int c = 0; c < 3; ++c) {
                q.A1[i + c * 2 * m] = p.A1[s + c * m];
                q.A2[i + c * 2 * m] = p.A2[s + c * m];
                q.C[i + c * 2 * m] = p.C[s + c * m];
            }
            q.b1[i] = p.b1[s];
            q.b2[i] = p.b2[s];
            q.d[i] = p.d[s];
        }
        p = q;
    });
    variant("exactfit", [&](problem& p) {  // every numerator zero at x0: F = 0
        for (double& v : p.A1) v = 0;
        for (double& v : p.A2) v = 0;
        for (double& v : p.b1) v = 0;
        for (double& v : p.b2) v = 0;
    });
    variant("flatgrad", [](problem& p) {  // row 0 with a residual of constant |u|/u
        const int m = p.m;
        for (int c = 0; c < 3; ++c) {
            p.A1[c * m] = p.C[c * m];
            p.A2[c * m] = 0;
        }
        p.b1[0] = p.d[0];
        p.b2[0] = 0;
    });
    variant("tiny", [](problem& p) {
        for (auto* arr : {&p.A1, &p.A2, &p.b1, &p.b2})
            for (double& v : *arr) v *= 1e-200;
    });
    variant("underflow", [](problem& p) {  // every gradient's squared length underflows
        for (auto* arr : {&p.A1, &p.A2, &p.b1, &p.b2, &p.C, &p.d})
            for (double& v : *arr) v = std::ldexp(v, -300);
    });
    variant("huge", [](problem& p) {
        for (auto* arr : {&p.A1, &p.A2, &p.b1, &p.b2})
            for (double& v : *arr) v *= 1e200;
    });

    // The one-row worked example: a1 = e1, a2 = e2, c = e3, offsets 0.
    {
        rows r;
        const double e1[3] = {1, 0, 0}, e2[3] = {0, 1, 0}, e3[3] = {0, 0, 1};
        r.add(e1, 0, e2, 0, e3, 0);
        // (From (3, 4, -5), behind the one row, the modules refuse the start.)
        const double a[3] = {3, 4, 5}, c[3] = {0.5, -0.25, 2};
        t.push_back(r.make("unit345", a, 1e-3));
        t.push_back(r.make("unitmid", c, 0.1));
    }

    if (data_dir) {
        for (problem& p : load_tracks(data_dir, "dinosaur", 25, 1e-3)) t.push_back(std::move(p));
        for (problem& p : load_tracks(data_dir, "house", 8, 1e-3)) t.push_back(std::move(p));
    }
    return t;
}

}  // namespace qtable
