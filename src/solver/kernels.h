// The row passes of one lane form as a table of functions: passes.cpp defines the tables of one
// row (any processor) and of two lanes (SSE2, every x86-64), passes_avx2.cpp that of four lanes
// (AVX2), and dispatch.cpp finds which forms the processor runs and calls through the table of
// the form asked for. Each entry gives the bits of the one-row form. A new instruction set is a
// file like passes_avx2.cpp that defines its table, and a line of the forms in dispatch.cpp.
#ifndef QUELLAN_KERNELS_H
#define QUELLAN_KERNELS_H

#include "quellan_internal.h"

namespace quellan {
namespace detail {

struct kernels {
    // One problem's passes (quellan_internal.h: getres_on, getactive_on, getbound_on and
    // stepsize_on, whose bracket and empty cases dispatch.cpp handles): the bisection runs from
    // the bracket [lower, upper] and its midpoint t, m >= 1.
    double (*getres)(const double* A1, const double* A2, const double* b1, const double* b2,
                     const double* C, const double* d, int m, const vec3* X, double* res);
    int (*getactive)(const double* res, int m, double F, double tol, int* active);
    void (*getbound)(const double* C, const double* d, int m, const vec3* X, const vec3* dir,
                     double* lo, double* hi);
    double (*bisect)(const double* A1, const double* A2, const double* b1, const double* b2,
                     const double* C, const double* d, int m, const vec3* X, const vec3* dir,
                     double lower, double upper, double t);
    // Four problems side by side (getres_tracks ... stepsize_tracks), the packed bisections of
    // eight (bisect_packed_until) and the order of two quotients as its steps prove it
    // (order_quotients).
    void (*getres_tracks)(const tracks& p, const vec3* X, double* const* res, double* F);
    void (*getactive_tracks)(const double* const* res, int m, const double* F, const double* tol,
                             int* const* active, int* n);
    void (*getbound_tracks)(const tracks& p, const vec3* X, const vec3* dir, double* lo,
                            double* hi);
    void (*stepsize_tracks)(const tracks& p, const vec3* X, const vec3* dir, const double* lo,
                            const double* hi, double* t);
    int (*bisect_packed_until)(const probdata* four, const vec3* X, const vec3* dir, double* lower,
                               double* upper, double* t, int live);
    int (*order_quotients)(double sa, double wa, double sb, double wb);
};

// The tables (two_lanes and four_lanes only where QUELLAN_LANES is defined: lanes.h).
extern const kernels one_row, two_lanes, four_lanes;

}  // namespace detail
}  // namespace quellan

#endif
