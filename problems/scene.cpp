/*
 * Makes synthetic cameras and the noisy image points they see. look_at builds a matrix, project
 * applies it, and ring_scene and make_scenedata combine the two for one point or a whole scene,
 * while displace spoils chosen views of an existing track. The caller's generator, or one made
 * from a seed, is advanced by each draw, so the order of the draws is part of the result.
 */
#include "scene.h"

namespace qtable {

// c must differ from target and must not lie straight above or below it, because both lengths
// divided by here would otherwise be zero.
void look_at(const double c[3], const double target[3], double f, double cx, double cy,
             double P[12]) {
    double fw[3] = {-(c[0] - target[0]), -(c[1] - target[1]), -(c[2] - target[2])};
    const double lf = std::sqrt(fw[0] * fw[0] + fw[1] * fw[1] + fw[2] * fw[2]);
    for (double& v : fw) v /= lf;
    // Forward crossed with the z axis, hence horizontal. From (10, 0, 0) towards the origin, fw is
    // (-1, 0, 0), right is (0, 1, 0) and down is (0, 0, -1).
    double right[3] = {fw[1], -fw[0], 0.0};
    const double lr = std::sqrt(right[0] * right[0] + right[1] * right[1]);
    for (double& v : right) v /= lr;
    const double down[3] = {fw[1] * right[2] - fw[2] * right[1],
                            fw[2] * right[0] - fw[0] * right[2],
                            fw[0] * right[1] - fw[1] * right[0]};
    const double* R[3] = {right, down, fw};
    for (int r = 0; r < 3; ++r) {
        double t = 0;
        // The last column is -R c, which sends the camera centre to zero.
        for (int k = 0; k < 3; ++k) t -= R[r][k] * c[k];
        for (int k = 0; k < 3; ++k) P[4 * r + k] = R[r][k];
        P[4 * r + 3] = t;
    }
    // Works in place: each of the first two rows needs only itself and the third, which stays as
    // it is.
    for (int k = 0; k < 4; ++k) {
        P[k] = f * P[k] + cx * P[8 + k];
        P[4 + k] = f * P[4 + k] + cy * P[8 + k];
    }
}

// h[2] is the depth along the viewing direction for a matrix from look_at. It must not be zero,
// and its sign is not checked.
void project(const double P[12], const double X[3], double* u, double* v) {
    double h[3];
    for (int r = 0; r < 3; ++r)
        h[r] = P[4 * r] * X[0] + P[4 * r + 1] * X[1] + P[4 * r + 2] * X[2] + P[4 * r + 3];
    *u = h[0] / h[2];
    *v = h[1] / h[2];
}

std::vector<view> ring_scene(rng& g, int n, double sigma, int outliers, double X[3]) {
    for (int k = 0; k < 3; ++k) X[k] = g.range(-1.0, 1.0);
    std::vector<view> views(static_cast<std::size_t>(n));
    const double start = g.range(0, 6.283185307179586);
    const double origin[3] = {0, 0, 0};
    for (int j = 0; j < n; ++j) {
        view& w = views[static_cast<std::size_t>(j)];
        // The factor 0.5 halves the circle: n = 4 gives steps of 45 degrees, the last view at 135
        // from the start.
        const double angle = start + 6.283185307179586 * j / n * 0.5;
        // The draws in this order: focal, height, radius.
        const double f = g.range(600, 900);
        const double height = g.range(-2, 2);
        const double R = g.range(8, 12);
        const double c[3] = {R * std::cos(angle), R * std::sin(angle), height};
        look_at(c, origin, f, 320, 240, w.P);
        project(w.P, X, &w.u, &w.v);
        w.u += sigma * g.normal();
        w.v += sigma * g.normal();
        // These draws happen only for outliers, so another outlier count also changes the views
        // that follow.
        if (j < outliers) {
            w.u += g.range(20, 60);
            w.v -= g.range(20, 60);
        }
    }
    return views;
}

void displace(rng& g, std::vector<view>* w, int count, double lo, double hi,
              std::vector<unsigned char>* out) {
    const int n = static_cast<int>(w->size());
    out->assign(w->size(), 0);
    for (int k = 0; k < count && k < n; ++k) {
        // A view already moved passes the turn to the next free one: with n = 5 and views 3 and 4
        // taken, a draw of 3 ends at 0. Since k < n, a free view exists.
        int j = static_cast<int>(g.next() % static_cast<std::uint64_t>(n));
        while ((*out)[static_cast<std::size_t>(j)]) j = (j + 1) % n;
        (*out)[static_cast<std::size_t>(j)] = 1;
        const double len = g.range(lo, hi), angle = g.range(0, 6.283185307179586);
        view& v = (*w)[static_cast<std::size_t>(j)];
        v.u += len * std::cos(angle);
        v.v += len * std::sin(angle);
    }
}

// With points to make, n and maxviews must both be at least 2, or the remainder taken for m would
// divide by zero.
scenedata make_scenedata(std::uint64_t seed, int n, long long N, int maxviews, double sigma) {
    scenedata s;
    rng g(seed);
    s.n = n;
    s.N = N;
    std::vector<double> P(12 * static_cast<std::size_t>(n));  // row-major while made
    for (int j = 0; j < n; ++j) {
        const double angle = 6.283185307179586 * j / n, R = g.range(8, 12);
        const double c[3] = {R * std::cos(angle), R * std::sin(angle), g.range(-2, 2)};
        const double origin[3] = {0, 0, 0};
        look_at(c, origin, g.range(600, 900), 320, 240, &P[12 * static_cast<std::size_t>(j)]);
    }
    s.P.resize(P.size());
    for (int j = 0; j < n; ++j)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) s.P[12 * j + r + 3 * c] = P[12 * j + 4 * r + c];
    // Keeps m at n or below, so no camera sees the same point twice.
    if (maxviews > n) maxviews = n;
    std::vector<double> pt, view, u, v;
    for (long long p = 0; p < N; ++p) {
        double X[3];
        for (double& x : X) x = g.range(-1.0, 1.0);
        // For maxviews = 5 the remainder is 0 to 3, so m is 2 to 5.
        const int m = 2 + static_cast<int>(g.next() % static_cast<std::uint64_t>(maxviews - 1));
        const int j0 = static_cast<int>(g.next() % static_cast<std::uint64_t>(n));
        for (int k = 0; k < m; ++k) {
            const int j = (j0 + k) % n;
            double uu, vv;
            project(&P[12 * static_cast<std::size_t>(j)], X, &uu, &vv);
            uu += sigma * g.normal();
            vv += sigma * g.normal();
            // Hits p = 39, 79 and so on, in the first view only; fewer than 40 points give no
            // outlier.
            if (p % 40 == 39 && k == 0) {
                uu += g.range(20, 60);
                vv -= g.range(20, 60);
            }
            pt.push_back(static_cast<double>(p + 1));
            view.push_back(static_cast<double>(j + 1));
            u.push_back(uu);
            v.push_back(vv);
        }
    }
    s.K = static_cast<long long>(pt.size());
    // The four columns are joined in the order point, view, u, v, each K long, as view_of expects.
    s.obs = pt;
    s.obs.insert(s.obs.end(), view.begin(), view.end());
    s.obs.insert(s.obs.end(), u.begin(), u.end());
    s.obs.insert(s.obs.end(), v.begin(), v.end());
    return s;
}

}  // namespace qtable
