// The least-squares point and its proof: two-view tracks against the optimal two-view method
// (the global minimum in closed form through a polynomial of degree six), tracks with two local
// minima (the proof refuses or finds the global one), the proof's pieces checked against samples
// of the sublevel set, refusals of inputs the proof cannot stand on, and the same bits on many
// threads.
#include <algorithm>
#include <array>
#include <complex>
#include <thread>

#include "exact.h"
#include "problems.h"
#include "quellan/l2.h"
#include "quellan/optimum.h"
#include "scene.h"

namespace coretest {
namespace {

using quellan::l2result;
using quellan::l2status;

// ---- The optimal two-view method --------------------------------------------------------------
// The global minimum of d(x1, l1)^2 + d(x2, l2)^2 over the pairs of epipolar lines, which is the
// least-squares cost of the two views over every point of projective space: F from the cameras,
// both image points moved to the origin and the epipoles rotated onto the x axes; then the cost
// is s(t) = t^2 / (1 + f^2 t^2) + (c t + d)^2 / ((a t + b)^2 + f'^2 (c t + d)^2), whose
// stationary points are the real roots of a polynomial of degree six.

using M3 = std::array<std::array<double, 3>, 3>;

double det3(const double a[3], const double b[3], const double c[3]) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// The camera centre: the null vector of P (3-by-4, row-major).
std::array<double, 4> centre(const double P[12]) {
    std::array<double, 4> C{};
    for (int k = 0; k < 4; ++k) {
        double cols[3][3];
        for (int r = 0; r < 3; ++r)
            for (int j = 0, c = 0; j < 4; ++j)
                if (j != k) cols[c++][r] = P[4 * r + j];
        C[k] = ((k % 2) ? -1.0 : 1.0) * det3(cols[0], cols[1], cols[2]);
    }
    return C;
}

// F with x2' F x1 = 0: F = [e2]_x P2 P1^+, P1^+ = P1' (P1 P1')^-1.
M3 fundamental(const double P1[12], const double P2[12]) {
    const std::array<double, 4> C1 = centre(P1);
    double e2[3];
    for (int r = 0; r < 3; ++r)
        e2[r] = P2[4 * r] * C1[0] + P2[4 * r + 1] * C1[1] + P2[4 * r + 2] * C1[2] +
                P2[4 * r + 3] * C1[3];
    double PPt[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            PPt[i][j] = 0;
            for (int k = 0; k < 4; ++k) PPt[i][j] += P1[4 * i + k] * P1[4 * j + k];
        }
    double inv[3][3];
    const double dt = det3(PPt[0], PPt[1], PPt[2]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            inv[i][j] = (PPt[i1][j1] * PPt[i2][j2] - PPt[i1][j2] * PPt[i2][j1]) / dt;
        }
    double pinv[4][3];  // P1' inv
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 3; ++j) {
            pinv[k][j] = 0;
            for (int i = 0; i < 3; ++i) pinv[k][j] += P1[4 * i + k] * inv[i][j];
        }
    double Q[3][3];  // P2 pinv
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            Q[i][j] = 0;
            for (int k = 0; k < 4; ++k) Q[i][j] += P2[4 * i + k] * pinv[k][j];
        }
    const double ex[3][3] = {{0, -e2[2], e2[1]}, {e2[2], 0, -e2[0]}, {-e2[1], e2[0], 0}};
    M3 F{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) F[i][j] += ex[i][k] * Q[k][j];
    return F;
}

using poly = std::vector<double>;  // coefficients, lowest degree first

poly pmul(const poly& a, const poly& b) {
    poly c(a.size() + b.size() - 1, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) c[i + j] += a[i] * b[j];
    return c;
}

poly padd(const poly& a, const poly& b, double sb = 1.0) {
    poly c(std::max(a.size(), b.size()), 0.0);
    for (std::size_t i = 0; i < a.size(); ++i) c[i] += a[i];
    for (std::size_t i = 0; i < b.size(); ++i) c[i] += sb * b[i];
    return c;
}

