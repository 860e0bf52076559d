// A C++ user's program against the installed headers and libraries: one point seen by three
// cameras, by the descent (solve), the certified optimum and the scene (triangulate). Exits 1,
// saying why, when an answer is not what the library promises.
#include <cstdio>
#include <cstring>
#include <vector>

#include "quellan/optimum.h"
#include "quellan/quellan.h"
#include "quellan/scene.h"
#include "quellan/scene_run.h"

namespace {

int failures = 0;

void expect(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAIL: %s\n", what);
        ++failures;
    }
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

int main() {
    // P_j = K [I | -c_j], the point (0.5, -0.2, 5) near the image points below.
    const double K[3][3] = {{500, 0, 320}, {0, 500, 240}, {0, 0, 1}};
    const double centres[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    std::vector<double> P(36);
    for (int j = 0; j < 3; ++j)
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) P[r + 3 * c + 12 * j] = K[r][c];
            double t = 0;
            for (int c = 0; c < 3; ++c) t -= K[r][c] * centres[j][c];
            P[r + 9 + 12 * j] = t;
        }
    const double uv[3][2] = {{370.2, 220.1}, {270.1, 219.7}, {369.8, 120.3}};
    std::vector<double> obs(12);  // [point, view, u, v], 3-by-4 column-major
    for (int k = 0; k < 3; ++k) {
        obs[k] = 1;
        obs[k + 3] = k + 1;
        obs[k + 6] = uv[k][0];
        obs[k + 9] = uv[k][1];
    }

    quellan::scene s{};
    s.P = P.data();
    s.n = 3;
    s.obs = obs.data();
    s.K = 3;
    s.tol = 1e-3;
    s.fixsigns = true;
    s.threads = 2;
    const quellan::sceneresult r = quellan::triangulate(s);
    expect(r.check.fault == quellan::scenefault::none && r.N == 1, "the scene is accepted");
    if (failures) return 1;
    expect(r.valid[0] == 1, "the point is valid");

    // The same point by the descent on its rows, from the scene's start: the same bits.
    double A1[9], A2[9], b1[3], b2[3], C[9], d[3];
    for (int k = 0; k < 3; ++k) {
        double P1[4], P2[4], P3[4];
        quellan::camera_rows(&P[12 * k], r.negated[k] == 1, P1, P2, P3);
        quellan::view_row(P1, P2, P3, uv[k][0], uv[k][1], k, 3, A1, A2, b1, b2, C, d);
    }
    const quellan::probdata p{A1, A2, b1, b2, C, d, 3};
    const quellan::result q = quellan::solve(p, {r.start[0], r.start[1], r.start[2]}, 1e-3);
    expect(same_bits(q.x.x, r.X[0]) && same_bits(q.x.y, r.X[1]) && same_bits(q.x.z, r.X[2]),
           "solve() gives the scene's point bit for bit");
    expect(q.iters == r.iters[0] && static_cast<int>(q.exit) + 1 == r.exit[0],
           "solve() ends as the scene's descent does");

    // The certified optimum: a bound below the descent's value, the point near the truth.
    std::vector<double> scratch(static_cast<size_t>(quellan::optimum_scratch(3)));
    const quellan::optresult o = quellan::optimum(p, q.x, 1e-9, scratch.data());
    expect(o.status == quellan::optstatus::certified, "the optimum is certified");
    expect(o.lower > 0 && o.lower <= o.F && o.F <= q.err, "lower <= F* <= the descent's F");
    const double dx = o.x.x - 0.5, dy = o.x.y + 0.2, dz = o.x.z - 5;
    expect(dx * dx + dy * dy + dz * dz < 0.05 * 0.05, "the optimum lies near (0.5, -0.2, 5)");

    std::printf("consumer: x = (%.6f, %.6f, %.6f), F = %.6g, %s, lower %.6g\n", o.x.x, o.x.y, o.x.z,
                o.F, quellan::statusname(o.status), o.lower);
    return failures ? 1 : 0;
}
