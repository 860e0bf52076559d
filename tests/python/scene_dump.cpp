// The C++ library's answer to a scene, for the Python package's tests: the same call as the
// package makes, from the arrays as the library takes them, written back as raw doubles.
//
//   scene_dump IN OUT
//   IN   doubles: n, K, N (0: the linear estimates), tol, fixsigns, optimum, threads, threshold
//        (0: none), maximum, budget, direct, rowstart, l2, then P
//        (12n, column-major 3-by-4-by-n), obs (4K, K-by-4 column-major, 1-based indices), and
//        the starts (3N, N-by-3 column-major) when N > 0
//   OUT  doubles: N, then X (3N), err, iters, exit, status, valid, gap, views (N each),
//        negated (n), starterr (N), start (3N), repeated (N), used (K), meanerr (N), worst
//        (N, 1-based), with a threshold inlier (K), outliers, consensus, maxinliers (N), with l2
//        cost (N); or
//        -1 and the fault code and row
#include <cstdio>
#include <vector>

#include "quellan/scene_run.h"

namespace {

bool read_all(const char* path, std::vector<double>* v) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    double x;
    while (std::fread(&x, sizeof x, 1, f) == 1) v->push_back(x);
    std::fclose(f);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<double> in;
    if (argc != 3 || !read_all(argv[1], &in) || in.size() < 13) {
        std::fprintf(stderr, "usage: scene_dump IN OUT\n");
        return 2;
    }
    const auto n = static_cast<long long>(in[0]);
    const auto K = static_cast<long long>(in[1]);
    const auto N = static_cast<long long>(in[2]);
    if (in.size() != static_cast<std::size_t>(13 + 12 * n + 4 * K + 3 * N)) {
        std::fprintf(stderr, "scene_dump: %s has the wrong size\n", argv[1]);
        return 2;
    }
    quellan::scene s{};
    s.n = static_cast<int>(n);
    s.K = K;
    s.tol = in[3];
    s.fixsigns = in[4] != 0;
    s.optimum = in[5] != 0;
    s.threads = in[6] >= 1 ? static_cast<int>(in[6]) : 0;
    s.details = true;
    s.threshold = in[7];
    s.maximum = in[8] != 0;
    s.budget = static_cast<long long>(in[9]);
    s.direct = in[10] != 0;
    s.rowstart = in[11] != 0;
    s.l2 = in[12] != 0;
    s.optimum = s.optimum || s.l2;
    s.P = in.data() + 13;
    s.obs = s.P + 12 * n;
    if (N > 0) {
        s.start = s.obs + 4 * K;
        s.N = N;
    }
    const quellan::sceneresult r = quellan::triangulate(s);
    std::vector<double> out;
    if (r.check.fault != quellan::scenefault::none) {
        out = {-1.0, static_cast<double>(r.check.fault), static_cast<double>(r.check.row)};
    } else {
        out.push_back(static_cast<double>(r.N));
        for (const auto* v :
             {&r.X,     &r.err,     &r.iters,    &r.exit,      &r.status,     &r.valid, &r.gap,
              &r.views, &r.negated, &r.starterr, &r.start,     &r.repeated,   &r.used,  &r.meanerr,
              &r.worst, &r.inlier,  &r.outliers, &r.consensus, &r.maxinliers, &r.cost})
            out.insert(out.end(), v->begin(), v->end());
    }
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f || std::fwrite(out.data(), sizeof(double), out.size(), f) != out.size()) return 1;
    return std::fclose(f) == 0 ? 0 : 1;
}
