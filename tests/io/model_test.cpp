// The readers' refusals (a table of malformed files: identifier and where), every truncation of
// a binary model, Bundler files from a writer of our own and their sign conventions, and the
// writers' edits read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "quellan/model.h"

using namespace quellan::io;

namespace {

// A view, not a copy: the string must outlive the Bytes and stay unchanged while a reader uses it.
Bytes bytes(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}
// In the order the readers take the files: cameras, images, points. The refusals below look for
// these labels in the messages, as in "images.txt:2:".
const char* const kLabels[3] = {"cameras.txt", "images.txt", "points3D.txt"};

const std::string kCameras =
    "# cameras\n1 PINHOLE 640 480 500 500 320 240\n2 SIMPLE_RADIAL 640 480 400 320 240 0.01\n";
// Two lines an image: id, quaternion (w first), translation, camera id and name, then triples of
// x, y and point3D id, with -1 for no point. The second quaternion is (cos 0.1, 0, sin 0.1, 0), a
// turn of 0.2 about y, and the second name holds a space, so a name must run to the end of its
// line.
const std::string kImages =
    "# images\n"
    "10 1 0 0 0 0 0 5 1 a.png\n"
    "100 200 7 300 250 -1\n"
    "20 0.9950041652780258 0 0.09983341664682815 0 -1 0 5 2 b c.png\n"
    "110 210 7 1 2 -1\n";
// Id, position, colour, error, then the track as pairs of image id and 2-D point index. The pairs
// (10, 0) and (20, 0) must agree with the two 2-D points above that name point 7: the reader
// checks the references in both directions, so an edit here needs its counterpart in kImages.
const std::string kPoints = "7 0.1 0.2 0.3 255 0 10 0.25 10 0 20 0\n";

Status read_text(const std::string& c, const std::string& i, const std::string& p, Model* m) {
    return read_colmap_text(bytes(c), bytes(i), bytes(p), kLabels, m);
}

// Built from the size, since the buffer need not end in a zero byte.
std::string file(const Vec<char>& v) { return std::string(v.data(), v.size()); }

}  // namespace

TEST(Model, ColmapTextRead) {
    Model m;
    Status st = read_text(kCameras, kImages, kPoints, &m);
    ASSERT_TRUE(st.ok) << st.message;
    ASSERT_EQ(m.images.size(), 2u);
    EXPECT_EQ(std::string(m.names.data() + m.images[1].name, m.images[1].name_size), "b c.png");
    // An index into the model's cameras: the image names camera id 2, which is the second one
    // read.
    EXPECT_EQ(m.images[1].camera, 1u);
    ASSERT_EQ(m.points.size(), 1u);
    // Again an index, not the id 7 of the file; -1 stays the mark of a 2-D point without a 3-D
    // point.
    EXPECT_EQ(m.points2d[m.images[0].points2d + 0].point3d, 0);
    EXPECT_EQ(m.points2d[m.images[0].points2d + 1].point3d, -1);
    Scene s;
    ASSERT_TRUE(make_scene(m, &s).ok);
    // Image 10: P = K [I | (0 0 5)]: its 2-D point 0 is the observation (100, 200).
    const double P0[12] = {500, 0, 0, 0, 500, 0, 320, 240, 1, 1600, 1200, 5};
    // P is stored column by column, so the last three entries are K times (0, 0, 5): 500 * 0 + 320
    // * 5 = 1600, 240 * 5 = 1200, and 5. These products are exact in doubles, hence no tolerance.
    for (int k = 0; k < 12; ++k) EXPECT_EQ(s.P[k], P0[k]) << k;
    // Two observations in four columns stored one after the other: point, image, x, y. With K = 2
    // the images start at entry 2, x at 4 and y at 6; points and images count from one.
    ASSERT_EQ(s.obs.size(), 8u);
    EXPECT_EQ(s.obs[0], 1);
    EXPECT_EQ(s.obs[2], 1);
    EXPECT_EQ(s.obs[3], 2);
    EXPECT_EQ(s.obs[4], 100);  // a pinhole camera: the pixels as given
    EXPECT_EQ(s.obs[6], 200);
}

