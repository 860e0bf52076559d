// COLMAP sparse models. Text: cameras.txt "CAMERA_ID MODEL WIDTH HEIGHT PARAMS...", images.txt
// two lines an image ("IMAGE_ID QW QX QY QZ TX TY TZ CAMERA_ID NAME", then "X Y POINT3D_ID"
// triples, -1 for none), points3D.txt "POINT3D_ID X Y Z R G B ERROR (IMAGE_ID POINT2D_IDX)...";
// '#' starts a comment line. Binary (little-endian): cameras.bin u64 count, then per camera
// u32 id, i32 model, u64 width, u64 height, double params; images.bin u64 count, then u32 id,
// 4 + 3 doubles, u32 camera id, the name ending in a zero byte, u64 count and per 2-D point two
// doubles and a u64 3-D point id (all ones for none); points3D.bin u64 count, then u64 id,
// 3 doubles, 3 bytes of colour, a double error, u64 track length and per element u32 image id
// and u32 2-D point index.
#include <cmath>

#include "edit.h"
#include "quellan/cameras.h"
#include "quellan/model.h"
#include "text.h"

namespace quellan {
namespace io {

namespace {

// The same all-ones value that binary files use for "no 3-D point", so ids read from them are
// stored unconverted. The text reader maps -1 to it and caps real ids at kNone - 1, so that no id
// there can be mistaken for it.
const u64 kNone = ~u64(0);

// Where a record came from, for the messages: a line of a text file or a record of a binary one.
struct Where {
    const char* label;
    bool binary;
    // A line number, or the record counted from 1; in a binary file 0 stands for the count at its
    // start, before the first record.
    u64 at;
};
// Opens a refusal with its place, "label:12: " for text or "label, record 3: " for binary. The
// returned Message still writes to st, so the caller chains the reason onto it.
Message refuse(Status& st, const char* id, const Where& w) {
    Message m(st, id);
    m.text(w.label).text(w.binary ? ", record " : ":").unum(w.at).text(": ");
    return m;
}
Status no_memory() {
    Status st;
    Message(st, "quellan:outOfMemory").text("out of memory while reading or writing the model");
    return st;
}

// What the readers collect before the ids are resolved.
struct Raw {
    // These lists run parallel to the images, 2-D points, tracks and points of the model: entry i
    // here belongs to entry i there. A reader that pushes to one side must push to the other in
    // the same order, because finish pairs them by index alone.
    Vec<u64> image_camera;  // per image: its camera's id
    Vec<u64> image_where;   // per image: its line or record
    Vec<u64> point2d_ids;   // per 2-D point: its 3-D point's id, or kNone
    Vec<u64> track_images;  // per track element: the image's id
    Vec<u64> point_where;   // per 3-D point: its line or record
};

// Takes q as w, x, y, z and normalises it first, so a scaled quaternion still gives a rotation:
// (2, 0, 0, 0) becomes w = 1 and the identity. q itself is left as read and is written back that
// way. The norm must not be zero, so check_pose has to pass before this is called.
void rotation(const double q[4], double R[9]) {
    double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    double w = q[0] / n, x = q[1] / n, y = q[2] / n, z = q[3] / n;
    R[0] = 1 - 2 * (y * y + z * z), R[1] = 2 * (x * y - w * z), R[2] = 2 * (x * z + w * y);
    R[3] = 2 * (x * y + w * z), R[4] = 1 - 2 * (x * x + z * z), R[5] = 2 * (y * z - w * x);
    R[6] = 2 * (x * z - w * y), R[7] = 2 * (y * z + w * x), R[8] = 1 - 2 * (x * x + y * y);
}

// A camera's checks, once its fields are read.
bool check_camera(Status& st, const Camera& c, const Where& w) {
    for (int i = 0; i < c.nparams; ++i)
        if (!std::isfinite(c.params[i])) {
            refuse(st, "quellan:modelNumber", w)
                .text("camera ")
                .unum(c.id)
                .text(" has a parameter that is not finite");
            return false;
        }
    return true;
}

bool check_pose(Status& st, const Image& im, const Where& w) {
    double n = 0;
    for (int i = 0; i < 4; ++i) n += im.q[i] * im.q[i];
    // n is the squared length, so this refuses quaternions of length 1e-100 or less, for which the
    // division in rotation would be meaningless. Written as a negated comparison it refuses NaN as
    // well.
    if (!(n > 1e-200)) {
        refuse(st, "quellan:modelNumber", w)
            .text("image ")
            .unum(im.id)
            .text(" has a zero rotation quaternion");
        return false;
    }
    return true;
}

// Resolves the ids and checks that the three files agree.
Status finish(Model& m, Raw& raw, const char* const label[3], bool binary) {
    // Works in a fixed order: refuse duplicate ids, turn the ids held by images into indices, then
    // do the same for the tracks while comparing them with the images, and last look for 2-D
    // points no track has claimed. The track loop needs point3d already resolved, so the images
    // must come first.
    Status st;
    Vec<IdIndex> cams, imgs, pts;
    if (!cams.resize(m.cameras.size()) || !imgs.resize(m.images.size()) ||
        !pts.resize(m.points.size()))
        return no_memory();
    // Each table pairs an id with its position in the model, so the ids in a file may be sparse
    // and in any order.
    for (size_t i = 0; i < m.cameras.size(); ++i) cams[i] = {m.cameras[i].id, i};
    for (size_t i = 0; i < m.images.size(); ++i) imgs[i] = {m.images[i].id, i};
    for (size_t i = 0; i < m.points.size(); ++i) pts[i] = {m.points[i].id, i};
    Vec<IdIndex>* tables[3] = {&cams, &imgs, &pts};
    const char* const what[3] = {": camera id ", ": image id ", ": point3D id "};
    for (int f = 0; f < 3; ++f) {
        u64 rep;
        // A duplicate would make a reference ambiguous. It is refused here, before the lookups are
        // built, and rep receives the repeated id for the message.
        if (sort_ids(*tables[f], &rep)) {
            Message(st, "quellan:modelDuplicate")
                .text(label[f])
                .text(what[f])
                .unum(rep)
                .text(" appears twice");
            return st;
        }
    }
    IdLookup cam_of, image_of, point_of;
    if (!cam_of.build(cams) || !image_of.build(imgs) || !point_of.build(pts)) return no_memory();
    for (size_t i = 0; i < m.images.size(); ++i) {
        Image& im = m.images[i];
        // find gives the position of the record with this id, or a negative value when there is
        // none.
        i64 c = cam_of.find(raw.image_camera[i]);
        Where w{label[1], binary, raw.image_where[i]};
        if (c < 0) {
            refuse(st, "quellan:modelReference", w)
                .text("image ")
                .unum(im.id)
                .text(" names camera ")
                .unum(raw.image_camera[i])
                .text(", which ")
                .text(label[0])
                .text(" does not have");
            return st;
        }
        im.camera = static_cast<u64>(c);
        // points2d is the start of the image's slice in the shared list of 2-D points, so k is
        // local to the image and points2d + k is global. With points2d = 100, the image's point 7
        // is entry 107.
        for (u64 k = 0; k < im.npoints2d; ++k) {
            u64 id = raw.point2d_ids[im.points2d + k];
            Point2D& p = m.points2d[im.points2d + k];
            // Tested before the lookup, which would otherwise report the marker as a missing
            // point. From here on -1 means "none" in the model.
            if (id == kNone) {
                p.point3d = -1;
                continue;
            }
            p.point3d = point_of.find(id);
            if (p.point3d < 0) {
                refuse(st, "quellan:modelReference", w)
                    .text("image ")
                    .unum(im.id)
                    .text(", 2-D point ")
                    .unum(k)
                    .text(" names point3D ")
                    .unum(id)
                    .text(", which ")
                    .text(label[2])
                    .text(" does not have");
                return st;
            }
        }
    }
    // Each 2-D point that names a 3-D point is named back by exactly one track element.
    Vec<unsigned char> hits;
    // One counter per 2-D point of the whole model, raised by each track element that names it. It
    // serves twice: to refuse a second naming at once, and to find the points never named.
    if (!hits.resize(m.points2d.size(), 0)) return no_memory();
    for (size_t i = 0; i < m.points.size(); ++i) {
        const Point3D& P = m.points[i];
        Where w{label[2], binary, raw.point_where[i]};
        for (u64 k = 0; k < P.ntrack; ++k) {
            TrackElement& t = m.tracks[P.track + k];
            // The id comes from the raw list because t.image has not been set yet; it receives the
            // image's position just below.
            i64 im = image_of.find(raw.track_images[P.track + k]);
            if (im < 0) {
                refuse(st, "quellan:modelReference", w)
                    .text("point3D ")
                    .unum(P.id)
                    .text(" names image ")
                    .unum(raw.track_images[P.track + k])
                    .text(", which ")
                    .text(label[1])
                    .text(" does not have");
                return st;
            }
            t.image = static_cast<u64>(im);
            const Image& I = m.images[t.image];
            // The index is local to the image and comes straight from the file. It has to be
            // checked before it is added to points2d, or it would reach into another image's
            // points or past the end of the list.
            if (t.point2d >= I.npoints2d) {
                refuse(st, "quellan:modelReference", w)
                    .text("point3D ")
                    .unum(P.id)
                    .text(" names 2-D point ")
                    .unum(t.point2d)
                    .text(" of image ")
                    .unum(I.id)
                    .text(", which has ")
                    .unum(I.npoints2d);
                return st;
            }
            const u64 at = I.points2d + t.point2d;
            const Point2D& q = m.points2d[at];
            // Both sides are positions by now: point3d was resolved in the loop over the images,
            // and i is the position of this point. A 2-D point without a 3-D point holds -1 and
            // fails here as well.
            if (q.point3d != static_cast<i64>(i)) {
                refuse(st, "quellan:modelReference", w)
                    .text("point3D ")
                    .unum(P.id)
                    .text(" names 2-D point ")
                    .unum(t.point2d)
                    .text(" of image ")
                    .unum(I.id)
                    .text(", which does not name it back");
                return st;
            }
            // The old value is tested, so the first naming passes with 0 and the second is
            // refused. The counter therefore never goes beyond 2 and cannot wrap.
            if (hits[at]++) {
                refuse(st, "quellan:modelReference", w)
                    .text("point3D ")
                    .unum(P.id)
                    .text(" names 2-D point ")
                    .unum(t.point2d)
                    .text(" of image ")
                    .unum(I.id)
                    .text(" twice");
                return st;
            }
            // Copies the observed position into the track element, which neither COLMAP format
            // stores there. A Bundler file has it in the view itself, so after this the tracks of
            // both kinds of model carry x and y.
            t.x = q.x, t.y = q.y;
        }
    }
    // The other direction. The loop above proves that each track element is named back by its 2-D
    // point; this one catches a 2-D point that names a 3-D point whose track leaves it out.
    for (size_t i = 0; i < m.images.size(); ++i) {
        const Image& I = m.images[i];
        for (u64 k = 0; k < I.npoints2d; ++k)
            if (m.points2d[I.points2d + k].point3d >= 0 && !hits[I.points2d + k]) {
                Where w{label[1], binary, raw.image_where[i]};
                refuse(st, "quellan:modelReference", w)
                    .text("image ")
                    .unum(I.id)
                    .text(", 2-D point ")
                    .unum(k)
                    .text(" names point3D ")
                    .unum(m.points[m.points2d[I.points2d + k].point3d].id)
                    .text(", whose track does not name it");
                return st;
            }
    }
    return st;
}

// ---- text ----

struct TextLine : NumberFields<TextLine> {
    TextLine(Fields f_, Where w_, Status* st_) : f(f_), w(w_), st(st_) {}
    Fields f;
    Where w;
    Status* st;
    Message fault(const char* id) { return refuse(*st, id, w); }
    // Unlike the stream of the Bundler reader, this never goes on to another line: a record here
    // ends with its line, so a missing field is a fault at once.
    bool field(const char** s, size_t* n, const char* what) {
        if (f.next(s, n)) return true;
        fault("quellan:modelFields").text("the line ends before ").text(what);
        return false;
    }
    bool end() {
        if (f.at_end()) return true;
        refuse(*st, "quellan:modelFields", w).text("more fields than the line should have");
        return false;
    }
    // The next field where it starts; false at the line's end.
    bool start(size_t* at) {
        // f.pos is not moved, so when a quick attempt fails the general path can start again from
        // the same place.
        size_t p = f.pos;
        while (p < f.n && is_space(f.s[p])) ++p;
        *at = p;
        return p < f.n;
    }
    // Keeps the start of a longer field from passing as a number: in "12abc" the number stops at
    // "a", which is not whitespace, so the field goes to the general path.
    bool ends(size_t at) { return at == f.n || is_space(f.s[at]); }
    // Numbers read where they stand in one pass, the field ending where the number does; any
    // other field (or none) by the general path, which refuses it by name.
    bool real(double* v, const char* what) {
        size_t p, used;
        double x;
        // f.pos and *v change only once the number and its end have both been accepted.
        if (start(&p) && parse_double_prefix(f.s + p, f.n - p, &used, &x) && ends(p + used)) {
            f.pos = p + used;
            *v = x;
            return true;
        }
        return NumberFields<TextLine>::real(v, what);
    }
    // The same quick path for integers. A value above hi is meant to fail here and be refused by
    // the general path, which has the name of the field for its message.
    bool uint(u64* v, u64 hi, const char* what) {
        size_t p, used;
        u64 x;
        if (start(&p) && parse_uint_prefix(f.s + p, f.n - p, hi, &used, &x) && ends(p + used)) {
            f.pos = p + used;
            *v = x;
            return true;
        }
        return NumberFields<TextLine>::uint(v, hi, what);
    }
};

Status cameras_text(Bytes b, const char* label, Model& m) {
    Status st;
    Lines lines(b);
    const char* s;
    size_t n;
    while (lines.next_data(&s, &n)) {
        TextLine L(Fields(s, n), Where{label, false, lines.number}, &st);
        Camera c;
        const char* name;
        size_t nn;
        // Ids are held to 32 bits here, the width they have in binary files, so write_colmap can
        // narrow them to u32 without loss.
        if (!L.uint(&c.id, 0xffffffffu, "the camera id") || !L.field(&name, &nn, "the model"))
            return st;
        c.model = camera_model_id(name, nn);
        if (c.model < 0) {
            // At most 40 characters of the name are quoted, which leaves room in the fixed-size
            // message for the rest of the sentence.
            refuse(st, "quellan:modelCamera", L.w)
                .text("camera model '")
                .text(name, nn < 40 ? nn : 40)
                .text("' is not one of COLMAP's");
            return st;
        }
        // The model decides how many parameters are read. Fewer on the line fail in real, and more
        // are caught by end: PINHOLE takes exactly 4.
        c.nparams = camera_model_params(c.model);
        // kNone serves only as the largest u64 here, so the sizes have no limit of their own.
        if (!L.uint(&c.width, kNone, "the width") || !L.uint(&c.height, kNone, "the height"))
            return st;
        for (int i = 0; i < c.nparams; ++i)
            if (!L.real(&c.params[i], "a parameter")) return st;
        if (!L.end() || !check_camera(st, c, L.w)) return st;
        if (!m.cameras.push(c)) return no_memory();
    }
    return st;
}

Status images_text(Bytes b, const char* label, Model& m, Raw& raw) {
    Status st;
    Lines lines(b);
    const char* s;
    size_t n;
    while (lines.next_data(&s, &n)) {
        TextLine L(Fields(s, n), Where{label, false, lines.number}, &st);
        Image im;
        u64 cam;
        // The fields are taken in file order up to the camera id. What remains of the line is the
        // name, which is not read as a field and so may contain spaces.
        if (!L.uint(&im.id, 0xffffffffu, "the image id")) return st;
        for (int i = 0; i < 4; ++i)
            if (!L.real(&im.q[i], "a quaternion coordinate")) return st;
        for (int i = 0; i < 3; ++i)
            if (!L.real(&im.t[i], "a translation coordinate")) return st;
        if (!L.uint(&cam, 0xffffffffu, "the camera id")) return st;
        // The name: the rest of the line, without the whitespace around it.
        size_t a = L.f.pos, e = n;
        while (a < e && is_space(s[a])) ++a;
        while (e > a && is_space(s[e - 1])) --e;
        if (a == e) {
            refuse(st, "quellan:modelFields", L.w).text("the line ends before its image name");
            return st;
        }
        // The check has to come before rotation, which divides by the quaternion's length.
        if (!check_pose(st, im, L.w)) return st;
        rotation(im.q, im.R);
        // The name and the 2-D points are slices of shared lists, so both offsets are taken before
        // anything is appended for this image.
        im.name = m.names.size(), im.name_size = e - a;
        im.points2d = m.points2d.size();
        if (!m.names.append(s + a, e - a) || !raw.image_camera.push(cam) ||
            !raw.image_where.push(lines.number))
            return no_memory();
        const char* ps;
        size_t pn;
        // Uses next where the loop uses next_data, so whatever line follows is taken as the list
        // of 2-D points, even an empty one. An image without 2-D points has such a line, and
        // passing over it would take the next image's line in its place.
        if (!lines.next(&ps, &pn)) {
            refuse(st, "quellan:modelTruncated", L.w)
                .text("image ")
                .unum(im.id)
                .text(" has no line of 2-D points after it");
            return st;
        }
        // Has a place of its own, because a fault in this list is on the line after the image's.
        // The line stored in image_where is the first of the two.
        TextLine P(Fields(ps, pn), Where{label, false, lines.number}, &st);
        while (!P.f.at_end()) {
            Point2D p;
            const char* f;
            size_t fn;
            if (!P.real(&p.x, "a 2-D point's x") || !P.real(&p.y, "a 2-D point's y")) return st;
            u64 id = kNone, q;
            size_t at, used;
            // Tries a plain id where it stands. "-1" fails here, is then fetched as a field and
            // matches the test for it, so id keeps its initial kNone; other text that is no id is
            // refused.
            if (P.start(&at) && parse_uint_prefix(ps + at, pn - at, kNone - 1, &used, &q) &&
                P.ends(at + used)) {
                P.f.pos = at + used;  // an id, read where it stands
                id = q;
            } else if (!P.field(&f, &fn, "the point3D id")) {
                return st;
            } else if (!(fn == 2 && f[0] == '-' && f[1] == '1') &&
                       !parse_uint(f, fn, kNone - 1, &id)) {
                refuse(st, "quellan:modelNumber", P.w)
                    .text("point3D id '")
                    .text(f, fn < 40 ? fn : 40)
                    .text("' is neither -1 nor an id");
                return st;
            }
            if (!m.points2d.push(p) || !raw.point2d_ids.push(id)) return no_memory();
        }
        // The number of points is known only at the end of the line, so it is the growth of the
        // shared list since points2d was set. The image is pushed after that, complete.
        im.npoints2d = m.points2d.size() - im.points2d;
        if (!m.images.push(im)) return no_memory();
    }
    return st;
}

Status points_text(Bytes b, const char* label, Model& m, Raw& raw) {
    Status st;
    Lines lines(b);
    const char* s;
    size_t n;
    while (lines.next_data(&s, &n)) {
        TextLine L(Fields(s, n), Where{label, false, lines.number}, &st);
        Point3D P;
        // The largest u64 is excluded, as it marks "no 3-D point" in the images.
        if (!L.uint(&P.id, kNone - 1, "the point3D id")) return st;
        for (int i = 0; i < 3; ++i)
            if (!L.real(&P.xyz[i], "a coordinate")) return st;
        for (int i = 0; i < 3; ++i) {
            u64 c;
            if (!L.uint(&c, 255, "a colour")) return st;
            P.rgb[i] = static_cast<unsigned char>(c);
        }
        if (!L.real(&P.error, "the error")) return st;
        P.track = m.tracks.size();
        // The track has no count in text form: pairs are read until the line ends. A line with an
        // odd number of fields left fails on the missing 2-D point index.
        while (!L.f.at_end()) {
            u64 img, idx;
            if (!L.uint(&img, 0xffffffffu, "the image id") ||
                !L.uint(&idx, 0xffffffffu, "a 2-D point index"))
                return st;
            TrackElement t;
            // Only the index is known here. The image's id waits in track_images, and finish fills
            // in the image's position and the coordinates.
            t.point2d = idx;
            if (!m.tracks.push(t) || !raw.track_images.push(img)) return no_memory();
        }
        P.ntrack = m.tracks.size() - P.track;
        if (!m.points.push(P) || !raw.point_where.push(lines.number)) return no_memory();
    }
    return st;
}

// ---- binary ----

struct Reader {
    // pos never exceeds n: take and images_binary check before they move it. The unsigned n - pos
    // used for the bounds tests depends on that.
    const unsigned char* p;
    size_t n, pos = 0;
    Where w;
    Status* st;
    bool take(void* to, size_t k, const char* what) {
        // Comparing k with what is left avoids the sum pos + k, which could overflow.
        if (n - pos < k) {
            refuse(*st, "quellan:modelTruncated", w).text("the file ends inside ").text(what);
            return false;
        }
        // Copying bytes allows a value to start at any address, as values after a name or a colour
        // do. The bytes are not swapped, so the machine has to be little-endian like the files.
        __builtin_memcpy(to, p + pos, k);
        pos += k;
        return true;
    }
    // Reads exactly sizeof(T) bytes, so the type of the variable has to match the width in the
    // file: u32 for the ids of cameras and images, u64 for those of points.
    template <class T>
    bool get(T* v, const char* what) {
        return take(v, sizeof(T), what);
    }
    bool real(double* v, const char* what) {
        if (!get(v, what)) return false;
        if (std::isfinite(*v)) return true;
        refuse(*st, "quellan:modelNumber", w).text(what).text(" is not finite");
        return false;
    }
    // A count of records of at least min bytes each, checked against the bytes left.
    bool count(u64* c, size_t min, const char* what) {
        // The test divides the bytes left and does not multiply the count, which could overflow.
        // With 100 bytes left and a minimum of 24, a count of 4 passes and 5 is refused. Callers
        // can then allocate by the count, as it is bounded by the size of the file.
        if (!get(c, what)) return false;
        if (*c <= (n - pos) / min) return true;
        refuse(*st, "quellan:modelCount", w)
            .text(what)
            .text(" ")
            .unum(*c)
            .text(" needs more bytes than the file has left");
        return false;
    }
    // Writes its own prefix without a record number, since the surplus belongs to no record.
    bool end(const char* label) {
        if (pos == n) return true;
        Message(*st, "quellan:modelCount")
            .text(label)
            .text(": ")
            .unum(n - pos)
            .text(" bytes after the last record");
        return false;
    }
};

Status cameras_binary(Bytes b, const char* label, Model& m) {
    Status st;
    Reader r{b.data, b.size, 0, Where{label, true, 0}, &st};
    u64 count;
    // 24 bytes are the fixed part of a camera: 4 for the id, 4 for the model and 8 each for width
    // and height. Its parameters come on top, so this is a lower bound.
    if (!r.count(&count, 24, "the number of cameras")) return st;
    for (u64 k = 0; k < count; ++k) {
        r.w.at = k + 1;
        Camera c;
        u32 id;
        int model;
        if (!r.get(&id, "the camera id") || !r.get(&model, "the camera model")) return st;
        c.id = id, c.model = model;
        // The number comes from the file, and an unknown one gives -1. It must be refused before
        // nparams is used to read the parameters.
        c.nparams = camera_model_params(model);
        if (c.nparams < 0) {
            refuse(st, "quellan:modelCamera", r.w)
                .text("camera model ")
                .num(model)
                .text(" is not one of COLMAP's");
            return st;
        }
        if (!r.get(&c.width, "the width") || !r.get(&c.height, "the height")) return st;
        for (int i = 0; i < c.nparams; ++i)
            if (!r.real(&c.params[i], "a camera parameter")) return st;
        if (!check_camera(st, c, r.w)) return st;
        if (!m.cameras.push(c)) return no_memory();
    }
    // The result of end can be dropped because a refusal is already in st, which is returned next.
    r.end(label);
    return st;
}

Status images_binary(Bytes b, const char* label, Model& m, Raw& raw) {
    Status st;
    Reader r{b.data, b.size, 0, Where{label, true, 0}, &st};
    u64 count;
    // The smallest image has 73 bytes: 4 for the id, 56 for seven doubles, 4 for the camera id, 1
    // for the zero byte of an empty name and 8 for the number of 2-D points.
    if (!r.count(&count, 73, "the number of images")) return st;
    for (u64 k = 0; k < count; ++k) {
        r.w.at = k + 1;
        Image im;
        u32 id, cam;
        if (!r.get(&id, "the image id")) return st;
        im.id = id;
        for (int i = 0; i < 4; ++i)
            if (!r.real(&im.q[i], "a quaternion coordinate")) return st;
        for (int i = 0; i < 3; ++i)
            if (!r.real(&im.t[i], "a translation coordinate")) return st;
        if (!r.get(&cam, "the camera id") || !check_pose(st, im, r.w)) return st;
        rotation(im.q, im.R);
        // The name has no stored length, so its end is searched for, but not beyond the file.
        // Reaching r.n means the zero byte is missing.
        size_t e = r.pos;
        while (e < r.n && r.p[e] != 0) ++e;
        if (e == r.n) {
            refuse(st, "quellan:modelTruncated", r.w).text("the file ends inside the image's name");
            return st;
        }
        im.name = m.names.size(), im.name_size = e - r.pos;
        if (!m.names.append(reinterpret_cast<const char*>(r.p + r.pos), e - r.pos) ||
            !raw.image_camera.push(cam) || !raw.image_where.push(k + 1))
            return no_memory();
        // Steps over the zero byte as well. e is below r.n here, so pos stays within the file.
        r.pos = e + 1;
        u64 np;
        if (!r.count(&np, 24, "the number of 2-D points")) return st;
        im.points2d = m.points2d.size(), im.npoints2d = np;
        // Makes room for all np entries in both parallel lists, which is why the pushes in the
        // loop below are not checked. np was bounded by the bytes left, 24 for each point.
        if (!m.points2d.grow(m.points2d.size() + np) ||
            !raw.point2d_ids.grow(raw.point2d_ids.size() + np))
            return no_memory();
        for (u64 j = 0; j < np; ++j) {
            Point2D p;
            u64 pid;
            if (!r.real(&p.x, "a 2-D point's x") || !r.real(&p.y, "a 2-D point's y") ||
                !r.get(&pid, "the point3D id"))
                return st;
            m.points2d.push(p), raw.point2d_ids.push(pid);
        }
        if (!m.images.push(im)) return no_memory();
    }
    r.end(label);
    return st;
}

Status points_binary(Bytes b, const char* label, Model& m, Raw& raw) {
    Status st;
    Reader r{b.data, b.size, 0, Where{label, true, 0}, &st};
    u64 count;
    // 51 bytes is a point with an empty track: 8 for the id, 24 for the position, 3 for the
    // colour, 8 for the error and 8 for the track length.
    if (!r.count(&count, 51, "the number of points")) return st;
    for (u64 k = 0; k < count; ++k) {
        r.w.at = k + 1;
        Point3D P;
        if (!r.get(&P.id, "the point3D id")) return st;
        for (int i = 0; i < 3; ++i)
            if (!r.real(&P.xyz[i], "a coordinate")) return st;
        if (!r.take(P.rgb, 3, "the colour") || !r.real(&P.error, "the error")) return st;
        u64 nt;
        // A track element is two u32, hence 8 bytes each.
        if (!r.count(&nt, 8, "the track length")) return st;
        P.track = m.tracks.size(), P.ntrack = nt;
        // As with the 2-D points, the room made here covers the unchecked pushes into both lists.
        if (!m.tracks.grow(m.tracks.size() + nt) ||
            !raw.track_images.grow(raw.track_images.size() + nt))
            return no_memory();
        for (u64 j = 0; j < nt; ++j) {
            u32 img, idx;
            if (!r.get(&img, "the image id") || !r.get(&idx, "a 2-D point index")) return st;
            TrackElement t;
            t.point2d = idx;
            m.tracks.push(t), raw.track_images.push(img);
        }
        if (!m.points.push(P) || !raw.point_where.push(k + 1)) return no_memory();
    }
    r.end(label);
    return st;
}

}  // namespace

namespace {

// The images and the points of a model, read into models and raw records of their own (they
// share nothing, so the two may be read at once), then joined.
struct Part {
    // One of the four readers of images or points. Their signatures are the same so that read_part
    // can run any of them.
    Status (*read)(Bytes, const char*, Model&, Raw&);
    Bytes bytes;
    const char* label;
    Model m;
    Raw raw;
    Status st;
};

// Takes a void pointer so that it can be handed to the caller's runner along with the part to
// read. The outcome stays in the part, as there is no return value.
void read_part(void* p) {
    Part& t = *static_cast<Part*>(p);
    t.st = t.read(t.bytes, t.label, t.m, t.raw);
}

Status read_colmap(bool binary, Bytes cameras, Bytes images, Bytes points3d,
                   const char* const label[3], Model* out, RunBoth both) {
    Model m;
    Raw raw;
    m.format = binary ? kColmapBinary : kColmapText;
    // The cameras are read first and straight into m; a refusal there ends the work before the two
    // larger files are touched.
    Status st = binary ? cameras_binary(cameras, label[0], m) : cameras_text(cameras, label[0], m);
    if (!st.ok) return st;
    Part parts[2];
    parts[0].read = binary ? images_binary : images_text;
    parts[0].bytes = images, parts[0].label = label[1];
    parts[1].read = binary ? points_binary : points_text;
    parts[1].bytes = points3d, parts[1].label = label[2];
    if (both) {
        // The runner must not return before both calls are done, since the parts are read right
        // after it. Each call writes only to its own part, so the two need no locking between
        // them.
        both(read_part, &parts[0], &parts[1]);
    } else {
        read_part(&parts[0]);
        // Read in turn, the points are skipped when the images were refused, because that refusal
        // would be returned in any case.
        if (parts[0].st.ok) read_part(&parts[1]);
    }
    // The first refusal in the order of the files, as when they are read in turn.
    if (!parts[0].st.ok) return parts[0].st;
    if (!parts[1].st.ok) return parts[1].st;
    Model& mi = parts[0].m;
    Model& mp = parts[1].m;
    // Whole lists are moved, so the offsets inside the images and points remain valid. This works
    // because each list is filled by one part only: names and 2-D points by the images, tracks by
    // the points.
    m.images = static_cast<Vec<Image>&&>(mi.images);
    m.names = static_cast<Vec<char>&&>(mi.names);
    m.points2d = static_cast<Vec<Point2D>&&>(mi.points2d);
    m.points = static_cast<Vec<Point3D>&&>(mp.points);
    m.tracks = static_cast<Vec<TrackElement>&&>(mp.tracks);
    raw.image_camera = static_cast<Vec<u64>&&>(parts[0].raw.image_camera);
    raw.image_where = static_cast<Vec<u64>&&>(parts[0].raw.image_where);
    raw.point2d_ids = static_cast<Vec<u64>&&>(parts[0].raw.point2d_ids);
    raw.track_images = static_cast<Vec<u64>&&>(parts[1].raw.track_images);
    raw.point_where = static_cast<Vec<u64>&&>(parts[1].raw.point_where);
    st = finish(m, raw, label, binary);
    // *out is replaced only by a model that has passed every check; a refusal leaves it as it was.
    if (st.ok) *out = static_cast<Model&&>(m);
    return st;
}

}  // namespace

Status read_colmap_text(Bytes cameras, Bytes images, Bytes points3d, const char* const label[3],
                        Model* out, RunBoth both) {
    return read_colmap(false, cameras, images, points3d, label, out, both);
}

Status read_colmap_binary(Bytes cameras, Bytes images, Bytes points3d, const char* const label[3],
                          Model* out, RunBoth both) {
    return read_colmap(true, cameras, images, points3d, label, out, both);
}

// Without a runner the images and the points are read one after the other on the calling thread.
Status read_colmap_text(Bytes cameras, Bytes images, Bytes points3d, const char* const label[3],
                        Model* out) {
    return read_colmap(false, cameras, images, points3d, label, out, nullptr);
}

Status read_colmap_binary(Bytes cameras, Bytes images, Bytes points3d, const char* const label[3],
                          Model* out) {
    return read_colmap(true, cameras, images, points3d, label, out, nullptr);
}

// Writes cameras, images and points into three buffers and hands them over only if all are
// complete. The edit removes points and track elements. Cameras, images and 2-D points are all
// written, because a track names a 2-D point by its position in the image, and leaving one out
// would shift those after it.
Status write_colmap(const Model& m, const Edit& edit, bool binary, Vec<char> files[3]) {
    if (m.format == kBundler) {
        Status st;
        Message(st, "quellan:modelFormat")
            .text("a Bundler model is written as a Bundler file, not as COLMAP's");
        return st;
    }
    Kept kept;
    Status st = apply_edit(m, edit, &kept);
    if (!st.ok) return st;
    // Per 2-D point: the track element that names it, if it is kept.
    Vec<u64> named;
    if (!named.resize(m.points2d.size(), kNone)) return no_memory();
    // Turns the local index of a track element into a global one: for an image whose slice starts
    // at 100, element e with point2d = 7 sets named[107]. finish has refused 2-D points named
    // twice, so no entry is overwritten. Points whose element was dropped keep kNone.
    for (u64 e = 0; e < m.tracks.size(); ++e)
        if (kept.element[e]) named[m.images[m.tracks[e].image].points2d + m.tracks[e].point2d] = e;
    // The 3-D point of each track element.
    Vec<u64> owner;
    if (!owner.resize(m.tracks.size())) return no_memory();
    // Inverts the slices: a point with track = 5 and ntrack = 2 sets owner[5] and owner[6].
    // Together with named, this leads from a 2-D point to its 3-D point.
    for (u64 p = 0; p < m.points.size(); ++p)
        for (u64 k = 0; k < m.points[p].ntrack; ++k) owner[m.points[p].track + k] = p;

    Out cams, imgs, pts;
    if (binary) {
        cams.bin<u64>(m.cameras.size());
        for (const Camera& c : m.cameras) {
            cams.bin<u32>(static_cast<u32>(c.id));
            cams.bin<int>(c.model);
            cams.bin<u64>(c.width);
            cams.bin<u64>(c.height);
            for (int i = 0; i < c.nparams; ++i) cams.bin<double>(c.params[i]);
        }
        imgs.bin<u64>(m.images.size());
        for (const Image& im : m.images) {
            imgs.bin<u32>(static_cast<u32>(im.id));
            for (int i = 0; i < 4; ++i) imgs.bin<double>(im.q[i]);
            for (int i = 0; i < 3; ++i) imgs.bin<double>(im.t[i]);
            // The model holds positions, but the files want ids, so each reference is translated
            // back when it is written.
            imgs.bin<u32>(static_cast<u32>(m.cameras[im.camera].id));
            imgs.raw(m.names.data() + im.name, im.name_size);
            imgs.ch(0);
            imgs.bin<u64>(im.npoints2d);
            for (u64 k = 0; k < im.npoints2d; ++k) {
                const Point2D& q = m.points2d[im.points2d + k];
                // Goes through named and not through q.point3d, which still refers to the model
                // before the edit. An observation whose element was dropped is thus written as
                // having no 3-D point.
                u64 e = named[im.points2d + k];
                imgs.bin<double>(q.x);
                imgs.bin<double>(q.y);
                imgs.bin<u64>(e == kNone ? kNone : m.points[owner[e]].id);
            }
        }
        // The count stands before the records, so kept.points has to agree with the number of
        // points that the loop below does not skip.
        pts.bin<u64>(kept.points);
        for (u64 p = 0; p < m.points.size(); ++p) {
            if (!kept.point[p]) continue;
            const Point3D& P = m.points[p];
            double b[3];
            const double* x = kept.xyz(m, edit, p, b);
            pts.bin<u64>(P.id);
            for (int i = 0; i < 3; ++i) pts.bin<double>(x[i]);
            pts.raw(P.rgb, 3);
            pts.bin<double>(kept.error(m, edit, p));
            // The track length also precedes its elements, so it is counted in a pass of its own
            // over the same flags.
            u64 left = 0;
            for (u64 k = 0; k < P.ntrack; ++k) left += kept.element[P.track + k];
            pts.bin<u64>(left);
            for (u64 k = 0; k < P.ntrack; ++k) {
                if (!kept.element[P.track + k]) continue;
                const TrackElement& t = m.tracks[P.track + k];
                pts.bin<u32>(static_cast<u32>(m.images[t.image].id));
                pts.bin<u32>(static_cast<u32>(t.point2d));
            }
        }
    } else {
        cams.text(
            "# Camera list with one line of data per camera:\n"
            "#   CAMERA_ID, MODEL, WIDTH, HEIGHT, PARAMS[]\n# Number of cameras: ");
        cams.unum(m.cameras.size());
        cams.ch('\n');
        for (const Camera& c : m.cameras) {
            cams.unum(c.id);
            cams.ch(' ');
            // Both readers refuse a model id that is not in the table, so a model they produced
            // has a name here.
            cams.text(camera_model_name(c.model));
            cams.ch(' ');
            cams.unum(c.width);
            cams.ch(' ');
            cams.unum(c.height);
            for (int i = 0; i < c.nparams; ++i) cams.ch(' '), cams.num(c.params[i]);
            cams.ch('\n');
        }
        imgs.text(
            "# Image list with two lines of data per image:\n"
            "#   IMAGE_ID, QW, QX, QY, QZ, TX, TY, TZ, CAMERA_ID, NAME\n"
            "#   POINTS2D[] as (X, Y, POINT3D_ID)\n# Number of images: ");
        imgs.unum(m.images.size());
        imgs.ch('\n');
        for (const Image& im : m.images) {
            imgs.unum(im.id);
            for (int i = 0; i < 4; ++i) imgs.ch(' '), imgs.num(im.q[i]);
            for (int i = 0; i < 3; ++i) imgs.ch(' '), imgs.num(im.t[i]);
            imgs.ch(' ');
            imgs.unum(m.cameras[im.camera].id);
            imgs.ch(' ');
            imgs.text(m.names.data() + im.name, im.name_size);
            imgs.ch('\n');
            // An image without 2-D points writes nothing in this loop, and the line break after it
            // still gives the empty second line that images_text expects.
            for (u64 k = 0; k < im.npoints2d; ++k) {
                const Point2D& q = m.points2d[im.points2d + k];
                u64 e = named[im.points2d + k];
                if (k) imgs.ch(' ');
                imgs.num(q.x);
                imgs.ch(' ');
                imgs.num(q.y);
                imgs.ch(' ');
                if (e == kNone) imgs.text("-1");
                else imgs.unum(m.points[owner[e]].id);
            }
            imgs.ch('\n');
        }
        pts.text(
            "# 3D point list with one line of data per point:\n"
            "#   POINT3D_ID, X, Y, Z, R, G, B, ERROR, TRACK[] as (IMAGE_ID, POINT2D_IDX)\n"
            "# Number of points: ");
        pts.unum(kept.points);
        pts.ch('\n');
        for (u64 p = 0; p < m.points.size(); ++p) {
            if (!kept.point[p]) continue;
            const Point3D& P = m.points[p];
            double b[3];
            const double* x = kept.xyz(m, edit, p, b);
            pts.unum(P.id);
            for (int i = 0; i < 3; ++i) pts.ch(' '), pts.num(x[i]);
            for (int i = 0; i < 3; ++i) pts.ch(' '), pts.unum(P.rgb[i]);
            pts.ch(' ');
            pts.num(kept.error(m, edit, p));
            // No count is written in text form; the end of the line closes the track.
            for (u64 k = 0; k < P.ntrack; ++k) {
                if (!kept.element[P.track + k]) continue;
                const TrackElement& t = m.tracks[P.track + k];
                pts.ch(' ');
                pts.unum(m.images[t.image].id);
                pts.ch(' ');
                pts.unum(t.point2d);
            }
            pts.ch('\n');
        }
    }
    // Failed appends were only recorded until now. One test for the three buffers is enough, and
    // files is left alone if any of them is incomplete.
    if (cams.failed() || imgs.failed() || pts.failed()) return no_memory();
    files[0] = static_cast<Vec<char>&&>(cams.buffer());
    files[1] = static_cast<Vec<char>&&>(imgs.buffer());
    files[2] = static_cast<Vec<char>&&>(pts.buffer());
    return Status();
}

}  // namespace io
}  // namespace quellan
