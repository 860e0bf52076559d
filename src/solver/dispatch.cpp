// Which forms of the row passes this processor runs, asked once, and every pass of a form called
// through that form's table (kernels.h).
#include "kernels.h"
#include "lanes.h"
#include "quellan_internal.h"

namespace quellan {
namespace detail {

namespace {

bool always() { return true; }

#if defined(QUELLAN_LANES)
void cpuid(unsigned leaf, unsigned sub, unsigned r[4]) {
    __asm__ __volatile__("cpuid"
                         : "=a"(r[0]), "=b"(r[1]), "=c"(r[2]), "=d"(r[3])
                         : "a"(leaf), "c"(sub));
}

// AVX2 needs the instructions (leaf 7) and a system that saves the ymm registers (OSXSAVE, and
// the xmm and ymm bits of XCR0).
bool has_avx2() {
    unsigned r[4];
    cpuid(0, 0, r);
    if (r[0] < 7) return false;
    cpuid(1, 0, r);
    const bool osxsave = (r[2] >> 27) & 1u, avx = (r[2] >> 28) & 1u;
    if (!osxsave || !avx) return false;
    unsigned xcr0, high;
    __asm__ __volatile__("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0u));
    if ((xcr0 & 6u) != 6u) return false;
    cpuid(7, 0, r);
    return (r[1] >> 5) & 1u;
}
#endif

struct form {
    lanes l;
    const kernels* table;
    bool (*runs)();  // whether this processor runs it
};

// The forms this build has, narrowest first. A new instruction set: a value of lanes and a line
// of every_form (quellan_internal.h), a file like passes_avx2.cpp with its table (listed in
// QUELLAN_CORE_SOURCES of src/module.mk), and a line here.
constexpr form forms[] = {
    {lanes::one, &one_row, always},
#if defined(QUELLAN_LANES)
    {lanes::two, &two_lanes, always},  // SSE2: every x86-64
    {lanes::four, &four_lanes, has_avx2},
#endif
};

// The table of form l: its own where this build has it, else that of the widest form below it,
// which gives the same bits.
constexpr const kernels* table_of(lanes l) {
    const kernels* k = forms[0].table;
    for (const form& f : forms)
        if (f.l <= l) k = f.table;
    return k;
}

constexpr int nforms = sizeof every_form / sizeof every_form[0];

constexpr bool in_order() {
    for (int i = 0; i < nforms; ++i)
        if (static_cast<int>(every_form[i].l) != i) return false;
    return true;
}
static_assert(in_order(), "every_form lists the forms in the order of their values");

// The table of every form, by its value.
struct by_form {
    const kernels* of[nforms];
};
constexpr by_form tables_of() {
    by_form b{};
    for (int i = 0; i < nforms; ++i) b.of[i] = table_of(every_form[i].l);
    return b;
}
constexpr by_form tables = tables_of();

const kernels& of(lanes l) { return *tables.of[static_cast<int>(l)]; }

// The widest form that the processor runs.
lanes detect() {
    lanes w = lanes::one;
    for (const form& f : forms)
        if (f.runs()) w = f.l;
    return w;
}

// Set when the library is loaded and only read afterwards. Before that (a call from another
// library's load-time code) it reads as lanes::one, which gives the same bits.
const lanes widest_here = detect();

}  // namespace

lanes widest() { return widest_here; }

double getres_on(lanes l, const double* A1, const double* A2, const double* b1, const double* b2,
                 const double* C, const double* d, int m, const vec3* X, double* res) {
    return of(l).getres(A1, A2, b1, b2, C, d, m, X, res);
}

int getactive_on(lanes l, const double* res, int m, double F, double tol, int* active) {
    return of(l).getactive(res, m, F, tol, active);
}

void getbound_on(lanes l, const double* C, const double* d, int m, const vec3* X, const vec3* dir,
                 double* lo, double* hi) {
    of(l).getbound(C, d, m, X, dir, lo, hi);
}

double stepsize_on(lanes l, const double* A1, const double* A2, const double* b1, const double* b2,
                   const double* C, const double* d, int m, const vec3* X, const vec3* dir,
                   double lo, double hi) {
    double lower, upper, t;
    if (!step_bracket(lo, hi, &lower, &upper, &t)) return 0.0;
    if (m < 1) {
        // No rows: the first midpoint, when the bracket is wide enough for a step.
        if (!(upper - lower > 1e-6)) return t;
        return (lower + upper) * 0.5;
    }
    return of(l).bisect(A1, A2, b1, b2, C, d, m, X, dir, lower, upper, t);
}

void getres_tracks(const tracks& p, const vec3* X, double* const* res, double* F) {
    of(widest()).getres_tracks(p, X, res, F);
}

void getactive_tracks(const double* const* res, int m, const double* F, const double* tol,
                      int* const* active, int* n) {
    of(widest()).getactive_tracks(res, m, F, tol, active, n);
}

void getbound_tracks(const tracks& p, const vec3* X, const vec3* dir, double* lo, double* hi) {
    of(widest()).getbound_tracks(p, X, dir, lo, hi);
}

void stepsize_tracks(const tracks& p, const vec3* X, const vec3* dir, const double* lo,
                     const double* hi, double* t) {
    of(widest()).stepsize_tracks(p, X, dir, lo, hi, t);
}

int order_quotients(lanes form, double sa, double wa, double sb, double wb) {
    return of(form).order_quotients(sa, wa, sb, wb);
}

int bisect_packed_until(lanes form, const probdata* four, const vec3* X, const vec3* dir,
                        double* lower, double* upper, double* t, int live) {
    return of(form).bisect_packed_until(four, X, dir, lower, upper, t, live);
}

}  // namespace detail
}  // namespace quellan