// Each case is one set of three files with the identifier and a piece of the message it must give.
// Checking the place as well as the identifier keeps a case from passing because some other line
// was refused.
TEST(Model, ColmapTextRefusals) {
    struct Case {
        const char* what;
        std::string cameras, images, points;
        const char* id;
        const char* where;  // a piece of the message
    };
    const std::string img1 = "10 1 0 0 0 0 0 5 1 a.png\n100 200 7\n";
    const std::string pt1 = "7 0.1 0.2 0.3 1 2 3 0.5 10 0\n";
    // The reference cases need care. With "100 200 7 1 1 7" and the track "10 0 10 0", two 2-D
    // points name point 7 and its track has two elements, so comparing the counts alone would find
    // nothing; the repeated element has to be noticed. With the track "10 0" the second 2-D point
    // is the one left over, and the message differs.
    const Case cases[] = {
        {"unknown model", "1 PINHOLY 1 1 1 1 1 1\n", img1, pt1, "quellan:modelCamera",
         "cameras.txt:1:"},
        {"too few parameters", "1 PINHOLE 1 1 1 1 1\n", img1, pt1, "quellan:modelFields",
         "cameras.txt:1:"},
        {"too many parameters", "1 PINHOLE 1 1 1 1 1 1 1\n", img1, pt1, "quellan:modelFields",
         "cameras.txt:1:"},
        {"nan parameter", "# c\n1 PINHOLE 1 1 nan 1 1 1\n", img1, pt1, "quellan:modelNumber",
         "cameras.txt:2:"},
        {"huge parameter", "1 PINHOLE 1 1 1e999 1 1 1\n", img1, pt1, "quellan:modelNumber",
         "cameras.txt:1:"},
        {"negative width", "1 PINHOLE -1 1 1 1 1 1\n", img1, pt1, "quellan:modelNumber",
         "cameras.txt:1:"},
        // Numbers that run into other characters: the whole field named, never its number.
        {"parameter with a tail", "1 PINHOLE 1 1 1 1 1 240x\n", img1, pt1, "quellan:modelNumber",
         "'240x' is not"},
        {"point3D id with a tail", kCameras, "10 1 0 0 0 0 0 5 1 a.png\n100 200 7x\n", pt1,
         "quellan:modelNumber", "'7x' is neither"},
        {"index with a tail", kCameras, img1, "7 0.1 0.2 0.3 1 2 3 0.5 10 0x\n",
         "quellan:modelNumber", "'0x' is not"},
        {"repeated camera", "1 PINHOLE 1 1 1 1 1 1\n1 PINHOLE 1 1 1 1 1 1\n", img1, pt1,
         "quellan:modelDuplicate", "camera id 1"},
        {"missing camera", "2 PINHOLE 1 1 1 1 1 1\n", img1, pt1, "quellan:modelReference",
         "images.txt:1:"},
        {"image without points line", kCameras, "10 1 0 0 0 0 0 5 1 a.png", pt1,
         "quellan:modelTruncated", "images.txt:1:"},
        {"image without name", kCameras, "10 1 0 0 0 0 0 5 1\n\n", "", "quellan:modelFields",
         "images.txt:1:"},
        {"zero quaternion", kCameras, "10 0 0 0 0 0 0 5 1 a\n\n", "", "quellan:modelNumber",
         "images.txt:1:"},
        {"points2D in pairs", kCameras, "10 1 0 0 0 0 0 5 1 a.png\n100 200\n", pt1,
         "quellan:modelFields", "images.txt:2:"},
        {"bad point3D id", kCameras, "10 1 0 0 0 0 0 5 1 a.png\n100 200 -2\n", pt1,
         "quellan:modelNumber", "images.txt:2:"},
        {"2-D point names a missing point", kCameras, "10 1 0 0 0 0 0 5 1 a.png\n100 200 8\n", pt1,
         "quellan:modelReference", "names point3D 8"},
        {"track names a missing image", kCameras, img1, "7 0.1 0.2 0.3 1 2 3 0.5 11 0\n",
         "quellan:modelReference", "points3D.txt:1:"},
        {"track names a missing 2-D point", kCameras, img1, "7 0.1 0.2 0.3 1 2 3 0.5 10 1\n",
         "quellan:modelReference", "points3D.txt:1:"},
        {"track element without index", kCameras, img1, "7 0.1 0.2 0.3 1 2 3 0.5 10\n",
         "quellan:modelFields", "points3D.txt:1:"},
        {"track names a point not pointing back", kCameras,
         "10 1 0 0 0 0 0 5 1 a.png\n100 200 -1\n", pt1, "quellan:modelReference",
         "does not name it back"},
        {"track names a 2-D point twice", kCameras, img1, "7 0.1 0.2 0.3 1 2 3 0.5 10 0 10 0\n",
         "quellan:modelReference", "twice"},
        {"2-D point its point's track misses", kCameras,
         "10 1 0 0 0 0 0 5 1 a.png\n100 200 7 1 1 7\n", "7 0.1 0.2 0.3 1 2 3 0.5 10 0 10 0\n",
         "quellan:modelReference", "twice"},
        {"2-D point not in its point's track", kCameras,
         "10 1 0 0 0 0 0 5 1 a.png\n100 200 7 1 1 7\n", pt1, "quellan:modelReference",
         "whose track does not name it"},
        {"colour above 255", kCameras, img1, "7 0.1 0.2 0.3 1 256 3 0.5 10 0\n",
         "quellan:modelNumber", "points3D.txt:1:"},
        {"inf coordinate", kCameras, img1, "7 inf 0.2 0.3 1 2 3 0.5 10 0\n", "quellan:modelNumber",
         "points3D.txt:1:"},
        {"repeated point", kCameras, "10 1 0 0 0 0 0 5 1 a.png\n100 200 7 1 1 7\n",
         "7 0 0 0 1 2 3 0.5 10 0\n7 0 0 0 1 2 3 0.5 10 1\n", "quellan:modelDuplicate",
         "point3D id 7"},
    };
    for (const Case& c : cases) {
        Model m;
        Status st = read_text(c.cameras, c.images, c.points, &m);
        EXPECT_FALSE(st.ok) << c.what;
        EXPECT_STREQ(st.id, c.id) << c.what << ": " << st.message;
        EXPECT_NE(std::strstr(st.message, c.where), nullptr) << c.what << ": " << st.message;
    }
}

