// Reading a reconstruction against triangulating it: a synthetic COLMAP model of 10^5 points
// and 10^6 observations (100 images of one SIMPLE_RADIAL camera, ten views a point), written
// as binary and as text, then, in turn round by round,
//   A  read_model (binary) + make_scene + triangulate
//   B  triangulate alone, on the same P and obs
//   C  read_model (text) + make_scene
// and the medians of the per-round ratios A/B and C/B. Memory: the peak of what the readers
// hold (counted in io_alloc, the bytes of the files included) against the bytes of what they
// return (the model and the scene).
//
//   quellan_model_bench [--points=N] [--rounds=R] [--threads=T] [--md=FILE] [--dir=TMPDIR]
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quellan/model.h"
#include "quellan/scene_run.h"

using namespace quellan::io;

// The readers' memory, counted: the size before each block (the images and the points of a
// large model are read on two threads at once).
namespace {
std::atomic<size_t> g_now{0}, g_peak{0};
}
namespace quellan {
namespace io {
void* io_alloc(size_t bytes) {
    void* p = std::malloc(bytes + 16);
    if (!p) return nullptr;
    *static_cast<size_t*>(p) = bytes;
    const size_t now = g_now += bytes;
    size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(p) + 16;
}
void io_free(void* p) {
    if (!p) return;
    char* b = static_cast<char*>(p) - 16;
    g_now -= *reinterpret_cast<size_t*>(b);
    std::free(b);
}
}  // namespace io
}  // namespace quellan

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <class T>
size_t bytes(const Vec<T>& v) {
    return v.size() * sizeof(T);
}

// A model: images on a ring around a cube of points, each point seen by ten images.
Model synthetic(int points, std::mt19937_64& rng) {
    Model m;
    m.format = kColmapBinary;
    Camera c;
    c.id = 1, c.model = 2, c.width = 1600, c.height = 1200, c.nparams = 4;
    double p[4] = {1200, 800, 600, -0.05};
    std::copy(p, p + 4, c.params);
    m.cameras.push(c);
    const int images = 100;
    std::vector<std::vector<std::pair<double, double>>> per(images);
    std::vector<std::vector<long long>> owner(images);
    std::uniform_real_distribution<double> U(-1, 1);
    std::vector<Image> ims(images);
    for (int i = 0; i < images; ++i) {
        double a = 2 * M_PI * i / images;
        // The camera at 8 (cos a, sin a, 0) looking at the origin, world z its -y.
        double R[9] = {-std::sin(a), std::cos(a), 0, 0, 0, -1, -std::cos(a), -std::sin(a), 0};
        Image& im = ims[i];
        im.id = static_cast<u64>(i + 1);
        std::copy(R, R + 9, im.R);
        im.t[0] = 0, im.t[1] = 0, im.t[2] = 8;
        // The quaternion of R.
        double w = std::sqrt(std::max(0.0, 1 + R[0] + R[4] + R[8])) / 2;
        double x = std::sqrt(std::max(0.0, 1 + R[0] - R[4] - R[8])) / 2;
        double y = std::sqrt(std::max(0.0, 1 - R[0] + R[4] - R[8])) / 2;
        double z = std::sqrt(std::max(0.0, 1 - R[0] - R[4] + R[8])) / 2;
        x = std::copysign(x, R[7] - R[5]), y = std::copysign(y, R[2] - R[6]),
        z = std::copysign(z, R[3] - R[1]);
        im.q[0] = w, im.q[1] = x, im.q[2] = y, im.q[3] = z;
    }
    for (int pt = 0; pt < points; ++pt) {
        Point3D P;
        P.id = static_cast<u64>(pt + 1);
        for (double& v : P.xyz) v = U(rng);
        P.track = m.tracks.size();
        int first = static_cast<int>(rng() % images);
        for (int k = 0; k < 10; ++k) {
            int i = (first + k * 3) % images;
            const Image& im = ims[i];
            double c3[3];
            for (int r = 0; r < 3; ++r)
                c3[r] = im.R[3 * r] * P.xyz[0] + im.R[3 * r + 1] * P.xyz[1] +
                        im.R[3 * r + 2] * P.xyz[2] + im.t[r];
            double u = c3[0] / c3[2], v = c3[1] / c3[2], r2 = u * u + v * v, f = 1 + p[3] * r2;
            TrackElement t;
            t.image = static_cast<u64>(i);
            t.point2d = per[i].size();
            t.x = p[0] * u * f + p[1] + 0.5 * U(rng), t.y = p[0] * v * f + p[2] + 0.5 * U(rng);
            per[i].push_back({t.x, t.y});
            owner[i].push_back(pt);
            m.tracks.push(t);
        }
        P.ntrack = 10;
        m.points.push(P);
    }
    for (int i = 0; i < images; ++i) {
        Image im = ims[i];
        im.camera = 0;
        std::string name = "img" + std::to_string(i) + ".jpg";
        im.name = m.names.size(), im.name_size = name.size();
        m.names.append(name.data(), name.size());
        im.points2d = m.points2d.size(), im.npoints2d = per[i].size();
        for (size_t k = 0; k < per[i].size(); ++k) {
            Point2D q;
            q.x = per[i][k].first, q.y = per[i][k].second, q.point3d = owner[i][k];
            m.points2d.push(q);
        }
        m.images.push(im);
    }
    return m;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

quellan::sceneresult triangulate(const Model& m, const Scene& s, int threads) {
    quellan::scene q{};
    q.P = s.P.data(), q.n = static_cast<int>(m.images.size());
    q.obs = s.obs.data(), q.K = static_cast<long long>(s.obs.size() / 4);
    q.tol = 1e-2, q.fixsigns = true, q.threads = threads;
    return quellan::triangulate(q);
}

}  // namespace

