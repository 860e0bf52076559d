// The private MEX function behind quellan_triangulate (which parses the options, checks what it
// is given and packs the results):
//
//   [X, err, iters, exit, status, valid, gap, views, negated, res, start, starterr, fault, ...
//    used, repeated, meanerr, worst, degenerate, inlier, outliers, consensus, maxinliers, ...
//    cost] = quellan_scene(P, obs, tol, start, flags)
//
//   P      12n doubles: the cameras, 3-by-4-by-n
//   obs    K-by-4 doubles: [point, view, u, v] per row
//   tol    the active band of the descent (element 1)
//   start  [] for the linear estimates, or N-by-3 starts
//   flags  [fixsigns, optimum, residuals, threads, details] (threads 0: as many as the work
//          warrants; details: used, meanerr and worst are filled), then where given
//          [direct, rowstart]: the optimum without the descent first, and the least-squares
//          points of the rows as the starts (0 where not given), then where given [threshold,
//          maximum, budget]: no outliers with threshold 0, else their threshold in pixels, with
//          maximum the largest consistent set within budget optimum calls a point (a threshold
//          needs 22 outputs or more), then where given [l2]: the least-squares point after the
//          optimum, which it implies (it needs the 23 outputs)
//
// Every output is a real double array: X and start N-by-3; err, iters, exit, status, valid, gap,
// views, starterr, repeated N-by-1; negated and degenerate n-by-1; res K-by-1 with residuals,
// else 0-by-1; used K-by-1, meanerr and worst N-by-1 with details, else 0-by-1; inlier K-by-1
// and outliers, consensus, maxinliers N-by-1 with a threshold, else 0-by-1; cost N-by-1 with l2,
// else 0-by-1 (the meanings are
// those of src/scene/quellan_scene.h). fault is 1-by-2: [0, 0] when the call went through, else
// [code, row] (row 1-based, 0 where no row is concerned; codes 1 to 4, 7 and 8 leave every
// other output empty, 5 and 6 leave them unset):
//   1  obs(row, 1) is not an integer from 1 to 2^31 - 1 (nor NaN)
//   2  obs(row, 1) is above size(start, 1)
//   3  obs(row, 2) is not an integer from 1 to 2^31 - 1 (nor NaN)
//   4  obs(row, 2) is above n
//   5  the scratch cannot be obtained (row: the observations of the largest point)
//   6  a point has more than 715827882 observations (row: the point)
//   7  the optimum is not part of this build
//   8  the outputs cannot be obtained (row: N, the points); asked before the host is
// The module raises an error only when it is called in a way quellan_triangulate never does
// (other counts than 5 inputs and 18, 22 or 23 outputs, inputs that are not real double arrays).
// With 3 inputs or 8, the last a mode, it serves the helpers quellan_linear, quellan_problem and
// quellan_residuals (helpers.cpp).
//
// A call: the counts and the inputs, the check of obs, the outputs' size (tried with malloc and
// released first, so that a scene too large is refused with the fault, not by the host inside
// mxCreateDoubleMatrix), the outputs, the scratch, the workers, the scratch released. No worker
// calls the host.
#include "helpers.h"
#include "mexapi.h"
#include "quellan/scene.h"

namespace {

enum input { IN_P = 0, IN_OBS, IN_TOL, IN_START, IN_FLAGS, NUM_INPUTS };
enum output {
    OUT_X = 0,
    OUT_ERR,
    OUT_ITERS,
    OUT_EXIT,
    OUT_STATUS,
    OUT_VALID,
    OUT_GAP,
    OUT_VIEWS,
    OUT_NEGATED,
    OUT_RES,
    OUT_START,
    OUT_STARTERR,
    OUT_FAULT,
    OUT_USED,
    OUT_REPEATED,
    OUT_MEANERR,
    OUT_WORST,
    OUT_DEGENERATE,
    OUT_INLIER,
    OUT_OUTLIERS,
    OUT_CONSENSUS,
    OUT_MAXINLIERS,
    OUT_COST,
    NUM_OUTPUTS
};

enum fault { FAULT_SCRATCH = 5, FAULT_VIEWS = 6, FAULT_OPTIMUM = 7, FAULT_OUTPUTS = 8 };

const int num_flags = 5, num_outlier_flags = 10, num_l2_flags = 11;
// The outputs without those of the outliers, and without cost.
const int num_plain_outputs = OUT_INLIER, num_outlier_outputs = OUT_COST;

void refuse(const char* id, const char* text) { mexErrMsgIdAndTxt(id, "%s", text); }

bool real_double(const mxArray* a) { return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a); }

