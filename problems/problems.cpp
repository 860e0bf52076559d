/*
 * Moves triangulation data between text, whole scenes and single problems. Doubles travel as their
 * bit patterns, so a written line reads back to the same bits. The loaders gather tracks as (view,
 * u, v) triples and flatten them into one scene with 1-based numbers and column-major arrays;
 * view_of undoes that layout for one observation, and views_of and tracks_of build on it. From
 * there from_views makes the rows and takes the linear estimate as the start. Camera matrices are
 * row-major in a view and column-major in a scene, so each crossing between the two transposes
 * them.
 */
#include "problems.h"

#include "quellan_internal.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace qtable {

// memcpy reads the pattern without breaking the aliasing rules, as a pointer cast would, and keeps
// the sign of zero and the payload of a NaN.
std::uint64_t bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double from_bits(std::uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// Leading zeros are kept because take accepts exactly 16 characters: 1.0 becomes 3ff0000000000000.
// The 17th byte of the buffer is the terminator.
std::string hex(double v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, bits(v));
    return buf;
}

namespace {

// Each number brings its own leading space, so the lists can follow one another directly and an
// empty one leaves no trace.
void put(std::FILE* out, const std::vector<double>& v) {
    for (double x : v) std::fprintf(out, " %s", hex(x).c_str());
}

// Takes the next token as a bit pattern and leaves *v alone on failure. The length test keeps out
// plain decimals such as 0.5, and 16 hex digits cannot overflow 64 bits.
bool take(std::istringstream& in, double* v) {
    std::string tok;
    if (!(in >> tok) || tok.size() != 16) return false;
    char* end = nullptr;
    const unsigned long long b = std::strtoull(tok.c_str(), &end, 16);
    if (*end != '\0') return false;
    *v = from_bits(static_cast<std::uint64_t>(b));
    return true;
}

// Takes n numbers; n = 0 succeeds without consuming a token. After a failure the vector still has
// n elements, with zeros where reading stopped if it came in empty.
bool take(std::istringstream& in, std::vector<double>* v, std::size_t n) {
    v->resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!take(in, &(*v)[i])) return false;
    }
    return true;
}

}  // namespace

// The order of the fields must match the chain of reads in read_problems, since nothing in the
// line labels them.
void write_problem(std::FILE* out, const problem& p) {
    std::fprintf(out, "%s %d %s %s %s %s", p.name.c_str(), p.m, hex(p.tol).c_str(),
                 hex(p.x0[0]).c_str(), hex(p.x0[1]).c_str(), hex(p.x0[2]).c_str());
    put(out, p.A1);
    put(out, p.A2);
    put(out, p.b1);
    put(out, p.b2);
    put(out, p.C);
    put(out, p.d);
    std::fputc('\n', out);
}

void write_answer(std::FILE* out, const answer& a) {
    std::fprintf(out, "%s %s %s %s %s %s\n", a.name.c_str(), hex(a.x[0]).c_str(),
                 hex(a.x[1]).c_str(), hex(a.x[2]).c_str(), hex(a.err).c_str(),
                 hex(a.iters).c_str());
}

