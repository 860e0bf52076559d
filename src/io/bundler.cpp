// Bundler v0.3 .out files: "# Bundle file v0.3", the numbers of cameras and points, per camera
// "f k1 k2", the rotation R (three rows) and t, per point its position, its colour and its view
// list "n (camera key x y)...", with (x, y) image-centred, y up. Fields are read regardless of
// how they are split into lines; the messages name the line of the field at fault. The list of
// images: one line per camera, the image's name first (other fields ignored).
#include <cmath>

#include "edit.h"
#include "quellan/model.h"
#include "text.h"

namespace quellan {
namespace io {

namespace {

Status no_memory() {
    Status st;
    Message(st, "quellan:outOfMemory").text("out of memory while reading or writing the model");
    return st;
}

// The fields of a file one after the other, with the line each is on.
struct Stream : NumberFields<Stream> {
    Lines lines;
    Fields f{nullptr, 0};
    const char* label;
    Status* st;
    const char* record = "the header";
    u64 index = 0;  // of the record (1-based; 0 for the header)
    Stream(Bytes b, const char* l, Status* s) : lines(b), label(l), st(s) {}
    // Starts a refusal with the place of the fault, such as "label:12: point 3: ", and the caller
    // appends the reason. The index is left out in the header, where it is 0.
    Message fault(const char* id) {
        Message m(*st, id);
        m.text(label).text(":").unum(lines.number).text(": ").text(record);
        if (index) m.text(" ").unum(index);
        m.text(": ");
        return m;
    }
    // Keeps fetching lines until one yields a field, so empty lines are passed over and a record
    // may spread over many lines. It fails only when the file has no more lines, and then st
    // already holds the message.
    bool field(const char** s, size_t* n, const char* what) {
        for (;;) {
            if (f.next(s, n)) return true;
            const char* ls;
            size_t ln;
            if (!lines.next(&ls, &ln)) {
                fault("quellan:modelTruncated").text("the file ends before its ").text(what);
                return false;
            }
            f = Fields(ls, ln);
        }
    }
};

}  // namespace

// Reads into a local model and moves it to *out only after the last check, so a refusal leaves
// *out untouched. The image list is optional and comes last because it needs the number of
// cameras.
Status read_bundler(Bytes file, Bytes list, const char* const label[2], Model* out) {
    Status st;
    Model m;
    m.format = kBundler;
    Stream s(file, label[0], &st);
    const char* h;
    size_t hn;
    // Only the first 18 characters are compared, the length of the signature. The rest of that
    // line is ignored, as the stream takes its first field from the next line.
    if (!s.lines.next(&h, &hn) || hn < 18 || !same_text(h, 18, "# Bundle file v0.3")) {
        Message(st, "quellan:modelFormat")
            .text(label[0])
            .text(":1: not a Bundler v0.3 file (its first line is not '# Bundle file v0.3')");
        return st;
    }
    u64 nc, np;
    // A camera takes at least 15 fields, a point 7: a count beyond the file's size is refused
    // before anything is allocated for it.
    const u64 most = file.size / 2 + 1;
    // A field takes at least a character and a separator, hence size / 2 + 1 fields at most. A
    // file of 300 bytes gives 151, so up to 10 cameras and 21 points are accepted.
    if (!s.uint(&nc, most / 15, "number of cameras") || !s.uint(&np, most / 7, "number of points"))
        return st;
    // The pushes of cameras, images and points below are unchecked and rely on this room. The
    // views are not reserved in advance, so their push is checked.
    if (!m.cameras.reserve(nc) || !m.images.reserve(nc) || !m.points.reserve(np))
        return no_memory();
    s.record = "camera";
    for (u64 i = 0; i < nc; ++i) {
        s.index = i + 1;
        Camera c;
        Image im;
        // Cameras and images are paired one to one by position, which is also their id;
        // write_bundler relies on the pairing.
        c.id = im.id = i, c.model = 3, c.nparams = 5;  // RADIAL: f, 0, 0, k1, k2
        if (!s.real(&c.params[0], "f") || !s.real(&c.params[3], "k1") ||
            !s.real(&c.params[4], "k2"))
            return st;
        for (int k = 0; k < 9; ++k)
            if (!s.real(&im.R[k], "rotation")) return st;
        for (int k = 0; k < 3; ++k)
            if (!s.real(&im.t[k], "translation")) return st;
        // The rotation comes as a matrix and no quaternion is derived from it; NaN marks q as not
        // set.
        for (int k = 0; k < 4; ++k) im.q[k] = __builtin_nan("");
        im.camera = i;
        m.cameras.push(c), m.images.push(im);
    }
    s.record = "point";
    for (u64 p = 0; p < np; ++p) {
        s.index = p + 1;
        Point3D P;
        P.id = p;
        for (int k = 0; k < 3; ++k)
            if (!s.real(&P.xyz[k], "position")) return st;
        for (int k = 0; k < 3; ++k) {
            u64 c;
            if (!s.uint(&c, 255, "colour")) return st;
            P.rgb[k] = static_cast<unsigned char>(c);
        }
        u64 nv;
        // A view is four fields, so no more than most / 4 can fit. Nothing is allocated from nv
        // itself: the views are pushed as they are read.
        if (!s.uint(&nv, most / 4, "number of views")) return st;
        // A point owns the slice of m.tracks that starts at the current end, so its views must be
        // pushed next, with no others between.
        P.track = m.tracks.size(), P.ntrack = nv;
        for (u64 v = 0; v < nv; ++v) {
            TrackElement t;
            // The camera index is read with the full range so that the test below can refuse it
            // with its own message.
            if (!s.uint(&t.image, ~u64(0), "camera index") ||
                !s.uint(&t.point2d, 0xffffffffu, "key") || !s.real(&t.x, "x") || !s.real(&t.y, "y"))
                return st;
            if (t.image >= nc) {
                s.fault("quellan:modelReference")
                    .text("a view names camera ")
                    .unum(t.image)
                    .text(", but the file has ")
                    .unum(nc)
                    .text(" cameras (0 to ")
                    .unum(nc ? nc - 1 : 0)
                    .text(")");
                return st;
            }
            if (!m.tracks.push(t)) return no_memory();
        }
        m.points.push(P);
    }
    const char* rest;
    size_t rn;
    // Leftovers may stand on the line of the last field or on a later one; both are looked at.
    if (!s.f.at_end() || s.lines.next_data(&rest, &rn)) {
        s.fault("quellan:modelCount")
            .text("more fields after the last of its ")
            .unum(np)
            .text(" points");
        return st;
    }
    if (list.size) {
        Lines L(list);
        const char* ls;
        size_t ln;
        u64 k = 0;
        while (L.next(&ls, &ln)) {
            Fields f(ls, ln);
            const char* name;
            size_t nn;
            // A line without fields is no image and does not advance k.
            if (!f.next(&name, &nn)) continue;
            // Tested before the write, since m.images has nc entries.
            if (k == nc) {
                Message(st, "quellan:modelCount")
                    .text(label[1])
                    .text(":")
                    .unum(L.number)
                    .text(": more images than the ")
                    .unum(nc)
                    .text(" cameras of ")
                    .text(label[0]);
                return st;
            }
            m.images[k].name = m.names.size(), m.images[k].name_size = nn;
            if (!m.names.append(name, nn)) return no_memory();
            ++k;
        }
        if (k != nc) {
            Message(st, "quellan:modelCount")
                .text(label[1])
                .text(": ")
                .unum(k)
                .text(" images for the ")
                .unum(nc)
                .text(" cameras of ")
                .text(label[0]);
            return st;
        }
    }
    *out = static_cast<Model&&>(m);
    return st;
}

// Writes the cameras and the kept points as the first file and the image names as the second. All
// cameras stay, even those that lose every view, because a view names its camera by position.
// files is filled only when both buffers are complete.
Status write_bundler(const Model& m, const Edit& edit, Vec<char> files[2]) {
    if (m.format != kBundler) {
        Status st;
        Message(st, "quellan:modelFormat")
            .text("a COLMAP model is written as COLMAP's, not as a Bundler file");
        return st;
    }
    Kept kept;
    Status st = apply_edit(m, edit, &kept);
    if (!st.ok) return st;
    Out o, list;
    o.text("# Bundle file v0.3\n");
    o.unum(m.cameras.size());
    o.ch(' ');
    o.unum(kept.points);
    o.ch('\n');
    for (u64 i = 0; i < m.cameras.size(); ++i) {
        const Camera& c = m.cameras[i];
        const Image& im = m.images[i];
        o.num(c.params[0]), o.ch(' '), o.num(c.params[3]), o.ch(' '), o.num(c.params[4]),
            o.ch('\n');
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) {
                if (k) o.ch(' ');
                o.num(im.R[3 * r + k]);
            }
            o.ch('\n');
        }
        o.num(im.t[0]), o.ch(' '), o.num(im.t[1]), o.ch(' '), o.num(im.t[2]), o.ch('\n');
        if (im.name_size) list.text(m.names.data() + im.name, im.name_size), list.ch('\n');
    }
    for (u64 p = 0; p < m.points.size(); ++p) {
        if (!kept.point[p]) continue;
        const Point3D& P = m.points[p];
        double b[3];
        const double* x = kept.xyz(m, edit, p, b);
        o.num(x[0]), o.ch(' '), o.num(x[1]), o.ch(' '), o.num(x[2]), o.ch('\n');
        o.unum(P.rgb[0]), o.ch(' '), o.unum(P.rgb[1]), o.ch(' '), o.unum(P.rgb[2]), o.ch('\n');
        // The format puts the count ahead of the views, so the flags are summed first: 1, 0, 1
        // gives 2. The loop after it must skip by the same flags.
        u64 left = 0;
        for (u64 k = 0; k < P.ntrack; ++k) left += kept.element[P.track + k];
        o.unum(left);
        for (u64 k = 0; k < P.ntrack; ++k) {
            if (!kept.element[P.track + k]) continue;
            const TrackElement& t = m.tracks[P.track + k];
            o.ch(' '), o.unum(t.image), o.ch(' '), o.unum(t.point2d), o.ch(' '), o.num(t.x),
                o.ch(' '), o.num(t.y);
        }
        o.ch('\n');
    }
    if (o.failed() || list.failed()) return no_memory();
    files[0] = static_cast<Vec<char>&&>(o.buffer());
    files[1] = static_cast<Vec<char>&&>(list.buffer());
    return Status();
}

}  // namespace io
}  // namespace quellan
