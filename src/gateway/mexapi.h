// What the modules use of their host, declared here by us and nowhere else: the array handle and
// the twelve functions of MATLAB's extension interface that the gateways call, the two entry
// points the host binds, and the four C library names fflush, stdout, malloc and free.
//
//   libmx:  mxCreateDoubleMatrix, mxGetPr, mxGetM, mxGetN, mxGetNumberOfElements,
//           mxGetClassName, mxIsDouble, mxIsComplex, mxIsSparse
//   libmex: mexErrMsgTxt and mexErrMsgIdAndTxt (raise the error in the host and do not
//           return), mexPrintf
//
// mxCreateDoubleMatrix is the entry point with dimensions of the platform's size type. Its import
// name differs per platform:
//   Linux          mxCreateDoubleMatrix, bound to the symbol version v7.3 (every other import
//                  is unversioned)
//   Windows, macOS mxCreateDoubleMatrix_730
// Every other name has one form, unsuffixed and unversioned, on every platform.
//
// The C library: Linux and Windows take it from the system headers. The macOS module is built
// without any system header, so the four names are declared here; stdout is the object
// __stdoutp there.
#ifndef QUELLAN_MEXAPI_H
#define QUELLAN_MEXAPI_H

#if defined(_WIN32)
#define QUELLAN_MEX_EXPORT __declspec(dllexport)
#else
#define QUELLAN_MEX_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// MATLAB's array: the module holds pointers to it and never looks inside.
typedef struct mxArray_tag mxArray;

// Sizes and counts of the interface: size_t on every 64-bit platform.
typedef decltype(sizeof 0) mwSize;

enum mxComplexity { mxREAL = 0, mxCOMPLEX = 1 };

#if defined(_WIN32) || defined(__APPLE__)
#define mxCreateDoubleMatrix mxCreateDoubleMatrix_730
#endif

// A new m-by-n double matrix, zero-filled. Raises an error in the host when it cannot be made.
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag);
// The real double data in column-major order (null for an empty array).
double* mxGetPr(const mxArray* a);
mwSize mxGetM(const mxArray* a);
// The columns: the product of every dimension after the first.
mwSize mxGetN(const mxArray* a);
mwSize mxGetNumberOfElements(const mxArray* a);
// "double", "single", "int32", "char", "cell", "struct", "function_handle", a class's name...
const char* mxGetClassName(const mxArray* a);
bool mxIsDouble(const mxArray* a);
bool mxIsComplex(const mxArray* a);
bool mxIsSparse(const mxArray* a);

void mexErrMsgTxt(const char* message);
// The error with an identifier ("quellan:inputSize"); the message is formatted like printf.
void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int mexPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The entry points: [outputs] = quellan(inputs), and the interface version the module needs.
QUELLAN_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
QUELLAN_MEX_EXPORT void mexfilerequiredapiversion(unsigned int* built_by_release,
                                                  unsigned int* target_api_version);

}  // extern "C"

#if !defined(_WIN32) && !defined(__APPLE__) && !defined(QUELLAN_UNVERSIONED_IMPORTS)
// Every reference to mxCreateDoubleMatrix binds to the version v7.3 of libmx.so, whichever
// version the library marks as its default. GNU Octave's libraries carry no symbol versions:
// its build (mkoctfile) defines QUELLAN_UNVERSIONED_IMPORTS and imports the name plainly.
__asm__(".symver mxCreateDoubleMatrix, mxCreateDoubleMatrix@v7.3");
#endif

#if defined(__APPLE__)
extern "C" {
typedef struct __sFILE FILE;
extern FILE* __stdoutp;
int fflush(FILE* stream);
void* malloc(mwSize size);
void free(void* p);
}
#define stdout __stdoutp
#else
#include <stdio.h>
#include <stdlib.h>
#endif

#endif
