// Synthetic reconstructions of every camera model through the real COLMAP tool: written as text,
// turned into binary (and back) by its model_converter, read in both forms and checked against
// the truth; models we write read back by its model_converter and model_analyzer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "quellan/model.h"
#include "quellan/scene_run.h"
#include "synthetic.h"

using namespace quellan::io;

namespace {

std::string tmp(const std::string& name) {
    std::string root = QUELLAN_TEST_TMP;
    mkdir(root.c_str(), 0777);
    std::string d = root + "/" + name;
    std::system(("rm -rf '" + d + "'").c_str());
    mkdir(d.c_str(), 0777);
    return d;
}

// Runs the real tool (no display needed); its output goes to log.
int colmap(const std::string& args, const std::string& log) {
    std::string cmd = std::string("QT_QPA_PLATFORM=offscreen '") + QUELLAN_COLMAP + "' " + args +
                      " >'" + log + "' 2>&1";
    return std::system(cmd.c_str());
}

bool have_colmap() { return std::strlen(QUELLAN_COLMAP) > 0; }

unsigned long long bits(double x) {
    unsigned long long b;
    std::memcpy(&b, &x, 8);
    return b;
}

Model read_ok(const std::string& path) {
    Model m;
    Status st = read_model(path.c_str(), nullptr, &m);
    EXPECT_TRUE(st.ok) << st.id << " " << st.message;
    return m;
}

// The truth's index of a model's image and point (the tool writes them in an order of its own).
size_t truth_image(const Synthetic& s, const Model& m, u64 i) {
    for (size_t k = 0; k < s.image_ids.size(); ++k)
        if (static_cast<u64>(s.image_ids[k]) == m.images[i].id) return k;
    ADD_FAILURE() << "image id " << m.images[i].id << " is not in the truth";
    return 0;
}
size_t truth_point(const Synthetic& s, const Model& m, u64 p) {
    for (size_t k = 0; k < s.point_ids.size(); ++k)
        if (static_cast<u64>(s.point_ids[k]) == m.points[p].id) return k;
    ADD_FAILURE() << "point id " << m.points[p].id << " is not in the truth";
    return 0;
}

// Each observation of a reading by its (truth point, truth image).
std::map<std::pair<size_t, size_t>, std::pair<double, double>> by_truth(const Synthetic& s,
                                                                        const Model& m,
                                                                        const Scene& sc) {
    std::map<std::pair<size_t, size_t>, std::pair<double, double>> r;
    const size_t K = sc.obs.size() / 4;
    for (size_t k = 0; k < K; ++k) {
        size_t p = truth_point(s, m, static_cast<u64>(sc.obs[k]) - 1);
        size_t i = truth_image(s, m, static_cast<u64>(sc.obs[K + k]) - 1);
        r[{p, i}] = {sc.obs[2 * K + k], sc.obs[3 * K + k]};
    }
    return r;
}

// P and obs of a reading against the truth of s (noise-free: obs are the ideal projections).
void expect_truth(const Synthetic& s, const Model& m, const Scene& sc) {
    ASSERT_EQ(m.images.size(), s.image_ids.size());
    ASSERT_EQ(m.points.size(), s.X.size());
    for (size_t i = 0; i < m.images.size(); ++i) {
        const std::vector<double>& P = s.P[truth_image(s, m, i)];
        double scale = 0;
        for (double v : P) scale = std::fmax(scale, std::fabs(v));
        for (int k = 0; k < 12; ++k)  // the quaternion normalised again: a few ulp of P
            EXPECT_NEAR(sc.P[12 * i + k], P[k], 1e-13 * scale) << "image " << i << " entry " << k;
    }
    const size_t K = sc.obs.size() / 4;
    ASSERT_TRUE(sc.failed.empty());
    ASSERT_EQ(K, s.obs.size());
    auto got = by_truth(s, m, sc);
    ASSERT_EQ(got.size(), K);
    for (const Synthetic::Obs& o : s.obs) {
        auto it = got.find({static_cast<size_t>(o.point), static_cast<size_t>(o.image)});
        ASSERT_NE(it, got.end());
        // Undistortion to 1e-12 of the normalised plane: well under 1e-6 pixels.
        ASSERT_NEAR(it->second.first, o.u, 1e-6) << s.cameras[s.image_cam[o.image]].name;
        ASSERT_NEAR(it->second.second, o.v, 1e-6) << s.cameras[s.image_cam[o.image]].name;
    }
    for (size_t r = 0; r < K; ++r) {  // the map back to (image, 2-D point)
        const TrackElement& t = m.tracks[sc.obs_track[r]];
        const size_t i = truth_image(s, m, t.image),
                     p = truth_point(s, m, static_cast<u64>(sc.obs[r]) - 1);
        bool found = false;
        for (const Synthetic::Obs& o : s.obs)
            found |= o.point == static_cast<int>(p) && o.image == static_cast<int>(i) &&
                     o.index == static_cast<int>(t.point2d);
        EXPECT_TRUE(found) << r;
    }
}

}  // namespace