// Every complex root (Durand-Kerner), then Newton on the real parts.
std::vector<double> real_candidates(const poly& p) {
    int n = static_cast<int>(p.size()) - 1;
    while (n > 0 && p[n] == 0) --n;
    std::vector<double> out;
    if (n < 1) return out;
    using cd = std::complex<double>;
    auto eval = [&](cd z) {
        cd s = p[n];
        for (int k = n - 1; k >= 0; --k) s = s * z + p[k];
        return s;
    };
    std::vector<cd> z(n);
    for (int k = 0; k < n; ++k) z[k] = std::pow(cd(0.4, 0.9), k);
    for (int it = 0; it < 2000; ++it)
        for (int k = 0; k < n; ++k) {
            cd den = p[n];
            for (int j = 0; j < n; ++j)
                if (j != k) den *= (z[k] - z[j]);
            z[k] -= eval(z[k]) / den;
        }
    for (const cd& r : z) {
        double t = r.real();
        for (int it = 0; it < 20; ++it) {
            double f = p[n], df = 0;
            for (int k = n - 1; k >= 0; --k) {
                df = df * t + f;
                f = f * t + p[k];
            }
            if (df == 0) break;
            t -= f / df;
        }
        out.push_back(t);
    }
    return out;
}

struct twoview {
    double cost;                 // the global minimum over projective space
    std::vector<double> minima;  // every local minimum of s(t), ascending
};

twoview optimal_two_view(const qtable::view& v1, const qtable::view& v2) {
    M3 F = fundamental(v1.P, v2.P);
    // Move the image points to the origin: F <- T2' F T1 with T = [1 0 x; 0 1 y; 0 0 1].
    const double T1[3][3] = {{1, 0, v1.u}, {0, 1, v1.v}, {0, 0, 1}};
    const double T2[3][3] = {{1, 0, v2.u}, {0, 1, v2.v}, {0, 0, 1}};
    M3 G{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l) G[i][j] += T2[k][i] * F[k][l] * T1[l][j];
    // Epipoles: F e1 = 0, F' e2 = 0 (cross products of rows / columns).
    auto cross = [](const double a[3], const double b[3], double c[3]) {
        c[0] = a[1] * b[2] - a[2] * b[1];
        c[1] = a[2] * b[0] - a[0] * b[2];
        c[2] = a[0] * b[1] - a[1] * b[0];
    };
    double r0[3] = {G[0][0], G[0][1], G[0][2]}, r1[3] = {G[1][0], G[1][1], G[1][2]};
    double c0[3] = {G[0][0], G[1][0], G[2][0]}, c1[3] = {G[0][1], G[1][1], G[2][1]};
    double e1[3], e2[3];
    cross(r0, r1, e1);
    cross(c0, c1, e2);
    const double n1 = std::hypot(e1[0], e1[1]), n2 = std::hypot(e2[0], e2[1]);
    for (int k = 0; k < 3; ++k) {
        e1[k] /= n1;
        e2[k] /= n2;
    }
    const double R1[3][3] = {{e1[0], e1[1], 0}, {-e1[1], e1[0], 0}, {0, 0, 1}};
    const double R2[3][3] = {{e2[0], e2[1], 0}, {-e2[1], e2[0], 0}, {0, 0, 1}};
    M3 H{};  // R2 G R1'
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l) H[i][j] += R2[i][k] * G[k][l] * R1[j][l];
    const double f = e1[2], fp = e2[2];
    const double a = H[1][1], b = H[1][2], c = H[2][1], d = H[2][2];
    // g(t) = t ((a t + b)^2 + f'^2 (c t + d)^2)^2 - (a d - b c) (1 + f^2 t^2)^2 (a t + b)(c t + d)
    const poly atb{b, a}, ctd{d, c};
    const poly q = padd(pmul(atb, atb), pmul(ctd, ctd), fp * fp);
    const poly one_ft{1, 0, f * f};
    const poly g = padd(pmul(poly{0, 1}, pmul(q, q)), pmul(pmul(pmul(one_ft, one_ft), atb), ctd),
                        -(a * d - b * c));
    auto s = [&](double t) {
        const double A = a * t + b, C = c * t + d;
        return t * t / (1 + f * f * t * t) + C * C / (A * A + fp * fp * C * C);
    };
    twoview out;
    out.cost = 1 / (f * f) + c * c / (a * a + fp * fp * c * c);  // t at infinity
    for (double t : real_candidates(g)) {
        const double v = s(t);
        out.cost = std::min(out.cost, v);
        const double h = 1e-4 * (1 + std::fabs(t));
        if (s(t - h) > v && s(t + h) > v) out.minima.push_back(v);
    }
    // Newton from the real parts of complex roots lands on real roots already found: one value
    // each.
    std::sort(out.minima.begin(), out.minima.end());
    std::vector<double> distinct;
    for (double v : out.minima)
        if (distinct.empty() || v > distinct.back() * (1 + 1e-9) + 1e-300) distinct.push_back(v);
    out.minima = distinct;
    return out;
}

