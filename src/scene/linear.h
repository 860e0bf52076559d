// Linear (DLT) estimate of a point seen in m views: the X whose homogeneous coordinates [X; 1]
// best satisfy, in the least-squares sense, the two equations of every view
//   (u*P3 - P1) . [X; 1] = 0,   (v*P3 - P2) . [X; 1] = 0
// (P1, P2, P3 the rows of the view's 3-by-4 camera matrix, (u, v) its image point), each equation
// scaled to unit length first. It is the smallest eigenvector of the 4-by-4 normal matrix of the
// equations, by cyclic Jacobi rotations, dehomogenised.
//
// The arithmetic is fixed (each operation rounded on its own, in the order written, no library
// eigen-solver), so every build returns the same bits. The estimate does not depend on the
// signs of the camera matrices: negating P negates both equations and leaves the normal matrix
// as it is, bit for bit.
#ifndef QUELLAN_LINEAR_H
#define QUELLAN_LINEAR_H

namespace quellan {

// The normal matrix, row-major; start from zeros.
struct normal4 {
    double M[4][4];
};

// Adds the two equations of one view (u first, then v). An equation of length 0 (or NaN) is
// left out.
void linear_add(normal4* N, const double P1[4], const double P2[4], const double P3[4], double u,
                double v);

// The estimate from the normal matrix, which it overwrites. False when the eigenvector has no
// finite dehomogenisation (X is then unset or not finite).
bool linear_solve(normal4* N, double X[3]);

// The last step of linear_solve: the eigenvector of the smallest eigenvalue on the diagonal of
// N (after the rotations), among V's columns, dehomogenised.
bool linear_finish(const normal4* N, const double V[4][4], double X[3]);

// The estimates of N[0..n-1] into X and ok, each with the bits linear_solve gives it: where the
// processor has AVX2, twelve at a time in the lanes of three vectors, then eight or four, and
// the rest one by one (the scene, linear4.cpp).
void linear_solve_many(normal4* const* N, int n, double (*X)[3], bool* ok);

}  // namespace quellan

#endif