TEST(Colmap, EveryCameraModelThroughTheRealTool) {
    if (!have_colmap()) GTEST_SKIP() << "colmap is not installed (make deps)";
    Synthetic s = make_synthetic(60, 0, 11);
    std::string txt = tmp("synthetic_txt"), bin = tmp("synthetic_bin"),
                back = tmp("synthetic_back");
    write_synthetic(s, txt);
    ASSERT_EQ(colmap("model_converter --input_path " + txt + " --output_path " + bin +
                         " --output_type BIN",
                     bin + ".log"),
              0);
    ASSERT_EQ(colmap("model_converter --input_path " + bin + " --output_path " + back +
                         " --output_type TXT",
                     back + ".log"),
              0);
    Model mt = read_ok(txt), mb = read_ok(bin), mk = read_ok(back);
    EXPECT_EQ(mt.format, kColmapText);
    EXPECT_EQ(mb.format, kColmapBinary);
    Scene st, sb, sk;
    ASSERT_TRUE(make_scene(mt, &st).ok);
    ASSERT_TRUE(make_scene(mb, &sb).ok);
    ASSERT_TRUE(make_scene(mk, &sk).ok);
    expect_truth(s, mt, st);
    expect_truth(s, mb, sb);
    expect_truth(s, mk, sk);
    // The tool parses our 17 digits as we do: the observations of the binary model, which it
    // wrote, are ours bit for bit, and so are those of its text written back.
    auto ot = by_truth(s, mt, st), ob = by_truth(s, mb, sb), ok = by_truth(s, mk, sk);
    for (auto& [key, uv] : ot) {
        ASSERT_EQ(bits(uv.first), bits(ob[key].first));
        ASSERT_EQ(bits(uv.second), bits(ob[key].second));
        ASSERT_EQ(bits(uv.first), bits(ok[key].first));
        ASSERT_EQ(bits(uv.second), bits(ok[key].second));
    }
    for (size_t i = 0; i < mb.images.size(); ++i) {
        char want[32];
        std::snprintf(want, sizeof want, "image_%02zu.jpg", truth_image(s, mb, i));
        EXPECT_EQ(std::string(mb.names.data() + mb.images[i].name, mb.images[i].name_size), want);
    }
}