// ---- Tracks -------------------------------------------------------------------------------------

qtable::problem track(const std::vector<qtable::view>& views) {
    return qtable::from_views("track", views, 1e-3);
}

quellan::probdata data(const qtable::problem& p) {
    return quellan::probdata{p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                             p.C.data(),  p.d.data(),  p.m};
}

struct run {
    quellan::optresult o;
    l2result r;
};

run from_optimum(const qtable::problem& p, int budget = 64) {
    std::vector<double> scratch(
        static_cast<std::size_t>(quellan::optimum_scratch(p.m) + quellan::l2_scratch(p.m, budget)));
    run out;
    out.o = quellan::optimum(data(p), vec3{p.x0[0], p.x0[1], p.x0[2]}, 1e-9, scratch.data());
    out.r = quellan::l2fromoptimum(data(p), out.o, 1e-12, budget, scratch.data());
    return out;
}

l2result from_start(const qtable::problem& p, const vec3& start, int budget = 64) {
    std::vector<double> scratch(static_cast<std::size_t>(quellan::l2_scratch(p.m, budget)));
    return quellan::l2point(data(p), start, 1e-12, budget, scratch.data());
}

// The proof's first pieces at x: the cost's enclosure, the level rho just above sqrt of its
// upper end, and the depth bounds over the sublevel set at rho.
struct pieces {
    const qtable::problem& p;
    std::vector<double> scratch, wlo, whi;
    double flo = 0, fhi = 0, gup = 0, rho = 0, eta[3] = {0, 0, 0};
    explicit pieces(const qtable::problem& q)
        : p(q), scratch(static_cast<std::size_t>(12 * q.m)), wlo(q.m), whi(q.m) {}
    bool at(const vec3& x) {
        if (!quellan::detail::l2enclose(data(p), x, &flo, &fhi, &gup, scratch.data())) return false;
        rho = std::sqrt(fhi) * (1 + 1e-15);
        return quellan::detail::l2depths(data(p), x, rho, wlo.data(), whi.data(), eta,
                                         scratch.data());
    }
};

// Two cameras looking at the origin from distance 10, `angle` radians apart, focal 800; the
// point X seen with Gaussian noise sigma.
std::vector<qtable::view> two_views(qtable::rng& g, double angle, double sigma, double X[3]) {
    std::vector<qtable::view> vs;
    const double target[3] = {0, 0, 0};
    for (int k = 0; k < 2; ++k) {
        const double th = (k == 0 ? -0.5 : 0.5) * angle;
        const double c[3] = {10 * std::sin(th), 0.3 * k, -10 * std::cos(th)};
        qtable::view v;
        qtable::look_at(c, target, 800, 320, 240, v.P);
        qtable::project(v.P, X, &v.u, &v.v);
        v.u += sigma * g.normal();
        v.v += sigma * g.normal();
        vs.push_back(v);
    }
    return vs;
}

