// A sparse reconstruction as a structure-from-motion pipeline writes it (cameras, images with
// their poses and 2-D points, 3-D points with their tracks), read from and written back to its
// own format, and the triangulation problem it poses: the camera matrices P = K [R | t] of the
// ideal pinhole images and the observations undistorted into them.
//
// Every reader takes the files' bytes (the caller reads them) and a label per file for the
// messages; every writer returns the bytes of the files. Nothing throws: a refusal comes back in
// a Status. Indices in the model are 0-based; ids are the files' own.
//
// The shared pieces: a growable array of plain values, a byte
// buffer to write into, and the status a refusal comes back as.
//
// The readers and writers are built for two kinds of caller: the C++ library (quellan_io) and
// the MEX module quellan_model, which has no C++ run-time and no system headers on some
// platforms. So nothing here throws or includes a standard header; memory comes from io_alloc
// and io_free, which the library defines with malloc and free (heap.cpp) and the module with
// the C library the host gives it. A failed allocation is a refusal (quellan:outOfMemory).
//
// Models read from and written to their files, for C++ callers (the library quellan_io; the
// MEX module reads the files in MATLAB and hands the bytes to the readers of model.h).
//
//   read_model(path, list, &model)  path a COLMAP sparse model folder (cameras, images and
//       points3D as .bin, or else as .txt) or a Bundler .out file; list the Bundler list of
//       images, or null or "" for list.txt beside the .out file, else list.txt in the folder
//       above it, else none (the images then have no names). The refusal quellan:modelPath
//       when path is neither, quellan:modelRead when a file cannot be read.
//   write_model(path, model, edit, list)  the model in the format it was read from: a COLMAP
//       folder (made if missing; cameras, images, points3D .txt or .bin) or a Bundler .out file
//       and, when its images have names, the list of images (list, or null or "" for list.txt
//       beside it); quellan:modelWrite when a file cannot be written.
#ifndef QUELLAN_MODEL_H
#define QUELLAN_MODEL_H

namespace quellan {
namespace io {

typedef decltype(sizeof 0) size_t;
typedef unsigned long long u64;
typedef long long i64;
typedef unsigned int u32;

void* io_alloc(size_t bytes);  // null when there is no memory
void io_free(void* p);

// A growable array of a trivially copyable T. Move-only; frees its memory when destroyed.
// push() and resize() return false (and leave the array as it was) when memory runs out.
template <class T>
class Vec {
public:
    Vec() = default;
    Vec(const Vec&) = delete;
    Vec& operator=(const Vec&) = delete;
    Vec(Vec&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_) { o.p_ = nullptr, o.n_ = o.cap_ = 0; }
    Vec& operator=(Vec&& o) noexcept {
        if (this != &o) {
            io_free(p_);
            p_ = o.p_, n_ = o.n_, cap_ = o.cap_;
            o.p_ = nullptr, o.n_ = o.cap_ = 0;
        }
        return *this;
    }
    ~Vec() { io_free(p_); }

    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    T* data() { return p_; }
    const T* data() const { return p_; }
    T& operator[](size_t i) { return p_[i]; }
    const T& operator[](size_t i) const { return p_[i]; }
    T* begin() { return p_; }
    T* end() { return p_ + n_; }
    const T* begin() const { return p_; }
    const T* end() const { return p_ + n_; }
    T& back() { return p_[n_ - 1]; }
    const T& back() const { return p_[n_ - 1]; }