// Appends to *out without clearing it. A bad line ends the reading with false, and the problems
// read before it stay in *out.
bool read_problems(const char* path, std::vector<problem>* out) {
    std::ifstream f(path);
    if (!f) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return false;
    }
    std::string line;
    int lineno = 0;
    while (std::getline(f, line)) {
        ++lineno;
        if (line.empty()) continue;
        std::istringstream in(line);
        problem p;
        // Holds p by reference, so p.m is looked up at the call, after the chain below has read
        // it. The test p.m >= 0 has to come before the first call, or a negative m would turn into
        // a huge size.
        const auto n = [&p](int k) {
            return static_cast<std::size_t>(k) * static_cast<std::size_t>(p.m);
        };
        bool ok = static_cast<bool>(in >> p.name >> p.m) && p.m >= 0 && take(in, &p.tol) &&
                  take(in, &p.x0[0]) && take(in, &p.x0[1]) && take(in, &p.x0[2]) &&
                  take(in, &p.A1, n(3)) && take(in, &p.A2, n(3)) && take(in, &p.b1, n(1)) &&
                  take(in, &p.b2, n(1)) && take(in, &p.C, n(3)) && take(in, &p.d, n(1));
        std::string extra;
        // A token left over means that m does not fit the data, so the line is refused instead of
        // being cut short.
        if (!ok || (in >> extra)) {
            std::fprintf(stderr, "%s:%d: not a problem line\n", path, lineno);
            return false;
        }
        out->push_back(std::move(p));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Building problems

problem rows::make(const std::string& name, const double x0[3], double tol) const {
    // The number of rows comes from b1 alone; this holds because add lengthens all six lists
    // together.
    problem p;
    p.name = name;
    p.m = static_cast<int>(b1.size());
    p.tol = tol;
    for (int k = 0; k < 3; ++k) p.x0[k] = x0[k];
    // Moves element k of triple i from 3i + k to i + k m. With m = 2, t[4] (row 1, k = 1) goes to
    // out[3].
    const auto colmajor = [&p](const std::vector<double>& t) {
        std::vector<double> out(t.size());
        for (int i = 0; i < p.m; ++i)
            for (int k = 0; k < 3; ++k) out[i + k * p.m] = t[3 * i + k];
        return out;
    };
    p.A1 = colmajor(a1);
    p.A2 = colmajor(a2);
    p.C = colmajor(c);
    p.b1 = b1;
    p.b2 = b2;
    p.d = d;
    return p;
}

void rows::add(const double A1[3], double B1, const double A2[3], double B2, const double C[3],
               double D) {
    a1.insert(a1.end(), A1, A1 + 3);
    a2.insert(a2.end(), A2, A2 + 3);
    c.insert(c.end(), C, C + 3);
    b1.push_back(B1);
    b2.push_back(B2);
    d.push_back(D);
}

// With these rows (A1 X + b1) / (C X + d) is the projected u minus the observed u, and likewise
// for v, so a solver can work on pixel errors without knowing the cameras.
problem from_views(const std::string& name, const std::vector<view>& views, double tol) {
    rows r;
    for (const view& w : views) {
        const double* P = w.P;
        const double a1[3] = {P[0] - w.u * P[8], P[1] - w.u * P[9], P[2] - w.u * P[10]};
        const double a2[3] = {P[4] - w.v * P[8], P[5] - w.v * P[9], P[6] - w.v * P[10]};
        // The third row of P starts at P + 8; its first three entries are C and P[11] is d, the
        // denominator shared by both errors.
        r.add(a1, P[3] - w.u * P[11], a2, P[7] - w.v * P[11], P + 8, P[11]);
    }
    double x0[3] = {0, 0, 0};
    // Clears x0 on failure, so that nothing linear_estimate may have left there becomes the start.
    if (!linear_estimate(views, x0)) x0[0] = x0[1] = x0[2] = 0;
    return r.make(name, x0, tol);
}

// Each view adds its share to one 4-by-4 system, which is solved once at the end. The sum starts
// from zero and is taken in the order of the views, which can affect the last bits.
bool linear_estimate(const std::vector<view>& views, double X[3]) {
    quellan::normal4 N = {};
    for (const view& w : views) quellan::linear_add(&N, w.P, w.P + 4, w.P + 8, w.u, w.v);
    return quellan::linear_solve(&N, X);
}

namespace {

// Splits a file into tokens but leaves them as text, because the callers must tell marks such as *
// from numbers. Blank lines are dropped, so an index into the result counts only lines with
// content. False means only that the file did not open.
bool read_numbers(const std::string& path, std::vector<std::vector<std::string>>* lines) {
    std::ifstream f(path);
    if (!f) return false;
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::vector<std::string> toks;
        std::string t;
        while (in >> t) toks.push_back(t);
        if (!toks.empty()) lines->push_back(std::move(toks));
    }
    return true;
}

// Reads three lines from first on, using four tokens of each and ignoring the rest. On false P may
// be partly filled.
bool read_camera(const std::vector<std::vector<std::string>>& lines, std::size_t first,
                 double P[12]) {
    for (std::size_t r = 0; r < 3; ++r) {
        if (first + r >= lines.size() || lines[first + r].size() < 4) return false;
        for (std::size_t k = 0; k < 4; ++k) P[4 * r + k] = std::atof(lines[first + r][k].c_str());
    }
    return true;
}

}  // namespace

