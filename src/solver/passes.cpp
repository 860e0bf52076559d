// The row passes of one row (any processor) and of two lanes (SSE2, every x86-64), and their
// tables (kernels.h). These forms run four problems side by side, and the packed bisections of
// eight, one problem after the other.
#include <cmath>

#include "kernels.h"
#include "lanes.h"
#include "quellan_internal.h"

namespace quellan {
namespace detail {

namespace narrow {
#include "passes.h"
}  // namespace narrow

namespace {

// Problem k of four on its own.
probdata one(const tracks& p, int k) {
    return probdata{p.A1[k], p.A2[k], p.b1[k], p.b2[k], p.C[k], p.d[k], p.m};
}

// The passes over four problems in form F: each problem with its own pass.
template <lanes F>
void getres_each(const tracks& p, const vec3* X, double* const* res, double* Fx) {
    for (int k = 0; k < 4; ++k) {
        const probdata q = one(p, k);
        Fx[k] = getres_on(F, q.A1, q.A2, q.b1, q.b2, q.C, q.d, q.m, &X[k], res[k]);
    }
}

template <lanes F>
void getactive_each(const double* const* res, int m, const double* Fx, const double* tol,
                    int* const* active, int* n) {
    for (int k = 0; k < 4; ++k) n[k] = getactive_on(F, res[k], m, Fx[k], tol[k], active[k]);
}

template <lanes F>
void getbound_each(const tracks& p, const vec3* X, const vec3* dir, double* lo, double* hi) {
    for (int k = 0; k < 4; ++k) getbound_on(F, p.C[k], p.d[k], p.m, &X[k], &dir[k], &lo[k], &hi[k]);
}

template <lanes F>
void stepsize_each(const tracks& p, const vec3* X, const vec3* dir, const double* lo,
                   const double* hi, double* t) {
    for (int k = 0; k < 4; ++k) {
        const probdata q = one(p, k);
        t[k] = stepsize_on(F, q.A1, q.A2, q.b1, q.b2, q.C, q.d, q.m, &X[k], &dir[k], lo[k], hi[k]);
    }
}

// One problem after the other, each to the end of its bisection, a row at a time.
int packed_each(const probdata* four, const vec3* X, const vec3* dir, double* lower, double* upper,
                double* t, int live) {
    for (int k = 0; k < 8; ++k) {
        if (!(live & (1 << k))) continue;
        const probdata& b = four[k / 4];
        const int l = k % 4;
        t[k] = narrow::bisect<strided1, false, 0, true>(b.A1 + l, b.A2 + l, b.b1 + l, b.b2 + l,
                                                        b.C + l, b.d + l, b.m, &X[k], &dir[k],
                                                        lower[k], upper[k], t[k]);
    }
    return live;
}

int order_one(double sa, double wa, double sb, double wb) {
    bool above, below;
    narrow::order_checked<lane1>(sa, wa, sb, wb, &above, &below);
    return above ? 1 : below ? -1 : 0;
}

// The table of the rows of lane type L, form F.
template <class L, lanes F>
constexpr kernels rows_table() {
    return kernels{narrow::getres_rows<L>,
                   narrow::getactive_rows<L>,
                   narrow::getbound_rows<L>,
                   narrow::bisect_rows<L>,
                   getres_each<F>,
                   getactive_each<F>,
                   getbound_each<F>,
                   stepsize_each<F>,
                   packed_each,
                   order_one};
}

}  // namespace

const kernels one_row = rows_table<lane1, lanes::one>();
#if defined(QUELLAN_LANES)
const kernels two_lanes = rows_table<lane2, lanes::two>();
#endif

}  // namespace detail
}  // namespace quellan
