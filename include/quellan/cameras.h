// Camera models of sparse reconstructions, and observations undistorted to the ideal pinhole
// image of their camera.
//
// A model maps a point (x, y, z) of the camera's frame (looking down +z) to pixels: (u, v) =
// (x/z, y/z), distorted to (u', v'), then (fx u' + cx, fy v' + cy). The distortions, with
// r^2 = u^2 + v^2:
//   SIMPLE_PINHOLE f cx cy; PINHOLE fx fy cx cy                 none
//   SIMPLE_RADIAL  f cx cy k; RADIAL f cx cy k1 k2               (u, v) (1 + k1 r^2 + k2 r^4)
//   OPENCV         fx fy cx cy k1 k2 p1 p2                       radial (k1, k2) and tangential:
//                  u' = u a + 2 p1 u v + p2 (r^2 + 2 u^2), v' = v a + 2 p2 u v + p1 (r^2 + 2 v^2)
//   FULL_OPENCV    fx fy cx cy k1 k2 p1 p2 k3 k4 k5 k6           as OPENCV with a = (1 + k1 r^2 +
//                  k2 r^4 + k3 r^6) / (1 + k4 r^2 + k5 r^4 + k6 r^6)
//   OPENCV_FISHEYE fx fy cx cy k1 k2 k3 k4                       t = atan r, (u, v) t (1 + k1 t^2
//                  + k2 t^4 + k3 t^6 + k4 t^8) / r
//   SIMPLE_RADIAL_FISHEYE f cx cy k; RADIAL_FISHEYE f cx cy k1 k2   the same with k1 (, k2)
//   THIN_PRISM_FISHEYE fx fy cx cy k1 k2 p1 p2 k3 k4 sx1 sy1     the fisheye map (k1..k4) plus
//                  the tangential (p1, p2, as OPENCV) and thin-prism (sx1 r'^2, sy1 r'^2) terms
//                  of the equidistant point (u, v) t / r, r'^2 = t^2 its squared length
// Undistortion inverts the distortion by damped Newton steps; an observation converges when
// the distortion of the result reproduces it to 1e-12 (normalised units, relative to its
// size plus one) with the map's Jacobian positive there; otherwise it is not converted.
#ifndef QUELLAN_CAMERAS_H
#define QUELLAN_CAMERAS_H

#include "quellan/model.h"

namespace quellan {
namespace io {

enum CameraModel {
    kSimplePinhole = 0,
    kPinhole = 1,
    kSimpleRadial = 2,
    kRadial = 3,
    kOpenCV = 4,
    kOpenCVFisheye = 5,
    kFullOpenCV = 6,
    kFOV = 7,  // known by name, not converted (no closed form here)
    kSimpleRadialFisheye = 8,
    kRadialFisheye = 9,
    kThinPrismFisheye = 10,
    kNumCameraModels = 11
};

// The model's name and number of parameters; null and -1 for an unknown id.
const char* camera_model_name(int model);
int camera_model_params(int model);
// The id of a model named by name[0..n), or -1.
int camera_model_id(const char* name, size_t n);
// Whether this library converts observations of the model.
bool camera_model_supported(int model);

// K of the ideal pinhole image: fx, fy, cx, cy.
void camera_intrinsics(int model, const double* params, double k[4]);

// Pixel (x, y) of a camera undistorted to its ideal pinhole image (ux, uy); false where the
// inversion did not converge (ux, uy then untouched). A camera without distortion, or with all
// its distortion parameters zero, returns (x, y) as given.
bool undistort(int model, const double* params, double x, double y, double* ux, double* uy);
// The distortion itself: a point (u, v) of the ideal image's normalised plane to pixels.
void distort(int model, const double* params, double u, double v, double* x, double* y);

// The arctangent, from + - * / and sqrt alone (the same bits on every platform).
double arctan(double x);

}  // namespace io
}  // namespace quellan

#endif