TEST(Colmap, NoisyModelTriangulated) {
    if (!have_colmap()) GTEST_SKIP() << "colmap is not installed (make deps)";
    Synthetic s = make_synthetic(200, 0.5, 12);
    std::string txt = tmp("noisy_txt"), bin = tmp("noisy_bin");
    write_synthetic(s, txt);
    ASSERT_EQ(colmap("model_converter --input_path " + txt + " --output_path " + bin +
                         " --output_type BIN",
                     bin + ".log"),
              0);
    Model m = read_ok(bin);
    Scene sc;
    ASSERT_TRUE(make_scene(m, &sc).ok);
    quellan::scene q{};
    q.P = sc.P.data(), q.n = static_cast<int>(m.images.size());
    q.obs = sc.obs.data(), q.K = static_cast<long long>(sc.obs.size() / 4);
    q.tol = 1e-2, q.fixsigns = true, q.threads = 2;
    quellan::sceneresult r = quellan::triangulate(q);
    ASSERT_EQ(r.N, static_cast<long long>(s.X.size()));
    for (size_t q2 = 0; q2 < s.X.size(); ++q2) {
        const size_t p = truth_point(s, m, q2);
        ASSERT_EQ(r.valid[q2], 1) << q2;
        // Half a pixel of noise at f = 300 to 500, depth 6, at least two views 30 degrees
        // apart: the minimax point lies within 0.05 of the truth.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.X[q2 + k * s.X.size()], s.X[p][k], 0.05) << p;
        EXPECT_LE(r.err[q2], 0.5 * std::sqrt(2.0) + 1e-9) << p;  // the truth has at most this
    }
}

TEST(Colmap, OurModelsReadByTheRealTool) {
    if (!have_colmap()) GTEST_SKIP() << "colmap is not installed (make deps)";
    Synthetic s = make_synthetic(40, 0, 13);
    std::string txt = tmp("ours_src");
    write_synthetic(s, txt);
    Model m = read_ok(txt);
    // New points, the first observation of every point left out, point 3 dropped.
    const size_t N = m.points.size();
    std::vector<double> X(3 * N);
    std::vector<unsigned char> keep(m.tracks.size(), 1);
    for (size_t p = 0; p < N; ++p) {
        for (int k = 0; k < 3; ++k) X[p + k * N] = m.points[p].xyz[k] + 0.125 * (k + 1);
        keep[m.points[p].track] = 0;
    }
    X[3] = NAN;
    Edit e;
    e.X = X.data(), e.keep = keep.data();
    for (ModelFormat f : {kColmapText, kColmapBinary}) {
        m.format = f;
        std::string out = tmp(f == kColmapText ? "ours_txt" : "ours_bin");
        Status st = write_model(out.c_str(), m, e, nullptr);
        ASSERT_TRUE(st.ok) << st.message;
        ASSERT_EQ(colmap("model_analyzer --path " + out, out + ".analyzer.log"), 0);
        std::string conv = tmp(f == kColmapText ? "ours_txt_conv" : "ours_bin_conv");
        ASSERT_EQ(colmap(std::string("model_converter --input_path ") + out + " --output_path " +
                             conv + " --output_type " + (f == kColmapText ? "BIN" : "TXT"),
                         conv + ".log"),
                  0);
        for (const std::string& dir : {out, conv}) {
            Model r = read_ok(dir);
            ASSERT_EQ(r.points.size(), N - 1) << dir;
            size_t elems = 0;
            for (size_t q = 0; q < r.points.size(); ++q) {
                const Point3D& P = r.points[q];
                size_t p = 0;
                while (p < N && m.points[p].id != P.id) ++p;
                ASSERT_LT(p, N) << P.id;
                ASSERT_NE(p, 3u) << "the dropped point is back";
                for (int k = 0; k < 3; ++k) EXPECT_EQ(bits(P.xyz[k]), bits(X[p + k * N])) << dir;
                EXPECT_EQ(P.ntrack, m.points[p].ntrack - 1) << dir;
                elems += P.ntrack;
            }
            size_t named = 0;
            for (const Point2D& q2 : r.points2d) named += q2.point3d >= 0;
            EXPECT_EQ(named, elems) << dir;
            EXPECT_EQ(r.points2d.size(), m.points2d.size()) << dir;
        }
        // The tool's own statistics of what we wrote.
        std::FILE* f2 = std::fopen((out + ".analyzer.log").c_str(), "r");
        ASSERT_NE(f2, nullptr);
        char line[256];
        bool points = false;
        while (std::fgets(line, sizeof line, f2))
            if (std::string(line).find("Points: " + std::to_string(N - 1)) != std::string::npos)
                points = true;
        std::fclose(f2);
        EXPECT_TRUE(points) << "model_analyzer did not count " << N - 1 << " points";
    }
}

