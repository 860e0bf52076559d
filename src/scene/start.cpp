// Starts for the certified optimum: the least-squares point of the rows, and the balanced point
// of the two views with about the widest angle (declared and described in quellan_internal.h).
#include "quellan_internal.h"

#include <cmath>

namespace quellan {

namespace {

bool finite3(const vec3& X) { return X.x - X.x == 0.0 && X.y - X.y == 0.0 && X.z - X.z == 0.0; }

vec3 row3(const double* M, int i, int m) { return vec3{M[i], M[i + m], M[i + 2 * m]}; }

double dot(const vec3& a, const vec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

vec3 cross(const vec3& a, const vec3& b) {
    return vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The solution of the symmetric system [n00 n01 n02; n01 n11 n12; n02 n12 n22] X = r by its
// cofactors; false when the determinant is zero or the point is not finite.
bool solve_sym3(const double n[6], const double r[3], vec3* X) {
    const double n00 = n[0], n01 = n[1], n02 = n[2], n11 = n[3], n12 = n[4], n22 = n[5];
    const double c00 = n11 * n22 - n12 * n12;
    const double c01 = n02 * n12 - n01 * n22;
    const double c02 = n01 * n12 - n02 * n11;
    const double c11 = n00 * n22 - n02 * n02;
    const double c12 = n01 * n02 - n00 * n12;
    const double c22 = n00 * n11 - n01 * n01;
    const double det = (n00 * c00 + n01 * c01) + n02 * c02;
    if (!(det != 0.0)) return false;
    const vec3 Y{((c00 * r[0] + c01 * r[1]) + c02 * r[2]) / det,
                 ((c01 * r[0] + c11 * r[1]) + c12 * r[2]) / det,
                 ((c02 * r[0] + c12 * r[1]) + c22 * r[2]) / det};
    if (!finite3(Y)) return false;
    *X = Y;
    return true;
}

// A row's ray: the direction A1 x A2.
vec3 ray_direction(const probdata& p, int i) {
    return cross(row3(p.A1, i, p.m), row3(p.A2, i, p.m));
}

// The ray's point of zero depth: [A1; A2; C] c = -[b1; b2; d] by Cramer's rule.
bool ray_origin(const probdata& p, int i, vec3* c) {
    const int m = p.m;
    const vec3 a1 = row3(p.A1, i, m), a2 = row3(p.A2, i, m), cc = row3(p.C, i, m);
    const vec3 k1 = cross(a2, cc), k2 = cross(cc, a1), k3 = cross(a1, a2);
    const double det = dot(cc, k3);
    if (!(det != 0.0)) return false;
    const double b1 = p.b1[i], b2 = p.b2[i], d = p.d[i];
    *c = vec3{-((b1 * k1.x + b2 * k2.x) + d * k3.x) / det,
              -((b1 * k1.y + b2 * k2.y) + d * k3.y) / det,
              -((b1 * k1.z + b2 * k2.z) + d * k3.z) / det};
    return finite3(*c);
}

// The row whose ray makes the widest angle with ray D (the least squared cosine; the first of
// equal ones), other than row `skip`.
int widest_to(const probdata& p, const vec3& D, int skip) {
    const double dd = dot(D, D);
    int best = -1;
    double least = 0;
    for (int j = 0; j < p.m; ++j) {
        if (j == skip) continue;
        const vec3 E = ray_direction(p, j);
        const double c = dot(D, E);
        const double cos2 = (c * c) / (dd * dot(E, E));
        if (best < 0 || cos2 < least) {
            best = j;
            least = cos2;
        }
    }
    return best;
}

// The residual of row i at X with the depth taken by its size.
double size_residual(const probdata& p, int i, const vec3& X) {
    const int m = p.m;
    const double u = dot(row3(p.A1, i, m), X) + p.b1[i];
    const double v = dot(row3(p.A2, i, m), X) + p.b2[i];
    const double w = dot(row3(p.C, i, m), X) + p.d[i];
    return std::sqrt(u * u + v * v) / std::fabs(w);
}

}  // namespace

bool start_normal3(const probdata& p, vec3* X) {
    const int m = p.m;
    double n[6] = {0, 0, 0, 0, 0, 0}, r[3] = {0, 0, 0};
    for (int e = 0; e < 2; ++e) {
        const double* A = e == 0 ? p.A1 : p.A2;
        const double* b = e == 0 ? p.b1 : p.b2;
        for (int i = 0; i < m; ++i) {
            start_normal3_add(n, r, A[i], A[i + m], A[i + 2 * m], b[i]);
        }
    }
    return solve_sym3(n, r, X);
}

bool start_normal3_of(const double n[6], const double r[3], vec3* X) { return solve_sym3(n, r, X); }

bool start_pair(const probdata& p, bool balance, vec3* X) {
    if (p.m < 2) return false;
    const int k = widest_to(p, ray_direction(p, 0), 0);
    const int l = widest_to(p, ray_direction(p, k), k);
    vec3 c1, c2;
    if (!ray_origin(p, k, &c1) || !ray_origin(p, l, &c2)) return false;
    const vec3 D1 = ray_direction(p, k), D2 = ray_direction(p, l);
    // The common perpendicular: c1 + s D1 and c2 + t D2 nearest to each other.
    const vec3 w{c1.x - c2.x, c1.y - c2.y, c1.z - c2.z};
    const double a = dot(D1, D1), b = dot(D1, D2), c = dot(D2, D2);
    const double d = dot(D1, w), e = dot(D2, w);
    const double den = a * c - b * b;
    if (!(den > 0.0)) return false;
    const double s = (b * e - c * d) / den, t = (a * e - b * d) / den;
    const vec3 q1{c1.x + s * D1.x, c1.y + s * D1.y, c1.z + s * D1.z};
    const vec3 q2{c2.x + t * D2.x, c2.y + t * D2.y, c2.z + t * D2.z};
    // From q1 (on ray k) towards q2 (on ray l): row k's residual grows from 0 to g1, row l's
    // falls from g2 to 0; about equal at lambda = g2 / (g1 + g2).
    double lambda = 0.5;
    if (balance) {
        const double g1 = size_residual(p, k, q2), g2 = size_residual(p, l, q1);
        const double sum = g1 + g2;
        if (sum > 0.0 && sum - sum == 0.0) lambda = g2 / sum;
    }
    const vec3 Y{q1.x + lambda * (q2.x - q1.x), q1.y + lambda * (q2.y - q1.y),
                 q1.z + lambda * (q2.z - q1.z)};
    if (!finite3(Y)) return false;
    *X = Y;
    return true;
}

}  // namespace quellan
