// The helpers quellan_linear, quellan_problem and quellan_residuals in the scene module: one
// point is a scene of one, computed by the scene's own code (its rows, its linear estimate, the
// core's residuals), so that a helper gives for one point what quellan_triangulate gives.
//
//   [x0, bad, behind] = quellan_scene(P, uv, 1)                the linear estimate (3-by-1)
//   [A1, A2, b1, b2, C, d, bad] = quellan_scene(P, uv, 2)      the rows of the views
//   [r, F, bad] = quellan_scene(A1, A2, b1, b2, C, d, x, 3)    the residuals at x
//
// bad is 0, or 1 when an input fails the module's checks (every other output is then empty):
// the m-file then runs its own checks, which raise the error that names the input. The module's
// checks are what the arithmetic needs: real, full double arrays, P with 3 rows and 12n
// elements, uv 2-by-n; for the linear estimate at least two views; for the estimate and the rows
// finite numbers; for the residuals the exact shapes quellan takes. behind: the views (1-based,
// a row) in which a finite estimate has a depth ((P(3,1) x + P(3,2) y) + P(3,3) z) + P(3,4) of
// zero or less, for the m-file's warning.
#include "helpers.h"

#include "mexapi.h"
#include "quellan/scene.h"
#include "quellan_internal.h"

namespace {

bool usable(const mxArray* a) { return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a); }

bool finite_all(const double* v, mwSize n) {
    for (mwSize i = 0; i < n; ++i)
        if (!(v[i] - v[i] == 0.0)) return false;
    return true;
}

// Every output empty and bad = 1.
void give_bad(int nlhs, mxArray* plhs[], int bad_slot) {
    const int slots = nlhs > 0 ? nlhs : 1;
    for (int k = 0; k < slots; ++k) {
        plhs[k] = mxCreateDoubleMatrix(k == bad_slot ? 1 : 0, k == bad_slot ? 1 : 0, mxREAL);
        if (k == bad_slot && plhs[k]) mxGetPr(plhs[k])[0] = 1;
    }
}

// A new rows-by-cols output in slot k (when the host gave one) and its data.
double* make(mxArray* plhs[], int k, mwSize rows, mwSize cols) {
    plhs[k] = mxCreateDoubleMatrix(rows, cols, mxREAL);
    double* data = plhs[k] ? mxGetPr(plhs[k]) : nullptr;
    if (!data && rows * cols != 0) {
        mexErrMsgIdAndTxt("quellan:memory", "%s", "Out of memory: the outputs cannot be created.");
        return nullptr;
    }
    return data;
}

}  // namespace

