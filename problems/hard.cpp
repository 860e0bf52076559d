/*
 * Makes repeatable hard triangulation problems. A generator seeded from the kind and k supplies
 * the random numbers, one branch per kind turns them into views of a point, and from_views turns
 * the views into rows and a starting point. All draws share one stream, so adding, dropping or
 * reordering one changes everything drawn after it.
 */
#include "hard.h"

#include <cmath>

#include "scene.h"

namespace qtable {

const char* hardname(hardkind k) {
    switch (k) {
        case hardkind::nearparallel:
            return "near-parallel rays (2 views, baseline 1e-2 to 1e-6 of the distance)";
        case hardkind::video:
            return "video-like tracks (100 to 500 views along 2% to 10% of the distance)";
        case hardkind::duplicated: return "duplicated rows (3 to 10 views, each given twice)";
        case hardkind::thousand: return "a thousand views on a ring";
    }
    return "?";
}

namespace {

// A view from centre c looking at the origin, seeing X with pixel noise sigma.
qtable::view viewfrom(qtable::rng& g, const double c[3], const double X[3], double sigma) {
    const double target[3] = {0, 0, 0};
    qtable::view w;
    qtable::look_at(c, target, g.range(600, 900), 320, 240, w.P);
    qtable::project(w.P, X, &w.u, &w.v);
    w.u += sigma * g.normal();
    w.v += sigma * g.normal();
    return w;
}

}  // namespace

qtable::problem hard_problem(hardkind kind, int k) {
    // The kinds lie 7919 apart, so two kinds never share a seed while k stays in 0 to 7918.
    qtable::rng g(0x5eed0000u + 7919u * static_cast<std::uint64_t>(kind) +
                  static_cast<std::uint64_t>(k));
    double X[3];
    for (double& v : X) v = g.range(-0.5, 0.5);
    std::vector<qtable::view> views;
    const double D = 10;
    switch (kind) {
        case hardkind::nearparallel: {
            // k % 5 picks the baseline: 0 gives 10 * 1e-2 = 0.1, and 4 gives 10 * 1e-6 = 1e-5.
            const double b = D * std::pow(10.0, -2.0 - (k % 5));
            const double ang = g.range(0, 6.283185307179586);
            const double c0[3] = {D * std::cos(ang), D * std::sin(ang), g.range(-1, 1)};
            // Unit tangent of the circle at c0, so the step to c1 is square to the line of sight.
            const double dir[3] = {-std::sin(ang), std::cos(ang), 0};
            const double c1[3] = {c0[0] + b * dir[0], c0[1] + b * dir[1], c0[2]};
            views.push_back(viewfrom(g, c0, X, 0.5));
            views.push_back(viewfrom(g, c1, X, 0.5));
            break;
        }
        case hardkind::video: {
            const int n = 100 + 100 * (k % 5);
            const double len = D * g.range(0.02, 0.1);
            const double ang = g.range(0, 6.283185307179586);
            const double c0[3] = {D * std::cos(ang), D * std::sin(ang), g.range(-1, 1)};
            const double dir[3] = {-std::sin(ang), std::cos(ang), g.range(-0.2, 0.2)};
            for (int j = 0; j < n; ++j) {
                // t runs from -len / 2 to len / 2, which centres the path on c0.
                const double t = len * (static_cast<double>(j) / (n - 1) - 0.5);
                const double c[3] = {c0[0] + t * dir[0] + g.range(-1e-3, 1e-3),
                                     c0[1] + t * dir[1] + g.range(-1e-3, 1e-3), c0[2] + t * dir[2]};
                views.push_back(viewfrom(g, c, X, 0.5));
            }
            break;
        }
        case hardkind::duplicated: {
            const int n = 3 + (k % 8);
            // ring_scene draws its own X over the one above. When k is a multiple of 3 the
            // condition counts as one outlier, and the loop below repeats that view as well.
            const std::vector<qtable::view> ring = qtable::ring_scene(g, n, 1.0, k % 3 == 0, X);
            for (const qtable::view& w : ring) {
                views.push_back(w);
                views.push_back(w);
            }
            break;
        }
        case hardkind::thousand: views = qtable::ring_scene(g, 1000, 1.0, k % 2, X); break;
    }
    return qtable::from_views(std::string("hard") + std::to_string(static_cast<int>(kind)), views,
                              1e-2);
}

}  // namespace qtable