// The global minimum of two views, wide to narrow baselines and small to large noise: where the
// proof says verified, the cost is the closed form's minimum to within 1e-9 of itself (the
// reference's own accuracy: its polynomial's coefficients lose about that much), and a verified
// point is never above the reference by more than that.
TEST(LeastSquares, TwoViewsAgreeWithTheClosedForm) {
    qtable::rng g(11);
    int verified = 0, total = 0;
    const double angles[] = {1.0, 0.3, 0.1, 0.03};
    const double sigmas[] = {0.5, 2.0, 10.0};
    for (double angle : angles)
        for (double sigma : sigmas)
            for (int k = 0; k < 25; ++k) {
                double X[3] = {g.range(-1, 1), g.range(-1, 1), g.range(-1, 1)};
                const std::vector<qtable::view> vs = two_views(g, angle, sigma, X);
                const twoview ref = optimal_two_view(vs[0], vs[1]);
                const qtable::problem p = track(vs);
                const run r = from_optimum(p);
                ++total;
                SCOPED_TRACE("angle " + std::to_string(angle) + " sigma " + std::to_string(sigma));
                // No point in front costs less than the projective minimum.
                EXPECT_GE(r.r.cost, ref.cost * (1 - 1e-9));
                if (r.r.status != l2status::verified) continue;
                ++verified;
                EXPECT_LE(r.r.cost, ref.cost * (1 + 1e-9)) << "verified above the global minimum";
                EXPECT_LE(r.r.lower, r.r.cost);
                EXPECT_GE(r.r.lower, ref.cost * (1 - 1e-9)) << "a lower bound above the minimum";
            }
    // Wide baselines are proved nearly always; the narrowest with large noise may be refused.
    EXPECT_GT(verified, total * 3 / 4);
}

// Two views with two local minima of the cost (short baseline, large noise), each descent
// started at the worse minimum's side: the result is refused, or verified at the global minimum
// (the second chance finds the better part and descends from it). Among the cases there must be
// some that really start in the worse basin.
TEST(LeastSquares, TwoLocalMinimaRefusedOrGlobal) {
    qtable::rng g(5);
    int cases = 0, worse_local = 0, found = 0;
    for (int k = 0; k < 4000 && cases < 40; ++k) {
        double X[3] = {g.range(-1, 1), g.range(-1, 1), g.range(-1, 1)};
        const std::vector<qtable::view> vs = two_views(g, g.range(0.005, 0.05), 30.0, X);
        const twoview ref = optimal_two_view(vs[0], vs[1]);
        if (ref.minima.size() < 2 || ref.minima[1] < ref.minima[0] * 1.01) continue;
        ++cases;
        const qtable::problem p = track(vs);
        // Starts along the first camera's ray of its image point, from near to far.
        const std::array<double, 4> C = centre(vs[0].P);
        for (double depth : {2.0, 5.0, 9.0, 15.0, 40.0, 200.0}) {
            // The point at this depth on the ray: c + depth * dir, dir from P's first three
            // columns (K R): dir = (KR)^-1 (u, v, 1).
            double M[3][3];
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) M[r][c] = vs[0].P[4 * r + c];
            const double rhs[3] = {vs[0].u, vs[0].v, 1};
            double dir[3];
            const double dt = det3(M[0], M[1], M[2]);
            for (int c = 0; c < 3; ++c) {
                double Mc[3][3];
                for (int r = 0; r < 3; ++r)
                    for (int j = 0; j < 3; ++j) Mc[r][j] = (j == c) ? rhs[r] : M[r][j];
                dir[c] = det3(Mc[0], Mc[1], Mc[2]) / dt;
            }
            const double n = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
            const vec3 s{C[0] / C[3] + depth * dir[0] / n, C[1] / C[3] + depth * dir[1] / n,
                         C[2] / C[3] + depth * dir[2] / n};
            const l2result r = from_start(p, s);
            if (r.status == l2status::behind) continue;
            if (r.cost > ref.cost * (1 + 1e-6)) ++worse_local;
            if (r.status != l2status::verified) continue;
            EXPECT_LE(r.cost, ref.cost * (1 + 1e-9)) << "a local minimum called global";
            if (r.restarted) ++found;
        }
    }
    EXPECT_GE(cases, 10);
    EXPECT_GT(worse_local, 0) << "no descent ended in the worse basin: the cases test nothing";
    RecordProperty("restarts_that_found_the_global_minimum", found);
}

