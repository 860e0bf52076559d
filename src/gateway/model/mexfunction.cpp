// The private MEX function behind quellan_read_model and quellan_write_model (which read and
// write the files, check what they are given and build the model's struct): the bytes of a
// model's files in, its arrays out, and back. Every input and output is a real double array;
// bytes travel packed eight to a double (typecast in MATLAB), text as one character code a
// double.
//
//   [fault, P, obs, cams, imgs, names, pts, tracks, p2d, obstrack, failed] =
//       quellan_model(1, kind, label1, bytes1, n1, label2, bytes2, n2, label3, bytes3, n3)
//     kind 0 COLMAP text, 1 COLMAP binary (files cameras, images, points3D), 2 Bundler (the
//     .out file and the list, the third empty); n the bytes of each file.
//   [fault, f1, n1, f2, n2, f3, n3] =
//       quellan_model(2, kind, cams, imgs, names, pts, tracks, p2d, X, keep, err)
//     the files of the model (kind as above), each packed with its number of bytes.
//
// The model's arrays, one row per item (indices 1-based, 0 for none):
//   cams    C-by-17  id, model (COLMAP's number), width, height, nparams, 12 parameters
//   imgs    I-by-22  id, q (4), R (9, row by row), t (3), camera, name offset, name length,
//                    first 2-D point offset, number of 2-D points
//   names   1-by-L   the images' names, one after the other
//   pts     N-by-10  id, x, y, z, r, g, b, error, track offset, track length
//   tracks  T-by-4   image, 2-D point (the file's own number, from 0), x, y as observed
//   p2d     M-by-3   x, y, 3-D point (COLMAP)
//   P 3-by-4-by-I, obs K-by-4 as quellan_triangulate takes them; obstrack K-by-1 the track
//   element of each row of obs; failed F-by-1 those not in obs.
// fault: empty when the call went through; else the character codes of "<id> <message>", every
// other output empty. Anything else (counts, classes) is a call quellan_read_model and
// quellan_write_model never make: an error raised here.
#include "mexapi.h"
#include "quellan/cameras.h"
#include "quellan/model.h"

namespace quellan {
namespace io {
void* io_alloc(size_t bytes) { return malloc(bytes ? bytes : 1); }
void io_free(void* p) { free(p); }
}  // namespace io
}  // namespace quellan

using namespace quellan::io;

