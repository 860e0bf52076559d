// The direction: centre of the smallest ball enclosing the unit vectors.
#include "exact.h"

namespace coretest {
namespace {

using quellan::circle;
using quellan::meb;
using quellan::meb3;

double len(const vec3& v) { return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z); }
vec3 sub(const vec3& a, const vec3& b) { return vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

const double third = 1.0 / 3.0;
const double s3 = 1.0 / std::sqrt(3.0);
const vec3 ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};

// The centre of the circle through the axis vectors, taken in the order (ey, ez, ex): x one unit
// in the last place below the double nearest 1/3, y and z one above.
const vec3 axis_centre{std::nextafter(third, 0.0), std::nextafter(third, 1.0),
                       std::nextafter(third, 1.0)};
// la = lb = lab = sqrt(2), lk = sqrt(3): radius = lab * (la * lb) / (lk + lk).
const double axis_radius =
    std::sqrt(2.0) * (std::sqrt(2.0) * std::sqrt(2.0)) / (std::sqrt(3.0) + std::sqrt(3.0));

// A point given once and a second one given twice (the same observation twice).
const vec3 P0{0.6, 0.8, 0}, Q{0.48, 0.36, 0.8};
const vec3 PQ_mid{0.54, 0.58000000000000007, 0.4};
const double PQ_radius = from_bits(0x3fdd77c296e4ccf3);

TEST(Meb, LastBitsOfTheKnownPoints) {
    EXPECT_EQ(0x3fe147ae147ae148u, bits(PQ_mid.x));
    EXPECT_EQ(0x3fe28f5c28f5c290u, bits(PQ_mid.y));
    EXPECT_EQ(0x3fd999999999999au, bits(PQ_mid.z));
    EXPECT_SAME_VEC((vec3{(0.6 + 0.48) * 0.5, (0.8 + 0.36) * 0.5, (0.0 + 0.8) * 0.5}), PQ_mid);
    EXPECT_NEAR(std::sqrt(2.0 / 3.0), axis_radius, 1e-15);
}

struct meb3_case {
    const char* what;
    vec3 p0, p1, p2;
    double radius;
    vec3 centre;
};

TEST(Meb3, SmallestBallOfThreePoints) {
    const meb3_case cases[] = {
        {"left-out point on the surface of the first pair's ball",
         ex,
         {-1, 0, 0},
         ey,
         1.0,
         {0, 0, 0}},
        {"acute triangle: the circle through (p1, p2, p0)", ex, ey, ez, axis_radius, axis_centre},
        {"p1 = p2: every pair row fails, the widest pair's ball is kept", P0, Q, Q, PQ_radius,
         PQ_mid},
        // The radius is measured from Q, the distance that rounds one unit higher.
        {"p0 = p1: the second pair row holds", Q, Q, P0, std::nextafter(PQ_radius, 1.0), PQ_mid},
        {"p1 = p2 with a NaN: the circle's NaN stands", {NaN, 0.8, 0}, Q, Q, NaN, {NaN, NaN, NaN}},
        {"NaN in the pair given twice",
         P0,
         {0.48, NaN, 0.8},
         {0.48, NaN, 0.8},
         NaN,
         {NaN, NaN, NaN}},
        {"an infinite component", {inf, 0, 0}, Q, Q, NaN, {NaN, NaN, NaN}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vec3 centre{-7, -7, -7};
        const double r = meb3(&c.p0, &c.p1, &c.p2, &centre);
        EXPECT_SAME(c.radius, r);
        EXPECT_SAME_VEC(c.centre, centre);
    }
}

// Why the widest pair is kept: in the first pair row of (P0, Q, Q) the distance to the left-out
// point rounds one unit in the last place above the radius, so no row holds, and the circle
// through two coincident points is undefined.
TEST(Meb3, CoincidentPairDefeatsEveryRowByOneRounding) {
    const vec3 mid{(P0.x + Q.x) * 0.5, (P0.y + Q.y) * 0.5, (P0.z + Q.z) * 0.5};
    const double r = len(sub(mid, P0));
    const double d = len(sub(mid, Q));
    EXPECT_SAME(std::nextafter(r, 1.0), d);
    EXPECT_SAME(PQ_radius, r);
    double radius;
    vec3 centre;
    circle(&Q, &Q, &P0, &radius, &centre);
    EXPECT_SAME(NaN, radius);
    EXPECT_SAME_VEC((vec3{NaN, NaN, NaN}), centre);
}

TEST(Circle, ThroughThreePoints) {
    const meb3_case cases[] = {
        {"axis vectors as meb3 passes them", ey, ez, ex, axis_radius, axis_centre},
        {"axis vectors in the order x, y, z: the low component moves to z",
         ex,
         ey,
         ez,
         axis_radius,
         {axis_centre.y, axis_centre.z, axis_centre.x}},
        {"three distinct points on a line", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, inf, {NaN, NaN, NaN}},
        {"two coincident points", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, NaN, {NaN, NaN, NaN}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        double radius = -7;
        vec3 centre{-7, -7, -7};
        circle(&c.p0, &c.p1, &c.p2, &radius, &centre);
        EXPECT_SAME(c.radius, radius);
        EXPECT_SAME_VEC(c.centre, centre);
    }
}

// An integer triangle, where a = p0 - p2 = (-3, -3, 0) and b = p1 - p2 = (-3, 1, -1) are exact:
// A = 18, B = 11, |a - b|^2 = 17, k = a x b = (3, -3, -12) with |k|^2 = 162, and
// w = (A b - B a) x k = (-21, 51, -18) x k = (-666, -306, -90). The radius is
// |a - b| * (|a| * |b|) / (lk + lk) and each centre component w_i / (lk * (lk + lk)) + p2_i.
TEST(Circle, GroupingOfRadiusAndCentre) {
    const vec3 p0{-2, -1, 3}, p1{-2, 3, 2}, p2{1, 2, 3};
    const double lk = std::sqrt(162.0);
    const double D = lk * (lk + lk);
    const double radius = std::sqrt(17.0) * (std::sqrt(18.0) * std::sqrt(11.0)) / (lk + lk);
    const double other_grouping = (std::sqrt(17.0) * std::sqrt(18.0)) * std::sqrt(11.0) / (lk + lk);
    ASSERT_NE(bits(radius), bits(other_grouping));
    double r;
    vec3 centre;
    circle(&p0, &p1, &p2, &r, &centre);
    EXPECT_SAME(radius, r);
    EXPECT_SAME_VEC((vec3{-666 / D + 1, -306 / D + 2, -90 / D + 3}), centre);
}

// Four vectors on one circle of the unit sphere: the first triple row fails by rounding, the
// second and the third both hold their left-out vector with centres that differ in the last
// bits, and the second one's is taken.
TEST(Meb, FirstTripleRowThatHoldsDecides) {
    vec3 v[4] = {{0x1.70736068df535p-1, 0x1.409de644c507dp-1, 0x1.3333333333333p-2},
                 {-0x1.44c8d0948a152p-1, 0x1.6cc8438bb2fb6p-1, 0x1.3333333333333p-2},
                 {-0x1.e7315152c1852p-1, -0x1.147a051155fp-4, 0x1.3333333333333p-2},
                 {0x1.0e5317bf497p-1, -0x1.96c978a111916p-1, 0x1.3333333333333p-2}};
    vec3 second, third;
    meb3(&v[0], &v[1], &v[3], &second);
    meb3(&v[0], &v[2], &v[3], &third);
    ASSERT_FALSE(bits(second.x) == bits(third.x) && bits(second.y) == bits(third.y) &&
                 bits(second.z) == bits(third.z));
    vec3* const grads[4] = {&v[0], &v[1], &v[2], &v[3]};
    vec3 dir;
    meb(grads, 4, &dir);
    EXPECT_SAME_VEC(second, dir);
}

struct meb_case {
    const char* what;
    int n;
    vec3 v[4];
    vec3 dir;
    double result;
};

TEST(Meb, DirectionByCount) {
    const vec3 mark{0.3, -0.2, 0.9};  // slots not meant to be read
    const meb_case cases[] = {
        {"one vector: a copy", 1, {{0.6, 0.8, 0}, mark, mark, mark}, {0.6, 0.8, 0}, 0},
        {"two opposite vectors", 2, {ex, {-1, 0, 0}, mark, mark}, {0, 0, 0}, 0},
        {"two vectors: the midpoint", 2, {P0, Q, mark, mark}, PQ_mid, 0},
        {"three, one pair holds", 3, {ex, {-1, 0, 0}, ey, mark}, {0, 0, 0}, 1.0},
        {"three axis vectors", 3, {ex, ey, ez, mark}, axis_centre, axis_radius},
        {"three with a pair given twice", 3, {P0, Q, Q, mark}, PQ_mid, PQ_radius},
        {"three with a NaN", 3, {ex, {NaN, 0, 0}, ez, mark}, {NaN, NaN, NaN}, NaN},
        {"four: the first triple holds the fourth", 4, {ex, ey, ez, {s3, s3, s3}}, axis_centre, 0},
        {"four around the origin", 4, {ex, ey, ez, {-s3, -s3, -s3}}, {0, 0, 0}, 0},
        {"four with a NaN", 4, {ex, ey, {0, NaN, 1}, {s3, s3, s3}}, {0, 0, 0}, 0},
        // Without the kept pair the first triple fails and so do the others: the zero vector.
        {"four, the first triple has a pair given twice", 4, {P0, Q, Q, PQ_mid}, PQ_mid, 0},
        {"none: the zero vector whatever the slots hold",
         0,
         {ex, ey, ez, {s3, s3, s3}},
         {0, 0, 0},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vec3 v[4] = {c.v[0], c.v[1], c.v[2], c.v[3]};
        vec3* const grads[4] = {&v[0], &v[1], &v[2], &v[3]};
        vec3 dir{-7, -7, -7};
        const double r = meb(grads, c.n, &dir);
        EXPECT_SAME_VEC(c.dir, dir);
        EXPECT_SAME(c.result, r);
        for (int k = 0; k < 4; ++k) EXPECT_SAME_VEC(c.v[k], v[k]) << "vector " << k << " written";
    }
}

}  // namespace
}  // namespace coretest