namespace {

Vec<unsigned char> file_bytes(const std::string& path) {
    Vec<unsigned char> b;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << path;
    if (!f) return b;
    unsigned char buf[1 << 16];
    size_t k;
    while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) EXPECT_TRUE(b.append(buf, k));
    std::fclose(f);
    return b;
}

// The model read from the folder's three files in turn, by the byte-level reader.
Status read_in_turn(const std::string& dir, bool binary, Model* m) {
    const char* parts[3] = {"cameras", "images", "points3D"};
    std::string paths[3];
    Vec<unsigned char> bytes[3];
    Bytes b[3];
    const char* labels[3];
    for (int i = 0; i < 3; ++i) {
        paths[i] = dir + "/" + parts[i] + (binary ? ".bin" : ".txt");
        bytes[i] = file_bytes(paths[i]);
        b[i] = {bytes[i].data(), bytes[i].size()}, labels[i] = paths[i].c_str();
    }
    return binary ? read_colmap_binary(b[0], b[1], b[2], labels, m)
                  : read_colmap_text(b[0], b[1], b[2], labels, m);
}

// Every field of a model, as our writer spells it (exact digits), and its scene's bits.
std::string spelled(const Model& m) {
    Model c;
    Vec<char> files[3];
    EXPECT_TRUE(write_colmap(m, Edit(), false, files).ok);
    std::string s;
    for (const Vec<char>& f : files) s.append(f.data(), f.size());
    Scene sc;
    EXPECT_TRUE(make_scene(m, &sc).ok);
    s.append(reinterpret_cast<const char*>(sc.P.data()), sc.P.size() * sizeof(double));
    s.append(reinterpret_cast<const char*>(sc.obs.data()), sc.obs.size() * sizeof(double));
    return s;
}

}  // namespace

TEST(Colmap, LargeModelReadAtOnceAsInTurn) {
    // Large enough (over a megabyte of images and points) for read_model to read the images
    // and the points on two threads: the same model as the files read in turn, and the same
    // first refusal (the images' line) when both files are broken.
    Synthetic s = make_synthetic(1400, 0.5, 14);
    std::string txt = tmp("large_txt"), bin = tmp("large_bin"), bad = tmp("large_bad");
    write_synthetic(s, txt);
    struct stat st1, st2;
    ASSERT_EQ(stat((txt + "/images.txt").c_str(), &st1), 0);
    ASSERT_EQ(stat((txt + "/points3D.txt").c_str(), &st2), 0);
    ASSERT_GE(st1.st_size + st2.st_size, 1 << 20);
    Model m = read_ok(txt);
    Model turn;
    ASSERT_TRUE(read_in_turn(txt, false, &turn).ok);
    EXPECT_EQ(spelled(m), spelled(turn));
    m.format = kColmapBinary;
    ASSERT_TRUE(write_model(bin.c_str(), m, Edit(), nullptr).ok);
    Model mb = read_ok(bin), turnb;
    ASSERT_TRUE(read_in_turn(bin, true, &turnb).ok);
    EXPECT_EQ(spelled(mb), spelled(turnb));
    EXPECT_EQ(spelled(mb), spelled(m));

    write_synthetic(s, bad);
    std::FILE* f = std::fopen((bad + "/images.txt").c_str(), "a");
    std::fprintf(f, "999 1 0 0 0 0 0 5 %d broken.png\n1 2 x\n", s.camera_ids[0]);
    std::fclose(f);
    f = std::fopen((bad + "/points3D.txt").c_str(), "a");
    std::fprintf(f, "999999 1 2 3 4 5 6 0.5 1 y\n");
    std::fclose(f);
    Model r, rt;
    Status at_once = read_model(bad.c_str(), nullptr, &r), in_turn = read_in_turn(bad, false, &rt);
    ASSERT_FALSE(at_once.ok);
    EXPECT_STREQ(at_once.id, in_turn.id);
    EXPECT_STREQ(at_once.message, in_turn.message);
    EXPECT_NE(std::strstr(at_once.message, "images.txt"), nullptr) << at_once.message;
}
