// The print routines. Counts of zero or below print no element.
#include "gateway.h"
#include "mexapi.h"

namespace quellan {

// Reads data row by row: for a 2-by-3 matrix, element (0, 1) is data[1].
void tri_pMat1(int rows, int cols, const double* data) {
    mexPrintf("\n");
    const double* line = data;  // start of line i: element i * cols
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) mexPrintf("%.6f ", line[j]);
        mexPrintf("\n");
        // A negative cols prints empty rows; without this test the pointer would step back before
        // the start of data.
        if (cols > 0) line += cols;
    }
    mexPrintf("\n");
}

// Reads data column by column, as MATLAB stores it: for a 2-by-3 matrix, element (0, 1) is
// data[2].
void tri_pMat2(int rows, int cols, const double* data) {
    mexPrintf("\n");
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) mexPrintf("%.6f ", data[i + j * rows]);
        mexPrintf("\n");
    }
    mexPrintf("\n");
}

// Same layout and output as tri_pMat1, with an index restarted at i * cols for each row.
void tri_pMatgrad(int rows, int cols, const double* data) {
    mexPrintf("\n");
    for (int i = 0; i < rows; ++i) {
        int k = i * cols;
        for (int j = 0; j < cols; ++j) {
            mexPrintf("%.6f ", data[k]);
            ++k;
        }
        mexPrintf("\n");
    }
    mexPrintf("\n");
}

void tri_pVec(int n, const double* v) {
    mexPrintf("\n");
    for (int j = 0; j < n; ++j) mexPrintf("%.6f ", v[j]);
    mexPrintf("\n");
}

void tri_pVecInt(int n, const int* v) {
    mexPrintf("\n");
    for (int j = 0; j < n; ++j) mexPrintf("%d ", v[j]);
    mexPrintf("\n");
}

}  // namespace quellan