int main(int argc, char** argv) {
    int points = 100000, rounds = 5, threads = 4;
    std::string md, dir = "/tmp/quellan_model_bench";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--points=", 0) == 0) points = std::atoi(a.c_str() + 9);
        else if (a.rfind("--rounds=", 0) == 0) rounds = std::atoi(a.c_str() + 9);
        else if (a.rfind("--threads=", 0) == 0) threads = std::atoi(a.c_str() + 10);
        else if (a.rfind("--md=", 0) == 0) md = a.substr(5);
        else if (a.rfind("--dir=", 0) == 0) dir = a.substr(6);
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    std::mt19937_64 rng(42);
    Model m = synthetic(points, rng);
    std::string bin = dir + "/bin", txt = dir + "/txt";
    mkdir(dir.c_str(), 0777);
    Status st = write_model(bin.c_str(), m, Edit(), nullptr);
    m.format = kColmapText;
    if (st.ok) st = write_model(txt.c_str(), m, Edit(), nullptr);
    if (!st.ok) {
        std::fprintf(stderr, "%s %s\n", st.id, st.message);
        return 1;
    }
    std::vector<double> ab, cb, db, eb, ta, tb, tc, td, te;
    {  // A first call (the threads' first start) outside the rounds.
        Model w;
        Scene s;
        if (!read_model(bin.c_str(), nullptr, &w).ok || !make_scene(w, &s).ok) return 1;
        triangulate(w, s, threads);
    }
    size_t peak = 0, returned = 0, K = 0;
    for (int r = 0; r < rounds; ++r) {
        // A: read (binary), the scene, triangulate.
        double t0 = now();
        size_t before = g_now;
        g_peak = before;
        Model a;
        Scene s;
        st = read_model(bin.c_str(), nullptr, &a);
        if (st.ok) st = make_scene(a, &s);
        if (!st.ok) {
            std::fprintf(stderr, "%s %s\n", st.id, st.message);
            return 1;
        }
        peak = g_peak - before;
        returned = bytes(a.cameras) + bytes(a.images) + bytes(a.names) + bytes(a.points2d) +
                   bytes(a.points) + bytes(a.tracks) + bytes(s.P) + bytes(s.obs) +
                   bytes(s.obs_track) + bytes(s.failed);
        K = s.obs.size() / 4;
        quellan::sceneresult x = triangulate(a, s, threads);
        double t1 = now();
        // B: triangulate alone.
        quellan::sceneresult y = triangulate(a, s, threads);
        double t2 = now();
        // C: read (text), the scene.
        Model c;
        Scene sc;
        st = read_model(txt.c_str(), nullptr, &c);
        if (st.ok) st = make_scene(c, &sc);
        double t3 = now();
        // D: read (binary), the scene.
        Model d;
        Scene sd;
        if (st.ok) st = read_model(bin.c_str(), nullptr, &d);
        if (st.ok) st = make_scene(d, &sd);
        double t4 = now();
        if (!st.ok || x.N != y.N) return 1;
        ta.push_back(t1 - t0), tb.push_back(t2 - t1), tc.push_back(t3 - t2), td.push_back(t4 - t3);
        ab.push_back((t1 - t0) / (t2 - t1)), cb.push_back((t3 - t2) / (t2 - t1));
        te.push_back((t3 - t2) + (t2 - t1)), eb.push_back(((t3 - t2) + (t2 - t1)) / (t2 - t1));
        db.push_back((t4 - t3) / (t2 - t1));
    }
    char out[2048];
    std::snprintf(out, sizeof out,
                  "# Reading a reconstruction against triangulating it\n\n"
                  "`quellan_model_bench --points=%d --threads=%d --rounds=%d`: a synthetic COLMAP "
                  "model of %d "
                  "points and %zu observations (100 images, one SIMPLE_RADIAL camera, so every "
                  "observation is undistorted by Newton steps), timed in turn round by round; "
                  "medians.\n\n"
                  "| what | seconds | ratio to B |\n|---|---|---|\n"
                  "| A: read binary + scene + triangulate | %.3f | %.2f |\n"
                  "| B: triangulate alone | %.3f | 1 |\n"
                  "| C: read text + scene | %.3f | %.2f |\n"
                  "| C + B: read text + scene, then triangulate | %.3f | %.2f |\n"
                  "| D: read binary + scene | %.3f | %.2f |\n\n"
                  "Memory of reading (binary) and making the scene: a peak of %.1f MB held (the "
                  "files' bytes included) for %.1f MB returned (model and scene): %.2fx.\n",
                  points, threads, rounds, points, K, median(ta), median(ab), median(tb),
                  median(tc), median(cb), median(te), median(eb), median(td), median(db),
                  peak / 1e6, returned / 1e6, double(peak) / double(returned));
    std::fputs(out, stdout);
    if (!md.empty()) {
        FILE* f = std::fopen(md.c_str(), "w");
        if (!f) return 1;
        std::fputs(out, f);
        std::fclose(f);
    }
    return 0;
}