// The binary files come from our own writer, so the small text model above supplies the bytes that
// are cut, extended and overwritten here.
TEST(Model, EveryTruncationOfABinaryModelRefused) {
    Model m;
    ASSERT_TRUE(read_text(kCameras, kImages, kPoints, &m).ok);
    Vec<char> files[3];
    ASSERT_TRUE(write_colmap(m, Edit(), true, files).ok);
    const char* labels[3] = {"cameras.bin", "images.bin", "points3D.bin"};
    Bytes full[3];
    for (int i = 0; i < 3; ++i)
        full[i] = {reinterpret_cast<const unsigned char*>(files[i].data()), files[i].size()};
    Model back;
    // The uncut files have to read first; otherwise the refusals below could come from a bad file
    // and not from the cut.
    ASSERT_TRUE(read_colmap_binary(full[0], full[1], full[2], labels, &back).ok);
    ASSERT_EQ(back.points2d.size(), m.points2d.size());
    for (int f = 0; f < 3; ++f) {
        // Every proper prefix, from the empty file up to one byte short, while the other two files
        // stay whole.
        for (size_t n = 0; n < full[f].size; ++n) {
            Bytes b[3] = {full[0], full[1], full[2]};
            // Only the size shrinks; the bytes beyond it are still there and still right. A reader
            // that looked past the size would therefore succeed, and the assertion below would
            // catch it.
            b[f].size = n;
            Model r;
            Status st = read_colmap_binary(b[0], b[1], b[2], labels, &r);
            ASSERT_FALSE(st.ok) << labels[f] << " cut to " << n;
            EXPECT_NE(std::strstr(st.message, labels[f]), nullptr) << st.message;
            // Either identifier will do, as a cut can show up as missing bytes or as a count that
            // the remaining bytes cannot hold.
            EXPECT_TRUE(!std::strcmp(st.id, "quellan:modelTruncated") ||
                        !std::strcmp(st.id, "quellan:modelCount"))
                << st.id;
        }
        // One byte too many.
        std::vector<unsigned char> more(full[f].data, full[f].data + full[f].size);
        // The vector has to live until the reader returns, because b[f] only points into it.
        more.push_back(0);
        Bytes b[3] = {full[0], full[1], full[2]};
        b[f] = {more.data(), more.size()};
        Model r;
        Status st = read_colmap_binary(b[0], b[1], b[2], labels, &r);
        EXPECT_STREQ(st.id, "quellan:modelCount") << labels[f];
    }
    // A count far beyond the file is refused before anything is allocated for it.
    std::vector<unsigned char> huge(full[2].data, full[2].data + full[2].size);
    // The file opens with the number of points in eight bytes, which becomes 2^64 - 1. Multiplied
    // by a record size in 64 bits it would wrap round to something smaller, so a check by such a
    // product could be fooled.
    for (int k = 0; k < 8; ++k) huge[k] = 0xff;
    Model r;
    Status st = read_colmap_binary(full[0], full[1], {huge.data(), huge.size()}, labels, &r);
    EXPECT_STREQ(st.id, "quellan:modelCount");
    EXPECT_NE(std::strstr(st.message, "points3D.bin"), nullptr);
}

