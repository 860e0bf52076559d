// Small synthetic reconstructions for the tests: twelve images around a cube of points, every
// camera model of camera_truth.h among their cameras, written as COLMAP text with printf (no
// code shared with the library's writer), with the truth to check a reading against.
#ifndef QUELLAN_TEST_SYNTHETIC_H
#define QUELLAN_TEST_SYNTHETIC_H

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "camera_truth.h"

struct Synthetic {
    std::vector<TruthCamera> cameras;
    std::vector<int> camera_ids;            // per camera
    std::vector<int> image_ids, image_cam;  // per image: id, index of its camera
    std::vector<std::vector<double>> q, t;  // per image
    std::vector<std::vector<double>> P;     // per image: K [R | t], column-major 3-by-4
    std::vector<std::vector<double>> X;     // per point
    std::vector<long long> point_ids;
    // Per observation, in the order of the points' tracks: point, image, the index among the
    // image's 2-D points, the ideal pixel and the observed (distorted, noisy) one.
    struct Obs {
        int point, image, index;
        double u, v, x, y;
    };
    std::vector<Obs> obs;
};

inline void rotation_of(const std::vector<double>& q, double R[9]) {
    double w = q[0], x = q[1], y = q[2], z = q[3];
    double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                   2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                   2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    for (int i = 0; i < 9; ++i) R[i] = r[i];
}

// points: how many; noise: pixels of uniform noise on the observations; seed: the draw.
inline Synthetic make_synthetic(int points, double noise, unsigned seed) {
    Synthetic s;
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> U(-1, 1);
    s.cameras = truth_cameras();
    for (size_t c = 0; c < s.cameras.size(); ++c)
        s.camera_ids.push_back(static_cast<int>(7 + 3 * c));
    const int images = 12;
    for (int i = 0; i < images; ++i) {
        std::vector<double> q = {1 + 0.3 * U(rng), 0.3 * U(rng), 0.3 * U(rng), 0.3 * U(rng)};
        double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (double& v : q) v /= n;
        double R[9];
        rotation_of(q, R);
        // The centre 6 units behind the origin along the camera's axis, shifted a little.
        double C[3] = {-6 * R[6] + 0.2 * U(rng), -6 * R[7] + 0.2 * U(rng), -6 * R[8]};
        std::vector<double> t(3);
        for (int r = 0; r < 3; ++r)
            t[r] = -(R[3 * r] * C[0] + R[3 * r + 1] * C[1] + R[3 * r + 2] * C[2]);
        s.image_ids.push_back(100 + 5 * i);
        s.image_cam.push_back(i % static_cast<int>(s.cameras.size()));
        s.q.push_back(q);
        s.t.push_back(t);
        const TruthCamera& cam = s.cameras[s.image_cam.back()];
        bool one = cam.params.size() == 3 || cam.name == "SIMPLE_RADIAL" || cam.name == "RADIAL" ||
                   cam.name == "SIMPLE_RADIAL_FISHEYE" || cam.name == "RADIAL_FISHEYE";
        const std::vector<double>& p = cam.params;
        double K[9] = {p[0], 0, one ? p[1] : p[2], 0, one ? p[0] : p[1], one ? p[2] : p[3], 0,
                       0,    1};
        std::vector<double> P(12);
        for (int r = 0; r < 3; ++r)
            for (int j = 0; j < 4; ++j) {
                double acc = 0;
                for (int k = 0; k < 3; ++k) acc += K[3 * r + k] * (j < 3 ? R[3 * k + j] : t[k]);
                P[r + 3 * j] = acc;
            }
        s.P.push_back(P);
    }
    std::vector<int> seen(images, 0);
    for (int p = 0; p < points; ++p) {
        std::vector<double> X = {U(rng), U(rng), U(rng)};
        s.X.push_back(X);
        s.point_ids.push_back(1000 + 7 * p);
        for (int i = 0; i < images; ++i) {
            if (rng() % 4 == 0 && i > 1) continue;  // not every image sees every point
            double R[9];
            rotation_of(s.q[i], R);
            double c[3];
            for (int r = 0; r < 3; ++r)
                c[r] = R[3 * r] * X[0] + R[3 * r + 1] * X[1] + R[3 * r + 2] * X[2] + s.t[i][r];
            double u = c[0] / c[2], v = c[1] / c[2];
            const TruthCamera& cam = s.cameras[s.image_cam[i]];
            Synthetic::Obs o;
            o.point = p, o.image = i, o.index = 2 * seen[i] + 1;  // an unmatched point between
            seen[i]++;
            const std::vector<double>& pp = s.P[i];
            double w = pp[2] * X[0] + pp[5] * X[1] + pp[8] * X[2] + pp[11];
            o.u = (pp[0] * X[0] + pp[3] * X[1] + pp[6] * X[2] + pp[9]) / w;
            o.v = (pp[1] * X[0] + pp[4] * X[1] + pp[7] * X[2] + pp[10]) / w;
            truth_project(cam, u, v, &o.x, &o.y);
            o.x += noise * U(rng), o.y += noise * U(rng);
            s.obs.push_back(o);
        }
    }
    return s;
}

// The model as COLMAP text in folder dir (which exists).
inline void write_synthetic(const Synthetic& s, const std::string& dir) {
    FILE* f = std::fopen((dir + "/cameras.txt").c_str(), "w");
    std::fprintf(f, "# Camera list\n");
    for (size_t c = 0; c < s.cameras.size(); ++c) {
        std::fprintf(f, "%d %s 640 480", s.camera_ids[c], s.cameras[c].name.c_str());
        for (double v : s.cameras[c].params) std::fprintf(f, " %.17g", v);
        std::fprintf(f, "\n");
    }
    std::fclose(f);
    // Per image its 2-D points: odd indices the observations, even ones unmatched points.
    std::vector<std::vector<const Synthetic::Obs*>> per(s.image_ids.size());
    for (const Synthetic::Obs& o : s.obs) per[o.image].push_back(&o);
    f = std::fopen((dir + "/images.txt").c_str(), "w");
    std::fprintf(f, "# Image list\n#\n");
    for (size_t i = 0; i < s.image_ids.size(); ++i) {
        std::fprintf(f, "%d", s.image_ids[i]);
        for (double v : s.q[i]) std::fprintf(f, " %.17g", v);
        for (double v : s.t[i]) std::fprintf(f, " %.17g", v);
        std::fprintf(f, " %d image_%02zu.jpg\n", s.camera_ids[s.image_cam[i]], i);
        for (size_t k = 0; k < per[i].size(); ++k) {
            const Synthetic::Obs* o = per[i][k];
            std::fprintf(f, "%s%.17g %.17g -1 %.17g %.17g %lld", k ? " " : "", o->x + 3, o->y - 2,
                         o->x, o->y, s.point_ids[o->point]);
        }
        std::fprintf(f, "\n");
    }
    std::fclose(f);
    f = std::fopen((dir + "/points3D.txt").c_str(), "w");
    size_t k = 0;
    for (size_t p = 0; p < s.X.size(); ++p) {
        std::fprintf(f, "%lld %.17g %.17g %.17g 10 20 30 0.5", s.point_ids[p], s.X[p][0], s.X[p][1],
                     s.X[p][2]);
        for (; k < s.obs.size() && s.obs[k].point == static_cast<int>(p); ++k)
            std::fprintf(f, " %d %d", s.image_ids[s.obs[k].image], s.obs[k].index);
        std::fprintf(f, "\n");
    }
    std::fclose(f);
}

#endif
