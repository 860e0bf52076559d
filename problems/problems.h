// The problem library: problems of quellan, their text format, the real tracks of a data folder
// with their linear estimates, and the table of problems that every build of quellan must solve
// to the same bits (synthetic scenes: scene.h). The tests, the demo, the stand-in host's tools
// and the benchmarks link it.
//
// One problem a line:  name m tol x0x x0y x0z A1[3m] A2[3m] b1[m] b2[m] C[3m] d[m]
// One answer a line:   name x y z err iters
// m is decimal; every double is the 16 hex digits of its bit pattern, so nothing is lost.
#ifndef QUELLAN_PROBLEMS_PROBLEMS_H
#define QUELLAN_PROBLEMS_PROBLEMS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace qtable {

struct problem {
    std::string name;
    int m = 0;
    double tol = 0;
    double x0[3] = {0, 0, 0};
    std::vector<double> A1, A2, b1, b2, C, d;
};

struct answer {
    std::string name;
    double x[3];
    double err;
    double iters;
};

// The 64-bit pattern of a double, and back; its 16 hex digits.
std::uint64_t bits(double v);
double from_bits(std::uint64_t b);
std::string hex(double v);

// Writes one problem line / one answer line.
void write_problem(std::FILE* out, const problem& p);
void write_answer(std::FILE* out, const answer& a);

// Reads the whole file; false with a message on stderr when it cannot.
bool read_problems(const char* path, std::vector<problem>* out);

// The table: fixed worked cases, synthetic camera scenes (exact, noisy, with outliers),
// degenerate data, and when data_dir is not null the real tracks found there.
std::vector<problem> make_table(const char* data_dir);

// One observation: a camera matrix (3-by-4, row-major) and the image point (u, v) it sees.
struct view {
    double P[12];
    double u, v;
};

// Rows given one at a time (a1, a2, c as triples), laid out column-major by make().
struct rows {
    std::vector<double> a1, a2, b1, b2, c, d;

    void add(const double A1[3], double B1, const double A2[3], double B2, const double C[3],
             double D);
    problem make(const std::string& name, const double x0[3], double tol) const;
};

// The problem of a point seen in these views: row j holds
//   A1 = P(1,1:3) - u P(3,1:3), b1 = P(1,4) - u P(3,4), A2, b2 likewise with v and P(2,:),
//   C = P(3,1:3), d = P(3,4);
// x0 is the linear estimate (or the origin when there is none).
problem from_views(const std::string& name, const std::vector<view>& views, double tol);

// Linear (DLT) estimate: the smallest eigenvector of the 4-by-4 normal matrix, dehomogenised.
// False when it has no finite dehomogenisation.
bool linear_estimate(const std::vector<view>& views, double X[3]);

// The real tracks of a data folder: sequence "dinosaur" or "house"; every k-th track
// (k = every), started from the linear estimate. Empty when the files are not there.
std::vector<problem> load_tracks(const char* data_dir, const char* sequence, int every, double tol);

// A whole scene as the scene function takes it: n cameras P (3-by-4-by-n, column-major: P(r,c,j)
// at r + 3c + 12j) and K observations obs (K-by-4, column-major, rows [point, view, u, v],
// 1-based).
struct scenedata {
    int n = 0;
    long long N = 0, K = 0;
    std::vector<double> P, obs;
};

// n ring cameras around N points in the unit cube; point p is seen by 2 to maxviews of them
// (consecutive on the ring), with Gaussian pixel noise sigma; every 40th point has one view
// displaced by 20 to 60 pixels. The observations come point by point.
scenedata make_scenedata(std::uint64_t seed, int n, long long N, int maxviews, double sigma);

// The real sequence "dinosaur" or "house" of a data folder as one scene: point t is track t of
// the file (tracks seen in fewer than two views included). Empty when the files are not there.
scenedata load_scenedata(const char* data_dir, const char* sequence);

// Scenes as text, one a line: "scene NAME n K P[12n] obs[4K]", n and K decimal, every double the
// 16 hex digits of its bits (so that every platform reads the same scene: the generator's
// cosines need not agree in their last bits). read_scenes: false with a message on stderr.
// The tracks of d seen in lo to hi views, numbered anew from 1 in their order; the cameras and
// each kept observation as they are.
scenedata tracks_seen(const scenedata& d, long long lo, long long hi);

void write_scene(std::FILE* out, const std::string& name, const scenedata& s);
bool read_scenes(const char* path, std::vector<std::pair<std::string, scenedata>>* out);

// The view of observation i (0-based) of a scene: its camera's matrix and image point.
view view_of(const scenedata& s, std::size_t i);
// The views of point p (0-based) of a scene, in the order of its observations.
std::vector<view> views_of(const scenedata& s, long long p);
// The views of every point, in one pass over the observations (tracks_of(s)[p] = views_of(s, p)).
std::vector<std::vector<view>> tracks_of(const scenedata& s);

}  // namespace qtable

#endif