TEST(Model, WriterEditsReadBack) {
    Model m;
    ASSERT_TRUE(read_text(kCameras, kImages, kPoints, &m).ok);
    // A new position, the second observation left out.
    const double X[3] = {1.5, -2.25, 1e-300};
    // One flag for each track element in the order of the model's tracks: the element of image 10
    // stays, that of image 20 goes.
    const unsigned char keep[2] = {1, 0};
    const double err[1] = {0.75};
    Edit e;
    // The edit holds pointers, so the arrays must outlive each write that uses it.
    e.X = X, e.keep = keep, e.error = err;
    // The same edit through both forms, with the same expectations after reading back.
    for (bool binary : {false, true}) {
        Vec<char> files[3];
        ASSERT_TRUE(write_colmap(m, e, binary, files).ok);
        Bytes b[3];
        for (int i = 0; i < 3; ++i)
            b[i] = {reinterpret_cast<const unsigned char*>(files[i].data()), files[i].size()};
        Model r;
        Status st = binary ? read_colmap_binary(b[0], b[1], b[2], kLabels, &r)
                           : read_colmap_text(b[0], b[1], b[2], kLabels, &r);
        ASSERT_TRUE(st.ok) << st.message;
        ASSERT_EQ(r.points.size(), 1u);
        // Exact equality, in the text form too: the writer has to print enough digits to bring
        // back every double, 1e-300 included.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(r.points[0].xyz[k], X[k]);
        EXPECT_EQ(r.points[0].error, 0.75);
        EXPECT_EQ(r.points[0].ntrack, 1u);
        EXPECT_EQ(r.points2d[r.images[1].points2d].point3d, -1);  // left out: no 3-D point
        // Leaving out an observation clears the reference but keeps the 2-D point; removing it
        // would shift the indices by which tracks name the later points of that image.
        EXPECT_EQ(r.points2d.size(), m.points2d.size());
    }
    // A point without a finite position, or without observations, is left out.
    const double Xn[3] = {NAN, 0, 0};
    // One NaN coordinate is enough to drop the point, though the other two are finite.
    e.X = Xn;
    Vec<char> files[3];
    ASSERT_TRUE(write_colmap(m, e, false, files).ok);
    EXPECT_NE(file(files[2]).find("# Number of points: 0\n"), std::string::npos);
    // This search works because nothing else in kImages starts with a 7; a coordinate such as 70
    // added there would make it fail.
    EXPECT_EQ(file(files[1]).find(" 7"), std::string::npos);  // no 2-D point names it
}

