// The starts of the certified optimum (src/scene/start.cpp): the point of exact data, the same bits
// whatever the signs of the rows, the refusals, and pinned bits of the fixed arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "problems.h"
#include "quellan/quellan.h"
#include "quellan_internal.h"
#include "scene.h"

namespace {

using qtable::bits;

quellan::probdata data(const qtable::problem& p) {
    return quellan::probdata{p.A1.data(), p.A2.data(), p.b1.data(), p.b2.data(),
                             p.C.data(),  p.d.data(),  p.m};
}

// m ring views of one point without noise; the point into X.
qtable::problem exact(std::uint64_t seed, int m, double X[3]) {
    qtable::rng g(seed);
    const std::vector<qtable::view> v = qtable::ring_scene(g, m, 0.0, 0, X);
    return qtable::from_views("exact", v, 1e-2);
}

// Each start on exact views returns the point: the residuals there are rounding alone. The
// tolerance: the image points are rounded to doubles (about 1e-13 px at 600 px focal), and the
// cofactor solve of a normal matrix with a condition number about 1e6 (a point 10 units from
// cameras about 10 apart) loses some six digits of it, so 1e-6 of the scene's unit.
TEST(Start, ExactViewsGiveThePoint) {
    for (int m : {2, 3, 5, 17, 200}) {
        for (std::uint64_t seed = 1; seed <= 20; ++seed) {
            double X[3];
            const qtable::problem p = exact(seed * 7919 + m, m, X);
            SCOPED_TRACE(std::to_string(m) + " views, seed " + std::to_string(seed));
            quellan::vec3 Y;
            ASSERT_TRUE(quellan::start_normal3(data(p), &Y));
            EXPECT_NEAR(X[0], Y.x, 1e-6);
            EXPECT_NEAR(X[1], Y.y, 1e-6);
            EXPECT_NEAR(X[2], Y.z, 1e-6);
            for (bool balance : {true, false}) {
                ASSERT_TRUE(quellan::start_pair(data(p), balance, &Y));
                EXPECT_NEAR(X[0], Y.x, 1e-6);
                EXPECT_NEAR(X[1], Y.y, 1e-6);
                EXPECT_NEAR(X[2], Y.z, 1e-6);
            }
        }
    }
}

// Negating a row (a camera taken as -P: u, v and the depth change sign together) gives every
// start the same bits; so does a start from the linear-estimate table's noisy views.
TEST(Start, TheSignsOfTheRowsChangeNoBit) {
    qtable::rng g(77);
    for (int m : {2, 3, 4, 9, 40}) {
        double X[3];
        const qtable::problem p =
            qtable::from_views("noisy", qtable::ring_scene(g, m, 0.8, m > 3 ? 1 : 0, X), 1e-2);
        qtable::problem q = p;
        for (int i = 0; i < m; i += 2) {
            for (auto* v : {&q.A1, &q.A2, &q.C})
                for (int c = 0; c < 3; ++c) (*v)[i + c * m] = -(*v)[i + c * m];
            for (auto* v : {&q.b1, &q.b2, &q.d}) (*v)[i] = -(*v)[i];
        }
        SCOPED_TRACE(std::to_string(m) + " views");
        quellan::vec3 a, b;
        ASSERT_TRUE(quellan::start_normal3(data(p), &a));
        ASSERT_TRUE(quellan::start_normal3(data(q), &b));
        EXPECT_EQ(bits(a.x), bits(b.x));
        EXPECT_EQ(bits(a.y), bits(b.y));
        EXPECT_EQ(bits(a.z), bits(b.z));
        for (bool balance : {true, false}) {
            ASSERT_TRUE(quellan::start_pair(data(p), balance, &a));
            ASSERT_TRUE(quellan::start_pair(data(q), balance, &b));
            EXPECT_EQ(bits(a.x), bits(b.x));
            EXPECT_EQ(bits(a.y), bits(b.y));
            EXPECT_EQ(bits(a.z), bits(b.z));
        }
    }
}

// No start where the rows do not fix a point: one view (the normal matrix of rank 2, its
// determinant exactly 0 here), two views of one ray, a NaN; the pair needs two rows.
TEST(Start, NoPointWhereTheRowsFixNone) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct rowcase {
        const char* what;
        std::vector<std::vector<double>> rows;  // a1 (3), b1, a2 (3), b2, c (3), d
        bool normal3, pair;
    };
    const std::vector<rowcase> cases = {
        {"one view", {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1}}, false, false},
        {"one ray twice",
         {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1}, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 2}},
         false,
         false},
        {"a NaN",
         {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1}, {0, 0, 1, nan, 0, 1, 0, 0, 1, 0, 0, 1}},
         false,
         false},
        {"two rays that cross",
         {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1}, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}},
         true,
         true},
    };
    for (const rowcase& c : cases) {
        SCOPED_TRACE(c.what);
        qtable::rows r;
        for (const auto& v : c.rows) r.add(&v[0], v[3], &v[4], v[7], &v[8], v[11]);
        const double x0[3] = {0, 0, 0};
        const qtable::problem p = r.make("case", x0, 1e-2);
        quellan::vec3 Y;
        EXPECT_EQ(c.normal3, quellan::start_normal3(data(p), &Y));
        EXPECT_EQ(c.pair, quellan::start_pair(data(p), true, &Y));
        if (c.pair) {  // the rays x = y = 0 and y = z = 0 meet at the origin
            EXPECT_EQ(0.0, Y.x);
            EXPECT_EQ(0.0, Y.y);
            EXPECT_EQ(0.0, Y.z);
        }
    }
}