// s is filled only after all reading is done, so each early return hands back an empty scene,
// never half of one.
scenedata load_scenedata(const char* data_dir, const char* sequence) {
    scenedata s;
    const std::string dir = data_dir;
    std::vector<double> P;                    // row-major, 12 per camera, while reading
    std::vector<std::vector<double>> tracks;  // per track: (view, u, v) triples
    if (std::strcmp(sequence, "dinosaur") == 0) {
        std::vector<std::vector<std::string>> cams, lines;
        if (!read_numbers(dir + "/dinosaur/dino_cameras.txt", &cams) ||
            !read_numbers(dir + "/dinosaur/viff.xy", &lines))
            return s;
        // Three lines make a camera; one or two lines left at the end are ignored.
        const std::size_t ncam = cams.size() / 3;
        P.resize(12 * ncam);
        for (std::size_t c = 0; c < ncam; ++c)
            if (!read_camera(cams, 3 * c, &P[12 * c])) return s;
        for (const auto& line : lines) {
            std::vector<double> t;
            // Camera c has its point at tokens 2c and 2c + 1. A short line simply ends early, as
            // if the later cameras had not seen the point.
            for (std::size_t c = 0; c < ncam && 2 * c + 1 < line.size(); ++c) {
                const double u = std::atof(line[2 * c].c_str());
                const double v = std::atof(line[2 * c + 1].c_str());
                // Both coordinates must be -1 to mean unseen; a single -1 is kept as a coordinate.
                if (u == -1.0 && v == -1.0) continue;
                t.insert(t.end(), {static_cast<double>(c + 1), u, v});
            }
            tracks.push_back(std::move(t));
        }
    } else if (std::strcmp(sequence, "house") == 0) {
        std::vector<std::vector<std::vector<std::string>>> corners;
        // The number of cameras is not known beforehand: they are read from 000 upwards until a
        // matrix or corner file does not open, so a gap in the numbering ends the sequence.
        for (int c = 0;; ++c) {
            char name[64];
            std::snprintf(name, sizeof name, "/house/house.%03d.P", c);
            std::vector<std::vector<std::string>> lines, pts;
            if (!read_numbers(dir + name, &lines)) break;
            std::snprintf(name, sizeof name, "/house/house.%03d.corners", c);
            if (!read_numbers(dir + name, &pts)) break;
            // Grown only once both files are read, which keeps P and corners at the same number of
            // cameras.
            P.resize(P.size() + 12);
            if (!read_camera(lines, 0, &P[P.size() - 12])) return s;
            corners.push_back(pts);
        }
        std::vector<std::vector<std::string>> matches;
        if (corners.empty() || !read_numbers(dir + "/house/house.nview-corners", &matches))
            return s;
        for (const auto& line : matches) {
            std::vector<double> t;
            for (std::size_t c = 0; c < corners.size() && c < line.size(); ++c) {
                const std::string& tok = line[c];
                if (tok == "*" || tok == "-1") continue;
                const long idx = std::atol(tok.c_str());
                // idx is a 0-based position in the corner list of this camera; one outside the
                // list drops this observation but not the track.
                if (idx < 0 || static_cast<std::size_t>(idx) >= corners[c].size()) continue;
                const auto& corner = corners[c][static_cast<std::size_t>(idx)];
                t.insert(t.end(), {static_cast<double>(c + 1), std::atof(corner[0].c_str()),
                                   std::atof(corner[1].c_str())});
            }
            // A track is stored even when empty, so that point numbers keep matching the lines of
            // the file.
            tracks.push_back(std::move(t));
        }
    } else {
        return s;
    }
    s.n = static_cast<int>(P.size() / 12);
    s.P.resize(P.size());
    // Row-major to column-major: entry r = 0, c = 3 moves from offset 3 to offset 9 of its camera.
    for (int j = 0; j < s.n; ++j)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) s.P[12 * j + r + 3 * c] = P[12 * j + 4 * r + c];
    s.N = static_cast<long long>(tracks.size());
    // K must be complete before obs is sized, because it is also the distance between the columns
    // of obs.
    for (const auto& t : tracks) s.K += static_cast<long long>(t.size() / 3);
    s.obs.resize(4 * static_cast<std::size_t>(s.K));
    const auto K = static_cast<std::size_t>(s.K);
    std::size_t i = 0;
    for (std::size_t p = 0; p < tracks.size(); ++p) {
        // i runs on across the tracks, one step per triple, which leaves the observations grouped
        // by point.
        for (std::size_t k = 0; k < tracks[p].size(); k += 3, ++i) {
            s.obs[i] = static_cast<double>(p + 1);
            s.obs[i + K] = tracks[p][k];
            s.obs[i + 2 * K] = tracks[p][k + 1];
            s.obs[i + 3 * K] = tracks[p][k + 2];
        }
    }
    return s;
}

