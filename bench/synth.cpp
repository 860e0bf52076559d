#include "synth.h"

#include <cmath>

namespace qbench {

namespace {

struct rng {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double range(double a, double b) { return a + (b - a) * uniform(); }
    double normal() {
        const double u1 = 1.0 - uniform();
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }
};

// A camera at centre c looking at the point at, focal f, principal point (320, 240).
void look_at(const double c[3], const double at[3], double f, double P[12]) {
    double fw[3] = {at[0] - c[0], at[1] - c[1], at[2] - c[2]};
    const double lf = std::sqrt(fw[0] * fw[0] + fw[1] * fw[1] + fw[2] * fw[2]);
    for (double& v : fw) v /= lf;
    double rt[3] = {fw[1], -fw[0], 0.0};
    const double lr = std::sqrt(rt[0] * rt[0] + rt[1] * rt[1]);
    for (double& v : rt) v /= lr;
    const double dn[3] = {fw[1] * rt[2] - fw[2] * rt[1], fw[2] * rt[0] - fw[0] * rt[2],
                          fw[0] * rt[1] - fw[1] * rt[0]};
    const double* R[3] = {rt, dn, fw};
    for (int r = 0; r < 3; ++r) {
        double t = 0;
        for (int k = 0; k < 3; ++k) t -= R[r][k] * c[k];
        for (int k = 0; k < 3; ++k) P[4 * r + k] = R[r][k];
        P[4 * r + 3] = t;
    }
    for (int k = 0; k < 4; ++k) {
        P[k] = f * P[k] + 320.0 * P[8 + k];
        P[4 + k] = f * P[4 + k] + 240.0 * P[8 + k];
    }
}

}  // namespace

void set_start(qtable::problem* p, const double x0[3]) {
    for (int k = 0; k < 3; ++k) p->x0[k] = x0[k];
}

scene make_scene(int m, double sigma, std::uint64_t seed, double tol, bool keep_views) {
    rng g{seed};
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
        look_at(c, at, g.range(600, 900), w.P);
        double h[3];
        for (int r = 0; r < 3; ++r)
            h[r] = w.P[4 * r] * s.truth[0] + w.P[4 * r + 1] * s.truth[1] +
                   w.P[4 * r + 2] * s.truth[2] + w.P[4 * r + 3];
        w.u = h[0] / h[2] + sigma * g.normal();
        w.v = h[1] / h[2] + sigma * g.normal();
        const double* P = w.P;
        const std::size_t i = static_cast<std::size_t>(j);
        for (int k = 0; k < 3; ++k) {
            p.A1[i + k * n] = P[k] - w.u * P[8 + k];
            p.A2[i + k * n] = P[4 + k] - w.v * P[8 + k];
            p.C[i + k * n] = P[8 + k];
        }
        p.b1[i] = P[3] - w.u * P[11];
        p.b2[i] = P[7] - w.v * P[11];
        p.d[i] = P[11];
        if (keep_views) s.views.push_back(w);
    }
    p.x0[0] = s.truth[0] + 0.3;
    p.x0[1] = s.truth[1] - 0.2;
    p.x0[2] = s.truth[2] + 0.25;
    return s;
}

}  // namespace qbench