    bool reserve(size_t cap) {
        if (cap <= cap_) return true;
        if (cap > ~size_t(0) / sizeof(T)) return false;
        T* q = static_cast<T*>(io_alloc(cap * sizeof(T)));
        if (!q) return false;
        if (n_)
            __builtin_memcpy(static_cast<void*>(q), static_cast<const void*>(p_), n_ * sizeof(T));
        io_free(p_);
        p_ = q, cap_ = cap;
        return true;
    }
    // Room for n elements in all, growing by half at least (no copy per call when called
    // again and again with a little more).
    bool grow(size_t n) {
        if (n <= cap_) return true;
        return reserve(n > cap_ + cap_ / 2 ? n : cap_ + cap_ / 2);
    }
    bool push(const T& v) {
        if (n_ == cap_ && !reserve(cap_ < 8 ? 8 : cap_ + cap_ / 2)) return false;
        p_[n_++] = v;
        return true;
    }
    bool append(const T* v, size_t k) {
        if (n_ + k > cap_ && !reserve(n_ + k > cap_ + cap_ / 2 ? n_ + k : cap_ + cap_ / 2))
            return false;
        if (k)
            __builtin_memcpy(static_cast<void*>(p_ + n_), static_cast<const void*>(v),
                             k * sizeof(T));
        n_ += k;
        return true;
    }
    // New elements are set to fill.
    bool resize(size_t n, const T& fill = T()) {
        if (!reserve(n)) return false;
        for (size_t i = n_; i < n; ++i) p_[i] = fill;
        n_ = n;
        return true;
    }
    void clear() { n_ = 0; }

private:
    T* p_ = nullptr;
    size_t n_ = 0, cap_ = 0;
};

// Bytes handed to a reader: a file's whole content.
struct Bytes {
    const unsigned char* data = nullptr;
    size_t size = 0;
};

// The outcome of a reader or writer: ok, or a refusal with an identifier (quellan:<mnemonic>)
// and a message that names the file and the line or record.
struct Status {
    bool ok = true;
    char id[48] = {0};
    char message[480] = {0};
};

// Builds a refusal's message piece by piece (truncated to fit, always terminated).
class Message {
public:
    explicit Message(Status& s, const char* id);
    Message& text(const char* s);
    Message& text(const char* s, size_t n);
    Message& num(i64 v);
    Message& unum(u64 v);

private:
    Status& s_;
    size_t n_ = 0;
};

// Bytes a writer makes; false from any call once memory ran out (then failed() is true).
class Out {
public:
    void text(const char* s);
    void text(const char* s, size_t n);
    void ch(char c) { failed_ |= !buf_.push(c); }
    void num(double x);  // the shortest form that reads back as the same double
    void inum(i64 v);
    void unum(u64 v);
    void raw(const void* p, size_t n);
    template <class T>
    void bin(T v) {
        raw(&v, sizeof v);
    }
    bool failed() const { return failed_; }
    Vec<char>& buffer() { return buf_; }

private:
    Vec<char> buf_;
    bool failed_ = false;
};

inline bool same_text(const char* a, size_t n, const char* b) {
    size_t i = 0;
    for (; i < n; ++i)
        if (b[i] == 0 || a[i] != b[i]) return false;
    return b[i] == 0;
}

enum ModelFormat { kColmapText = 0, kColmapBinary = 1, kBundler = 2 };

struct Camera {
    u64 id = 0;                 // Bundler: the camera's index
    int model = 0;              // a CameraModel (Bundler: kRadial with f, 0, 0, k1, k2)
    u64 width = 0, height = 0;  // Bundler: 0 (unknown)
    int nparams = 0;
    double params[12] = {0};
};

struct Image {
    u64 id = 0;
    double q[4] = {1, 0, 0, 0};       // world-to-camera rotation qw, qx, qy, qz as in the file
    double R[9] = {0};                // the rotation, row-major (from the normalised q for COLMAP)
    double t[3] = {0};                // world-to-camera translation: x_cam = R X + t
    u64 camera = 0;                   // index into cameras
    u64 name = 0, name_size = 0;      // the image's name: names[name .. name + name_size)
    u64 points2d = 0, npoints2d = 0;  // its 2-D points: points2d[points2d .. + npoints2d)
};

struct Point2D {
    double x = 0, y = 0;  // pixels of the image as observed (distorted)
    i64 point3d = -1;     // index into points, or -1
};

struct Point3D {
    u64 id = 0;
    double xyz[3] = {0};
    unsigned char rgb[3] = {0};
    double error = 0;           // the pipeline's reprojection error (Bundler: 0)
    u64 track = 0, ntrack = 0;  // tracks[track .. track + ntrack)
};

struct TrackElement {
    u64 image = 0;        // index into images
    u64 point2d = 0;      // COLMAP: the index among the image's 2-D points; Bundler: the key
    double x = 0, y = 0;  // the observation in pixels as in the file (distorted)
};

struct Model {
    ModelFormat format = kColmapText;
    Vec<Camera> cameras;
    Vec<Image> images;
    Vec<char> names;
    Vec<Point2D> points2d;  // COLMAP only
    Vec<Point3D> points;
    Vec<TrackElement> tracks;
};

// The triangulation problem of a model.
struct Scene {
    Vec<double> P;       // 12 per image: its 3-by-4 camera matrix, column-major (NaN for a Bundler
                         // camera that was not reconstructed, f = 0)
    Vec<double> obs;     // K-by-4, column-major: point, view (1-based), u, v in the ideal image
    Vec<u64> obs_track;  // K: the track element of each row (0-based)
    Vec<u64> failed;     // the track elements whose undistortion did not converge, or whose
                         // camera is not usable (they are not in obs)
};

// COLMAP sparse models: cameras, images and points3D, as .txt or .bin.
Status read_colmap_text(Bytes cameras, Bytes images, Bytes points3d, const char* const label[3],
                        Model* out);
Status read_colmap_binary(Bytes cameras, Bytes images, Bytes points3d, const char* const label[3],
                          Model* out);

// Bundler v0.3 .out; list (may be empty: no names) the list of images, one line each, the
// name first.
Status read_bundler(Bytes out_file, Bytes list, const char* const label[2], Model* out);

// P and the undistorted observations of a model.
Status make_scene(const Model& model, Scene* out);

// What a writer changes: X (3 per point, column-major N-by-3 with N the model's points; null:
// the model's own) replaces the points' coordinates and a point with a non-finite X is left
// out; keep (one per track element, null: all) leaves out the track elements it marks 0, and a
// point whose track becomes empty; error (one per point, null: the model's own) replaces
// their errors. Left-out observations become 2-D points without a 3-D point (COLMAP).
struct Edit {
    const double* X = nullptr;
    const unsigned char* keep = nullptr;
    const double* error = nullptr;
};

// The three files' bytes (cameras, images, points3D) of a COLMAP model.
Status write_colmap(const Model& model, const Edit& edit, bool binary, Vec<char> files[3]);
// A Bundler .out and its list of images (empty when the model has no names).
Status write_bundler(const Model& model, const Edit& edit, Vec<char> files[2]);

Status read_model(const char* path, const char* list, Model* out);
Status write_model(const char* path, const Model& model, const Edit& edit, const char* list);

// A file's whole content (false when it cannot be read).
bool read_file(const char* path, Vec<unsigned char>* out);

}  // namespace io
}  // namespace quellan

#endif