// The bits of the fixed arithmetic, pinned on four noisy views (one an outlier) written as
// decimals, which every compiler rounds alike: every build and platform gives these bits.
TEST(Start, PinnedBits) {
    const std::vector<qtable::view> v = {
        {{-315.69239274666052, -838.758042889016, -24.462278244136716, 3790.9456406764407,
          131.3126226195202, -116.09884211505468, -853.37752396365863, 2843.2092305073306,
          0.74698078716798699, -0.66043616175177622, -0.076444619512927234, 11.846705127113877},
         346.4529270720609,
         181.55348391316932},
        {{360.68826038286613, -663.32072435917917, -21.209230787810629, 2767.1438956803813,
          193.75779667667746, 11.914518968756097, -698.61018921696052, 2075.357921760286,
          0.99592000829984939, 0.061240930862012523, -0.066278846211908216, 8.647324674001192},
         327.23624513214628,
         211.46592414502649},
        {{804.03820061653516, -284.42552575281024, -18.052557180941829, 3444.3596512882714,
          129.16808404582804, 146.09447920236295, -803.03998143413105, 2583.2697384662038,
          0.66131951731061822, 0.74797989907146389, -0.056414241190443214, 10.763623910275848},
         360.36041514750309,
         214.32063470915747},
        {{869.75131539347683, 370.71510828711149, -46.288508937906357, 3560.4558880480945,
          -6.6660879974999343, 108.40609899866405, -916.21141074066759, 2670.3419160360709,
          -0.06073037625096895, 0.98761720255684615, -0.14465159043095738, 11.126424650150295},
         377.11912930018639,
         213.79692568331512},
    };
    const qtable::problem p = qtable::from_views("pinned", v, 1e-2);
    quellan::vec3 a, b, c;
    ASSERT_TRUE(quellan::start_normal3(data(p), &a));
    ASSERT_TRUE(quellan::start_pair(data(p), true, &b));
    ASSERT_TRUE(quellan::start_pair(data(p), false, &c));
    const auto hex3 = [](const quellan::vec3& x) {
        return qtable::hex(x.x) + " " + qtable::hex(x.y) + " " + qtable::hex(x.z);
    };
    EXPECT_EQ("3fdc14940fbda8c8 bfdb787deb26c0c9 3fdf4f2fe7311294", hex3(a));
    EXPECT_EQ("3fc15210e788b7fd bfe4b04c9102e587 3fe271752ab4df1a", hex3(b));
    EXPECT_EQ("3fc15baa65be9a70 bfe4aedfd9a52ee0 3fe2e20be87b3d13", hex3(c));
}

}  // namespace
