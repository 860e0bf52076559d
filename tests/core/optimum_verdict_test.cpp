// Every verdict of the certified optimum backed by its numbers: an exact fit only where the
// residuals are shown below a floor that is finite for every row (affine cameras included), a
// certified gap only against an error-bounded upper value of F at the returned point (never
// negative), no underflow passing as an exact fit, the same verdict and the same bits up to the
// scale under exact power-of-two rescaling of the rows, the numerators, the coordinates and the
// whole problem, Farkas certificates of problems whose depths cancel exactly, and no point
// returned at a row's camera centre. Each case comes from a fault that once gave another answer.
#include <cmath>
#include <vector>

#include "exact.h"
#include "hard.h"
#include "optimum_cases.h"
#include "optimum_scale.h"
#include "optimum_verify.h"
#include "quellan/optimum.h"

namespace coretest {
namespace {

using quellan::optresult;
using quellan::optstatus;

optresult run(const problem& p, const vec3& start, double relgap = 1e-9) {
    std::vector<double> scratch(static_cast<std::size_t>(quellan::optimum_scratch(p.m)) + 1);
    return quellan::optimum(p.data(), start, relgap, scratch.data());
}

// The rows of camera P (3-by-4, row by row) seeing (u, v): u P3 - P1 and v P3 - P2 over P3.
row camera_row(const double P[12], double u, double v) {
    return row{{P[0] - u * P[8], P[1] - u * P[9], P[2] - u * P[10]},
               {P[4] - v * P[8], P[5] - v * P[9], P[6] - v * P[10]},
               P[3] - u * P[11],
               P[7] - v * P[11],
               {P[8], P[9], P[10]},
               P[11]};
}

// An upper bound on F at x in double-double, as a check of its own (the depths positive).
double fup(const problem& p, const vec3& x) {
    return quellan::opt::verify_at(p.data(), x, true).Fup;
}

TEST(OptimumVerdict, AffineCamerasAreSolvedNotTakenForExactFits) {
    // Three affine cameras (last row 0 0 0 1): every c_i = 0, so the old floor,
    // 1e-12 max |a_i| / |c_i|, was infinite and the start passed as an exact fit (err 0.0707);
    // then each row's residual, flat along one axis, and the projective chart, singular for
    // constant depths, left the small sets unsolved (iterlimit). The optimum is three equal
    // residuals sqrt(0.005) at (0.45, 0.15, 3.95) (each camera sees two of its coordinates),
    // certified from every start: the observations themselves (a residual zero there), the
    // origin, one far along x; and with two projective cameras beside two affine ones (whose
    // optimum is not known in closed form: certified, the certificate checked).
    const double P1[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    const double P2[12] = {0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    const double P3[12] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const double K0[12] = {500, 0, 320, 0, 0, 500, 240, 0, 0, 0, 1, 0};
    const double K1[12] = {500, 0, 320, -500, 0, 500, 240, 0, 0, 0, 1, 0};
    const problem p({camera_row(P1, 0.5, 0.2), camera_row(P2, 4.0, 0.1), camera_row(P3, 0.4, 3.9)});
    const problem mixed({camera_row(P1, 0.5, 0.2), camera_row(P2, 4.0, 0.1),
                         camera_row(K0, 377.3, 258.8), camera_row(K1, 250.3, 259.4)});
    const double best = std::sqrt(0.005);
    for (const vec3& s : {vec3{0.5, 0.2, 4}, vec3{0, 0, 0}, vec3{1e6, -3, 2}}) {
        const optresult o = run(p, s);
        ASSERT_EQ(o.status, optstatus::certified) << quellan::statusname(o.status);
        EXPECT_LE(o.lower, best);
        EXPECT_GE(o.Fup, best);
        EXPECT_TRUE(quellan::checkbound(p.data(), o.cert));
        const optresult q = run(mixed, s);
        ASSERT_EQ(q.status, optstatus::certified) << quellan::statusname(q.status);
        EXPECT_TRUE(quellan::checkbound(mixed.data(), q.cert));
        EXPECT_LE(q.Fup, q.lower * (1 + 1e-9));
    }

    // A depth row of C = (1e-30, 0, 0): its floor term was 1e18 (an exact fit at F = 142 px).
    problem q = fromcase(optcases::cases()[2]);
    q.C[0] = 1e-30;
    q.C[q.m] = q.C[2 * q.m] = 0;
    q.d[0] = 1;
    const optresult r = run(q, vec3{0.23, -0.12, 0.27});
    EXPECT_NE(r.status, optstatus::exactfit) << "F " << r.F << " floor " << r.floor;
    EXPECT_LT(r.floor, 1e-6);

    // A finite coefficient of 1.797e308 beside ones of order 1: the old floor and F were both
    // infinite (inf <= inf: exactfit). In unit range its residual is representable and the
    // others' are not shown small against their own terms: no exact fit.
    problem h = fromcase(optcases::cases()[2]);
    h.A1[1] = 1.797e308;
    const optresult e = run(h, vec3{0.23, -0.12, 0.27});
    EXPECT_NE(e.status, optstatus::exactfit) << "F " << e.F << " floor " << e.floor;
    if (e.status == optstatus::certified) {
        EXPECT_TRUE(quellan::checkbound(h.data(), e.cert));
    }
}

// Near-exact fits far out: two pairs of identical rows, depths about 1e5, residuals about 1e-12
// of the terms. F in double cancels there; a gap decided on it came out negative and the status
// certified where the gap at the returned point was far wider.
TEST(OptimumVerdict, CertifiedGapsHoldAgainstTheUpperBoundAtThePoint) {
    int certified = 0;
    for (int k = 0; k < 40; ++k) {
        optcases::camcase c = optcases::cases()[static_cast<std::size_t>(k % 6)];
        for (int t = 0; t < 2 * c.n && t < 20; ++t)
            c.offs[t] = (k < 20 ? 2e-5 : 5e-6) * static_cast<double>((t * 7 + k) % 11 - 5);
        problem p = fromcase(c);
        // The scene 1e5 away along the depth axis, and rows 0 and 1 given twice.
        for (int i = 0; i < p.m; ++i) p.d[static_cast<std::size_t>(i)] += 1e5 * p.C[i + 2 * p.m];
        std::vector<row> rs;
        for (int i = 0; i < p.m; ++i) {
            const auto at = [&](const std::vector<double>& M, int r) {
                return vec3{M[static_cast<std::size_t>(r)], M[static_cast<std::size_t>(r + p.m)],
                            M[static_cast<std::size_t>(r + 2 * p.m)]};
            };
            const row r{at(p.A1, i),
                        at(p.A2, i),
                        p.b1[static_cast<std::size_t>(i)],
                        p.b2[static_cast<std::size_t>(i)],
                        at(p.C, i),
                        p.d[static_cast<std::size_t>(i)]};
            rs.push_back(r);
            if (i < 2) rs.push_back(r);
        }
        const problem q(rs);
        const optresult o = run(q, vec3{0.23, -0.12, 0.27 - 1e5});
        if (o.lower > 0) {
            EXPECT_GE(o.gap, 0) << k;
            EXPECT_LE(o.lower, fup(q, o.x)) << k;
        }
        if (o.status == optstatus::certified) {
            ++certified;
            EXPECT_LE((fup(q, o.x) - o.lower) / o.lower, 1e-9 * (1 + 1e-6)) << k;
            EXPECT_TRUE(quellan::checkbound(q.data(), o.cert)) << k;
        }
        if (o.status == optstatus::exactfit) {
            EXPECT_LE(fup(q, o.x), o.floor) << k;
        }
    }
    EXPECT_GT(certified, 0);
}

TEST(OptimumVerdict, UnderflowingSquaresAreNoExactFit) {
    // The whole problem, or its numerators, times 2^-530 to 2^-600: u^2 underflows in double and
    // F computed to 0 (exactfit at the start, lower 0). The same verdict as the problem itself,
    // the point the same and the values scaled exactly.
    const problem base = fromcase(optcases::cases()[3]);
    const vec3 start{0.23, -0.12, 0.27};
    const optresult b = run(base, start);
    ASSERT_EQ(b.status, optstatus::certified);
    for (int k : {-530, -560, -600}) {
        problem whole = base, uv = base;
        for (auto* arr : {&whole.A1, &whole.A2, &whole.b1, &whole.b2, &whole.C, &whole.d})
            for (double& v : *arr) v = quellan::opt::scale2(v, k);
        for (auto* arr : {&uv.A1, &uv.A2, &uv.b1, &uv.b2})
            for (double& v : *arr) v = quellan::opt::scale2(v, k);
        const optresult w = run(whole, start), u = run(uv, start);
        EXPECT_EQ(w.status, optstatus::certified) << k << " " << quellan::statusname(w.status);
        EXPECT_SAME_VEC(b.x, w.x);
        EXPECT_SAME(b.F, w.F);
        EXPECT_SAME(b.lower, w.lower);
        EXPECT_EQ(u.status, optstatus::certified) << k << " " << quellan::statusname(u.status);
        EXPECT_SAME_VEC(b.x, u.x);
        EXPECT_SAME(quellan::opt::scale2(b.F, k), u.F);
        EXPECT_SAME(quellan::opt::scale2(b.lower, k), u.lower);
    }
}

// Every problem of the table and every hard problem at scales 2^k over the range: the whole
// problem, the numerators alone (residuals times 2^k), the coordinates (columns times 2^-k, the
// start times 2^k) and each coordinate by its own power (2^k, 2^(k+9), 2^(k-13)), where the
// start, off zero in every coordinate, sets their scales. Where
// the scaled data are exact, the same verdict and the same bits up to the scale.
// The start sets each coordinate's scale: none of them zero.
bool each_scale_from(const vec3& x) { return x.x != 0 && x.y != 0 && x.z != 0; }

TEST(OptimumVerdict, SameVerdictAndBitsUnderExactRescaling) {
    std::vector<qtable::problem> probs = qtable::make_table("");
    const qtable::hardkind kinds[] = {qtable::hardkind::nearparallel, qtable::hardkind::video,
                                      qtable::hardkind::duplicated};
    for (qtable::hardkind h : kinds)
        for (int i = 0; i < 6; ++i) probs.push_back(qtable::hard_problem(h, i));
    const int grid[] = {-1000, -700, -400, -150, -40, 40, 150, 400, 700, 1000};
    using quellan::opt::scale2_exact;
    long compared = 0;
    for (const qtable::problem& q : probs) {
        problem p;
        p.A1 = q.A1, p.A2 = q.A2, p.b1 = q.b1, p.b2 = q.b2, p.C = q.C, p.d = q.d, p.m = q.m;
        const vec3 x0{q.x0[0], q.x0[1], q.x0[2]};
        const optresult b = run(p, x0);
        for (int k : grid)
            for (int kind = 0; kind < 4; ++kind) {
                problem s = p;
                vec3 y0 = x0;
                bool exact = true;
                const int ek[3] = {k, kind == 3 ? k + 9 : k, kind == 3 ? k - 13 : k};
                auto sc = [&](std::vector<double>& v, int e) {
                    for (double& x : v) {
                        double r;
                        exact = scale2_exact(x, e, &r) && exact;
                        x = r;
                    }
                };
                if (kind == 0) {
                    for (auto* a : {&s.A1, &s.A2, &s.b1, &s.b2, &s.C, &s.d}) sc(*a, k);
                } else if (kind == 1) {
                    for (auto* a : {&s.A1, &s.A2, &s.b1, &s.b2}) sc(*a, k);
                } else {
                    for (auto* a : {&s.A1, &s.A2, &s.C})
                        for (int j = 0; j < 3; ++j)
                            for (int i = 0; i < p.m; ++i) {
                                double& v = (*a)[static_cast<std::size_t>(i + j * p.m)];
                                double r;
                                exact = scale2_exact(v, -ek[j], &r) && exact;
                                v = r;
                            }
                    double* c[3] = {&y0.x, &y0.y, &y0.z};
                    for (int j = 0; j < 3; ++j) {
                        double r;
                        exact = scale2_exact(*c[j], ek[j], &r) && exact;
                        *c[j] = r;
                    }
                }
                if (!exact || (kind == 3 && !(each_scale_from(x0) && each_scale_from(y0))))
                    continue;
                const optresult o = run(s, y0);
                const int kf = kind == 1 ? k : 0;
                const int kx[3] = {kind >= 2 ? ek[0] : 0, kind >= 2 ? ek[1] : 0,
                                   kind >= 2 ? ek[2] : 0};
                double F, lower, x[3];
                // Where the answer's values leave the range, the verdict is nonfinite instead.
                if (!scale2_exact(b.F, kf, &F) || !scale2_exact(b.lower, kf, &lower) ||
                    !scale2_exact(b.x.x, kx[0], &x[0]) || !scale2_exact(b.x.y, kx[1], &x[1]) ||
                    !scale2_exact(b.x.z, kx[2], &x[2]))
                    continue;
                ++compared;
                ASSERT_EQ(o.status, b.status)
                    << q.name << " kind " << kind << " k " << k << ": "
                    << quellan::statusname(o.status) << " vs " << quellan::statusname(b.status);
                if (b.status == optstatus::badgap || b.status == optstatus::nonfinite) continue;
                EXPECT_SAME(F, o.F) << q.name << " kind " << kind << " k " << k;
                EXPECT_SAME(lower, o.lower) << q.name << " kind " << kind << " k " << k;
                EXPECT_SAME_VEC((vec3{x[0], x[1], x[2]}), o.x)
                    << q.name << " kind " << kind << " k " << k;
                EXPECT_EQ(o.iters, b.iters) << q.name << " kind " << kind << " k " << k;
                // The certificate handed out at every scale, and one the check accepts there.
                EXPECT_EQ(o.cert.n, b.cert.n) << q.name << " kind " << kind << " k " << k;
                if (o.cert.n > 0) {
                    EXPECT_TRUE(quellan::checkbound(s.data(), o.cert))
                        << q.name << " kind " << kind << " k " << k;
                }
            }
    }
    EXPECT_GT(compared, 1000);
}

TEST(OptimumVerdict, FarkasCertificatesWhereTheDepthsCancelExactly) {
    // Four rows whose c sum to zero, d = 0: sum w_i = 0 everywhere, so no point is in front of
    // all four.
    const problem four({{{1, 0, 0}, {0, 1, 0}, 0, 0, {1, 0, 0}, 0},
                        {{0, 1, 0}, {0, 0, 1}, 0, 0, {0, 1, 0}, 0},
                        {{0, 0, 1}, {1, 0, 0}, 0, 0, {0, 0, 1}, 0},
                        {{1, 0, 0}, {0, 0, 1}, 0, 0, {-1, -1, -1}, 0}});
    const optresult a = run(four, vec3{0.1, 0.2, 0.3});
    EXPECT_EQ(a.status, optstatus::infeasible) << quellan::statusname(a.status);
    EXPECT_TRUE(quellan::checkfarkas(four.data(), a.infeas));
    // The same rows times 2^-500 (phase one runs on the rows in unit range): the same verdict.
    problem tiny = four;
    for (auto* arr : {&tiny.A1, &tiny.A2, &tiny.b1, &tiny.b2, &tiny.C, &tiny.d})
        for (double& v : *arr) v *= 0x1p-500;
    const optresult t = run(tiny, vec3{0.1, 0.2, 0.3});
    EXPECT_EQ(t.status, optstatus::infeasible) << quellan::statusname(t.status);
    EXPECT_TRUE(quellan::checkfarkas(tiny.data(), t.infeas));
    // Twelve cameras at the origin facing outward (the icosahedron's vertices): every depth is
    // zero at the origin and some depth is negative everywhere else.
    const double g = 1.6180339887498949;
    const double dirs[12][3] = {{0, 1, g}, {0, -1, g}, {0, 1, -g}, {0, -1, -g},
                                {1, g, 0}, {-1, g, 0}, {1, -g, 0}, {-1, -g, 0},
                                {g, 0, 1}, {g, 0, -1}, {-g, 0, 1}, {-g, 0, -1}};
    std::vector<row> rs;
    for (const auto& dv : dirs) {
        const vec3 c{dv[0], dv[1], dv[2]};
        // Two directions perpendicular to c for the numerators.
        const vec3 e1 = std::fabs(c.x) < 0.5 ? vec3{0, c.z, -c.y} : vec3{c.y, -c.x, 0};
        const vec3 e2{c.y * e1.z - c.z * e1.y, c.z * e1.x - c.x * e1.z, c.x * e1.y - c.y * e1.x};
        rs.push_back(row{e1, e2, 0.01, -0.02, c, 0});
    }
    const problem ico(rs);
    const optresult b = run(ico, vec3{0.1, 0.2, 0.3});
    EXPECT_EQ(b.status, optstatus::infeasible) << quellan::statusname(b.status);
    EXPECT_TRUE(quellan::checkfarkas(ico.data(), b.infeas));
    // Twelve cameras K [R | 0] at the origin facing outward in the plane y = 0 (R a rotation
    // about y by 30 degree steps): their c span a plane only, so the simplex basis holds two
    // nearly opposite rows (sin(pi) is 1.2e-16, not 0) and a certificate needs a third.
    std::vector<row> ring;
    const double pi = 3.141592653589793;
    for (int j = 0; j < 12; ++j) {
        const double a = 2 * pi * j / 12, c = std::cos(a), sn = std::sin(a);
        const double P[12] = {
            500 * c + 320 * sn, 0, -500 * sn + 320 * c, 0, 240 * sn, 500, 240 * c, 0, sn, 0, c, 0};
        ring.push_back(camera_row(P, 320 + 3 * (j + 1), 240 - 2 * (j + 1)));
    }
    const problem outward(ring);
    for (const vec3& s : {vec3{0, 0, 1}, vec3{1, 2, 3}}) {
        const optresult o = run(outward, s);
        EXPECT_EQ(o.status, optstatus::infeasible) << quellan::statusname(o.status);
        EXPECT_TRUE(quellan::checkfarkas(outward.data(), o.infeas));
    }
    // The same under exact rescaling: the whole problem by 2^-600 and 2^600, each coordinate by
    // its own power (the start (1, 2, 3) sets each one's scale).
    for (const int k : {-600, 600}) {
        const int e[3] = {k / 6, -k / 3, k / 2};
        problem whole = outward, coords = outward;
        for (auto* arr : {&whole.A1, &whole.A2, &whole.b1, &whole.b2, &whole.C, &whole.d})
            for (double& v : *arr) v = quellan::opt::scale2(v, k);
        for (auto* arr : {&coords.A1, &coords.A2, &coords.C})
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < coords.m; ++i) {
                    double& v = (*arr)[static_cast<std::size_t>(i + j * coords.m)];
                    v = quellan::opt::scale2(v, -e[j]);
                }
        const vec3 s{quellan::opt::scale2(1, e[0]), quellan::opt::scale2(2, e[1]),
                     quellan::opt::scale2(3, e[2])};
        const optresult w = run(whole, vec3{1, 2, 3}), c = run(coords, s);
        EXPECT_EQ(w.status, optstatus::infeasible) << k << " " << quellan::statusname(w.status);
        EXPECT_EQ(c.status, optstatus::infeasible) << k << " " << quellan::statusname(c.status);
        if (w.infeas.n > 0) {
            EXPECT_TRUE(quellan::checkfarkas(whole.data(), w.infeas)) << k;
        }
        if (c.infeas.n > 0) {
            EXPECT_TRUE(quellan::checkfarkas(coords.data(), c.infeas)) << k;
        }
    }
    // A row of constant depth d <= 0 (an affine camera given a last row 0 0 0 d): in front of
    // no point, the row alone the certificate.
    for (double d0 : {-1.0, 0.0}) {
        problem q = fromcase(optcases::cases()[2]);
        q.C[0] = q.C[q.m] = q.C[2 * q.m] = 0;
        q.d[0] = d0;
        const optresult o = run(q, vec3{0.23, -0.12, 0.27});
        EXPECT_EQ(o.status, optstatus::infeasible) << d0 << " " << quellan::statusname(o.status);
        EXPECT_EQ(o.infeas.n, 1);
        EXPECT_TRUE(quellan::checkfarkas(q.data(), o.infeas));
    }
}

// The exact-fit floor reads nothing of the start: a start 1e12 away along the depth axis (in
// front of every row, as a linear estimate of near-parallel rays may be) made it 100 px and more
// and a noisy track an exact fit at 20 px; rows with no numerators at all are an exact fit
// (F = 0 everywhere), once taken for an iteration limit at floor 0.
TEST(OptimumVerdict, TheFloorDependsOnTheRowsAtThePointAlone) {
    for (std::size_t c : {std::size_t{0}, std::size_t{5}}) {
        const problem p = fromcase(optcases::cases()[c]);
        const optresult near = run(p, vec3{0.2, -0.1, 0.3});
        ASSERT_EQ(near.status, optstatus::certified);
        for (double far : {1e11, 1e12, 1e13}) {
            const optresult o = run(p, vec3{0.2, -0.1, 0.3 + far});
            EXPECT_NE(o.status, optstatus::exactfit) << c << " " << far << " F " << o.F;
            EXPECT_LT(o.floor, 1e-6) << c << " " << far;
            if (o.status == optstatus::certified) {
                EXPECT_LE(o.lower, near.Fup) << c << " " << far;
                EXPECT_LE(near.lower, o.Fup) << c << " " << far;
            }
        }
    }
    problem z = fromcase(optcases::cases()[1]);
    for (auto* arr : {&z.A1, &z.A2, &z.b1, &z.b2})
        for (double& v : *arr) v = 0;
    const optresult e = run(z, vec3{0.23, -0.12, 0.27});
    EXPECT_EQ(e.status, optstatus::exactfit) << quellan::statusname(e.status);
    EXPECT_SAME(0.0, e.F);
    EXPECT_SAME(0.0, e.Fup);
}

// Each row times its own power of two, alternately 2^-k and 2^k up to 2^+-1000: the same rows
// in unit range, so the same verdict and bits; the certificate, whose weights then span 2^2000,
// is handed out where they come back as doubles, and the bound stands either way.
TEST(OptimumVerdict, RowsScaledEachByItsOwnPowerOfTwo) {
    const problem base = fromcase(optcases::cases()[0]);
    const vec3 start{0.23, -0.12, 0.27};
    const optresult b = run(base, start);
    ASSERT_EQ(b.status, optstatus::certified);
    for (int k : {100, 500, 550, 600, 1000}) {
        problem p = base;
        for (int i = 0; i < p.m; ++i) {
            const int e = i % 2 ? k : -k;
            for (auto* arr : {&p.A1, &p.A2, &p.C})
                for (int c = 0; c < 3; ++c) {
                    double& v = (*arr)[static_cast<std::size_t>(i + c * p.m)];
                    v = quellan::opt::scale2(v, e);
                }
            for (auto* arr : {&p.b1, &p.b2, &p.d}) {
                double& v = (*arr)[static_cast<std::size_t>(i)];
                v = quellan::opt::scale2(v, e);
            }
        }
        const optresult o = run(p, start);
        EXPECT_EQ(o.status, optstatus::certified) << k << " " << quellan::statusname(o.status);
        EXPECT_SAME_VEC(b.x, o.x);
        EXPECT_SAME(b.F, o.F);
        EXPECT_SAME(b.lower, o.lower);
        if (o.cert.n > 0) {
            EXPECT_TRUE(quellan::checkbound(p.data(), o.cert)) << k;
        }
    }
}

// A looser requested gap never certifies less: the loss in L a certificate takes is at most one
// half, so a gap of 99 or more (once a loss of 1 or more: no bound, notcertified) is met too.
TEST(OptimumVerdict, LooserGapsCertifyToo) {
    const problem p = fromcase(optcases::cases()[1]);
    for (double relgap : {1e-9, 1.0, 10.0, 99.0, 1e10, 1e300}) {
        const optresult o = run(p, vec3{0.23, -0.12, 0.27}, relgap);
        EXPECT_EQ(o.status, optstatus::certified) << relgap << " " << quellan::statusname(o.status);
        EXPECT_LE(o.gap, relgap) << relgap;
        EXPECT_TRUE(quellan::checkbound(p.data(), o.cert)) << relgap;
    }
}

// Near-exact fits, errors of 1e-9 to 1e-7 px on images of a few hundred pixels: the residuals
// move by more than 1e-9 of themselves from one double to the next, so no relative gap of 1e-9
// can be shown. They are certified where U - lower is below the exact-fit floor, by a loss in L
// of a part of the floor where no loss of the gap passes (they once all ended notcertified, a
// user's first test on synthetic data).
TEST(OptimumVerdict, NearExactFitsCertifiedWithinTheFloor) {
    const double K0[12] = {500, 0, 320, 0, 0, 500, 240, 0, 0, 0, 1, 0};
    const double K1[12] = {500, 0, 320, -500, 0, 500, 240, 0, 0, 0, 1, 0};
    const double K2[12] = {500, 0, 320, 0, 0, 500, 240, -500, 0, 0, 1, 0};
    const double* cams[3] = {K0, K1, K2};
    const double X[3] = {0.3, -0.2, 5.1};
    const double pattern[6] = {0.7, -1.1, 0.4, 0.9, -0.8, 0.3};
    // The three views of X, each image point moved by noise times the pattern.
    auto observed = [&](double noise) {
        std::vector<row> rows;
        for (int c = 0; c < 3; ++c) {
            const double* P = cams[c];
            double q[3];
            for (int k = 0; k < 3; ++k)
                q[k] = P[4 * k] * X[0] + P[4 * k + 1] * X[1] + P[4 * k + 2] * X[2] + P[4 * k + 3];
            rows.push_back(camera_row(P, q[0] / q[2] + noise * pattern[2 * c],
                                      q[1] / q[2] + noise * pattern[2 * c + 1]));
        }
        return problem(rows);
    };
    int nearexact = 0;
    for (double noise : {1e-10, 3e-10, 1e-9, 3e-9, 1e-8, 1e-7, 1e-6}) {
        const problem p = observed(noise);
        const optresult o = run(p, vec3{0.31, -0.19, 5.0});
        EXPECT_EQ(o.status, optstatus::certified) << noise << " " << quellan::statusname(o.status);
        EXPECT_GT(o.lower, 0) << noise;
        EXPECT_LE(o.lower, fup(p, o.x)) << noise;
        // Never above F at the point observed (once 10 to 100 times it: a small set ended, its
        // polish failed, far above its optimum).
        EXPECT_LE(o.F, fup(p, vec3{X[0], X[1], X[2]}) * (1 + 1e-9)) << noise;
        EXPECT_TRUE(o.gap <= 1e-9 || o.Fup - o.lower <= o.floor) << noise << " " << o.gap;
        if (o.cert.n > 0) {
            EXPECT_TRUE(quellan::checkbound(p.data(), o.cert)) << noise;
        }
        nearexact += o.gap > 1e-9;
    }
    EXPECT_GT(nearexact, 0);  // the floor, not the gap, certified some of them
    // Beyond near-exact fits (U above 1e5 floors) the floor certifies nothing: a tighter gap
    // asked of a 1e-3 px track is met or not certified, never certified looser.
    for (double relgap : {1e-13, 1e-15, 1e-300}) {
        const optresult o = run(observed(1e-3), vec3{0.31, -0.19, 5.0}, relgap);
        EXPECT_TRUE(o.status != optstatus::certified || o.gap <= relgap) << relgap << " " << o.gap;
    }
    // A 1e-8 px track from a start 1e-9 from the point observed: its set once ended with a bound
    // 0.7 of F (gap 0.32), neither within the gap nor the floor.
    const problem q({row{{0x1.f4p+8, 0, 0x1.088545e9d1ecp+4},
                         {0, 0x1.f4p+8, -0x1.7341f9bf29ea8p+6},
                         0,
                         0,
                         {0, 0, 1},
                         0},
                     row{{0x1.f4p+8, 0, 0x1.dea88a0c52b1ap+6},
                         {0, 0x1.f4p+8, -0x1.7341f9be284f8p+6},
                         -0x1.f4p+8,
                         0,
                         {0, 0, 1},
                         0},
                     row{{0x1.f4p+8, 0, 0x1.088545e3b50cp+4},
                         {0, 0x1.f4p+8, 0x1.4a29f6a2fe5dp+3},
                         0,
                         -0x1.f4p+8,
                         {0, 0, 1},
                         0}});
    const vec3 seen{-0x1.484dc0c723da4p-3, 0x1.ccc72f9b8bcd2p-1, 0x1.364824e64a9c8p+2};
    const optresult o =
        run(q, vec3{-0x1.484dc0c734657p-3, 0x1.ccc72f9ca5143p-1, 0x1.364824e549d5dp+2});
    EXPECT_EQ(o.status, optstatus::certified) << quellan::statusname(o.status) << " " << o.gap;
    EXPECT_LE(o.F, fup(q, seen) * (1 + 1e-9));
}

TEST(OptimumVerdict, NoPointAtARowsCameraCentre) {
    // Row 0's u, v and w all vanish at (1/3, 1/3, 1/3) (its camera centre), where its depth
    // in double is a rounding error; the others pull the optimum towards that point.
    const double t = 1.0 / 3.0;
    problem p({{{1, 0, 0}, {0, 1, 0}, -t, -t, {0.1, 0.2, 0.3}, -(0.1 * t + 0.2 * t + 0.3 * t)},
               {{1, 0, 0}, {0, 0, 1}, -t, -t, {0, 1, 0}, 1},
               {{0, 1, 0}, {0, 0, 1}, -t, -t, {1, 0, 0}, 1}});
    // Depth at the centre, in double: a rounding error, not a depth.
    const vec3 c{t, t, t};
    const double w = ((0.1 * c.x + 0.2 * c.y) + 0.3 * c.z) + p.d[0];
    EXPECT_FALSE(quellan::opt::shown_in_front(p.data(), 0, c, w)) << w;
    EXPECT_FALSE(quellan::opt::verify_at(p.data(), c, true).front);
    for (const vec3& s : {vec3{0.5, 0.4, 0.6}, vec3{t, t, t + 1e-9}, vec3{2, 2, 2}}) {
        const optresult o = run(p, s);
        if (o.status == optstatus::certified || o.status == optstatus::exactfit ||
            o.status == optstatus::iterlimit || o.status == optstatus::notcertified) {
            if (o.status == optstatus::infeasible) continue;
            // The point returned has every depth shown positive.
            for (int i = 0; i < p.m; ++i) {
                const double wi = ((p.C[i] * o.x.x + p.C[i + 3] * o.x.y) + p.C[i + 6] * o.x.z) +
                                  p.d[static_cast<std::size_t>(i)];
                if (o.status == optstatus::certified || o.status == optstatus::exactfit) {
                    EXPECT_TRUE(quellan::opt::shown_in_front(p.data(), i, o.x, wi)) << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace coretest
