// The stand-in of MATLAB's side, for tests: what a loader or a test sees of libmx and libmex.
//
// libmx holds the array type (any class, real or complex, full or sparse, any shape) and the
// interface functions a module imports: mxCreateDoubleMatrix (version v7.3 on Linux,
// mxCreateDoubleMatrix_730 on Windows and macOS), mxGetPr, mxGetM, mxGetN,
// mxGetNumberOfElements, mxGetClassName, mxIsDouble, mxIsComplex, mxIsSparse. libmex holds
// mexErrMsgTxt and mexErrMsgIdAndTxt, which throw host::mex_error as the real hosts unwind, and
// mexPrintf, which formats into a capture buffer.
//
// Array data is placed right before an inaccessible page: a module that reads past an input's
// data faults at once instead of reading a neighbour's bytes.
#ifndef QUELLAN_HOST_MXHOST_H
#define QUELLAN_HOST_MXHOST_H

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#if defined(_WIN32)
#if defined(HOST_BUILDING_MX)
#define HOST_MX_API __declspec(dllexport)
#else
#define HOST_MX_API __declspec(dllimport)
#endif
#if defined(HOST_BUILDING_MEX)
#define HOST_MEX_API __declspec(dllexport)
#else
#define HOST_MEX_API __declspec(dllimport)
#endif
#else
#define HOST_MX_API __attribute__((visibility("default")))
#define HOST_MEX_API __attribute__((visibility("default")))
#endif

extern "C" {
typedef struct mxArray_tag mxArray;
}

namespace host {

// The classes an array can have.
// cell, struct_ and object (function handles, class instances) hold no numeric data. The class
// names (mxGetClassName) are MATLAB's: "double", ..., "char", "cell", "struct"; an object is a
// "function_handle".
enum class aclass {
    double_,
    single,
    int8,
    uint8,
    int16,
    uint16,
    int32,
    uint32,
    int64,
    uint64,
    logical,
    char_,
    cell,
    struct_,
    object
};

// The error a host raises: thrown by mexErrMsgTxt with its text (and no identifier), by
// mexErrMsgIdAndTxt with both, and by libmx when it is told to fail. It holds the texts itself,
// so that it crosses libraries built with their own run-times.
class HOST_MX_API mex_error : public std::exception {
public:
    explicit mex_error(const char* text);
    mex_error(const char* identifier, const char* text);
    ~mex_error() override;
    const char* what() const noexcept override;
    const char* identifier() const noexcept;  // "" when there is none

private:
    char text_[1024];
    char id_[128];
};

// A new array, zero-filled. dims has at least two entries (fewer are padded with 1). A sparse
// array stores nzmax elements; every other stores one per element.
HOST_MX_API mxArray* make_array(aclass c, const std::vector<std::size_t>& dims,
                                bool complex = false, bool sparse = false, std::size_t nzmax = 1);
// A real double rows-by-cols array holding values (column-major; rows * cols of them).
HOST_MX_API mxArray* make_double(std::size_t rows, std::size_t cols,
                                 const std::vector<double>& values);
HOST_MX_API void destroy(mxArray* a);
// An array of these dimensions with no storage at all (its data pointer is null): for the
// refusals of sizes no machine holds, which must not read a byte of it.
HOST_MX_API mxArray* make_unbacked(aclass c, const std::vector<std::size_t>& dims);

HOST_MX_API aclass class_of(const mxArray* a);
HOST_MX_API bool is_complex(const mxArray* a);
HOST_MX_API bool is_sparse(const mxArray* a);
HOST_MX_API std::vector<std::size_t> dims_of(const mxArray* a);
HOST_MX_API std::size_t numel(const mxArray* a);
// The real part's storage (null when nothing is stored), whatever the class.
HOST_MX_API void* real_data(const mxArray* a);

// The arrays made through mxCreateDoubleMatrix since the last forget_created(), in order.
HOST_MX_API std::vector<mxArray*> created();
HOST_MX_API void forget_created();
// From now on the n-th call of mxCreateDoubleMatrix (1 = the next one) fails instead of making
// an array: it raises mex_error with "Out of memory." as MATLAB does, or returns null as a host
// outside MATLAB may. n = 0: never. One-shot.
enum class failure { raise, null };
HOST_MX_API void fail_create_at(int n, failure how = failure::raise);
// Calls that a real host may not survive, since the last forget_bad_calls(): mxGetPr on an
// array without numeric data (answered with null here).
HOST_MX_API long bad_calls();
HOST_MX_API void forget_bad_calls();
// Arrays alive (made and not destroyed), by whatever means.
HOST_MX_API long live_arrays();

// What mexPrintf printed since the last clear_printed().
HOST_MEX_API std::string printed();
HOST_MEX_API void clear_printed();

}  // namespace host

#endif
