// The MATLAB function quellan:
//
//   [x, err, iters] = quellan(A1, A2, b1, b2, C, d, x0, tol)
//
// A1, A2, C: m-by-3 real doubles (m, the row count of A1, is the number of residuals);
// b1, b2, d: m real doubles; x0: the start point (3 real doubles); tol: the relative tolerance
// of the active set. x is 3-by-1, err and iters 1-by-1.
//
// A call: the argument counts, trace, the data addresses and m, trace, the input checks, the
// scratch of m residuals, the outputs, the descent, the scratch released. Every refusal happens
// before the scratch is obtained, so an error raised by mexErrMsgTxt (which does not return but
// unwinds through this function) leaves nothing behind.
#include "gateway.h"
#include "mexapi.h"
#include "quellan.h"

namespace {

enum input { IN_A1 = 0, IN_A2, IN_B1, IN_B2, IN_C, IN_D, IN_X0, IN_TOL, NUM_INPUTS };
enum output { OUT_X = 0, OUT_ERR, OUT_ITERS, NUM_OUTPUTS };

// The names the help text gives the inputs: every message about an input starts with one.
const char* const input_name[NUM_INPUTS] = {"A1", "A2", "b1", "b2", "C", "d", "x0", "tol"};

// The descent indexes the m-by-3 arrays with 32-bit ints: 3m - 1 <= 2^31 - 1.
const mwSize max_rows = 715827882;

// Up to this many rows the scratch is a local array, so that the usual call holds nothing from
// the heap at any moment; larger problems take it from the C library.
const int local_scratch = 1024;

// An error message, assembled without the C library's formatting (its text stays the same on
// every platform). Longer texts are cut.
class message {
public:
    message& put(const char* s) {
        while (*s && len_ < cap) text_[len_++] = *s++;
        text_[len_] = '\0';
        return *this;
    }
    message& num(mwSize v) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0 && len_ < cap) text_[len_++] = digits[--n];
        text_[len_] = '\0';
        return *this;
    }
    const char* text() const { return text_; }

private:
    static const int cap = 255;
    char text_[cap + 1] = {};
    int len_ = 0;
};

// The data of a double input; nothing of any other (the checks refuse it). Some hosts do not
// survive mxGetPr on an input that has no numeric data, a function handle or an object.
const double* data_of(const mxArray* a) { return mxIsDouble(a) ? mxGetPr(a) : nullptr; }

// The one way the gateway reports an error. mexErrMsgTxt does not return; callers return
// right after it all the same.
void refuse(const char* text) { mexErrMsgTxt(text); }

// Refuses an input that is not a real, full (non-sparse) double array.
bool check_class(const mxArray* a, input which) {
    const char* name = input_name[which];
    message msg;
    if (!mxIsDouble(a)) {
        refuse(msg.put(name).put(" must be a real double array; it is not of class double.").text());
        return false;
    }
    if (mxIsComplex(a)) {
        refuse(msg.put(name).put(" must be a real double array; it is complex.").text());
        return false;
    }
    if (mxIsSparse(a)) {
        refuse(msg.put(name).put(" must be a full double array; it is sparse.").text());
        return false;
    }
    return true;
}

// Where the element count an input needs comes from; the message says so.
enum basis { FIXED, ROWS_OWN, ROWS_OF_A1, THREE_ROWS_OF_A1 };

// Refuses an input with fewer than `need` elements.
bool check_count(const mxArray* a, input which, mwSize need, basis why, mwSize m) {
    const mwSize have = mxGetNumberOfElements(a);
    if (have >= need) return true;
    message msg;
    msg.put(input_name[which]).put(" must be a real double array with at least ").num(need);
    msg.put(need == 1 ? " element" : " elements");
    switch (why) {
        case FIXED: break;
        case ROWS_OWN: msg.put(" (3m for its ").num(m).put(" rows)"); break;
        case ROWS_OF_A1: msg.put(" (m, the row count of A1)"); break;
        case THREE_ROWS_OF_A1: msg.put(" (3m, m = ").num(m).put(" rows of A1)"); break;
    }
    msg.put("; it has ").num(have).put(".");
    refuse(msg.text());
    return false;
}