// The depth bounds and the convexity bound hold on samples of the sublevel set D: every sampled
// point of D has its depths within the bounds, its distance within eta, and its Hessian at least
// 2 mu (the Hessian from its formula).
TEST(LeastSquares, ProofPiecesHoldOnSamplesOfTheSublevelSet) {
    qtable::rng g(3);
    for (int k = 0; k < 30; ++k) {
        double X[3];
        const int n = 2 + k % 4;
        const std::vector<qtable::view> vs = qtable::ring_scene(g, n, 2.0, 0, X);
        const qtable::problem p = track(vs);
        const run r = from_optimum(p);
        ASSERT_EQ(r.r.status, l2status::verified);
        pieces q(p);
        ASSERT_TRUE(q.at(r.r.x));
        EXPECT_LE(q.flo, r.r.cost);
        EXPECT_GE(q.fhi, r.r.cost);
        const double rho = q.rho;
        const std::vector<double>&wlo = q.wlo, &whi = q.whi;
        const double* eta = q.eta;
        double mu;
        ASSERT_TRUE(quellan::detail::l2convex(data(p), wlo.data(), whi.data(), rho, &mu));
        int inside = 0;
        for (int s = 0; s < 20000 && inside < 300; ++s) {
            // Sample in the box of eta, enlarged, and keep the points of D.
            const double h[3] = {1.5 * eta[0] * g.range(-1, 1), 1.5 * eta[1] * g.range(-1, 1),
                                 1.5 * eta[2] * g.range(-1, 1)};
            const double Y[3] = {r.r.x.x + h[0], r.r.x.y + h[1], r.r.x.z + h[2]};
            bool inD = true;
            double H[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
            std::vector<double> w(p.m);
            for (int i = 0; i < p.m && inD; ++i) {
                double a1[3], a2[3], c[3];
                for (int t = 0; t < 3; ++t) {
                    a1[t] = p.A1[i + t * p.m];
                    a2[t] = p.A2[i + t * p.m];
                    c[t] = p.C[i + t * p.m];
                }
                const double u = a1[0] * Y[0] + a1[1] * Y[1] + a1[2] * Y[2] + p.b1[i];
                const double v = a2[0] * Y[0] + a2[1] * Y[1] + a2[2] * Y[2] + p.b2[i];
                w[i] = c[0] * Y[0] + c[1] * Y[1] + c[2] * Y[2] + p.d[i];
                if (!(w[i] > 0) || std::sqrt(u * u + v * v) > rho * w[i]) inD = false;
                const double pu = u / w[i], qv = v / w[i], r2 = pu * pu + qv * qv;
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b)
                        H[a][b] += 2 / (w[i] * w[i]) *
                                   (a1[a] * a1[b] + a2[a] * a2[b] -
                                    2 * (pu * (a1[a] * c[b] + c[a] * a1[b]) +
                                         qv * (a2[a] * c[b] + c[a] * a2[b])) +
                                    3 * r2 * c[a] * c[b]);
            }
            if (!inD) continue;
            ++inside;
            for (int i = 0; i < p.m; ++i) {
                EXPECT_GE(w[i], wlo[i]);
                EXPECT_LE(w[i], whi[i]);
            }
            for (int t = 0; t < 3; ++t) EXPECT_LE(std::fabs(h[t]), eta[t]);
            for (int d = 0; d < 20; ++d) {
                const double e[3] = {g.range(-1, 1), g.range(-1, 1), g.range(-1, 1)};
                double q = 0;
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b) q += e[a] * H[a][b] * e[b];
                const double e2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
                EXPECT_GE(q, 2 * mu * e2 * (1 - 1e-9));
            }
        }
        EXPECT_GT(inside, 0);
    }
}

