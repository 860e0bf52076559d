/*
 * Converts image points between their ideal and distorted positions for COLMAP's camera models,
 * and looks up the models' names and parameter counts. The formulas are written once, in
 * distort_normalised, for plain doubles and for Dual values that carry derivatives. distort
 * applies the intrinsics around the plain form. undistort inverts the map by Newton's method,
 * taking the Jacobian from the Dual form and testing each shortened step with the plain one.
 */
#include "quellan/cameras.h"

#include <cmath>

namespace quellan {
namespace io {

namespace {

struct ModelInfo {
    const char* name;
    int params;
};
// Indexed by the model id. Binary files store that same number, so an entry must not change its
// place.
const ModelInfo kModels[kNumCameraModels] = {{"SIMPLE_PINHOLE", 3},
                                             {"PINHOLE", 4},
                                             {"SIMPLE_RADIAL", 4},
                                             {"RADIAL", 5},
                                             {"OPENCV", 8},
                                             {"OPENCV_FISHEYE", 8},
                                             {"FULL_OPENCV", 12},
                                             {"FOV", 5},
                                             {"SIMPLE_RADIAL_FISHEYE", 4},
                                             {"RADIAL_FISHEYE", 5},
                                             {"THIN_PRISM_FISHEYE", 12}};

// A value with its derivatives along u and v: the Jacobian of the distortion for Newton.
struct Dual {
    double x, du, dv;
};
Dual operator+(Dual a, Dual b) { return {a.x + b.x, a.du + b.du, a.dv + b.dv}; }
Dual operator*(Dual a, Dual b) {
    return {a.x * b.x, a.du * b.x + a.x * b.du, a.dv * b.x + a.x * b.dv};
}
Dual operator*(double c, Dual a) { return {c * a.x, c * a.du, c * a.dv}; }
Dual operator+(double c, Dual a) { return {c + a.x, a.du, a.dv}; }
// The quotient rule with q reused: (a' - q b') / b. With a = 6, b = 3 and both derivatives 1 it
// gives (1 - 2) / 3 = -1/3.
Dual operator/(Dual a, Dual b) {
    double q = a.x / b.x;
    return {q, (a.du - q * b.du) / b.x, (a.dv - q * b.dv) / b.x};
}
double value(double a) { return a; }
double value(Dual a) { return a.x; }
template <class T>
T make(double c);
template <>
double make<double>(double c) {
    return c;
}
template <>
Dual make<Dual>(double c) {
    return {c, 0, 0};
}
double sq_root(double a) { return std::sqrt(a); }
// The derivatives divide by zero at a.x = 0; the one caller keeps its argument above 1e-30.
Dual sq_root(Dual a) {
    double s = std::sqrt(a.x);
    return {s, a.du / (2 * s), a.dv / (2 * s)};
}
double arc(double a) { return arctan(a); }
Dual arc(Dual a) {
    double d = 1 / (1 + a.x * a.x);
    return {arctan(a.x), a.du * d, a.dv * d};
}

// (u, v) of the normalised plane distorted; the models' formulas of the header.
template <class T>
void distort_normalised(int model, const double* p, T u, T v, T* ou, T* ov) {
    switch (model) {
        case kSimpleRadial:
        case kRadial: {
            T r2 = u * u + v * v;
            T a = 1.0 + p[3] * r2;
            if (model == kRadial) a = a + p[4] * (r2 * r2);
            *ou = u * a, *ov = v * a;
            return;
        }
        case kOpenCV:
        case kFullOpenCV: {
            const double* k = p + 4;  // k1 k2 p1 p2 [k3 k4 k5 k6]
            T r2 = u * u + v * v, uv = u * v;
            T r4 = r2 * r2;
            T a = 1.0 + (k[0] * r2 + k[1] * r4);
            if (model == kFullOpenCV) {
                T r6 = r4 * r2;
                a = (1.0 + ((k[0] * r2 + k[1] * r4) + k[4] * r6)) /
                    (1.0 + ((k[5] * r2 + k[6] * r4) + k[7] * r6));
            }
            *ou = u * a + ((2 * k[2]) * uv + k[3] * (r2 + 2.0 * (u * u)));
            *ov = v * a + ((2 * k[3]) * uv + k[2] * (r2 + 2.0 * (v * v)));
            return;
        }
        case kOpenCVFisheye:
        case kSimpleRadialFisheye:
        case kRadialFisheye:
        case kThinPrismFisheye: {
            // One polynomial serves the four fisheye models, with zeros for the coefficients a
            // model lacks. The thin-prism model has its tangential terms at p[6] and p[7], so its
            // third and fourth coefficients come from p[8] and p[9].
            double k[4] = {0, 0, 0, 0};
            if (model == kOpenCVFisheye) k[0] = p[4], k[1] = p[5], k[2] = p[6], k[3] = p[7];
            if (model == kSimpleRadialFisheye) k[0] = p[3];
            if (model == kRadialFisheye) k[0] = p[3], k[1] = p[4];
            if (model == kThinPrismFisheye) k[0] = p[4], k[1] = p[5], k[2] = p[8], k[3] = p[9];
            T r2 = u * u + v * v;
            T fu = u, fv = v, eu = u, ev = v;  // distorted; equidistant
            // On the axis t / r would be 0 / 0. Its limit is 1, so a point this close keeps u and
            // v together with their derivatives.
            if (value(r2) > 1e-30) {
                T r = sq_root(r2);
                T t = arc(r);
                T t2 = t * t;
                // Horner's scheme from the highest coefficient: c ends as k[0] + k[1] t^2 + k[2]
                // t^4 + k[3] t^6.
                T c = make<T>(k[3]);
                c = k[2] + t2 * c;
                c = k[1] + t2 * c;
                c = k[0] + t2 * c;
                T f = t * (1.0 + t2 * c) / r;
                fu = u * f, fv = v * f;
                T e = t / r;
                eu = u * e, ev = v * e;
            }
            if (model == kThinPrismFisheye) {
                // The tangential and thin-prism terms of the equidistant point (eu, ev).
                const double p1 = p[6], p2 = p[7], sx1 = p[10], sy1 = p[11];
                T s2 = eu * eu + ev * ev, uv = eu * ev;
                *ou = fu + (((2 * p1) * uv + p2 * (s2 + 2.0 * (eu * eu))) + sx1 * s2);
                *ov = fv + (((2 * p2) * uv + p1 * (s2 + 2.0 * (ev * ev))) + sy1 * s2);
            } else {
                *ou = fu, *ov = fv;
            }
            return;
        }
        default: *ou = u, *ov = v;
    }
}

}  // namespace

double arctan(double x) {
    if (x != x) return x;
    if (x < 0) return -arctan(-x);
    const double half_pi = 1.5707963267948966, half_pi_lo = 6.123233995736766e-17;
    if (x > 1) {
        // Here 1 / x is too small to change pi/2 in a double; infinity ends here too.
        if (x > 1e17) return half_pi;
        // half_pi_lo adds back the part of pi/2 that half_pi rounds off.
        return (half_pi - arctan(1 / x)) + half_pi_lo;
    }
    // atan x = 2 atan(x / (1 + sqrt(1 + x^2))), twice: |y| <= tan(pi/16) < 0.2.
    double y = x;
    // Each pass halves the angle, which the factor 4 at the end undoes: x = 1 becomes 0.4142, then
    // 0.1989.
    for (int i = 0; i < 2; ++i) y = y / (1 + std::sqrt(1 + y * y));
    double y2 = y * y, s = 0;
    // The arctangent series from its highest term down: s ends as -1/3 + y2/5 - y2^2/7 and so on,
    // up to y2^11/25.
    for (int k = 12; k >= 1; --k) s = (k % 2 ? -1.0 : 1.0) / (2 * k + 1) + y2 * s;
    return 4 * (y + y * (y2 * s));
}

const char* camera_model_name(int model) {
    return model >= 0 && model < kNumCameraModels ? kModels[model].name : nullptr;
}

int camera_model_params(int model) {
    return model >= 0 && model < kNumCameraModels ? kModels[model].params : -1;
}

int camera_model_id(const char* name, size_t n) {
    for (int m = 0; m < kNumCameraModels; ++m)
        if (same_text(name, n, kModels[m].name)) return m;
    return -1;
}

// FOV has a name and a parameter count, so a model file using it can be read, but undistort
// refuses it.
bool camera_model_supported(int model) {
    return model >= 0 && model < kNumCameraModels && model != kFOV;
}

// Gives the two focal lengths, then the principal point; a model with a single focal length has it
// repeated.
void camera_intrinsics(int model, const double* p, double k[4]) {
    bool one_focal = model == kSimplePinhole || model == kSimpleRadial || model == kRadial ||
                     model == kSimpleRadialFisheye || model == kRadialFisheye;
    if (one_focal) {
        k[0] = k[1] = p[0], k[2] = p[1], k[3] = p[2];
    } else {
        k[0] = p[0], k[1] = p[1], k[2] = p[2], k[3] = p[3];
    }
}

void distort(int model, const double* params, double u, double v, double* x, double* y) {
    double k[4], du, dv;
    camera_intrinsics(model, params, k);
    distort_normalised<double>(model, params, u, v, &du, &dv);
    *x = k[0] * du + k[2];
    *y = k[1] * dv + k[3];
}

// Maps a distorted pixel to where the same intrinsics would put it without distortion. *ux and *uy
// are written only when it returns true.
bool undistort(int model, const double* p, double x, double y, double* ux, double* uy) {
    if (!camera_model_supported(model)) return false;
    int first = model == kSimplePinhole || model == kSimpleRadial || model == kRadial ||
                        model == kSimpleRadialFisheye || model == kRadialFisheye
                    ? 3
                    : 4;
    // With zero coefficients the other models are the identity and the pixel is returned exactly.
    // The fisheye models still apply the arctangent then, so none starts false for them.
    bool none = model != kOpenCVFisheye && model != kSimpleRadialFisheye &&
                model != kRadialFisheye && model != kThinPrismFisheye;  // the fisheye map stays
    for (int i = first; i < camera_model_params(model); ++i) none = none && p[i] == 0;
    if (none) {
        *ux = x, *uy = y;
        return true;
    }
    double k[4];
    camera_intrinsics(model, p, k);
    // A zero focal length gives infinity or NaN here, which the next test refuses.
    const double tu = (x - k[2]) / k[0], tv = (y - k[3]) / k[1];
    if (!std::isfinite(tu) || !std::isfinite(tv)) return false;
    const double tol = 1e-12 * (1 + std::sqrt(tu * tu + tv * tv));
    double u = tu, v = tv, fu = 0, fv = 0, res = 0;
    bool done = false;
    for (int it = 0; it < 100; ++it) {
        Dual du, dv;
        // Seeding u with (1, 0) and v with (0, 1) makes du and dv carry the two rows of the
        // Jacobian.
        distort_normalised<Dual>(model, p, Dual{u, 1, 0}, Dual{v, 0, 1}, &du, &dv);
        fu = du.x - tu, fv = dv.x - tv;
        res = std::sqrt(fu * fu + fv * fv);
        double det = du.du * dv.dv - du.dv * dv.du;
        if (!(res == res) || !(det == det)) return false;
        if (res <= tol) {
            // A root where the determinant is not positive lies past a fold and counts as a
            // failure.
            done = det > 0;
            break;
        }
        if (!(det > 0)) return false;  // a fold of the map: no physical inverse from here
        double su = (dv.dv * fu - du.dv * fv) / det, sv = (du.du * fv - dv.du * fu) / det;
        // Halve the step until the residual falls.
        double step = 1;
        for (;;) {
            double nu = u - step * su, nv = v - step * sv, gu, gv;
            distort_normalised<double>(model, p, nu, nv, &gu, &gv);
            gu -= tu, gv -= tv;
            double nr = std::sqrt(gu * gu + gv * gv);
            // A NaN residual compares false and so halves the step too. After 20 halvings the step
            // is below 1e-6 and is taken anyway, which ends the loop.
            if (nr < res || step < 1e-6) {
                u = nu, v = nv;
                break;
            }
            step *= 0.5;
        }
    }
    if (!done) return false;
    double rx = k[0] * u + k[2], ry = k[1] * v + k[3];
    if (!std::isfinite(rx) || !std::isfinite(ry)) return false;
    *ux = rx, *uy = ry;
    return true;
}

}  // namespace io
}  // namespace quellan
