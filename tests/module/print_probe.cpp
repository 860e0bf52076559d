// Built only into the module with the trace switch on: lets a test call the print routines.
#include "gateway.h"
#include "mexapi.h"

extern "C" QUELLAN_MEX_EXPORT void quellan_print_probe(int routine, int rows, int cols,
                                                       const double* data, const int* ints) {
    switch (routine) {
        case 0: quellan::tri_pMat1(rows, cols, data); break;
        case 1: quellan::tri_pMat2(rows, cols, data); break;
        case 2: quellan::tri_pMatgrad(rows, cols, data); break;
        case 3: quellan::tri_pVec(rows, data); break;
        case 4: quellan::tri_pVecInt(rows, ints); break;
        default: break;
    }
}
