// The small dense solves of the certified optimum: Gaussian elimination with partial pivoting
// up to 8-by-8, the symmetric 3-by-3 system by its cofactors, the bordered system of a two-row
// Newton step, a Newton step's system by the null space of its equality rows, a Cholesky factor of
// a shifted 3-by-3 matrix and a 4-by-4 inverse. Each performs its operations in one fixed order
// (the same bits on every build) and refuses, by returning false, where its pivots or determinant
// leave no finite answer or too little of one to trust; callers then take the next, more careful
// solve.
#ifndef QUELLAN_OPTIMUM_DENSE_H
#define QUELLAN_OPTIMUM_DENSE_H

namespace quellan {
namespace opt {

// Gaussian elimination with partial pivoting of the n-by-n system A x = b (n <= 8); A and b
// are left as they are (the columns left of a pivot are not updated: they are not read again). One
// instance per size, so that each is unrolled; every one performs the same operations in the same
// order.
bool solve_dense(double A[8][8], double* b, int n, double* x);

// The cofactors of the leading symmetric 3-by-3 block of A (c00, c01, c02, c11, c12, c22 into
// c) and its determinant, expanded along the first row.
double cofactors3(const double A[8][8], double c[6]);

// The symmetric 3-by-3 system S y = r by its cofactors, where S is positive definite and its
// determinant not far below the product of its diagonal (every product independent of the
// others: a short chain, where the elimination waits on each pivot); false otherwise, for the
// elimination with pivoting to take it.
bool solve_sym3(const double S[8][8], const double* r, double* y);

// The Cholesky factor Lf (lower triangle) of B + tau I for a symmetric 3-by-3 B: tau is raised
// from 0 (then 1e-10 of B's largest diagonal entry, four times more each time) until every pivot
// is above 1e-13 of that entry. False when B's diagonal is zero or not finite, or 60 shifts fail.
bool cholesky_shifted(const double B[3][3], double Lf[3][3]);

// x = (Lf Lf^T)^-1 b by forward and back substitution (Lf from cholesky_shifted).
void cholesky_solve(const double Lf[3][3], const double b[3], double x[3]);

// The system of two rows' Newton step, [H d; d' 0] (y, mu) = (r, s) with H symmetric 3-by-3,
// by H's cofactors: mu = (d' adj r - s det) / (d' adj d), y = (adj r - mu adj d) / det (products
// independent of each other: a short chain, where the elimination waits on each pivot). False
// where H's determinant or d' adj d is small against the sizes of their terms (H near singular:
// near-parallel rays), for the elimination with pivoting to take it.
bool solve_bordered(const double A[8][8], const double* b, double* y);

// The system [H D'; D 0] (y, l) = (b, e) of a Newton step on K = 1 to 3 equality rows D (3 columns
// each; H symmetric 3-by-3 given by its entries h00 h01 h02 h11 h12 h22) by the null space of D:
// y = p + Z w with D p = e, w from the reduced system Z'HZ w = Z'(b - H p), then l from
// D' l = b - H y. H itself is never solved with, so an H singular along directions that D fixes
// costs nothing. False where D's rows are near dependent, the reduced Hessian near singular or
// an answer not finite, for the elimination with pivoting to take it.
bool solve_kkt_nullspace(const double h[6], const double D[3][3], int K, const double* b,
                         const double* e, double y[3], double* l);

// Inverts the 4-by-4 matrix N by Gauss-Jordan elimination with partial pivoting; false when a
// pivot is zero or an entry of the inverse is not finite.
bool invert4(const double N[4][4], double Ni[4][4]);

}  // namespace opt
}  // namespace quellan

#endif
