// Inside the gateway: the trace switch, the trace seam handed to the descent, and the five print
// routines. None of this is exported from the module.
#ifndef QUELLAN_GATEWAY_H
#define QUELLAN_GATEWAY_H

#include "quellan/quellan.h"

namespace quellan {

// The trace switch: 0 from load on and never written, so no trace line is printed. A build
// for the trace tests compiles it with QUELLAN_DEBUG_TRACE=1.
extern int debug;

// The descent's trace points: prints the point's text through mexPrintf when debug is set, then
// flushes stdout, always.
void tracestep(tracepoint where);

// Print routines for looking at the solver's arrays while debugging; nothing calls them.
// Each piece is its own mexPrintf call; none of them flushes.
//   tri_pMat1, tri_pMatgrad: rows-by-cols, row-major data, one matrix row per line
//   tri_pMat2:               rows-by-cols, column-major data (as MATLAB stores it)
//   tri_pVec, tri_pVecInt:   n values on one line
// Every element is followed by one space; a matrix is framed by an opening newline and a
// closing empty line, a vector by an opening newline. rows * cols must stay below 2^31.
void tri_pMat1(int rows, int cols, const double* data);
void tri_pMat2(int rows, int cols, const double* data);
void tri_pMatgrad(int rows, int cols, const double* data);
void tri_pVec(int n, const double* v);
void tri_pVecInt(int n, const int* v);

}  // namespace quellan

#endif
