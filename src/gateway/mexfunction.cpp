// The MATLAB function quellan:
//
//   [x, err, iters] = quellan(A1, A2, b1, b2, C, d, x0, tol)
//
// A1, A2, C: m-by-3 real doubles (m, the row count of A1, is the number of residuals; A1 empty
// for none); b1, b2, d: m real doubles, row or column; x0: the start point, 3 real doubles,
// finite and in front of at least one row; tol: the relative tolerance of the active set, one
// real double. x is 3-by-1, err and iters 1-by-1.
//
// A call: the argument counts, trace, the data addresses and m, trace, the input checks, the
// outputs, the scratch of m residuals, the descent, the scratch released. Every refusal of an
// input comes before anything is made; the scratch comes after the outputs, so that nothing of
// ours is held while the host makes them (a host raises its own error when it cannot, and that
// error unwinds through this function without running anything here). A refusal of the
// scratch leaves only the outputs, which the host discards with the call that raised.
#include "gateway.h"
#include "mexapi.h"
#include "quellan/quellan.h"
#include "quellan_internal.h"
#include "refuse.h"

namespace {

using quellan::gateway::check_real_double;
using quellan::gateway::data_of;
using quellan::gateway::message;
using quellan::gateway::refuse;

enum input { IN_A1 = 0, IN_A2, IN_B1, IN_B2, IN_C, IN_D, IN_X0, IN_TOL, NUM_INPUTS };
enum output { OUT_X = 0, OUT_ERR, OUT_ITERS, NUM_OUTPUTS };

// The names the help text gives the inputs: every message about an input starts with one.
const char* const input_name[NUM_INPUTS] = {"A1", "A2", "b1", "b2", "C", "d", "x0", "tol"};

// The descent indexes the m-by-3 arrays with 32-bit ints: 3m - 1 <= 2^31 - 1.
const mwSize max_rows = 715827882;

// Up to this many rows the scratch is a local array, so that the usual call holds nothing from
// the heap at any moment; larger problems take it from the C library.
const int local_scratch = 1024;

bool is_empty(const mxArray* a) { return mxGetNumberOfElements(a) == 0; }

// A1: m-by-3, or any empty array for m = 0; at most max_rows rows. Sets *m.
bool check_a1(const mxArray* a, mwSize* m) {
    if (is_empty(a)) {
        *m = 0;
        return true;
    }
    if (mxGetN(a) != 3) {
        message msg;
        msg.put("A1 must be m-by-3 (one row per residual, or empty for none); it is ").shape(a);
        refuse("quellan:inputSize", msg.put("."));
        return false;
    }
    const mwSize rows = mxGetM(a);
    if (rows > max_rows) {
        message msg;
        msg.put("A1 must have at most ").num(max_rows).put(" rows (3m - 1 must not exceed ");
        refuse("quellan:tooManyRows", msg.put("2^31 - 1); it has ").num(rows).put("."));
        return false;
    }
    *m = rows;
    return true;
}

// A2, C: m-by-3 like A1 (any empty array when m = 0).
bool check_matrix(const mxArray* a, input which, mwSize m) {
    if (m == 0 ? is_empty(a) : mxGetM(a) == m && mxGetN(a) == 3) return true;
    message msg;
    msg.put(input_name[which]).put(" must be ");
    if (m == 0) msg.put("empty, like A1");
    else msg.num(m).put("-by-3, like A1");
    refuse("quellan:inputSize", msg.put("; it is ").shape(a).put("."));
    return false;
}

// b1, b2, d: m elements in a row or a column (any empty array when m = 0).
bool check_vector(const mxArray* a, input which, mwSize m) {
    const mwSize rows = mxGetM(a), cols = mxGetN(a);
    if (m == 0 ? is_empty(a) : (rows == m && cols == 1) || (rows == 1 && cols == m)) return true;
    message msg;
    msg.put(input_name[which]).put(" must be ");
    if (m == 0) msg.put("empty, like A1");
    else
        msg.put("a vector of ")
            .num(m)
            .put(m == 1 ? " element" : " elements")
            .put(", one per row of A1");
    refuse("quellan:inputSize", msg.put("; it is ").shape(a).put("."));
    return false;
}

// x0: 3 elements; tol: 1.
bool check_count(const mxArray* a, input which, mwSize need) {
    if (mxGetNumberOfElements(a) == need) return true;
    message msg;
    msg.put(input_name[which]).put(need == 1 ? " must be a scalar" : " must be a vector of ");
    if (need != 1) msg.num(need).put(" elements");
    refuse("quellan:inputSize", msg.put("; it is ").shape(a).put("."));
    return false;
}

// The start: finite, and in front of at least one row, where the depth C(i,:)*x0 + d(i) is
// positive (in the grouping of the residuals; NaN is not positive). Behind every row no
// residual is positive, and the descent would return x0 with err = 0, a failure that reads as
// a perfect fit.
bool check_start(const double* C, const double* d, int m, const double* x0) {
    for (int k = 0; k < 3; ++k) {
        const double v = x0[k];
        const char* what = v != v              ? "NaN"
                           : v > quellan::Inf  ? "Inf"
                           : v < -quellan::Inf ? "-Inf"
                                               : nullptr;
        if (what) {
            message msg;
            msg.put("x0 must be finite; x0(").num(mwSize(k) + 1).put(") is ").put(what).put(".");
            refuse("quellan:startNotFinite", msg);
            return false;
        }
    }
    if (m == 0) return true;
    const quellan::vec3 X{x0[0], x0[1], x0[2]};
    for (int i = 0; i < m; ++i)
        if (quellan::detail::affine(C, d[i], i, m, X) > 0) return true;
    message msg;
    msg.put("x0 must lie in front of at least one row, where the depth C(i,:)*x0 + d(i) is ");
    msg.put("positive; at x0 all ").num(mwSize(m)).put(m == 1 ? " depth is" : " depths are");
    refuse("quellan:startBehindRows", msg.put(" zero, negative or NaN."));
    return false;
}

// Input by input, class then shape; then the start. Refuses the first failure and returns
// false. Sets *m.
bool check_inputs(const mxArray* const* prhs, mwSize* m) {
    if (!check_real_double(prhs[IN_A1], input_name[IN_A1])) return false;
    if (!check_a1(prhs[IN_A1], m)) return false;
    const input rest[] = {IN_A2, IN_B1, IN_B2, IN_C, IN_D};
    for (input which : rest) {
        if (!check_real_double(prhs[which], input_name[which])) return false;
        const bool matrix = which == IN_A2 || which == IN_C;
        if (!(matrix ? check_matrix(prhs[which], which, *m) : check_vector(prhs[which], which, *m)))
            return false;
    }
    if (!check_real_double(prhs[IN_X0], input_name[IN_X0])) return false;
    if (!check_count(prhs[IN_X0], IN_X0, 3)) return false;
    if (!check_real_double(prhs[IN_TOL], input_name[IN_TOL])) return false;
    if (!check_count(prhs[IN_TOL], IN_TOL, 1)) return false;
    return check_start(mxGetPr(prhs[IN_C]), mxGetPr(prhs[IN_D]), static_cast<int>(*m),
                       mxGetPr(prhs[IN_X0]));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != NUM_INPUTS) {
        mexErrMsgTxt("8 inputs required.");
        return;
    }
    if (nlhs > NUM_OUTPUTS) {
        mexErrMsgTxt("Too many output arguments.");
        return;
    }
    if (quellan::debug) mexPrintf("just checked params\n");
    fflush(stdout);

