// The camera models: the library's distortion against the definitions written out again
// (camera_truth.h), its undistortion back to the ideal pinhole image, and the observations it
// refuses to convert.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "camera_truth.h"
#include "quellan/cameras.h"

using namespace quellan::io;

TEST(Cameras, DistortAndUndistortEveryModel) {
    std::mt19937_64 rng(3);  // the seed of any failure below
    std::uniform_real_distribution<double> U(-1, 1);
    for (const TruthCamera& c : truth_cameras()) {
        int model = camera_model_id(c.name.data(), c.name.size());
        ASSERT_GE(model, 0) << c.name;
        ASSERT_EQ(camera_model_params(model), static_cast<int>(c.params.size())) << c.name;
        bool fisheye = c.name.find("FISHEYE") != std::string::npos;
        double reach = fisheye ? 1.5 : 0.6;  // the normalised plane the images cover
        double k[4];
        camera_intrinsics(model, c.params.data(), k);
        for (int i = 0; i < 2000; ++i) {
            double u = reach * U(rng), v = reach * U(rng), x, y, lx, ly, ux, uy;
            truth_project(c, u, v, &x, &y);
            distort(model, c.params.data(), u, v, &lx, &ly);
            // Tolerances: a few units in the last place of pixel coordinates of 1e3.
            ASSERT_NEAR(lx, x, 1e-9) << c.name << " at " << u << ", " << v;
            ASSERT_NEAR(ly, y, 1e-9) << c.name << " at " << u << ", " << v;
            ASSERT_TRUE(undistort(model, c.params.data(), x, y, &ux, &uy))
                << c.name << " at " << u << ", " << v;
            // The inversion stops at 1e-12 in the normalised plane: 1e-9 pixels at f = 500.
            ASSERT_NEAR(ux, k[0] * u + k[2], 2e-8) << c.name << " at " << u << ", " << v;
            ASSERT_NEAR(uy, k[1] * v + k[3], 2e-8) << c.name << " at " << u << ", " << v;
        }
    }
}

TEST(Cameras, WithoutDistortionThePixelsAsGiven) {
    const double two[12] = {500, 495, 321.5, 239.25, 0, 0, 0, 0, 0, 0, 0, 0};
    const double one[12] = {500, 321.5, 239.25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const double x = 123.456789012345, y = -7.0000000000001;
    for (int model : {kSimplePinhole, kPinhole, kSimpleRadial, kRadial, kOpenCV, kFullOpenCV}) {
        const double* p = model == kPinhole || model == kOpenCV || model == kFullOpenCV ? two : one;
        double ux, uy;
        ASSERT_TRUE(undistort(model, p, x, y, &ux, &uy));
        EXPECT_EQ(std::memcmp(&ux, &x, 8), 0) << camera_model_name(model);
        EXPECT_EQ(std::memcmp(&uy, &y, 8), 0) << camera_model_name(model);
    }
}

TEST(Cameras, NoInverseIsRefusedNotGuessed) {
    // SIMPLE_RADIAL with k = -0.5: the radius r (1 - r^2 / 2) reaches at most 0.544 (at r =
    // 0.816), so an observation farther out has no undistorted point.
    const double p[4] = {100, 0, 0, -0.5};
    double ux = 7, uy = 7;
    EXPECT_FALSE(undistort(kSimpleRadial, p, 60, 0, &ux, &uy));
    EXPECT_EQ(ux, 7);
    EXPECT_TRUE(undistort(kSimpleRadial, p, 50, 0, &ux, &uy));
    EXPECT_NEAR(ux * (1 - 0.5 * (ux / 100) * (ux / 100)), 50, 1e-9);
    EXPECT_FALSE(undistort(kSimpleRadial, p, __builtin_nan(""), 0, &ux, &uy));
    const double fov[5] = {100, 100, 0, 0, 0.5};
    EXPECT_FALSE(camera_model_supported(kFOV));
    EXPECT_FALSE(undistort(kFOV, fov, 1, 1, &ux, &uy));
}

TEST(Cameras, ArctanAsTheCLibrary) {
    // Within four units in the last place of the C library's atan (its few roundings).
    std::mt19937_64 rng(5);
    for (int i = 0; i < 100000; ++i) {
        double x = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng),
                              static_cast<int>(rng() % 40) - 20);
        double a = arctan(x), b = std::atan(x);
        ASSERT_LE(std::fabs(a - b), 4 * (std::nextafter(std::fabs(b), 10.0) - std::fabs(b))) << x;
    }
}
