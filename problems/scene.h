// Synthetic scenes: cameras on a ring looking at a point, image points with pixel noise. The
// table, the benchmarks and the demo make their scenes from these pieces.
#ifndef QUELLAN_PROBLEMS_SCENE_H
#define QUELLAN_PROBLEMS_SCENE_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "problems.h"

namespace qtable {

// splitmix64: the same stream on every machine and compiler.
struct rng {
    std::uint64_t s;
    explicit rng(std::uint64_t seed) : s(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    double range(double a, double b) { return a + (b - a) * uniform(); }
    // Box-Muller: two uniforms, first u1 then u2.
    double normal() {
        const double u1 = 1.0 - uniform();
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }
};

// The camera at centre c looking at target: P = K [R | -R c], 3-by-4 row-major, R's rows right
// (horizontal), down and forward, K = [f 0 cx; 0 f cy; 0 0 1].
void look_at(const double c[3], const double target[3], double f, double cx, double cy,
             double P[12]);

// The image point (u, v) of X: h = P [X; 1] summed from left to right, u = h1 / h3, v = h2 / h3.
void project(const double P[12], const double X[3], double* u, double* v);

// A point X drawn in [-1, 1]^3, seen by n cameras spread over half a ring around the origin
// (radius 8 to 12, height -2 to 2, focal 600 to 900, principal point (320, 240), looking at the
// origin), with Gaussian pixel noise sigma; the first `outliers` views are moved by 20 to 60
// pixels. Draws from g in a fixed order.
std::vector<view> ring_scene(rng& g, int n, double sigma, int outliers, double X[3]);

// Moves `count` distinct views of w, drawn from g, by lo to hi pixels in a direction drawn from
// g: the outliers of a track with a known truth (out[j] = 1 for a moved view, else 0).
void displace(rng& g, std::vector<view>* w, int count, double lo, double hi,
              std::vector<unsigned char>* out);

}  // namespace qtable

#endif