// The checks on what the call is about to read, input by input: class, then size (for A1 first
// the row limit), and a finite start point. Refuses the first failure and returns false.
bool check_inputs(const mxArray* const* prhs, mwSize m) {
    if (!check_class(prhs[IN_A1], IN_A1)) return false;
    if (m > max_rows) {
        message msg;
        msg.put("A1 must have at most ").num(max_rows).put(" rows (3m - 1 must not exceed ");
        msg.put("2^31 - 1); it has ").num(m).put(".");
        refuse(msg.text());
        return false;
    }
    if (!check_count(prhs[IN_A1], IN_A1, 3 * m, ROWS_OWN, m)) return false;
    struct sized {
        input which;
        mwSize need;
        basis why;
    };
    const sized rest[] = {{IN_A2, 3 * m, THREE_ROWS_OF_A1},
                          {IN_B1, m, ROWS_OF_A1},
                          {IN_B2, m, ROWS_OF_A1},
                          {IN_C, 3 * m, THREE_ROWS_OF_A1},
                          {IN_D, m, ROWS_OF_A1}};
    for (const sized& s : rest) {
        if (!check_class(prhs[s.which], s.which)) return false;
        if (!check_count(prhs[s.which], s.which, s.need, s.why, m)) return false;
    }
    if (!check_class(prhs[IN_X0], IN_X0)) return false;
    if (!check_count(prhs[IN_X0], IN_X0, 3, FIXED, m)) return false;
    // A NaN or infinite start would come back as a NaN point with err = 0, a perfect fit.
    const double* x0 = mxGetPr(prhs[IN_X0]);
    for (int k = 0; k < 3; ++k) {
        const double v = x0[k];
        const char* what = v != v               ? "NaN"
                           : v > quellan::Inf   ? "Inf"
                           : v < -quellan::Inf  ? "-Inf"
                                                : nullptr;
        if (what) {
            message msg;
            msg.put("x0 must be finite in its first three elements; x0(").num(mwSize(k) + 1);
            msg.put(") is ").put(what).put(".");
            refuse(msg.text());
            return false;
        }
    }
    if (!check_class(prhs[IN_TOL], IN_TOL)) return false;
    if (!check_count(prhs[IN_TOL], IN_TOL, 1, FIXED, m)) return false;
    return true;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != NUM_INPUTS) {
        refuse("8 inputs required.");
        return;
    }
    if (nlhs > NUM_OUTPUTS) {
        refuse("Too many output arguments.");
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
    const mwSize rows = mxGetM(prhs[IN_A1]);
    const int m = static_cast<int>(static_cast<unsigned int>(rows));  // low 32 bits, checked next
    if (quellan::debug) mexPrintf("just got params\n");
    fflush(stdout);

    if (!check_inputs(prhs, rows)) return;

    // The scratch comes before the outputs, so that a problem too large for memory is refused
    // before anything has been handed to the host. The module refuses nothing after this; only
    // the host may raise an error of its own while it makes an output (out of memory), which
    // would unwind past a scratch from the heap: hence the local array for up to 1024 rows,
    // nearly every call, which holds nothing that could be lost.
    double local[local_scratch];
    double* res = local;
    if (m > local_scratch) {
        res = static_cast<double*>(malloc(sizeof(double) * static_cast<mwSize>(m)));
        if (!res) {
            message msg;
            msg.put("A1 has ").num(rows).put(" rows: the scratch of m = ").num(rows);
            msg.put(" doubles for its residuals cannot be obtained.");
            refuse(msg.text());
            return;
        }
    }

    // The host provides one slot per requested output, and always one; a result without a
    // slot goes to local storage. A host that answers with no array instead of raising its
    // error gets one of ours, after the scratch is released.
    double x_local[3], err_local, iters_local;
    double* out[NUM_OUTPUTS] = {x_local, &err_local, &iters_local};
    const mwSize out_rows[NUM_OUTPUTS] = {3, 1, 1};
    const int slots = nlhs > 0 ? nlhs : 1;
    for (int k = OUT_X; k < NUM_OUTPUTS && k < slots; ++k) {
        plhs[k] = mxCreateDoubleMatrix(out_rows[k], 1, mxREAL);
        double* data = plhs[k] ? mxGetPr(plhs[k]) : nullptr;
        if (!data) {
            if (res != local) free(res);
            refuse("Out of memory: the outputs cannot be created.");
            return;
        }
        out[k] = data;
    }

    quellan::descend(A1, A2, b1, b2, C, d, m, x0, tol[0], out[OUT_X], out[OUT_ERR], out[OUT_ITERS],
                     res, quellan::tracestep);

    if (res != local) free(res);
}
