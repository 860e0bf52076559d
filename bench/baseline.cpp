// The scalar transcription of the descent. Every product, sum, quotient and square root is
// rounded on its own (the build never contracts them), in the groupings of the library:
//   u = ((x*a1x + y*a1y) + z*a1z) + b1,  v likewise from a2, b2,  w from c, d,
//   r = sqrt(u*u + v*v) / w.
#include "baseline.h"

#include <cmath>

namespace qbaseline {

namespace {

// Counter and switch are per thread, so a count covers only calls made on the thread that turned
// counting on. getres adds m per call and stepsize 3m per trial; getneggrad adds nothing.
thread_local std::uint64_t evaluations = 0;
thread_local bool counting = false;

// As the start value of an upper bound it keeps getbound's hi finite, and since nothing finite
// exceeds it, L > kInf in descend holds for infinity alone.
const double kInf = 1.7976931348623157e+308;  // the largest finite double, not infinity

double norm3(double x, double y, double z) { return std::sqrt((x * x + y * y) + z * z); }

}  // namespace

void count_residuals(bool on) { counting = on; }
std::uint64_t residuals_counted() { return evaluations; }
void clear_count() { evaluations = 0; }

// F starts at 0 and moves only on r > F, so NaN residuals and the negative ones of rows with w < 0
// never raise it, though res still receives them. With m <= 0 the result is 0.
double getres(const double* A1, const double* A2, const double* b1, const double* b2,
              const double* C, const double* d, int m, const pt* X, double* res) {
    if (counting && m > 0) evaluations += static_cast<std::uint64_t>(m);
    double F = 0.0;
    for (int i = 0; i < m; i++) {
        double u = X->x * A1[i];
        u = u + X->y * A1[i + m];
        u = u + X->z * A1[i + 2 * m];
        u = u + b1[i];
        double v = X->x * A2[i];
        v = v + X->y * A2[i + m];
        v = v + X->z * A2[i + 2 * m];
        v = v + b2[i];
        double w = X->x * C[i];
        w = w + X->y * C[i + m];
        w = w + X->z * C[i + 2 * m];
        w = w + d[i];
        double r = std::sqrt(u * u + v * v) / w;
        res[i] = r;
        if (r > F) F = r;
    }
    return F;
}

// Takes the first four rows in index order that lie within tol * F of the worst, not the four
// largest. With F = 2 and tol = 1e-3 the margin is 0.002: a residual of 1.999 is active, 1.997 is
// not. The comparison is strict, so F = 0 gives no active row at all.
int getactive(const double* res, int m, double F, double tol, int* active) {
    int n = 0;
    for (int i = 0; i < m && n < 4; i++) {
        if (F * tol > F - res[i]) active[n++] = i;
    }
    return n;
}

// Writes the unit vector of steepest decrease for each active row. With r = p / w, q equals w²
// times the gradient of r; that positive factor drops out in the division by L, so only the sign
// has to be turned.
void getneggrad(const double* A1, const double* A2, const double* b1, const double* b2,
                const double* C, const double* d, int m, const pt* X, int n, const int* active,
                pt* const* grads) {
    for (int k = 0; k < n; k++) {
        int i = active[k];
        double a1[3] = {A1[i], A1[i + m], A1[i + 2 * m]};
        double a2[3] = {A2[i], A2[i + m], A2[i + 2 * m]};
        double c[3] = {C[i], C[i + m], C[i + 2 * m]};
        double u = ((a1[0] * X->x + a1[1] * X->y) + a1[2] * X->z) + b1[i];
        double v = ((a2[0] * X->x + a2[1] * X->y) + a2[2] * X->z) + b2[i];
        double w = ((c[0] * X->x + c[1] * X->y) + c[2] * X->z) + d[i];
        double p = std::sqrt(u * u + v * v);
        double f = w / p;
        double q[3];
        for (int j = 0; j < 3; j++) q[j] = (u * a1[j] + v * a2[j]) * f - p * c[j];
        double L = norm3(q[0], q[1], q[2]);
        grads[k]->x = -q[0] / L;
        grads[k]->y = -q[1] / L;
        grads[k]->z = -q[2] / L;
    }
}

// Circumcircle from a = p0 - p2 and b = p1 - p2, with k = a × b: the centre is (|a|²b - |b|²a) × k
// / (2|k|²) + p2. For p2 at the origin, p0 = (2,0,0) and p1 = (0,2,0), D is 32, the centre (1,1,0)
// and the radius 1.414. Collinear points make k zero, and the divisions then give infinity or NaN.
void circle(const pt* p0, const pt* p1, const pt* p2, double* radius, pt* centre) {
    double ax = p0->x - p2->x, ay = p0->y - p2->y, az = p0->z - p2->z;
    double bx = p1->x - p2->x, by = p1->y - p2->y, bz = p1->z - p2->z;
    double A = ax * ax + ay * ay + az * az;
    double B = bx * bx + by * by + bz * bz;
    double la = std::sqrt(A);
    double lb = std::sqrt(B);
    double ux = bx * A - ax * B, uy = by * A - ay * B, uz = bz * A - az * B;
    double kx = ay * bz - az * by, ky = az * bx - ax * bz, kz = ax * by - ay * bx;
    double lk = norm3(kx, ky, kz);
    double wx = uy * kz - uz * ky, wy = uz * kx - ux * kz, wz = ux * ky - uy * kx;
    double lab = norm3(ax - bx, ay - by, az - bz);
    *radius = lab * (la * lb) / (lk + lk);
    double D = lk * (lk + lk);
    centre->x = wx / D + p2->x;
    centre->y = wy / D + p2->y;
    centre->z = wz / D + p2->z;
}

// Smallest ball around three points. Each pair is tried as a diameter and accepted when the third
// point lies inside, which settles right and obtuse triangles; an acute one needs the circle
// through all three. centre is overwritten by every attempt, so it is only meaningful on return.
double meb3(const pt* p0, const pt* p1, const pt* p2, pt* centre) {
    const pt* pts[3] = {p0, p1, p2};
    static const int pairs[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
    double radii[3];
    for (int row = 0; row < 3; row++) {
        const pt* P = pts[pairs[row][0]];
        const pt* Q = pts[pairs[row][1]];
        const pt* R = pts[pairs[row][2]];
        centre->x = (P->x + Q->x) * 0.5;
        centre->y = (P->y + Q->y) * 0.5;
        centre->z = (P->z + Q->z) * 0.5;
        double r = norm3(centre->x - P->x, centre->y - P->y, centre->z - P->z);
        double dd = norm3(centre->x - R->x, centre->y - R->y, centre->z - R->z);
        radii[row] = r;
        if (r >= dd) return r;
    }
    double radius;
    circle(p1, p2, p0, &radius, centre);
    // Mend: finite points whose circle is undefined (two of them coincide) get the widest pair.
    bool allfinite = true;
    for (int k = 0; k < 3; k++) {
        if (!std::isfinite(pts[k]->x) || !std::isfinite(pts[k]->y) || !std::isfinite(pts[k]->z))
            allfinite = false;
    }
    if (allfinite && (std::isnan(radius) || std::isinf(radius))) {
        // radii still holds the half-lengths from the loop above. Ties keep the earlier pair, and
        // the midpoint is computed again because circle has overwritten centre.
        int keep = 0;
        if (radii[1] > radii[keep]) keep = 1;
        if (radii[2] > radii[keep]) keep = 2;
        if (std::isfinite(radii[keep])) {
            const pt* P = pts[pairs[keep][0]];
            const pt* Q = pts[pairs[keep][1]];
            centre->x = (P->x + Q->x) * 0.5;
            centre->y = (P->y + Q->y) * 0.5;
            centre->z = (P->z + Q->z) * 0.5;
            return radii[keep];
        }
    }
    return radius;
}

// dir becomes the centre of the smallest ball around the unit vectors. A nonzero centre has a
// positive dot product with each of them, so a small step along it lowers every active residual.
// Two opposite vectors cancel to zero, which descend takes as a short direction. The return value
// is a radius only for n = 3; callers use dir.
double meb(pt* const* grads, int n, pt* dir) {
    if (n == 1) {
        *dir = *grads[0];
        return 0.0;
    }
    if (n == 2) {
        dir->x = (grads[0]->x + grads[1]->x) * 0.5;
        dir->y = (grads[0]->y + grads[1]->y) * 0.5;
        dir->z = (grads[0]->z + grads[1]->z) * 0.5;
        return 0.0;
    }
    if (n == 3) return meb3(grads[0], grads[1], grads[2], dir);
    if (n == 0) {
        dir->x = dir->y = dir->z = 0.0;
        return 0.0;
    }
    // Each row names a triple and the point left out; the first triple whose ball also holds that
    // point wins. If none does, the ball passes through all four unit vectors, which makes it the
    // unit sphere, and its centre is the origin: hence the zero direction at the end.
    static const int triples[4][4] = {{0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 3, 1}, {1, 2, 3, 0}};
    for (int row = 0; row < 4; row++) {
        double r =
            meb3(grads[triples[row][0]], grads[triples[row][1]], grads[triples[row][2]], dir);
        const pt* out = grads[triples[row][3]];
        double dd = norm3(dir->x - out->x, dir->y - out->y, dir->z - out->z);
        if (r >= dd) return 0.0;
    }
    dir->x = dir->y = dir->z = 0.0;
    return 0.0;
}

void getbound(const double* C, const double* d, int m, const pt* X, const pt* dir, double* lo,
              double* hi) {
    double l = 0.0, h = kInf;
    for (int i = 0; i < m; i++) {
        double s = (C[i] * dir->x + C[i + m] * dir->y) + C[i + 2 * m] * dir->z;
        double w = ((C[i] * X->x + C[i + m] * X->y) + C[i + 2 * m] * X->z) + d[i];
        double t = (-w) / s;
        if (s > 0) {
            if (t > l) l = t;
        } else if (s < 0) {
            if (t < h) h = t;
        }
    }
    *lo = l;
    *hi = h;
}

double stepsize(const double* A1, const double* A2, const double* b1, const double* b2,
                const double* C, const double* d, int m, const pt* X, const pt* dir, double lo,
                double hi) {
    // An empty interval yields a zero step, which descend reports as short_step.
    if (lo >= hi) return 0.0;
    double upper = std::fmin(hi, 10.0);
    double lower = std::fmax(0.0, lo);
    double t = (upper + lower) * 0.5;
    // Bisection on the slope of the worst residual. From the widest interval, 0 to 10, it takes at
    // most 24 halvings to get below 1e-6, so one call costs at most 72m residuals.
    while (upper - lower > 1e-6) {
        t = (lower + upper) * 0.5;
        const double steps[3] = {t - 1e-8, t, t + 1e-8};
        pt P[3];
        for (int k = 0; k < 3; k++) {
            P[k].x = X->x + steps[k] * dir->x;
            P[k].y = X->y + steps[k] * dir->y;
            P[k].z = X->z + steps[k] * dir->z;
        }
        if (m < 1) return t;
        if (counting) evaluations += 3 * static_cast<std::uint64_t>(m);
        double F[3] = {0.0, 0.0, 0.0};
        for (int i = 0; i < m; i++) {
            for (int k = 0; k < 3; k++) {
                double u = ((P[k].x * A1[i] + P[k].y * A1[i + m]) + P[k].z * A1[i + 2 * m]) + b1[i];
                double v = ((P[k].x * A2[i] + P[k].y * A2[i + m]) + P[k].z * A2[i + 2 * m]) + b2[i];
                double w = ((P[k].x * C[i] + P[k].y * C[i + m]) + P[k].z * C[i + 2 * m]) + d[i];
                double r = std::sqrt(u * u + v * v) / w;
                if (r > F[k]) F[k] = r;
            }
        }
        // Three falling values put the minimum beyond t, three rising ones before it. Anything
        // else, including values made equal by rounding, means t is as close as this spacing can
        // tell.
        if (F[0] > F[1] && F[1] > F[2]) {
            lower = t;
        } else if (F[1] > F[0] && F[2] > F[1]) {
            upper = t;
        } else {
            return t;
        }
    }
    return t;
}

int descend(const double* A1, const double* A2, const double* b1, const double* b2, const double* C,
            const double* d, int m, const double* x0, double tol, double* x, double* err,
            double* iters, double* res) {
    pt X = {x0[0], x0[1], x0[2]};
    pt Xprev = X;
    // The two start values lie so far apart that the loop test passes until two real residuals
    // have been stored, and the first F is not mistaken for a rise.
    double Fprev = kInf * 0.5;
    double Fpp = kInf;
    double F = 0.0;
    int iter = 0;
    int active[4];
    pt g[4];
    pt* grads[4] = {&g[0], &g[1], &g[2], &g[3]};
    pt dir;
    int how = loop_test;
    while (std::fabs(Fpp - Fprev) > 1e-8 && iter < 100) {
        iter = iter + 1;
        F = getres(A1, A2, b1, b2, C, d, m, &X, res);
        // The last step made things worse: go back to the point before it, whose worst residual is
        // Fprev.
        if (F > Fprev) {
            X = Xprev;
            how = reverted;
            break;
        }
        int n = getactive(res, m, F, tol, active);
        getneggrad(A1, A2, b1, b2, C, d, m, &X, n, active, grads);
        meb(grads, n, &dir);
        double L = std::sqrt((dir.x * dir.x + dir.y * dir.y) + dir.z * dir.z);
        // Mend: a length that is not finite (NaN or infinite) ends the descent like a short one.
        if (L < 1e-8 || L != L || L > kInf) {
            how = short_direction;
            break;
        }
        dir.x = dir.x / L;
        dir.y = dir.y / L;
        dir.z = dir.z / L;
        double lo, hi;
        getbound(C, d, m, &X, &dir, &lo, &hi);
        double t = stepsize(A1, A2, b1, b2, C, d, m, &X, &dir, lo, hi);
        if (t < 1e-8) {
            how = short_step;
            break;
        }
        Xprev.x = X.x;
        X.x = X.x + t * dir.x;
        Xprev.y = X.y;
        X.y = X.y + t * dir.y;
        Xprev.z = X.z;
        X.z = X.z + t * dir.z;
        // The loop test compares the two latest evaluated points. The point just stepped to is
        // evaluated only in the next round, so when the loop test ends the descent, Fprev belongs
        // to the point one step earlier.
        Fpp = Fprev;
        Fprev = F;
    }
    x[0] = X.x;
    x[1] = X.y;
    x[2] = X.z;
    *err = (how == short_direction || how == short_step) ? F : Fprev;
    *iters = static_cast<double>(iter);
    return how;
}

}  // namespace qbaseline