namespace {

// A Bundler file of our own: cameras looking down -z at points near the origin.
struct BundlerCase {
    std::string out, list;
};
// Each camera takes five lines: focal length with two distortion terms, three rows of R, and t.
// The centre is -R^T t, so camera 0 sits at (0, 0, 5) and camera 2 at (6, 0, 0), both facing the
// origin; camera 1 is all zeros. Each point then lists its number of views and, per view, camera,
// key, x and y, cameras counted from zero.
BundlerCase bundler_file() {
    BundlerCase b;
    b.out =
        "# Bundle file v0.3\n"
        "3 2\n"
        "800 -0.1 0.01\n1 0 0\n0 1 0\n0 0 1\n0 0 -5\n"
        "0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n"
        "700 0 0\n0 0 -1\n0 1 0\n1 0 0\n0 0 -6\n"
        "0.5 0.25 0\n255 128 0\n2 0 3 80 40 2 5 -30 0\n"
        "0 0 1\n1 2 3\n2 0 4 0 -160 1 6 0 0\n";
    // Both forms of a list line, a bare name and a name followed by two more fields; only the name
    // is expected in the model.
    b.list = "a.jpg 0 800\nb.jpg\nc.jpg 0 700\n";
    return b;
}
const char* const kBundlerLabels[2] = {"bundle.out", "list.txt"};

}  // namespace

TEST(Model, BundlerConventions) {
    BundlerCase b = bundler_file();
    Model m;
    Status st = read_bundler(bytes(b.out), bytes(b.list), kBundlerLabels, &m);
    ASSERT_TRUE(st.ok) << st.message;
    EXPECT_EQ(m.format, kBundler);
    EXPECT_EQ(std::string(m.names.data() + m.images[2].name, m.images[2].name_size), "c.jpg");
    Scene s;
    ASSERT_TRUE(make_scene(m, &s).ok);
    // Camera 1 was not reconstructed (f = 0): its P is NaN, its observations are not in obs.
    EXPECT_TRUE(std::isnan(s.P[12]));
    // Four views in the file, one of them in camera 1: three rows remain and one goes to failed.
    const size_t K = s.obs.size() / 4;
    ASSERT_EQ(K, 3u);
    ASSERT_EQ(s.failed.size(), 1u);
    // Every point of every observation is in front (positive depth) and its residual is small
    // for the undistorted observation; camera 0 at (0, 0, 5) looks down -z at the origin.
    for (size_t r = 0; r < K; ++r) {
        size_t p = static_cast<size_t>(s.obs[r]) - 1, v = static_cast<size_t>(s.obs[K + r]) - 1;
        // Twelve entries an image, column by column, so row i and column j are at P[i + 3 j]; the
        // depth below uses entries 2, 5, 8 and 11.
        const double* P = s.P.data() + 12 * v;
        const double* X = m.points[p].xyz;
        double w = P[2] * X[0] + P[5] * X[1] + P[8] * X[2] + P[11];
        // In the file's convention points in front have negative z: point 0 is at z = -5 for
        // camera 0. P must turn that into a depth of +5 without flipping x or y, which the signs
        // of 80 and 40 below confirm.
        EXPECT_GT(w, 0) << r;
        double u = (P[0] * X[0] + P[3] * X[1] + P[6] * X[2] + P[9]) / w;
        double vv = (P[1] * X[0] + P[4] * X[1] + P[7] * X[2] + P[10]) / w;
        if (v == 0) {
            // (0.5, 0.25, 0) at depth 5 with f 800: (80, 40), y up as in the file; (0, 0, 1) at (0,
            // 0).
            EXPECT_NEAR(u, p == 0 ? 80 : 0, 1e-9);
            EXPECT_NEAR(vv, p == 0 ? 40 : 0, 1e-9);
        }
        // The observation undistorted: x = f r(p) p with r = 1 - 0.1 |p|^2 + 0.01 |p|^4.
        double ox = s.obs[2 * K + r], oy = s.obs[3 * K + r];
        if (v == 0 && p == 0) {
            // Dividing by f alone suffices, as the principal point is at (0, 0). The test applies
            // the forward distortion to the result and so needs no inverse of its own: r2 is about
            // 0.0125, the factor about 0.99875, and the undistorted x about 80.1 for the 80
            // observed.
            double px = ox / 800, py = oy / 800, r2 = px * px + py * py;
            EXPECT_NEAR(800 * px * (1 - 0.1 * r2 + 0.01 * r2 * r2), 80, 1e-8);
            EXPECT_NEAR(800 * py * (1 - 0.1 * r2 + 0.01 * r2 * r2), 40, 1e-8);
        }
    }
    // Written back and read again: the same model.
    Vec<char> files[2];
    ASSERT_TRUE(write_bundler(m, Edit(), files).ok);
    // The list is written with names only, so the extra fields of the input do not return.
    EXPECT_EQ(file(files[1]), "a.jpg\nb.jpg\nc.jpg\n");
    Model r;
    ASSERT_TRUE(
        read_bundler({reinterpret_cast<const unsigned char*>(files[0].data()), files[0].size()},
                     {reinterpret_cast<const unsigned char*>(files[1].data()), files[1].size()},
                     kBundlerLabels, &r)
            .ok);
    ASSERT_EQ(r.tracks.size(), m.tracks.size());
    for (size_t k = 0; k < r.tracks.size(); ++k) {
        EXPECT_EQ(r.tracks[k].x, m.tracks[k].x);
        EXPECT_EQ(r.tracks[k].point2d, m.tracks[k].point2d);
    }
    // Camera 2 and not camera 0, because its rotation is not symmetric: a transposed R would go
    // unnoticed with the identity. The writer must also undo whatever sign change the reader made.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(r.images[2].R[k], m.images[2].R[k]);
}