    const double* A1 = data_of(prhs[IN_A1]);
    const double* A2 = data_of(prhs[IN_A2]);
    const double* b1 = data_of(prhs[IN_B1]);
    const double* b2 = data_of(prhs[IN_B2]);
    const double* C = data_of(prhs[IN_C]);
    const double* d = data_of(prhs[IN_D]);
    const double* x0 = data_of(prhs[IN_X0]);
    const double* tol = data_of(prhs[IN_TOL]);
    if (quellan::debug) mexPrintf("just got params\n");
    fflush(stdout);

    mwSize rows = 0;
    if (!check_inputs(prhs, &rows)) return;
    const int m = static_cast<int>(rows);  // at most max_rows

    // The host provides one slot per requested output, and always one; a result without a
    // slot goes to local storage. A host that answers with no array instead of raising its
    // error gets one of ours; nothing of ours is held yet.
    double x_local[3], err_local, iters_local;
    double* out[NUM_OUTPUTS] = {x_local, &err_local, &iters_local};
    const mwSize out_rows[NUM_OUTPUTS] = {3, 1, 1};
    const int slots = nlhs > 0 ? nlhs : 1;
    for (int k = OUT_X; k < NUM_OUTPUTS && k < slots; ++k) {
        plhs[k] = mxCreateDoubleMatrix(out_rows[k], 1, mxREAL);
        double* data = plhs[k] ? mxGetPr(plhs[k]) : nullptr;
        if (!data) {
            refuse("quellan:outOfMemory", "Out of memory: the outputs cannot be created.");
            return;
        }
        out[k] = data;
    }

    // Nothing is refused after this, and the descent asks nothing of the host but its trace
    // (printing when debug is set, flushing stdout): the scratch is released at the end.
    double local[local_scratch];
    double* res = local;
    if (m > local_scratch) {
        res = static_cast<double*>(malloc(sizeof(double) * static_cast<mwSize>(m)));
        if (!res) {
            message msg;
            msg.put("A1 has ").num(rows).put(" rows: the scratch of m = ").num(rows);
            refuse("quellan:outOfMemory",
                   msg.put(" doubles for its residuals cannot be obtained."));
            return;
        }
    }

    quellan::descend(A1, A2, b1, b2, C, d, m, x0, tol[0], out[OUT_X], out[OUT_ERR], out[OUT_ITERS],
                     res, quellan::tracestep);

    if (res != local) free(res);
}
