/*
 * Builds a table of small multi-view triangulation problems and moves them to and from text, with
 * doubles written as the hex of their bits so that nothing is rounded on the way. Views, either
 * synthetic or loaded from track files, go through from_views, which turns a camera and an image
 * point into one row of linear numerators and a depth, and takes the start from linear_estimate.
 * The collected rows are then laid out column-major, entry (i, k) at i + k * m, and the rest of
 * the code indexes by that rule. make_table draws its synthetic scenes from a single seeded
 * generator, so the order of the draws is part of the result.
 */
#include "problems.h"

#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace qtable {

// Copying the bytes keeps what == on doubles hides: +0 and -0 give different integers, and a NaN
// equals itself when its bits do.
std::uint64_t bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Inverse of bits(): any 64-bit pattern is accepted, NaNs and infinities included.
double from_bits(std::uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// Sixteen zero-padded digits and the terminator fill the 17 bytes exactly. 1.0 gives
// 3ff0000000000000; the fixed width is what take() checks for.
std::string hex(double v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, bits(v));
    return buf;
}

namespace {

// The space goes before each number, so arrays written one after another join up without a
// trailing space, and an empty array writes nothing.
void put(std::FILE* out, const std::vector<double>& v) {
    for (double x : v) std::fprintf(out, " %s", hex(x).c_str());
}

// Reads one token back into a double. The token must have 16 characters and strtoull must consume
// them all, so a plain decimal such as 0.5 is refused; *v is left alone on failure.
bool take(std::istringstream& in, double* v) {
    std::string tok;
    if (!(in >> tok) || tok.size() != 16) return false;
    char* end = nullptr;
    const unsigned long long b = std::strtoull(tok.c_str(), &end, 16);
    if (*end != '\0') return false;
    *v = from_bits(static_cast<std::uint64_t>(b));
    return true;
}

// Reads n doubles in a row. With n = 0 it succeeds with an empty vector; on failure the vector
// already has its full length but is filled only up to the bad token.
bool take(std::istringstream& in, std::vector<double>* v, std::size_t n) {
    v->resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!take(in, &(*v)[i])) return false;
    }
    return true;
}

}  // namespace

// The order of the fields here is the order in which read_problems takes them, so the two must
// change together. A line has 6 + 12m tokens: name, m, tol, three start coordinates, then 3m + 3m
// + m + m + 3m + m values. The name must hold no white space, since the reader splits on it.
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

// The iteration count passes through hex() like the coordinates, so it too appears as the bits of
// a double and not as a decimal integer.
void write_answer(std::FILE* out, const answer& a) {
    std::fprintf(out, "%s %s %s %s %s %s\n", a.name.c_str(), hex(a.x[0]).c_str(),
                 hex(a.x[1]).c_str(), hex(a.x[2]).c_str(), hex(a.err).c_str(),
                 hex(a.iters).c_str());
}

// Appends to *out and stops at the first bad line. Problems read before that line stay in *out, so
// a caller must look at the result before using the vector.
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
        // Blank lines are skipped after being counted, which keeps the line number in the error
        // message right.
        if (line.empty()) continue;
        std::istringstream in(line);
        problem p;
        // Holds p by reference and reads p.m when called, so it may be called only after m has
        // been parsed.
        const auto n = [&p](int k) { return static_cast<std::size_t>(k) * static_cast<std::size_t>(p.m); };
        // The && chain fixes the order: m is read and found non-negative before n() converts it to
        // an unsigned size, and the arrays are taken in the order they were written.
        bool ok = static_cast<bool>(in >> p.name >> p.m) && p.m >= 0 && take(in, &p.tol) &&
                  take(in, &p.x0[0]) && take(in, &p.x0[1]) && take(in, &p.x0[2]) &&
                  take(in, &p.A1, n(3)) && take(in, &p.A2, n(3)) && take(in, &p.b1, n(1)) &&
                  take(in, &p.b2, n(1)) && take(in, &p.C, n(3)) && take(in, &p.d, n(1));
        std::string extra;
        // A leftover token means the line holds more numbers than its m accounts for, so it is
        // refused just like a line that is too short.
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

namespace {

// Rows given one at a time, laid out column-major at the end.
struct rows {
    std::vector<double> a1, a2, b1, b2, c, d;  // a1, a2, c row-major triples while collecting