// Inputs the proof cannot stand on are refused: bounds made narrower than the truth, parallel
// rays (an unbounded sublevel set), one view, a start behind a row, NaN in the data, a gap that
// is not a positive number, and the optimum's failures carried over.
TEST(LeastSquares, RefusesWhatItCannotProve) {
    qtable::rng g(9);
    double X[3];
    const std::vector<qtable::view> vs = qtable::ring_scene(g, 3, 1.0, 0, X);
    const qtable::problem p = track(vs);
    const run r = from_optimum(p);
    ASSERT_EQ(r.r.status, l2status::verified);
    pieces q(p);
    ASSERT_TRUE(q.at(r.r.x));
    const double rho = q.rho;
    std::vector<double>&wlo = q.wlo, &whi = q.whi, &scratch = q.scratch;
    double* eta = q.eta;
    double mu;
    // Depth bounds that do not hold (a lower bound at or below zero) and a level so large that
    // the set is unbounded.
    std::vector<double> bad = wlo;
    bad[1] = 0;
    EXPECT_FALSE(quellan::detail::l2convex(data(p), bad.data(), whi.data(), rho, &mu));
    bad[1] = -wlo[1];
    EXPECT_FALSE(quellan::detail::l2convex(data(p), bad.data(), whi.data(), rho, &mu));
    EXPECT_FALSE(quellan::detail::l2depths(data(p), r.r.x, 1e6, wlo.data(), whi.data(), eta,
                                           scratch.data()));
    EXPECT_FALSE(quellan::detail::l2convex(data(p), wlo.data(), whi.data(), 1e6, &mu));

    // Parallel rays: two cameras translated along their common axis see the same image point;
    // the cost falls towards infinity along the ray.
    {
        std::vector<qtable::view> par(2);
        const double t[3] = {0, 0, 100};
        for (int k = 0; k < 2; ++k) {
            const double c[3] = {0.5 * k, 0, -10};
            qtable::look_at(c, t, 800, 320, 240, par[k].P);
            par[k].u = 320.3 + 0.4 * k;
            par[k].v = 240.1;
        }
        const qtable::problem q = track(par);
        const l2result s = from_start(q, vec3{0.25, 0, 20});
        EXPECT_NE(s.status, l2status::verified);
    }
    // One view: a continuum of minima along the ray; not proved.
    {
        const qtable::problem q = track({vs[0]});
        const l2result s = from_start(q, vec3{X[0], X[1], X[2]});
        EXPECT_NE(s.status, l2status::verified);
    }
    // A start behind a row (twice the first camera's centre, which looks at the origin):
    // nothing is done.
    {
        const std::array<double, 4> C = centre(vs[0].P);
        const vec3 far{2 * C[0] / C[3], 2 * C[1] / C[3], 2 * C[2] / C[3]};
        const l2result b = from_start(p, far);
        EXPECT_EQ(b.status, l2status::behind);
        EXPECT_SAME_VEC(far, b.x);
    }
    // NaN in the data and a gap that is not a positive number.
    {
        qtable::problem q = p;
        q.b2[1] = NaN;
        EXPECT_EQ(from_start(q, r.r.x).status, l2status::nonfinite);
        std::vector<double> s(static_cast<std::size_t>(quellan::l2_scratch(p.m, 0)));
        for (double gap : {0.0, -1.0, NaN, inf})
            EXPECT_EQ(quellan::l2point(data(p), r.r.x, gap, 0, s.data()).status, l2status::badgap);
    }
    // The optimum's failures: infeasible and nonfinite carried over with its point.
    {
        quellan::optresult o = r.o;
        o.status = quellan::optstatus::infeasible;
        std::vector<double> s(static_cast<std::size_t>(quellan::l2_scratch(p.m, 64)));
        l2result c = quellan::l2fromoptimum(data(p), o, 1e-12, 64, s.data());
        EXPECT_EQ(c.status, l2status::infeasible);
        EXPECT_SAME_VEC(o.x, c.x);
        o.status = quellan::optstatus::notcertified;
        c = quellan::l2fromoptimum(data(p), o, 1e-12, 64, s.data());
        // The least-squares proof stands on its own: from a point in front it may still verify.
        EXPECT_TRUE(c.status == l2status::verified || c.status == l2status::notcertified);
    }
}

