// The triangulation problem of a model, and what a writer keeps of it.
#include <cmath>

#include "edit.h"
#include "quellan/cameras.h"
#include "quellan/model.h"

namespace quellan {
namespace io {

namespace {
Status no_memory() {
    Status st;
    Message(st, "quellan:outOfMemory").text("out of memory while converting the model");
    return st;
}

// A camera whose focal length is not positive (Bundler's f = 0, a COLMAP fx or fy of zero,
// negative or not finite) maps no point: its observations are never guessed but listed as
// failed, and its P is NaN.
bool usable(const Model& m, const Camera& c) {
    if (m.format == kBundler) return c.params[0] != 0;
    double k[4];
    camera_intrinsics(c.model, c.params, k);
    return k[0] > 0 && k[1] > 0 && std::isfinite(k[0]) && std::isfinite(k[1]);
}
}  // namespace

Status make_scene(const Model& m, Scene* out) {
    Scene s;
    const size_t n = m.images.size();
    if (!s.P.resize(12 * n)) return no_memory();
    const double nan = __builtin_nan("");
    for (size_t i = 0; i < n; ++i) {
        const Image& im = m.images[i];
        const Camera& c = m.cameras[im.camera];
        // Rows of K: COLMAP [fx 0 cx; 0 fy cy; 0 0 1]; Bundler [f 0 0; 0 f 0; 0 0 -1] (its
        // camera looks down -z, so the depth in front is -z).
        double K[9] = {0};
        if (m.format == kBundler) {
            K[0] = K[4] = c.params[0], K[8] = -1;
        } else {
            double k[4];
            camera_intrinsics(c.model, c.params, k);
            K[0] = k[0], K[2] = k[2], K[4] = k[1], K[5] = k[3], K[8] = 1;
        }
        double Rt[12];  // [R | t], row-major 3-by-4
        for (int r = 0; r < 3; ++r) {
            for (int j = 0; j < 3; ++j) Rt[4 * r + j] = im.R[3 * r + j];
            Rt[4 * r + 3] = im.t[r];
        }
        const bool ok = usable(m, c);
        double* P = s.P.data() + 12 * i;
        for (int r = 0; r < 3; ++r)
            for (int j = 0; j < 4; ++j) {
                double v = K[3 * r] * Rt[j] + K[3 * r + 1] * Rt[4 + j] + K[3 * r + 2] * Rt[8 + j];
                P[r + 3 * j] = ok ? v : nan;
            }
    }
    const u64 total = m.tracks.size();
    Vec<double> u, v;
    if (!u.reserve(total) || !v.reserve(total) || !s.obs_track.reserve(total)) return no_memory();
    Vec<u64> point;
    if (!point.reserve(total)) return no_memory();
    for (u64 p = 0; p < m.points.size(); ++p) {
        const Point3D& P = m.points[p];
        for (u64 k = 0; k < P.ntrack; ++k) {
            const u64 e = P.track + k;
            const TrackElement& t = m.tracks[e];
            const Camera& c = m.cameras[m.images[t.image].camera];
            double x, y;
            bool ok = usable(m, c) && undistort(c.model, c.params, t.x, t.y, &x, &y);
            if (!ok) {
                if (!s.failed.push(e)) return no_memory();
                continue;
            }
            u.push(x), v.push(y), s.obs_track.push(e), point.push(p);
        }
    }
    const u64 K = u.size();
    if (!s.obs.resize(4 * K)) return no_memory();
    double* o = s.obs.data();
    for (u64 r = 0; r < K; ++r) {
        o[r] = static_cast<double>(point[r] + 1);
        o[K + r] = static_cast<double>(m.tracks[s.obs_track[r]].image + 1);
        o[2 * K + r] = u[r];
        o[3 * K + r] = v[r];
    }
    *out = static_cast<Scene&&>(s);
    return Status();
}

const double* Kept::xyz(const Model& m, const Edit& e, u64 p, double out[3]) const {
    if (!e.X) return m.points[p].xyz;
    const u64 N = m.points.size();
    out[0] = e.X[p], out[1] = e.X[N + p], out[2] = e.X[2 * N + p];
    return out;
}

Status apply_edit(const Model& m, const Edit& e, Kept* kept) {
    if (!kept->element.resize(m.tracks.size(), 0) || !kept->point.resize(m.points.size(), 0))
        return no_memory();
    kept->points = 0;
    for (u64 p = 0; p < m.points.size(); ++p) {
        const Point3D& P = m.points[p];
        double b[3];
        const double* x = kept->xyz(m, e, p, b);
        bool finite = std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]) &&
                      std::isfinite(kept->error(m, e, p));
        u64 left = 0;
        for (u64 k = 0; k < P.ntrack; ++k) {
            unsigned char keep = finite && (!e.keep || e.keep[P.track + k]);
            kept->element[P.track + k] = keep;
            left += keep;
        }
        if (left == 0)
            for (u64 k = 0; k < P.ntrack; ++k) kept->element[P.track + k] = 0;
        kept->point[p] = left > 0;
        kept->points += left > 0;
    }
    return Status();
}

}  // namespace io
}  // namespace quellan