// Counts the views of each point, numbers the points that qualify, then copies their observations.
// Entry 0 of both tables stays unused since points count from 1.
scenedata tracks_seen(const scenedata& d, long long lo, long long hi) {
    const auto K = static_cast<std::size_t>(d.K);
    std::vector<long long> count(static_cast<std::size_t>(d.N) + 1, 0), number(count.size(), 0);
    for (std::size_t i = 0; i < K; ++i) ++count[static_cast<std::size_t>(d.obs[i])];
    scenedata s;
    s.n = d.n;
    s.P = d.P;
    // A dropped point keeps number 0. With counts 1, 3, 2 and limits 2 to 3, points 2 and 3 become
    // 1 and 2.
    for (std::size_t p = 1; p < count.size(); ++p)
        if (count[p] >= lo && count[p] <= hi) number[p] = ++s.N;
    // The new K is unknown until the pass ends, so the columns grow separately and are joined
    // afterwards.
    std::vector<double> cols[4];
    for (std::size_t i = 0; i < K; ++i) {
        const long long q = number[static_cast<std::size_t>(d.obs[i])];
        if (q == 0) continue;
        cols[0].push_back(static_cast<double>(q));
        for (std::size_t c = 1; c < 4; ++c) cols[c].push_back(d.obs[i + c * K]);
    }
    s.K = static_cast<long long>(cols[0].size());
    for (const auto& col : cols) s.obs.insert(s.obs.end(), col.begin(), col.end());
    return s;
}

// N is not written; read_scenes recovers it from the point numbers.
void write_scene(std::FILE* out, const std::string& name, const scenedata& s) {
    std::fprintf(out, "scene %s %d %lld", name.c_str(), s.n, s.K);
    put(out, s.P);
    put(out, s.obs);
    std::fputc('\n', out);
}

bool read_scenes(const char* path, std::vector<std::pair<std::string, scenedata>>* out) {
    std::ifstream f(path);
    if (!f) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return false;
    }
    std::string line;
    int lineno = 0;
    while (std::getline(f, line)) {
        ++lineno;
        if (line.empty()) continue;
        std::istringstream in(line);
        std::string tag, name, extra;
        scenedata s;
        bool ok = static_cast<bool>(in >> tag >> name >> s.n >> s.K) && tag == "scene" &&
                  s.n >= 0 && s.K >= 0 && take(in, &s.P, 12 * static_cast<std::size_t>(s.n)) &&
                  take(in, &s.obs, 4 * static_cast<std::size_t>(s.K));
        if (!ok || (in >> extra)) {
            std::fprintf(stderr, "%s:%d: not a scene line\n", path, lineno);
            return false;
        }
        // N becomes the largest point number present, so points after the last observed one are
        // not counted, and a scene without observations has N = 0.
        for (long long i = 0; i < s.K; ++i) s.N = std::max(s.N, static_cast<long long>(s.obs[i]));
        out->emplace_back(name, std::move(s));
    }
    return true;
}

view view_of(const scenedata& s, std::size_t i) {
    const auto K = static_cast<std::size_t>(s.K);
    view w;
    const auto j = static_cast<std::size_t>(s.obs[i + K]) - 1;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) w.P[4 * r + c] = s.P[12 * j + r + 3 * c];
    w.u = s.obs[i + 2 * K];
    w.v = s.obs[i + 3 * K];
    return w;
}

// Goes through all K observations at each call; to visit every point, tracks_of does the work in
// one pass.
std::vector<view> views_of(const scenedata& s, long long p) {
    std::vector<view> views;
    for (std::size_t i = 0; i < static_cast<std::size_t>(s.K); ++i)
        if (s.obs[i] == static_cast<double>(p + 1)) views.push_back(view_of(s, i));
    return views;
}

// Needs every point number to lie in 1 to N, since it is used as an index here.
std::vector<std::vector<view>> tracks_of(const scenedata& s) {
    std::vector<std::vector<view>> tracks(static_cast<std::size_t>(s.N));
    for (std::size_t i = 0; i < static_cast<std::size_t>(s.K); ++i)
        tracks[static_cast<std::size_t>(s.obs[i]) - 1].push_back(view_of(s, i));
    return tracks;
}

std::vector<problem> load_tracks(const char* data_dir, const char* sequence, int every,
                                 double tol) {
    std::vector<problem> out;
    const scenedata s = load_scenedata(data_dir, sequence);
    // A step of 0 would keep the loop below on track 0 for ever.
    if (every < 1) every = 1;
    const std::string prefix = std::strcmp(sequence, "dinosaur") == 0 ? "dino" : "house";
    const std::vector<std::vector<view>> tracks = tracks_of(s);
    // t stays the track's position in the file even when others are skipped: with every = 10 the
    // names run house0, house10, house20. Tracks of fewer than two views cannot fix a point and
    // are left out.
    for (std::size_t t = 0; t < tracks.size(); t += static_cast<std::size_t>(every))
        if (tracks[t].size() >= 2)
            out.push_back(from_views(prefix + std::to_string(t), tracks[t], tol));
    return out;
}

}  // namespace qtable