void quellan_scene_views(int nlhs, mxArray* plhs[], const mxArray* P, const mxArray* uv, int mode) {
    const int nout = mode == 1 ? 3 : 7;
    if (nlhs != nout) {
        mexErrMsgIdAndTxt("quellan:nargout", "%s",
                          mode == 1 ? "3 outputs required." : "7 outputs required.");
        return;
    }
    const mwSize Pn = usable(P) ? mxGetNumberOfElements(P) : 1;
    const mwSize n = Pn / 12;
    const bool shaped = usable(P) && usable(uv) && Pn % 12 == 0 && (Pn == 0 || mxGetM(P) == 3) &&
                        mxGetM(uv) == 2 && mxGetN(uv) == n;
    const double* p = shaped ? mxGetPr(P) : nullptr;
    const double* w = shaped ? mxGetPr(uv) : nullptr;
    if (!shaped || (mode == 1 && n < 2) || !finite_all(p, Pn) || !finite_all(w, 2 * n)) {
        give_bad(nlhs, plhs, mode == 1 ? 1 : 6);
        return;
    }
    if (mode == 1) {
        double* x0 = make(plhs, 0, 3, 1);
        double* bad = make(plhs, 1, 1, 1);
        if (!x0 || !bad) return;
        quellan::normal4 N = {};
        for (mwSize j = 0; j < n; ++j) {
            // Each camera scaled by its power of two, as the scene takes it.
            double Pj[12], P1[4], P2[4], P3[4];
            quellan::camera_scaled(p + 12 * j, Pj);
            quellan::camera_rows(Pj, false, P1, P2, P3);
            quellan::linear_add(&N, P1, P2, P3, w[2 * j], w[2 * j + 1]);
        }
        const bool found = quellan::linear_solve(&N, x0);
        if (!found) x0[0] = x0[1] = x0[2] = __builtin_nan("");
        bad[0] = 0;
        // The views the estimate is behind: counted, then listed.
        mwSize k = 0;
        const auto depth = [&](mwSize j) {
            const double* P3 = p + 12 * j + 2;  // row 3 of view j: P3[0], P3[3], P3[6], P3[9]
            return ((P3[0] * x0[0] + P3[3] * x0[1]) + P3[6] * x0[2]) + P3[9];
        };
        for (mwSize j = 0; j < n && found; ++j) k += depth(j) <= 0 ? 1 : 0;
        double* behind = make(plhs, 2, 1, k);
        if (!behind && k != 0) return;
        for (mwSize j = 0, i = 0; j < n && i < k; ++j)
            if (depth(j) <= 0) behind[i++] = static_cast<double>(j + 1);
        return;
    }
    double* out[6];
    const mwSize cols[6] = {3, 3, 1, 1, 3, 1};
    for (int k = 0; k < 6; ++k) {
        out[k] = make(plhs, k, n, cols[k]);
        if (!out[k] && n != 0) return;
    }
    double* bad = make(plhs, 6, 1, 1);
    if (!bad) return;
    bad[0] = 0;
    const int m = static_cast<int>(n);
    for (int j = 0; j < m; ++j) {
        double P1[4], P2[4], P3[4];
        quellan::camera_rows(p + 12 * j, false, P1, P2, P3);
        quellan::view_row(P1, P2, P3, w[2 * j], w[2 * j + 1], j, m, out[0], out[1], out[2], out[3],
                          out[4], out[5]);
    }
}

void quellan_scene_residuals(int nlhs, mxArray* plhs[], const mxArray* const* in) {
    if (nlhs != 3) {
        mexErrMsgIdAndTxt("quellan:nargout", "%s", "3 outputs required.");
        return;
    }
    // The exact shapes quellan takes: A1, A2 and C m-by-3 (m > 0; the m-file answers an empty A1
    // itself), b1, b2 and d m elements as a column or a row, x 3 elements.
    const mwSize m = usable(in[0]) ? mxGetM(in[0]) : 0;
    const mwSize need[7] = {3 * m, 3 * m, m, m, 3 * m, m, 3};
    bool ok = m > 0 && m <= 715827882;
    for (int k = 0; k < 7 && ok; ++k) {
        ok = usable(in[k]) && mxGetNumberOfElements(in[k]) == need[k];
        if (ok && k < 6) {
            const mwSize rows = mxGetM(in[k]);
            ok = rows == m || (rows == 1 && (k == 2 || k == 3 || k == 5));
        }
    }
    if (!ok) {
        give_bad(nlhs, plhs, 2);
        return;
    }
    double* r = make(plhs, 0, m, 1);
    double* F = make(plhs, 1, 1, 1);
    double* bad = make(plhs, 2, 1, 1);
    if ((!r && m != 0) || !F || !bad) return;
    const double* x = mxGetPr(in[6]);
    const quellan::vec3 X{x[0], x[1], x[2]};
    // getres writes every residual into r; with no rows it writes nothing and gives 0.
    double none[1];
    F[0] =
        quellan::getres(mxGetPr(in[0]), mxGetPr(in[1]), mxGetPr(in[2]), mxGetPr(in[3]),
                        mxGetPr(in[4]), mxGetPr(in[5]), static_cast<int>(m), &X, m != 0 ? r : none);
    bad[0] = 0;
}
