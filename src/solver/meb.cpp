// The search direction: the centre of the smallest ball enclosing up to four unit vectors.
#include <cmath>

#include "quellan_internal.h"

namespace quellan {

using detail::length;
using detail::sub;

void circle(const vec3* p0, const vec3* p1, const vec3* p2, double* radius, vec3* centre) {
    const vec3 a = sub(*p0, *p2);
    const vec3 b = sub(*p1, *p2);
    const double A = (a.x * a.x + a.y * a.y) + a.z * a.z;
    const double B = (b.x * b.x + b.y * b.y) + b.z * b.z;
    const double la = std::sqrt(A);
    const double lb = std::sqrt(B);
    const vec3 u{b.x * A - a.x * B, b.y * A - a.y * B, b.z * A - a.z * B};
    const vec3 k{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    const double lk = length(k);
    const vec3 w{u.y * k.z - u.z * k.y, u.z * k.x - u.x * k.z, u.x * k.y - u.y * k.x};
    const double lab = length(sub(a, b));
    *radius = lab * (la * lb) / (lk + lk);
    const double D = lk * (lk + lk);
    centre->x = w.x / D + p2->x;
    centre->y = w.y / D + p2->y;
    centre->z = w.z / D + p2->z;
}

namespace {

// A ball holds a point when radius >= distance; false for NaN.
inline bool holds(double r, double dist) { return r >= dist; }

inline vec3 midpoint(const vec3& P, const vec3& Q) {
    return vec3{(P.x + Q.x) * 0.5, (P.y + Q.y) * 0.5, (P.z + Q.z) * 0.5};
}

inline bool finite(const vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

double meb3(const vec3* p0, const vec3* p1, const vec3* p2, vec3* centre) {
    // Pair rows: first point, second point, the point left out.
    const vec3* const P[3] = {p0, p0, p1};
    const vec3* const Q[3] = {p1, p2, p2};
    const vec3* const R[3] = {p2, p1, p0};
    double r[3];
    for (int row = 0; row < 3; ++row) {
        *centre = midpoint(*P[row], *Q[row]);
        r[row] = length(sub(*centre, *P[row]));
        const double dist = length(sub(*centre, *R[row]));
        if (holds(r[row], dist)) return r[row];
    }
    double radius;
    circle(p1, p2, p0, &radius, centre);
    // Two coincident points (the same observation twice) can make every pair row fail by one
    // rounding, and the circle through them is undefined. For finite points the smallest ball
    // is then the widest pair's: keep the first pair row of largest radius.
    if (!std::isfinite(radius) && finite(*p0) && finite(*p1) && finite(*p2)) {
        int best = 0;
        for (int row = 1; row < 3; ++row) {
            if (r[row] > r[best]) best = row;
        }
        if (std::isfinite(r[best])) {
            *centre = midpoint(*P[best], *Q[best]);
            return r[best];
        }
    }
    return radius;
}

double meb(vec3* const* grads, int n, vec3* dir) {
    if (n == 0) {
        // No active row: the zero direction ends the descent at the current point.
        *dir = vec3{0.0, 0.0, 0.0};
        return 0.0;
    }
    if (n == 1) {
        *dir = *grads[0];
        return 0.0;
    }
    if (n == 2) {
        *dir = midpoint(*grads[0], *grads[1]);
        return 0.0;
    }
    if (n == 3) return meb3(grads[0], grads[1], grads[2], dir);
    // Four vectors: the smallest ball of three of them that also holds the fourth.
    static constexpr int triples[4][4] = {{0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 3, 1}, {1, 2, 3, 0}};
    for (const auto& row : triples) {
        const double r = meb3(grads[row[0]], grads[row[1]], grads[row[2]], dir);
        const double dist = length(sub(*dir, *grads[row[3]]));
        if (holds(r, dist)) return 0.0;
    }
    // All four on the surface of their smallest ball: for unit vectors, the unit sphere.
    *dir = vec3{0.0, 0.0, 0.0};
    return 0.0;
}

}  // namespace quellan