    // Appends one view's row to all six arrays at once; make() relies on their lengths agreeing,
    // as it takes m from b1 alone.
    void add(const double A1[3], double B1, const double A2[3], double B2, const double C[3],
             double D) {
        a1.insert(a1.end(), A1, A1 + 3);
        a2.insert(a2.end(), A2, A2 + 3);
        c.insert(c.end(), C, C + 3);
        b1.push_back(B1);
        b2.push_back(B2);
        d.push_back(D);
    }

    // Can be called repeatedly on the same rows, as it copies them and changes nothing.
    problem make(const std::string& name, const double x0[3], double tol) const {
        problem p;
        p.name = name;
        p.m = static_cast<int>(b1.size());
        p.tol = tol;
        for (int k = 0; k < 3; ++k) p.x0[k] = x0[k];
        // Transposes the triples. With m = 2, t[1] (row 0, column 1) goes to out[2] and t[3] (row
        // 1, column 0) goes to out[1]. It reads p.m, which must be set first.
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
};

// splitmix64: the same stream on every machine and compiler.
struct rng {
    std::uint64_t s;
    explicit rng(std::uint64_t seed) : s(seed) {}
    // The state advances by a fixed odd constant modulo 2^64 and the output is a mix of it;
    // unsigned wrap-around is well defined, so the integers agree everywhere.
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // The top 53 bits fit a double's significand, so the conversion and the scaling are exact and
    // the largest result is 1 - 2^-53.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    double range(double a, double b) { return a + (b - a) * uniform(); }
    // Box-Muller, keeping the cosine half, so each call uses two draws. 1 - uniform() lies in (0,
    // 1], which keeps the logarithm finite, and the separate statements fix which draw is u1.
    double normal() {
        const double u1 = 1.0 - uniform();
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }
};

// A camera on a ring of radius R around the origin, looking at the origin, focal f, principal
// point (cx, cy).
void ring_camera(double angle, double R, double height, double f, double P[12]) {
    const double C[3] = {R * std::cos(angle), R * std::sin(angle), height};
    // Rows of the rotation: right, down, forward (towards the origin).
    double fw[3] = {-C[0], -C[1], -C[2]};
    const double lf = std::sqrt(fw[0] * fw[0] + fw[1] * fw[1] + fw[2] * fw[2]);
    for (double& v : fw) v /= lf;
    // The cross product of forward with the z axis. It has length zero for a camera on that axis,
    // so R must not be 0.
    double right[3] = {fw[1], -fw[0], 0.0};
    const double lr = std::sqrt(right[0] * right[0] + right[1] * right[1]);
    for (double& v : right) v /= lr;
    // Forward cross right. Its z component is -(fw[0]^2 + fw[1]^2) over the length of right before
    // scaling, hence negative: image v grows as z falls.
    const double down[3] = {fw[1] * right[2] - fw[2] * right[1],
                            fw[2] * right[0] - fw[0] * right[2],
                            fw[0] * right[1] - fw[1] * right[0]};
    const double* Rr[3] = {right, down, fw};
    const double cx = 320, cy = 240;
    for (int r = 0; r < 3; ++r) {
        // The last column is -R * C, which sends the camera centre to zero. In the forward row it
        // equals the distance to the origin, so the origin has positive depth.
        double t = 0;
        for (int k = 0; k < 3; ++k) t -= Rr[r][k] * C[k];
        for (int k = 0; k < 3; ++k) P[4 * r + k] = Rr[r][k];
        P[4 * r + 3] = t;
    }
    // K = [f 0 cx; 0 f cy; 0 0 1]
    for (int k = 0; k < 4; ++k) {
        // Multiplying by K in place works because rows 0 and 1 read only themselves and row 2, and
        // row 2 is not changed. Row 2 stays a unit direction, so the third projected coordinate is
        // the depth in scene units.
        P[k] = f * P[k] + cx * P[8 + k];
        P[4 + k] = f * P[4 + k] + cy * P[8 + k];
    }
}

// Divides by the depth h[2], which must not be zero. In scene() the camera is at least 8 from the
// origin and the point at most sqrt(3), so the depth stays above 6.
void project(const double P[12], const double X[3], double* u, double* v) {
    double h[3];
    for (int r = 0; r < 3; ++r)
        h[r] = P[4 * r] * X[0] + P[4 * r + 1] * X[1] + P[4 * r + 2] * X[2] + P[4 * r + 3];
    *u = h[0] / h[2];
    *v = h[1] / h[2];
}

// A synthetic scene point seen by n ring cameras with pixel noise sigma and a number of outliers.
std::vector<view> scene(rng& g, int n, double sigma, int outliers, double X[3]) {
    for (int k = 0; k < 3; ++k) X[k] = g.range(-1.0, 1.0);
    std::vector<view> views(static_cast<std::size_t>(n));
    const double start = g.range(0, 6.283185307179586);
    for (int j = 0; j < n; ++j) {
        view& w = views[static_cast<std::size_t>(j)];
        // The cameras cover half the ring: with n = 4 they stand 0, 45, 90 and 135 degrees past
        // the random starting angle.
        ring_camera(start + 6.283185307179586 * j / n * 0.5, g.range(8, 12), g.range(-2, 2),
                    g.range(600, 900), w.P);
        project(w.P, X, &w.u, &w.v);
        // The noise is drawn even when sigma is 0, so the noise level does not shift the generator
        // for whatever is built next.
        w.u += sigma * g.normal();
        w.v += sigma * g.normal();
        // The first views become the outliers, moved 20 to 60 pixels right and up; these extra
        // draws happen only for them.
        if (j < outliers) {
            w.u += g.range(20, 60);
            w.v -= g.range(20, 60);
        }
    }
    return views;
}

}  // namespace

// Row i is arranged so that (a1.X + b1) / (c.X + d) is the projected u minus the observed u, in
// pixels, and likewise a2, b2 for v. The shared denominator is the third camera row, the depth.
// Exact views therefore give numerators of about zero at the true point.
problem from_views(const std::string& name, const std::vector<view>& views, double tol) {
    rows r;
    for (const view& w : views) {
        const double* P = w.P;
        const double a1[3] = {P[0] - w.u * P[8], P[1] - w.u * P[9], P[2] - w.u * P[10]};
        const double a2[3] = {P[4] - w.v * P[8], P[5] - w.v * P[9], P[6] - w.v * P[10]};
        r.add(a1, P[3] - w.u * P[11], a2, P[7] - w.v * P[11], P + 8, P[11]);
    }
    double x0[3] = {0, 0, 0};
    // The reset matters: linear_estimate can fail after writing non-finite values into x0.
    if (!linear_estimate(views, x0)) x0[0] = x0[1] = x0[2] = 0;
    return r.make(name, x0, tol);
}

// Homogeneous least squares: the point is the unit 4-vector that makes the summed squares of the
// scaled rows smallest, which is the eigenvector of M with the smallest eigenvalue, divided by its
// fourth coordinate. Returns false when that gives no finite point.
bool linear_estimate(const std::vector<view>& views, double X[3]) {
    // Normal matrix of the rows u*P3 - P1 and v*P3 - P2, each scaled to unit length.
    double M[4][4] = {};
    for (const view& w : views) {
        for (int rr = 0; rr < 2; ++rr) {
            const double s = rr == 0 ? w.u : w.v;
            double row[4];
            double len = 0;
            for (int k = 0; k < 4; ++k) {
                row[k] = s * w.P[8 + k] - w.P[4 * rr + k];
                len += row[k] * row[k];
            }
            len = std::sqrt(len);
            // Written as a negation so that a NaN length is skipped as well as a zero one; a
            // single NaN row would otherwise spoil all of M.
            if (!(len > 0)) continue;
            for (double& v : row) v /= len;
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 4; ++b) M[a][b] += row[a] * row[b];
        }
    }
    // Cyclic Jacobi: eigenvectors in V's columns.
    double V[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int sweep = 0; sweep < 60; ++sweep) {
        double off = 0;
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b) off += M[a][b] * M[a][b];
        // off is the sum of squares above the diagonal; once it is negligible the diagonal holds
        // the eigenvalues. The sweep limit bounds the loop if rounding, or a NaN, keeps this test
        // from passing.
        if (off < 1e-300) break;
        for (int p = 0; p < 4; ++p) {
            for (int q = p + 1; q < 4; ++q) {
                // A zero entry needs no rotation and would be a zero divisor in theta.
                if (M[p][q] == 0) continue;
                const double theta = (M[q][q] - M[p][p]) / (2 * M[p][q]);
                // The smaller root of t^2 + 2 * theta * t - 1 = 0, so the angle is at most 45
                // degrees. For the block [2 1; 1 2], theta = 0, t = 1 and c = s = 0.7071, and the
                // diagonal becomes 1 and 3.
                const double t = (theta >= 0 ? 1.0 : -1.0) /
                                 (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                // Columns first, then rows: together they form J^T * M * J, which keeps M
                // symmetric and clears M[p][q] up to rounding. Both old values are saved before
                // either is overwritten.
                for (int k = 0; k < 4; ++k) {
                    const double mkp = M[k][p], mkq = M[k][q];
                    M[k][p] = c * mkp - s * mkq;
                    M[k][q] = s * mkp + c * mkq;
                }
                for (int k = 0; k < 4; ++k) {
                    const double mpk = M[p][k], mqk = M[q][k];
                    M[p][k] = c * mpk - s * mqk;
                    M[q][k] = s * mpk + c * mqk;
                }
                // V takes the column rotation alone, so column k of V stays paired with M[k][k].
                for (int k = 0; k < 4; ++k) {
                    const double vkp = V[k][p], vkq = V[k][q];
                    V[k][p] = c * vkp - s * vkq;
                    V[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
    int best = 0;
    for (int k = 1; k < 4; ++k)
        if (M[k][k] < M[best][best]) best = k;
    const double h = V[3][best];
    // A zero fourth coordinate is a point at infinity; a NaN fails the test too. The eigenvector's
    // arbitrary sign cancels in the division below, and a tiny h can still overflow it, hence the
    // final check.
    if (!(std::fabs(h) > 0)) return false;
    for (int k = 0; k < 3; ++k) X[k] = V[k][best] / h;
    return std::isfinite(X[0]) && std::isfinite(X[1]) && std::isfinite(X[2]);
}

namespace {

// Splits a file into tokens without converting them, since some entries are markers such as "*".
// Lines without tokens are dropped, so an index into *lines counts non-blank lines. False means
// that the file could not be opened; an empty file gives true.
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

// Takes three consecutive lines from first as the rows of P, ignoring tokens past the fourth. On
// false, P may be partly filled.
bool read_camera(const std::vector<std::vector<std::string>>& lines, std::size_t first,
                 double P[12]) {
    for (std::size_t r = 0; r < 3; ++r) {
        if (first + r >= lines.size() || lines[first + r].size() < 4) return false;
        for (std::size_t k = 0; k < 4; ++k) P[4 * r + k] = std::atof(lines[first + r][k].c_str());
    }
    return true;
}

}  // namespace

// Returns an empty list, without a message, when a needed file cannot be opened, a camera is
// malformed or the sequence name is unknown. Tracks are taken at 0, every, 2 * every and so on,
// and a problem's name carries the track's own index, so a step of 25 gives dino0, dino25, dino50,
// less those with too few views.
std::vector<problem> load_tracks(const char* data_dir, const char* sequence, int every,
                                 double tol) {
    std::vector<problem> out;
    const std::string dir = data_dir;
    if (every < 1) every = 1;
    if (std::strcmp(sequence, "dinosaur") == 0) {
        std::vector<std::vector<std::string>> cams, tracks;
        if (!read_numbers(dir + "/dinosaur/dino_cameras.txt", &cams) ||
            !read_numbers(dir + "/dinosaur/viff.xy", &tracks))
            return out;
        const std::size_t ncam = cams.size() / 3;
        std::vector<double> P(12 * ncam);
        for (std::size_t c = 0; c < ncam; ++c)
            if (!read_camera(cams, 3 * c, &P[12 * c])) return out;
        for (std::size_t t = 0; t < tracks.size(); t += static_cast<std::size_t>(every)) {
            std::vector<view> views;
            // Camera c owns tokens 2c and 2c + 1; a short line simply ends the track early.
            for (std::size_t c = 0; c < ncam && 2 * c + 1 < tracks[t].size(); ++c) {
                const double u = std::atof(tracks[t][2 * c].c_str());
                const double v = std::atof(tracks[t][2 * c + 1].c_str());
                // The pair -1 -1 stands for a camera that did not see the point.
                if (u == -1.0 && v == -1.0) continue;
                view w;
                std::memcpy(w.P, &P[12 * c], sizeof w.P);
                w.u = u;
                w.v = v;
                views.push_back(w);
            }
            // One view leaves the point free along its ray, so at least two are needed.
            if (views.size() >= 2) out.push_back(from_views("dino" + std::to_string(t), views, tol));
        }
    } else if (std::strcmp(sequence, "house") == 0) {
        std::vector<std::vector<double>> cams;
        std::vector<std::vector<std::vector<std::string>>> corners;
        // Cameras are numbered from 000 without gaps: the first number that lacks either file ends
        // the list, and cams and corners stay the same length.
        for (int c = 0;; ++c) {
            char name[64];
            std::snprintf(name, sizeof name, "/house/house.%03d.P", c);
            std::vector<std::vector<std::string>> lines, pts;
            if (!read_numbers(dir + name, &lines)) break;
            std::snprintf(name, sizeof name, "/house/house.%03d.corners", c);
            if (!read_numbers(dir + name, &pts)) break;
            std::vector<double> P(12);
            if (!read_camera(lines, 0, P.data())) return out;
            cams.push_back(P);
            corners.push_back(pts);
        }
        std::vector<std::vector<std::string>> matches;
        if (cams.empty() || !read_numbers(dir + "/house/house.nview-corners", &matches)) return out;
        for (std::size_t t = 0; t < matches.size(); t += static_cast<std::size_t>(every)) {
            std::vector<view> views;
            for (std::size_t c = 0; c < cams.size() && c < matches[t].size(); ++c) {
                const std::string& tok = matches[t][c];
                // The test for "*" must come before atol, which would turn it into 0 and pick
                // corner 0.
                if (tok == "*" || tok == "-1") continue;
                const long idx = std::atol(tok.c_str());
                // The index counts from 0 into that camera's corner list; one out of range drops
                // the view, not the whole track.
                if (idx < 0 || static_cast<std::size_t>(idx) >= corners[c].size()) continue;
                view w;
                std::memcpy(w.P, cams[c].data(), sizeof w.P);
                w.u = std::atof(corners[c][static_cast<std::size_t>(idx)][0].c_str());
                w.v = std::atof(corners[c][static_cast<std::size_t>(idx)][1].c_str());
                views.push_back(w);
            }
            if (views.size() >= 2) out.push_back(from_views("house" + std::to_string(t), views, tol));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The table

std::vector<problem> make_table(const char* data_dir) {
    std::vector<problem> t;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // All the synthetic data below comes from this one stream, so adding, removing or moving a
    // draw changes every scene built after it.
    rng g(20261220);

    // Synthetic scenes: exact, noisy, with outliers; 2 to 30 views; several tolerances; started
    // from the linear estimate and from a perturbed true point.
    const int views[] = {2, 3, 4, 5, 7, 10, 20, 30};
    const double tols[] = {1e-3, 1e-2, 0.1, 0.5};
    int k = 0;
    for (int n : views) {
        // Eight view counts times six repeats, each pushed twice, make 96 problems. k runs on
        // across the counts, so a repeat meets different tolerances: the exact scene has 1e-3 at
        // two views (k = 0) and 0.1 at three (k = 6).
        for (int rep = 0; rep < 6; ++rep, ++k) {
            const double sigma = rep == 0 ? 0.0 : 0.5 * rep;
            // Repeats 4 and 5 get one and two outliers, but only from four views up.
            const int outl = (rep >= 4 && n >= 4) ? rep - 3 : 0;
            double X[3];
            const std::vector<view> vs = scene(g, n, sigma, outl, X);
            problem p = from_views("scene" + std::to_string(k), vs, tols[k % 4]);
            t.push_back(p);
            // The first copy is already in the table, so p can be reused: same rows and tolerance,
            // with a start within 0.3 of the true point in each coordinate.
            for (int c = 0; c < 3; ++c) p.x0[c] = X[c] + g.range(-0.3, 0.3);
            p.name = "scenep" + std::to_string(k);
            t.push_back(p);
        }
    }

    // Degenerate data on a base problem.
    double X[3];
    const problem base = from_views("base", scene(g, 5, 1.0, 0, X), 1e-3);
    // Each edit works on a fresh copy of base, so changes do not add up from one variant to the
    // next. The fixed row indices used below count on base having five rows.
    const auto variant = [&](const std::string& name, auto&& edit) {
        problem p = base;
        p.name = name;
        edit(p);
        t.push_back(p);
    };
    variant("tol0", [](problem& p) { p.tol = 0; });
    variant("tolneg", [](problem& p) { p.tol = -0.5; });
    variant("tolnan", [&](problem& p) { p.tol = nan; });
    variant("tol2", [](problem& p) { p.tol = 2; });
    variant("tol1", [](problem& p) { p.tol = 1; });
    variant("tolinf", [&](problem& p) { p.tol = inf; });
    variant("origin", [](problem& p) { p.x0[0] = p.x0[1] = p.x0[2] = 0; });
    variant("far", [](problem& p) { p.x0[0] = 1e6; p.x0[1] = -3e5; p.x0[2] = 2e5; });
    variant("zerodepth", [](problem& p) {  // depth +0 at x0 in row 1
        const int m = p.m;
        // The grouping matters: adding the products in this same order and then d gives s + (-s),
        // exactly +0, where another order could leave a rounding residue.
        p.d[1] = -((p.x0[0] * p.C[1] + p.x0[1] * p.C[1 + m]) + p.x0[2] * p.C[1 + 2 * m]);
    });
    // (A start behind every row, every depth negative, is refused by the modules; the core's
    // answer to it is a unit test of the descent.)
    variant("behindbutone", [](problem& p) {  // every depth negative but the last
        // In column-major order k % m is the row, so with five rows the entries 4, 9 and 14 keep
        // their sign. The numerators are untouched, so a flipped row's ratios change sign but not
        // size.
        for (std::size_t k = 0; k < p.C.size(); ++k)
            if (k % static_cast<std::size_t>(p.m) != static_cast<std::size_t>(p.m - 1)) p.C[k] = -p.C[k];
        for (int i = 0; i + 1 < p.m; ++i) p.d[static_cast<std::size_t>(i)] = -p.d[static_cast<std::size_t>(i)];
    });
    variant("onebehind", [](problem& p) {
        p.C[2] = -p.C[2]; p.C[2 + p.m] = -p.C[2 + p.m]; p.C[2 + 2 * p.m] = -p.C[2 + 2 * p.m];
        p.d[2] = -p.d[2];
    });
    variant("nanA1", [&](problem& p) { p.A1[2] = nan; });
    variant("nanb2", [&](problem& p) { p.b2[0] = nan; });
    // Index m + 3 is row 3, column 1.
    variant("nanC", [&](problem& p) { p.C[p.m + 3] = nan; });
    variant("infA2", [&](problem& p) { p.A2[1] = inf; });
    variant("infd", [&](problem& p) { p.d[4] = inf; });
    variant("neginfb1", [&](problem& p) { p.b1[3] = -inf; });
    variant("allnan", [&](problem& p) { for (double& v : p.A1) v = nan; });
    // Name, tolerance and start remain, so the written line has just its six leading tokens, which
    // read_problems accepts.
    variant("m0", [](problem& p) {
        p.m = 0;
        p.A1.clear(); p.A2.clear(); p.b1.clear(); p.b2.clear(); p.C.clear(); p.d.clear();
    });
    // Keeps the first m rows, with m at most p.m. Truncating the matrices would not do, because
    // the column stride changes: going from 5 rows to 1, new entry 1 is old entry 5. The result is
    // built in q, since p is still being read.
    const auto first_rows = [](problem& p, int m) {
        problem q = p;
        q.m = m;
        for (auto* arr : {&q.A1, &q.A2, &q.C}) arr->assign(3 * static_cast<std::size_t>(m), 0.0);
        for (int i = 0; i < m; ++i)
            for (int c = 0; c < 3; ++c) {
                q.A1[i + c * m] = p.A1[i + c * p.m];
                q.A2[i + c * m] = p.A2[i + c * p.m];
                q.C[i + c * m] = p.C[i + c * p.m];
            }
        q.b1.resize(static_cast<std::size_t>(m));
        q.b2.resize(static_cast<std::size_t>(m));
        q.d.resize(static_cast<std::size_t>(m));
        p = q;
    };
    variant("m1", [&](problem& p) { first_rows(p, 1); });
    variant("m1tol", [&](problem& p) { first_rows(p, 1); p.tol = 0.5; });
    variant("dup", [&](problem& p) {  // every row given twice, interleaved
        const int m = p.m;
        problem q = p;
        q.m = 2 * m;
        for (auto* arr : {&q.A1, &q.A2, &q.C}) arr->assign(6 * static_cast<std::size_t>(m), 0.0);
        q.b1.assign(2 * static_cast<std::size_t>(m), 0.0);
        q.b2 = q.b1;
        q.d = q.b1;
        for (int i = 0; i < 2 * m; ++i) {
            // Output rows 0 and 1 both come from row 0, rows 2 and 3 from row 1; the column stride
            // is now 2 * m.
            const int s = i / 2;
            for (int c = 0; c < 3; ++c) {
                q.A1[i + c * 2 * m] = p.A1[s + c * m];
                q.A2[i + c * 2 * m] = p.A2[s + c * m];
                q.C[i + c * 2 * m] = p.C[s + c * m];
            }
            q.b1[i] = p.b1[s];
            q.b2[i] = p.b2[s];
            q.d[i] = p.d[s];
        }
        p = q;
    });
    variant("exactfit", [&](problem& p) {  // every numerator zero at x0: F = 0
        for (double& v : p.A1) v = 0;
        for (double& v : p.A2) v = 0;
        for (double& v : p.b1) v = 0;
        for (double& v : p.b2) v = 0;
    });
    variant("flatgrad", [](problem& p) {  // row 0 with a residual of constant |u|/u
        const int m = p.m;
        // With a1 = c and b1 = d the first ratio is 1 wherever the depth is not zero, and the
        // second is 0, so this residual has length 1 and no slope.
        for (int c = 0; c < 3; ++c) {
            p.A1[c * m] = p.C[c * m];
            p.A2[c * m] = 0;
        }
        p.b1[0] = p.d[0];
        p.b2[0] = 0;
    });
    // The depths keep their size, so residuals shrink by 1e-200 and their squares, near 1e-400,
    // fall below the smallest double and become 0.
    variant("tiny", [](problem& p) {
        for (auto* arr : {&p.A1, &p.A2, &p.b1, &p.b2}) for (double& v : *arr) v *= 1e-200;
    });
    // One power of two on all six arrays cancels in the ratios, so the residuals stay as they
    // were. A product of four entries, though, shrinks by 2^-1200, past the smallest double,
    // 2^-1074.
    variant("underflow", [](problem& p) {  // every gradient's squared length underflows
        for (auto* arr : {&p.A1, &p.A2, &p.b1, &p.b2, &p.C, &p.d})
            for (double& v : *arr) v = std::ldexp(v, -300);
    });
    // The entries themselves stay finite, but squaring a numerator near 1e200 passes the largest
    // double, about 1.8e308, and gives infinity.
    variant("huge", [](problem& p) {
        for (auto* arr : {&p.A1, &p.A2, &p.b1, &p.b2}) for (double& v : *arr) v *= 1e200;
    });

    // The one-row worked example: a1 = e1, a2 = e2, c = e3, offsets 0.
    {
        rows r;
        const double e1[3] = {1, 0, 0}, e2[3] = {0, 1, 0}, e3[3] = {0, 0, 1};
        r.add(e1, 0, e2, 0, e3, 0);
        // (From (3, 4, -5), behind the one row, the modules refuse the start.)
        const double a[3] = {3, 4, 5}, c[3] = {0.5, -0.25, 2};
        // At (3, 4, 5) the ratios are 0.6 and 0.8, a residual of length 1. The second start gives
        // 0.25 and -0.125.
        t.push_back(r.make("unit345", a, 1e-3));
        t.push_back(r.make("unitmid", c, 0.1));
    }

    // A null directory leaves the synthetic problems alone in the table. Since load_tracks returns
    // an empty list for files it cannot open, a wrong directory shows up only as a shorter table.
    if (data_dir) {
        for (problem& p : load_tracks(data_dir, "dinosaur", 25, 1e-3)) t.push_back(std::move(p));
        for (problem& p : load_tracks(data_dir, "house", 8, 1e-3)) t.push_back(std::move(p));
    }
    return t;
}

}  // namespace qtable
