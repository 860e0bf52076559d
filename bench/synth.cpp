/*
 * Draws a point, projects it into cameras placed around it, and turns each noisy image point into
 * two linear rows and a depth row. One generator supplies every draw in a fixed order, so an added
 * or moved draw changes the values after it.
 */
#include "synth.h"

#include <cmath>

#include "scene.h"

namespace qbench {

void set_start(qtable::problem* p, const double x0[3]) {
    for (int k = 0; k < 3; ++k) p->x0[k] = x0[k];
}

scene make_scene(int m, double sigma, std::uint64_t seed, double tol, bool keep_views) {
    qtable::rng g(seed);
    scene s;
    for (double& v : s.truth) v = g.range(-1.0, 1.0);
    qtable::problem& p = s.prob;
    p.name = "synth" + std::to_string(m);
    p.m = m;
    p.tol = tol;
    const std::size_t n = static_cast<std::size_t>(m);
    p.A1.resize(3 * n);
    p.A2.resize(3 * n);
    p.C.resize(3 * n);
    p.b1.resize(n);
    p.b2.resize(n);
    p.d.resize(n);
    const double start = g.range(0, 6.283185307179586);
    for (int j = 0; j < m; ++j) {
        // Cameras spread over half a ring (a wider baseline than a full ring's opposite pairs).
        const double ang = start + 3.141592653589793 * j / m;
        const double R = g.range(8, 12);
        const double c[3] = {s.truth[0] + R * std::cos(ang), s.truth[1] + R * std::sin(ang),
                             s.truth[2] + g.range(-2, 2)};
        const double at[3] = {g.range(-1, 1), g.range(-1, 1), g.range(-1, 1)};
        qtable::view w;
        qtable::look_at(c, at, g.range(600, 900), 320, 240, w.P);
        qtable::project(w.P, s.truth, &w.u, &w.v);
        // Noise is drawn even when sigma is 0, so scenes of one seed and m share their cameras
        // whatever sigma is.
        w.u += sigma * g.normal();
        w.v += sigma * g.normal();
        const double* P = w.P;
        const std::size_t i = static_cast<std::size_t>(j);
        for (int k = 0; k < 3; ++k) {
            // For a point X, (A1 X + b1) / (C X + d) is projected minus measured u, in pixels;
            // storage is column-major, hence i + k * n.
            p.A1[i + k * n] = P[k] - w.u * P[8 + k];
            p.A2[i + k * n] = P[4 + k] - w.v * P[8 + k];
            p.C[i + k * n] = P[8 + k];
        }
        p.b1[i] = P[3] - w.u * P[11];
        p.b2[i] = P[7] - w.v * P[11];
        p.d[i] = P[11];
        if (keep_views) s.views.push_back(w);
    }
    // The offset is about 0.44 long: sqrt(0.09 + 0.04 + 0.0625).
    p.x0[0] = s.truth[0] + 0.3;
    p.x0[1] = s.truth[1] - 0.2;
    p.x0[2] = s.truth[2] + 0.25;
    return s;
}

}  // namespace qbench
