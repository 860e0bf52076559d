// The camera models written out once more for the tests, straight from their definitions
// (std::atan, no shared code with the library): a point of the normalised plane to pixels.
#ifndef QUELLAN_TEST_CAMERA_TRUTH_H
#define QUELLAN_TEST_CAMERA_TRUTH_H

#include <cmath>
#include <string>
#include <vector>

struct TruthCamera {
    std::string name;
    std::vector<double> params;
};

// Moderate distortions of every model converted, with image size 640 by 480.
inline std::vector<TruthCamera> truth_cameras() {
    return {
        {"SIMPLE_PINHOLE", {500, 320, 240}},
        {"PINHOLE", {510, 490, 322, 238}},
        {"SIMPLE_RADIAL", {500, 320, 240, -0.12}},
        {"RADIAL", {505, 318, 241, -0.1, 0.02}},
        {"OPENCV", {500, 495, 321, 239, -0.11, 0.03, 0.001, -0.002}},
        {"FULL_OPENCV", {500, 495, 321, 239, -0.1, 0.02, 0.001, -0.001, 0.003, 0.01, 0.002, 0.001}},
        {"OPENCV_FISHEYE", {300, 302, 320, 240, 0.05, -0.01, 0.002, -0.001}},
        {"SIMPLE_RADIAL_FISHEYE", {300, 320, 240, 0.04}},
        {"RADIAL_FISHEYE", {300, 320, 240, 0.04, -0.005}},
        {"THIN_PRISM_FISHEYE",
         {300, 301, 320, 240, 0.05, -0.01, 0.001, -0.002, 0.002, -0.001, 0.0005, -0.0004}}};
}

inline void truth_project(const TruthCamera& c, double u, double v, double* x, double* y) {
    const std::vector<double>& p = c.params;
    const std::string& n = c.name;
    bool one = n == "SIMPLE_PINHOLE" || n == "SIMPLE_RADIAL" || n == "RADIAL" ||
               n == "SIMPLE_RADIAL_FISHEYE" || n == "RADIAL_FISHEYE";
    double fx = p[0], fy = one ? p[0] : p[1], cx = one ? p[1] : p[2], cy = one ? p[2] : p[3];
    double r2 = u * u + v * v, du = u, dv = v;
    if (n == "SIMPLE_RADIAL" || n == "RADIAL") {
        double a = 1 + p[3] * r2 + (n == "RADIAL" ? p[4] * r2 * r2 : 0);
        du = u * a, dv = v * a;
    } else if (n == "OPENCV" || n == "FULL_OPENCV") {
        double k1 = p[4], k2 = p[5], p1 = p[6], p2 = p[7], a = 1 + k1 * r2 + k2 * r2 * r2;
        if (n == "FULL_OPENCV")
            a = (1 + k1 * r2 + k2 * r2 * r2 + p[8] * r2 * r2 * r2) /
                (1 + p[9] * r2 + p[10] * r2 * r2 + p[11] * r2 * r2 * r2);
        du = u * a + 2 * p1 * u * v + p2 * (r2 + 2 * u * u);
        dv = v * a + 2 * p2 * u * v + p1 * (r2 + 2 * v * v);
    } else if (n.find("FISHEYE") != std::string::npos) {
        double k[4] = {0, 0, 0, 0};
        if (n == "OPENCV_FISHEYE") k[0] = p[4], k[1] = p[5], k[2] = p[6], k[3] = p[7];
        if (n == "SIMPLE_RADIAL_FISHEYE") k[0] = p[3];
        if (n == "RADIAL_FISHEYE") k[0] = p[3], k[1] = p[4];
        if (n == "THIN_PRISM_FISHEYE") k[0] = p[4], k[1] = p[5], k[2] = p[8], k[3] = p[9];
        double r = std::sqrt(r2);
        if (r > 1e-15) {
            double t = std::atan(r), t2 = t * t;
            double td = t * (1 + k[0] * t2 + k[1] * t2 * t2 + k[2] * t2 * t2 * t2 +
                             k[3] * t2 * t2 * t2 * t2);
            du = u * td / r, dv = v * td / r;
        }
        if (n == "THIN_PRISM_FISHEYE") {
            // Radial terms of the equidistant point (a, b) in its r^2 = t^2 (the same as the
            // t polynomial above), tangential and prism terms of (a, b) itself.
            double r = std::sqrt(r2), a = u, b = v;
            if (r > 1e-15) a = u * std::atan(r) / r, b = v * std::atan(r) / r;
            double s2 = a * a + b * b;
            du += 2 * p[6] * a * b + p[7] * (s2 + 2 * a * a) + p[10] * s2;
            dv += 2 * p[7] * a * b + p[6] * (s2 + 2 * b * b) + p[11] * s2;
        }
    }
    *x = fx * du + cx, *y = fy * dv + cy;
}

#endif