// Makes the nout outputs of a refused call: every one empty, the fault [code, row].
void give_fault(mxArray* plhs[], int nout, int code, long long row) {
    for (int k = 0; k < nout; ++k) {
        plhs[k] = mxCreateDoubleMatrix(k == OUT_FAULT ? 1 : 0, k == OUT_FAULT ? 2 : 0, mxREAL);
        if (k == OUT_FAULT) {
            double* f = mxGetPr(plhs[k]);
            f[0] = code;
            f[1] = static_cast<double>(row);
        }
    }
}

// The mode of a helper's call: its last input, 1, 2 or 3; 0 when it is none of them.
int mode_of(const mxArray* a) {
    if (!real_double(a) || mxGetNumberOfElements(a) != 1) return 0;
    const double v = mxGetPr(a)[0];
    return v == 1 ? 1 : v == 2 ? 2 : v == 3 ? 3 : 0;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs == 3 && (mode_of(prhs[2]) == 1 || mode_of(prhs[2]) == 2)) {
        quellan_scene_views(nlhs, plhs, prhs[0], prhs[1], mode_of(prhs[2]));
        return;
    }
    if (nrhs == 8 && mode_of(prhs[7]) == 3) {
        quellan_scene_residuals(nlhs, plhs, prhs);
        return;
    }
    if (nrhs != NUM_INPUTS) {
        refuse("quellan:nargin", "5 inputs required (or a helper's 3 or 8).");
        return;
    }
    if (nlhs != NUM_OUTPUTS && nlhs != num_outlier_outputs && nlhs != num_plain_outputs) {
        refuse("quellan:nargout", "18, 22 or 23 outputs required.");
        return;
    }
    for (int k = 0; k < NUM_INPUTS; ++k) {
        if (!real_double(prhs[k])) {
            refuse("quellan:input", "every input must be a real, full double array.");
            return;
        }
    }
    const mwSize Pn = mxGetNumberOfElements(prhs[IN_P]);
    if (Pn % 12 != 0 || Pn / 12 > static_cast<mwSize>(quellan::max_index)) {
        refuse("quellan:input", "P must hold 12 doubles per camera.");
        return;
    }
    if (mxGetN(prhs[IN_OBS]) != 4 && mxGetNumberOfElements(prhs[IN_OBS]) != 0) {
        refuse("quellan:input", "obs must have 4 columns.");
        return;
    }
    const mwSize startn = mxGetNumberOfElements(prhs[IN_START]);
    if (startn != 0 && mxGetN(prhs[IN_START]) != 3) {
        refuse("quellan:input", "start must be empty or have 3 columns.");
        return;
    }
    if (mxGetNumberOfElements(prhs[IN_TOL]) < 1 ||
        mxGetNumberOfElements(prhs[IN_FLAGS]) < static_cast<mwSize>(num_flags)) {
        refuse("quellan:input", "tol must have 1 element and flags at least 5.");
        return;
    }
    const double* flags = mxGetPr(prhs[IN_FLAGS]);

    quellan::scene s{};
    s.P = mxGetPr(prhs[IN_P]);
    s.n = static_cast<int>(Pn / 12);
    s.obs = mxGetPr(prhs[IN_OBS]);
    s.K =
        mxGetNumberOfElements(prhs[IN_OBS]) == 0 ? 0 : static_cast<long long>(mxGetM(prhs[IN_OBS]));
    s.start = startn != 0 ? mxGetPr(prhs[IN_START]) : nullptr;
    s.N = startn != 0 ? static_cast<long long>(mxGetM(prhs[IN_START])) : 0;
    s.tol = mxGetPr(prhs[IN_TOL])[0];
    s.fixsigns = flags[0] != 0;
    s.optimum = flags[1] != 0;
    s.residuals = flags[2] != 0;
    const double threads = flags[3];
    s.threads = threads >= 1 && threads <= quellan::max_threads ? static_cast<int>(threads) : 0;
    s.details = flags[4] != 0;
    const auto nflags = mxGetNumberOfElements(prhs[IN_FLAGS]);
    s.direct = nflags > 5 && flags[5] != 0;
    s.rowstart = nflags > 6 && flags[6] != 0;
    // The threshold as given where it is a positive finite number (quellan_triangulate checks
    // it), else none; the budget from 0 to 10^6 (the scratch grows with it).
    if (nflags >= static_cast<mwSize>(num_outlier_flags)) {
        s.threshold = flags[7] > 0 && flags[7] < quellan::Inf ? flags[7] : 0;
        s.maximum = s.threshold > 0 && flags[8] != 0;
        s.budget = flags[9] >= 0 && flags[9] <= 1e6 ? static_cast<long long>(flags[9]) : 0;
    }
    if (s.threshold > 0 && nlhs < num_outlier_outputs) {
        refuse("quellan:nargout", "22 outputs required with a threshold.");
        return;
    }
    s.l2 = nflags >= static_cast<mwSize>(num_l2_flags) && flags[10] != 0;
    s.optimum = s.optimum || s.l2;
    if (s.l2 && nlhs != NUM_OUTPUTS) {
        refuse("quellan:nargout", "23 outputs required with the least-squares flag.");
        return;
    }

    if (s.optimum && !quellan::scene_has_optimum()) {
        give_fault(plhs, nlhs, FAULT_OPTIMUM, 0);
        return;
    }
    const quellan::scenecheck check = quellan::scene_check(&s);
    if (check.fault != quellan::scenefault::none) {
        give_fault(plhs, nlhs, static_cast<int>(check.fault), check.row + 1);
        return;
    }

    // The outputs. From here on a fault is reported in the fault output, beside the others.
    const mwSize N = static_cast<mwSize>(s.N);
    const mwSize n = static_cast<mwSize>(s.n), K = s.residuals ? static_cast<mwSize>(s.K) : 0;
    const mwSize Kd = s.details ? static_cast<mwSize>(s.K) : 0, Nd = s.details ? N : 0;
    const mwSize Kt = s.threshold > 0 ? static_cast<mwSize>(s.K) : 0, Nt = s.threshold > 0 ? N : 0;
    const mwSize Nl = s.l2 ? N : 0;
    const mwSize rows[NUM_OUTPUTS] = {N, N,  N, N,  N,  N, N,  N,  n,  K,  N, N,
                                      1, Kd, N, Nd, Nd, n, Kt, Nt, Nt, Nt, Nl};
    const mwSize cols[NUM_OUTPUTS] = {3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 1,
                                      2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // Their bytes, asked of the system before the host is asked for them.
    unsigned long long bytes_out = 0;
    bool fits = true;
    for (int k = 0; k < nlhs && fits; ++k) {
        unsigned long long b;
        fits =
            !__builtin_mul_overflow(static_cast<unsigned long long>(rows[k]), cols[k] * 8ULL, &b) &&
            !__builtin_add_overflow(bytes_out, b, &bytes_out);
    }
    void* probe =
        fits && bytes_out < (1ULL << 62) ? malloc(static_cast<mwSize>(bytes_out) + 8) : nullptr;
    if (!probe) {
        give_fault(plhs, nlhs, FAULT_OUTPUTS, s.N);
        return;
    }
    free(probe);
    double* data[NUM_OUTPUTS] = {};
    for (int k = 0; k < nlhs; ++k) {
        plhs[k] = mxCreateDoubleMatrix(rows[k], cols[k], mxREAL);
        data[k] = plhs[k] ? mxGetPr(plhs[k]) : nullptr;
        if (!data[k] && rows[k] * cols[k] != 0) {
            refuse("quellan:memory", "Out of memory: the outputs cannot be created.");
            return;
        }
    }
    quellan::sceneout out{data[OUT_X],
                          data[OUT_ERR],
                          data[OUT_ITERS],
                          data[OUT_EXIT],
                          data[OUT_STATUS],
                          data[OUT_VALID],
                          data[OUT_GAP],
                          data[OUT_VIEWS],
                          data[OUT_NEGATED],
                          s.residuals ? data[OUT_RES] : nullptr,
                          data[OUT_START],
                          data[OUT_STARTERR],
                          nullptr,
                          data[OUT_REPEATED],
                          data[OUT_DEGENERATE],
                          s.details ? data[OUT_USED] : nullptr,
                          s.details ? data[OUT_MEANERR] : nullptr,
                          s.details ? data[OUT_WORST] : nullptr};
    if (s.threshold > 0) {
        out.inlier = data[OUT_INLIER];
        out.outliers = data[OUT_OUTLIERS];
        out.consensus = data[OUT_CONSENSUS];
        out.maxinliers = data[OUT_MAXINLIERS];
    }
    if (s.l2) out.cost = data[OUT_COST];
    double* fault = data[OUT_FAULT];
    fault[0] = fault[1] = 0;

    const long long most = quellan::scene_count(s, out);
    if (most > quellan::max_views) {
        long long p = 0;
        while (out.views[p] <= static_cast<double>(quellan::max_views)) ++p;
        fault[0] = FAULT_VIEWS;
        fault[1] = static_cast<double>(p + 1);
        return;
    }
    const long long bytes = quellan::scene_scratch(s, most);
    void* scratch = bytes >= 0 ? malloc(static_cast<mwSize>(bytes) + 8) : nullptr;
    if (!scratch) {
        fault[0] = FAULT_SCRATCH;
        fault[1] = static_cast<double>(most);
        return;
    }
    quellan::scene_solve(s, out, most, scratch);
    free(scratch);
}