// Twelve cameras on a ring of radius 6 looking at its centre; a point seen by three of them, one
// view about 50 px off. Approached along that view's own ray its residual falls to 0, and the
// descent from the certified minimax point slides into that camera's centre (the residual there
// is 0 / 0): no least-squares point. The minimax point stands, bit for bit, with no verdict of
// local or verified, and every depth at the point returned is clear of 0.
TEST(LeastSquares, NeverACameraCentre) {
    // P = K [R | -R c], R's rows x = y cross z, y = (0, 1, 0), z = -c / |c|; K: focal 500,
    // principal point (320, 240).
    std::vector<qtable::view> ring(12);
    for (int j = 0; j < 12; ++j) {
        const double a = 2 * 3.141592653589793 * j / 12;
        const double c[3] = {6 * std::sin(a), 0, -6 * std::cos(a)};
        const double n = std::sqrt(c[0] * c[0] + c[2] * c[2]);
        const double z[3] = {-c[0] / n, 0, -c[2] / n};
        const double R[3][3] = {{z[2], 0, -z[0]}, {0, 1, 0}, {z[0], z[1], z[2]}};
        for (int r = 0; r < 3; ++r) {
            const double t = -((R[r][0] * c[0] + R[r][1] * c[1]) + R[r][2] * c[2]);
            const double row[4] = {R[r][0], R[r][1], R[r][2], t};
            for (int k = 0; k < 4; ++k) ring[j].P[4 * r + k] = r < 2 ? 500 * row[k] : row[k];
        }
        for (int k = 0; k < 4; ++k) {
            ring[j].P[k] += 320 * ring[j].P[8 + k];
            ring[j].P[4 + k] += 240 * ring[j].P[8 + k];
        }
    }
    const int seen[3] = {2, 9, 8};
    const double uv[3][2] = {{190.65728512130704, 230.00100801960377},
                             {465.49139048014484, 274.3724842413701},
                             {311.47765570566486, 284.90810635032602}};
    std::vector<qtable::view> vs;
    for (int k = 0; k < 3; ++k) {
        qtable::view v = ring[seen[k]];
        v.u = uv[k][0];
        v.v = uv[k][1];
        vs.push_back(v);
    }
    const qtable::problem p = track(vs);
    const run r = from_optimum(p);
    ASSERT_EQ(r.o.status, quellan::optstatus::certified);
    EXPECT_NE(r.r.status, l2status::verified);
    EXPECT_NE(r.r.status, l2status::local);
    EXPECT_SAME_VEC(r.o.x, r.r.x);
    EXPECT_EQ(r.r.lower, 0.0);
    const auto least_depth = [&p](const vec3& x) {
        double least = inf;
        for (int i = 0; i < p.m; ++i)
            least = std::min(
                least, ((p.C[i] * x.x + p.C[i + p.m] * x.y) + p.C[i + 2 * p.m] * x.z) + p.d[i]);
        return least;
    };
    EXPECT_GT(least_depth(r.r.x), 1e-3);
    // From starts beside that centre (6e-6 to 6e-12 in front of it): a point called a minimum
    // is never at the centre.
    const std::array<double, 4> C = centre(vs[0].P);
    for (double t : {1e-6, 1e-9, 1e-12}) {
        const vec3 near{C[0] / C[3] * (1 - t), C[1] / C[3], C[2] / C[3] * (1 - t)};
        const l2result n = from_start(p, near);
        if (n.status == l2status::verified || n.status == l2status::local) {
            EXPECT_GT(least_depth(n.x), 1e-3) << "start " << t << " from the centre";
        }
    }
}

// The descent and the proof give the same bits on every thread, whatever runs beside them.
TEST(LeastSquares, SameBitsOnManyThreads) {
    std::vector<qtable::problem> ps;
    qtable::rng g(21);
    for (int k = 0; k < 200; ++k) {
        double X[3];
        ps.push_back(track(qtable::ring_scene(g, 2 + k % 9, 0.5 + (k % 4) * 0.5, k % 7 == 0, X)));
    }
    std::vector<l2result> one(ps.size());
    for (std::size_t k = 0; k < ps.size(); ++k) one[k] = from_optimum(ps[k]).r;
    std::vector<std::thread> ts;
    std::vector<std::vector<l2result>> many(8, std::vector<l2result>(ps.size()));
    for (int t = 0; t < 8; ++t)
        ts.emplace_back([&, t] {
            for (std::size_t k = 0; k < ps.size(); ++k) {
                const std::size_t j = (k + 25 * static_cast<std::size_t>(t)) % ps.size();
                many[t][j] = from_optimum(ps[j]).r;
            }
        });
    for (auto& t : ts) t.join();
    for (int t = 0; t < 8; ++t)
        for (std::size_t k = 0; k < ps.size(); ++k) {
            EXPECT_SAME_VEC(one[k].x, many[t][k].x);
            EXPECT_SAME(one[k].cost, many[t][k].cost);
            EXPECT_SAME(one[k].lower, many[t][k].lower);
            EXPECT_EQ(one[k].status, many[t][k].status);
        }
}

}  // namespace
}  // namespace coretest