TEST(Model, BundlerRefusals) {
    struct Case {
        const char* what;
        std::string out, list;
        const char* id;
        const char* where;
    };
    const std::string head = "# Bundle file v0.3\n";
    const std::string cam = "800 0 0\n1 0 0\n0 1 0\n0 0 1\n0 0 -5\n";
    // The messages count cameras and points from one, while a view names its camera from zero: "1
    // 1 0 5 5" is one view in camera 1, which a file with a single camera lacks. The count 99999
    // is expected to be refused on its own line, not later as a truncated camera.
    const Case cases[] = {
        {"not a bundle file", "# Bundle file v0.2\n1 0\n" + cam, "", "quellan:modelFormat",
         "bundle.out:1:"},
        {"truncated camera", head + "1 0\n800 0 0\n1 0 0\n", "", "quellan:modelTruncated",
         "camera 1"},
        {"truncated point", head + "1 1\n" + cam + "0 0 0\n1 2 3\n2 0 1 5\n", "",
         "quellan:modelTruncated", "point 1"},
        {"view of a missing camera", head + "1 1\n" + cam + "0 0 0\n1 2 3\n1 1 0 5 5\n", "",
         "quellan:modelReference", "bundle.out:10:"},
        {"nan rotation", head + "1 0\n800 0 0\n1 nan 0\n0 1 0\n0 0 1\n0 0 -5\n", "",
         "quellan:modelNumber", "bundle.out:4:"},
        {"count beyond the file", head + "99999 0\n" + cam, "", "quellan:modelNumber",
         "bundle.out:2:"},
        {"negative count", head + "-1 0\n", "", "quellan:modelNumber", "bundle.out:2:"},
        {"more than the counts", head + "1 0\n" + cam + "1 2 3\n", "", "quellan:modelCount",
         "bundle.out"},
        {"list too short", head + "2 0\n" + cam + cam, "a.jpg\n", "quellan:modelCount", "list.txt"},
        {"list too long", head + "1 0\n" + cam, "a.jpg\nb.jpg\n", "quellan:modelCount",
         "list.txt:2:"},
    };
    for (const Case& c : cases) {
        Model m;
        Status st = read_bundler(bytes(c.out), bytes(c.list), kBundlerLabels, &m);
        EXPECT_FALSE(st.ok) << c.what;
        EXPECT_STREQ(st.id, c.id) << c.what << ": " << st.message;
        EXPECT_NE(std::strstr(st.message, c.where), nullptr) << c.what << ": " << st.message;
    }
}
