// Small camera problems for the tests of the certified optimum, built from exact rational
// rotations (no library function whose last bit may vary): views on an arc around a point,
// image points with fixed pixel offsets. bench/optimum_reference.cpp solves the same cases by an
// independent method for the committed reference optima.
#ifndef QUELLAN_TESTS_CORE_OPTIMUM_CASES_H
#define QUELLAN_TESTS_CORE_OPTIMUM_CASES_H

#include <vector>

namespace optcases {

struct view_row {
    double a1[3], a2[3], c[3];
    double b1, b2, d;
};

struct camcase {
    const char* name;
    int n;            // views
    double spread;    // rotation parameter step between views (tan of a quarter angle)
    double offs[20];  // pixel offsets u0, v0, u1, v1, ... of the first ten views
};

// The rows of a case: view k is rotated about the y axis by the rational rotation of parameter
// t = (k - (n-1)/2) * spread (cos = (1 - t^2) / (1 + t^2), sin = 2t / (1 + t^2)) and sits 5 units
// from the point (0.2, -0.1, 0.3); focal length 500, principal point (320, 240).
inline std::vector<view_row> rows(const camcase& c) {
    std::vector<view_row> out;
    const double X[3] = {0.2, -0.1, 0.3};
    for (int k = 0; k < c.n; ++k) {
        const double t = (k - 0.5 * (c.n - 1)) * c.spread;
        const double co = (1 - t * t) / (1 + t * t), si = (2 * t) / (1 + t * t);
        // R: rotation about y; the camera looks along its third row.
        const double R[3][3] = {{co, 0, -si}, {0, 1, 0}, {si, 0, co}};
        // Centre C = X - 5 * R^T e3; translation -R C.
        const double Cc[3] = {X[0] - 5 * R[2][0], X[1] - 5 * R[2][1], X[2] - 5 * R[2][2]};
        double P[3][4];
        const double K[3][3] = {{500, 0, 320}, {0, 500, 240}, {0, 0, 1}};
        for (int r = 0; r < 3; ++r) {
            double tr = 0;
            for (int q = 0; q < 3; ++q) {
                double kr = 0;
                for (int s = 0; s < 3; ++s) kr = kr + K[r][s] * R[s][q];
                P[r][q] = kr;
                tr = tr - kr * Cc[q];
            }
            P[r][3] = tr;
        }
        const double h0 = ((P[0][0] * X[0] + P[0][1] * X[1]) + P[0][2] * X[2]) + P[0][3];
        const double h1 = ((P[1][0] * X[0] + P[1][1] * X[1]) + P[1][2] * X[2]) + P[1][3];
        const double h2 = ((P[2][0] * X[0] + P[2][1] * X[1]) + P[2][2] * X[2]) + P[2][3];
        // Beyond the ten views the table holds, offsets of up to 0.5 pixels from a fixed pattern.
        const double ou = k < 10 ? c.offs[2 * k] : 0.1 * ((k * 37) % 11 - 5);
        const double ov = k < 10 ? c.offs[2 * k + 1] : 0.1 * ((k * 53) % 11 - 5);
        const double u = h0 / h2 + ou, v = h1 / h2 + ov;
        view_row row;
        for (int q = 0; q < 3; ++q) {
            row.a1[q] = P[0][q] - u * P[2][q];
            row.a2[q] = P[1][q] - v * P[2][q];
            row.c[q] = P[2][q];
        }
        row.b1 = P[0][3] - u * P[2][3];
        row.b2 = P[1][3] - v * P[2][3];
        row.d = P[2][3];
        out.push_back(row);
    }
    return out;
}

// The cases, with offsets of up to a few pixels and one outlier of 25 pixels.
inline const std::vector<camcase>& cases() {
    static const std::vector<camcase> all = {
        {"two views", 2, 0.2, {0.7, -0.4, -0.3, 0.5}},
        {"two views, narrow baseline", 2, 0.01, {0.3, 0.2, -0.25, -0.1}},
        {"three views", 3, 0.15, {0.5, 0.1, -0.6, 0.3, 0.2, -0.7}},
        {"four views", 4, 0.1, {0.4, -0.2, -0.3, 0.6, 0.1, -0.5, -0.45, 0.15}},
        {"five views", 5, 0.12, {0.2, 0.3, -0.1, -0.4, 0.5, 0.05, -0.35, 0.25, 0.15, -0.6}},
        {"six views, one outlier",
         6,
         0.1,
         {0.3, -0.1, -0.2, 0.4, 25.0, -3.0, 0.1, 0.2, -0.4, -0.3, 0.25, 0.1}},
        {"eight views",
         8,
         0.08,
         {0.1, -0.3, 0.4, 0.2, -0.5, 0.1, 0.3, -0.4, -0.2, 0.5, 0.45, -0.15, -0.1, 0.35, 0.2,
          -0.25}},
        {"ten views, wide", 10, 0.18, {0.6,   -0.2, -0.4, 0.3,   0.2,   0.5,  -0.3,
                                       -0.6,  0.5,  0.1,  -0.1,  0.4,   0.35, -0.35,
                                       -0.55, 0.05, 0.15, -0.45, -0.25, 0.25}},
    };
    return all;
}

}  // namespace optcases

#endif