namespace {

const int kCamCols = 17, kImgCols = 22, kPtCols = 10, kTrackCols = 4, kP2dCols = 3;
const double kMaxIndex = 9007199254740992.0;  // 2^53: every integer below is a double

void refuse(const char* id, const char* text) { mexErrMsgIdAndTxt(id, "%s", text); }

mxArray* matrix(mwSize m, mwSize n) { return mxCreateDoubleMatrix(m, n, mxREAL); }

// The fault output "<id> <message>" and every other output empty.
void give_fault(int nlhs, mxArray* plhs[], const Status& st) {
    size_t a = 0, b = 0;
    while (st.id[a]) ++a;
    while (st.message[b]) ++b;
    plhs[0] = matrix(1, a + 1 + b);
    double* f = mxGetPr(plhs[0]);
    for (size_t i = 0; i < a; ++i) f[i] = static_cast<unsigned char>(st.id[i]);
    f[a] = ' ';
    for (size_t i = 0; i < b; ++i) f[a + 1 + i] = static_cast<unsigned char>(st.message[i]);
    for (int k = 1; k < nlhs; ++k) plhs[k] = matrix(0, 0);
}

// A label (character codes) as a C string, cut to fit.
void label_of(const mxArray* a, char* out, size_t cap) {
    const double* p = mxGetPr(a);
    size_t n = mxGetNumberOfElements(a), k = 0;
    for (; k < n && k + 1 < cap; ++k) {
        double c = p[k];
        out[k] = c >= 32 && c < 127 ? static_cast<char>(c) : '?';
    }
    out[k] = 0;
}

// The bytes of a packed array; false when n is not a count the array holds.
bool bytes_of(const mxArray* a, const mxArray* n, Bytes* out) {
    if (mxGetNumberOfElements(n) != 1) return false;
    double c = mxGetPr(n)[0];
    double cap = 8.0 * static_cast<double>(mxGetNumberOfElements(a));
    if (!(c >= 0 && c <= cap && c == static_cast<double>(static_cast<u64>(c)))) return false;
    out->data = reinterpret_cast<const unsigned char*>(mxGetPr(a));
    out->size = static_cast<size_t>(c);
    return true;
}

// Ids and counts go through doubles: each must stay exact.
bool fits(u64 v) { return static_cast<double>(v) < kMaxIndex; }

Status too_large(const char* what) {
    Status st;
    Message(st, "quellan:modelId")
        .text("the model has ")
        .text(what)
        .text(" of 2^53 or more, which MATLAB's doubles do not hold exactly");
    return st;
}

void read_call(int nlhs, mxArray* plhs[], const mxArray* prhs[]) {
    const int kind = static_cast<int>(mxGetPr(prhs[1])[0]);
    char labels[3][512];
    Bytes files[3];
    for (int i = 0; i < 3; ++i) {
        label_of(prhs[2 + 3 * i], labels[i], sizeof labels[i]);
        if (!bytes_of(prhs[3 + 3 * i], prhs[4 + 3 * i], &files[i]))
            refuse("quellan:model", "quellan_model: a byte count does not fit its array");
    }
    const char* const lp[3] = {labels[0], labels[1], labels[2]};
    Model m;
    Status st = kind == 0   ? read_colmap_text(files[0], files[1], files[2], lp, &m)
                : kind == 1 ? read_colmap_binary(files[0], files[1], files[2], lp, &m)
                            : read_bundler(files[0], files[1], lp, &m);
    Scene s;
    if (st.ok) st = make_scene(m, &s);
    if (st.ok) {
        for (const Camera& c : m.cameras)
            if (!fits(c.id) || !fits(c.width) || !fits(c.height))
                st = too_large("a camera's id or size");
        for (const Point3D& p : m.points)
            if (!fits(p.id)) st = too_large("a point's id");
        for (const TrackElement& t : m.tracks)
            if (!fits(t.point2d)) st = too_large("a 2-D point's index");
    }
    if (!st.ok) {
        give_fault(nlhs, plhs, st);  // m and s free their memory as this returns
        return;
    }
    const size_t C = m.cameras.size(), I = m.images.size(), N = m.points.size();
    const size_t T = m.tracks.size(), M2 = m.points2d.size(), K = s.obs.size() / 4;
    // The outputs; the host may raise an error while it makes them: nothing of ours is held
    // then but m and s, whose memory is lost with the error (as it is for any host error).
    plhs[0] = matrix(0, 0);
    plhs[1] = matrix(3, 4 * I);
    plhs[2] = matrix(K, 4);
    plhs[3] = matrix(C, kCamCols);
    plhs[4] = matrix(I, kImgCols);
    plhs[5] = matrix(1, m.names.size());
    plhs[6] = matrix(N, kPtCols);
    plhs[7] = matrix(T, kTrackCols);
    plhs[8] = matrix(M2, kP2dCols);
    plhs[9] = matrix(K, 1);
    plhs[10] = matrix(s.failed.size(), 1);
    double* o = mxGetPr(plhs[1]);
    for (size_t k = 0; k < 12 * I; ++k) o[k] = s.P[k];
    o = mxGetPr(plhs[2]);
    for (size_t k = 0; k < 4 * K; ++k) o[k] = s.obs[k];
    o = mxGetPr(plhs[3]);
    for (size_t i = 0; i < C; ++i) {
        const Camera& c = m.cameras[i];
        double row[kCamCols] = {static_cast<double>(c.id), static_cast<double>(c.model),
                                static_cast<double>(c.width), static_cast<double>(c.height),
                                static_cast<double>(c.nparams)};
        for (int k = 0; k < 12; ++k) row[5 + k] = k < c.nparams ? c.params[k] : 0;
        for (int k = 0; k < kCamCols; ++k) o[i + k * C] = row[k];
    }
    o = mxGetPr(plhs[4]);
    for (size_t i = 0; i < I; ++i) {
        const Image& im = m.images[i];
        double row[kImgCols];
        row[0] = static_cast<double>(im.id);
        for (int k = 0; k < 4; ++k) row[1 + k] = im.q[k];
        for (int k = 0; k < 9; ++k) row[5 + k] = im.R[k];
        for (int k = 0; k < 3; ++k) row[14 + k] = im.t[k];
        row[17] = static_cast<double>(im.camera + 1);
        row[18] = static_cast<double>(im.name), row[19] = static_cast<double>(im.name_size);
        row[20] = static_cast<double>(im.points2d), row[21] = static_cast<double>(im.npoints2d);
        for (int k = 0; k < kImgCols; ++k) o[i + k * I] = row[k];
    }
    o = mxGetPr(plhs[5]);
    for (size_t k = 0; k < m.names.size(); ++k) o[k] = static_cast<unsigned char>(m.names[k]);
    o = mxGetPr(plhs[6]);
    for (size_t i = 0; i < N; ++i) {
        const Point3D& p = m.points[i];
        double row[kPtCols] = {static_cast<double>(p.id),
                               p.xyz[0],
                               p.xyz[1],
                               p.xyz[2],
                               static_cast<double>(p.rgb[0]),
                               static_cast<double>(p.rgb[1]),
                               static_cast<double>(p.rgb[2]),
                               p.error,
                               static_cast<double>(p.track),
                               static_cast<double>(p.ntrack)};
        for (int k = 0; k < kPtCols; ++k) o[i + k * N] = row[k];
    }
    o = mxGetPr(plhs[7]);
    for (size_t i = 0; i < T; ++i) {
        const TrackElement& t = m.tracks[i];
        o[i] = static_cast<double>(t.image + 1), o[i + T] = static_cast<double>(t.point2d);
        o[i + 2 * T] = t.x, o[i + 3 * T] = t.y;
    }
    o = mxGetPr(plhs[8]);
    for (size_t i = 0; i < M2; ++i) {
        const Point2D& q = m.points2d[i];
        o[i] = q.x, o[i + M2] = q.y, o[i + 2 * M2] = static_cast<double>(q.point3d + 1);
    }
    o = mxGetPr(plhs[9]);
    for (size_t k = 0; k < K; ++k) o[k] = static_cast<double>(s.obs_track[k] + 1);
    o = mxGetPr(plhs[10]);
    for (size_t k = 0; k < s.failed.size(); ++k) o[k] = static_cast<double>(s.failed[k] + 1);
}

// ---- writing: the model rebuilt from its arrays, each index checked ----

struct Table {
    const double* p;
    size_t rows;
    double at(size_t r, int c) const { return p[r + static_cast<size_t>(c) * rows]; }
};

bool table_of(const mxArray* a, int cols, Table* t) {
    size_t n = mxGetNumberOfElements(a);
    t->p = mxGetPr(a);
    t->rows = n == 0 ? 0 : mxGetM(a);
    return n == 0 || mxGetN(a) == static_cast<size_t>(cols);
}

// An integer from lo to hi.
bool integer(double v, double lo, double hi, u64* out) {
    if (!(v >= lo && v <= hi) || v != static_cast<double>(static_cast<i64>(v))) return false;
    *out = static_cast<u64>(static_cast<i64>(v));
    return true;
}

bool finite(double v) { return v - v == 0; }

Status bad(const char* what, size_t row) {
    Status st;
    Message(st, "quellan:modelStruct")
        .text("the model's ")
        .text(what)
        .text(" (row ")
        .unum(row + 1)
        .text(") is not what quellan_read_model made: read the model again");
    return st;
}

Status rebuild(int kind, const mxArray* const* in, Model* m) {
    Table cams, imgs, pts, tracks, p2d;
    if (!table_of(in[0], kCamCols, &cams) || !table_of(in[1], kImgCols, &imgs) ||
        !table_of(in[3], kPtCols, &pts) || !table_of(in[4], kTrackCols, &tracks) ||
        !table_of(in[5], kP2dCols, &p2d))
        return bad("arrays", 0);
    const double* names = mxGetPr(in[2]);
    const size_t L = mxGetNumberOfElements(in[2]);
    m->format = static_cast<ModelFormat>(kind);
    const bool bundler = kind == 2;
    if (!m->cameras.resize(cams.rows) || !m->images.resize(imgs.rows) ||
        !m->points.resize(pts.rows) || !m->tracks.resize(tracks.rows) ||
        !m->points2d.resize(p2d.rows) || !m->names.resize(L)) {
        Status st;
        Message(st, "quellan:outOfMemory").text("out of memory while writing the model");
        return st;
    }
    for (size_t k = 0; k < L; ++k) {
        u64 c;
        if (!integer(names[k], 0, 255, &c)) return bad("image names", k);
        m->names[k] = static_cast<char>(c);
    }
    for (size_t i = 0; i < cams.rows; ++i) {
        Camera& c = m->cameras[i];
        u64 model, np;
        if (!integer(cams.at(i, 0), 0, 4294967295.0, &c.id) ||
            !integer(cams.at(i, 1), 0, 10, &model) ||
            !integer(cams.at(i, 2), 0, kMaxIndex, &c.width) ||
            !integer(cams.at(i, 3), 0, kMaxIndex, &c.height) ||
            !integer(cams.at(i, 4), 0, 12, &np) ||
            static_cast<int>(np) != camera_model_params(static_cast<int>(model)))
            return bad("cameras", i);
        c.model = static_cast<int>(model), c.nparams = static_cast<int>(np);
        for (int k = 0; k < 12; ++k) {
            c.params[k] = cams.at(i, 5 + k);
            if (!finite(c.params[k])) return bad("cameras", i);
        }
    }
    for (size_t i = 0; i < imgs.rows; ++i) {
        Image& im = m->images[i];
        u64 cam;
        if (!integer(imgs.at(i, 0), 0, 4294967295.0, &im.id) ||
            !integer(imgs.at(i, 17), 1, static_cast<double>(cams.rows), &cam) ||
            !integer(imgs.at(i, 18), 0, static_cast<double>(L), &im.name) ||
            !integer(imgs.at(i, 19), 0, static_cast<double>(L - im.name), &im.name_size) ||
            !integer(imgs.at(i, 20), 0, static_cast<double>(p2d.rows), &im.points2d) ||
            !integer(imgs.at(i, 21), 0, static_cast<double>(p2d.rows - im.points2d), &im.npoints2d))
            return bad("images", i);
        im.camera = cam - 1;
        for (int k = 0; k < 4; ++k) im.q[k] = imgs.at(i, 1 + k);
        for (int k = 0; k < 9; ++k) im.R[k] = imgs.at(i, 5 + k);
        for (int k = 0; k < 3; ++k) im.t[k] = imgs.at(i, 14 + k);
        for (int k = bundler ? 4 : 0; k < 17 - 1; ++k)
            if (!finite(imgs.at(i, 1 + k))) return bad("images", i);
    }
    for (size_t i = 0; i < pts.rows; ++i) {
        Point3D& p = m->points[i];
        u64 rgb[3];
        if (!integer(pts.at(i, 0), 0, kMaxIndex, &p.id) ||
            !integer(pts.at(i, 4), 0, 255, &rgb[0]) || !integer(pts.at(i, 5), 0, 255, &rgb[1]) ||
            !integer(pts.at(i, 6), 0, 255, &rgb[2]) ||
            !integer(pts.at(i, 8), 0, static_cast<double>(tracks.rows), &p.track) ||
            !integer(pts.at(i, 9), 0, static_cast<double>(tracks.rows - p.track), &p.ntrack))
            return bad("points", i);
        for (int k = 0; k < 3; ++k)
            p.xyz[k] = pts.at(i, 1 + k), p.rgb[k] = static_cast<unsigned char>(rgb[k]);
        p.error = pts.at(i, 7);
        if (!finite(p.xyz[0]) || !finite(p.xyz[1]) || !finite(p.xyz[2]) || !finite(p.error))
            return bad("points", i);
    }
    for (size_t i = 0; i < tracks.rows; ++i) {
        TrackElement& t = m->tracks[i];
        u64 img;
        if (!integer(tracks.at(i, 0), 1, static_cast<double>(imgs.rows), &img) ||
            !integer(tracks.at(i, 1), 0, 4294967295.0, &t.point2d))
            return bad("tracks", i);
        t.image = img - 1, t.x = tracks.at(i, 2), t.y = tracks.at(i, 3);
        if (!finite(t.x) || !finite(t.y)) return bad("tracks", i);
        if (!bundler && t.point2d >= m->images[t.image].npoints2d) return bad("tracks", i);
    }
    for (size_t i = 0; i < p2d.rows; ++i) {
        Point2D& q = m->points2d[i];
        u64 pt;
        if (!integer(p2d.at(i, 2), 0, static_cast<double>(pts.rows), &pt))
            return bad("2-D points", i);
        q.x = p2d.at(i, 0), q.y = p2d.at(i, 1), q.point3d = static_cast<i64>(pt) - 1;
        if (!finite(q.x) || !finite(q.y)) return bad("2-D points", i);
    }
    return Status();
}

void write_call(int nlhs, mxArray* plhs[], const mxArray* prhs[]) {
    const int kind = static_cast<int>(mxGetPr(prhs[1])[0]);
    // The sizes first: an error raised here holds nothing.
    const size_t N = mxGetNumberOfElements(prhs[5]) ? mxGetM(prhs[5]) : 0;
    const size_t T = mxGetNumberOfElements(prhs[6]) ? mxGetM(prhs[6]) : 0;
    const size_t nx = mxGetNumberOfElements(prhs[8]), nk = mxGetNumberOfElements(prhs[9]);
    const size_t ne = mxGetNumberOfElements(prhs[10]);
    if ((nx != 0 && nx != 3 * N) || (nk != 0 && nk != T) || (ne != 0 && ne != N))
        refuse("quellan:model", "quellan_model: X, keep or err of the wrong size");
    Model m;
    Status st = rebuild(kind, prhs + 2, &m);
    Vec<unsigned char> keep;
    Edit e;
    if (st.ok) {
        e.X = nx ? mxGetPr(prhs[8]) : nullptr;
        e.error = ne ? mxGetPr(prhs[10]) : nullptr;
        if (nk) {
            if (!keep.resize(T)) {
                Message(st, "quellan:outOfMemory").text("out of memory while writing the model");
            } else {
                const double* k = mxGetPr(prhs[9]);
                for (size_t i = 0; i < T; ++i) keep[i] = k[i] != 0;
                e.keep = keep.data();
            }
        }
    }
    Vec<char> files[3];
    if (st.ok) st = kind == 2 ? write_bundler(m, e, files) : write_colmap(m, e, kind == 1, files);
    if (!st.ok) {
        give_fault(nlhs, plhs, st);
        return;
    }
    plhs[0] = matrix(0, 0);
    for (int i = 0; i < 3; ++i) {
        const size_t n = files[i].size();
        plhs[1 + 2 * i] = matrix((n + 7) / 8, 1);
        if (n) __builtin_memcpy(mxGetPr(plhs[1 + 2 * i]), files[i].data(), n);
        plhs[2 + 2 * i] = matrix(1, 1);
        mxGetPr(plhs[2 + 2 * i])[0] = static_cast<double>(n);
    }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    for (int k = 0; k < nrhs; ++k)
        if (!mxIsDouble(prhs[k]) || mxIsComplex(prhs[k]) || mxIsSparse(prhs[k]))
            refuse("quellan:model", "quellan_model: every input must be a real double array");
    if (nrhs < 2 || mxGetNumberOfElements(prhs[0]) != 1 || mxGetNumberOfElements(prhs[1]) != 1)
        refuse("quellan:model", "quellan_model: a call is (1 or 2, kind, ...)");
    const double call = mxGetPr(prhs[0])[0], kind = mxGetPr(prhs[1])[0];
    if (!(kind == 0 || kind == 1 || kind == 2))
        refuse("quellan:model", "quellan_model: kind is 0, 1 or 2");
    if (call == 1 && nrhs == 11 && nlhs == 11) {
        read_call(nlhs, plhs, prhs);
    } else if (call == 2 && nrhs == 11 && nlhs == 7) {
        write_call(nlhs, plhs, prhs);
    } else {
        refuse("quellan:model",
               "quellan_model: (1, ...) takes 11 inputs and gives 11 outputs, (2, ...) 11 and 7");
    }
}
