// The shipped module through the stand-in host: argument counts, every refusal, what is
// accepted, the output slots, the flushes of every exit, and the scratch.
#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "harness.h"
#include "interpose.h"

namespace {

using harness::bits;
using host::aclass;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

enum { A1 = 0, A2, B1, B2, C, D, X0, TOL };

mxArray* dbl(std::size_t rows, std::size_t cols, std::vector<double> v = {}) {
    v.resize(rows * cols, 0.5);
    return host::make_double(rows, cols, v);
}
mxArray* of_class(aclass c, std::size_t rows, std::size_t cols) {
    return host::make_array(c, {rows, cols});
}
mxArray* complex_dbl(std::size_t rows, std::size_t cols) {
    return host::make_array(aclass::double_, {rows, cols}, true);
}
mxArray* sparse_dbl(std::size_t rows, std::size_t cols) {
    return host::make_array(aclass::double_, {rows, cols}, false, true, 1);
}

// The outputs of a call equal the core library's answer to the last bit.
void expect_answer(const host::outcome& out, const harness::reference& ref, int nlhs) {
    ASSERT_FALSE(out.raised) << out.message;
    ASSERT_NE(out.data(0), nullptr);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(bits(out.data(0)[k]), bits(ref.x[k])) << "x" << k;
    if (nlhs >= 2) {
        ASSERT_NE(out.data(1), nullptr);
        EXPECT_EQ(bits(out.data(1)[0]), bits(ref.err));
    }
    if (nlhs >= 3) {
        ASSERT_NE(out.data(2), nullptr);
        EXPECT_EQ(bits(out.data(2)[0]), bits(ref.iters));
    }
}

TEST(Counts, AreCheckedBeforeAnythingElse) {
    struct row {
        int nrhs, nlhs;
        const char* message;
    };
    const row rows[] = {{7, 5, "8 inputs required."}, {9, 0, "8 inputs required."},
                        {0, 0, "8 inputs required."}, {1, 1, "8 inputs required."},
                        {8, 4, "Too many output arguments."},
                        {8, 100, "Too many output arguments."}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.nrhs << " inputs, " << r.nlhs << " outputs");
        harness::inputs in(harness::four_views());
        while (in.view().size() > static_cast<std::size_t>(r.nrhs)) in.pop();
        while (in.view().size() < static_cast<std::size_t>(r.nrhs)) in.push(dbl(1, 1));
        const harness::call c = harness::run(harness::shipped(), r.nlhs, in);
        EXPECT_TRUE(c.out.raised);
        EXPECT_EQ(c.out.message, r.message);
        EXPECT_EQ(c.stdout_flushes, 0);
        EXPECT_EQ(c.out.created, 0);
        EXPECT_EQ(c.out.printed, "");
    }
}

// One input (or a few) replaced in a good call, and the message that refuses it.
struct refusal {
    std::vector<std::pair<int, std::function<mxArray*()>>> change;
    const char* message;
};

const std::vector<refusal>& refusals() {
    static const std::vector<refusal> rows = {
        {{{A1, [] { return of_class(aclass::single, 4, 3); }}},
         "A1 must be a real double array; it is not of class double."},
        {{{A1, [] { return of_class(aclass::object, 1, 1); }}},
         "A1 must be a real double array; it is not of class double."},
        {{{A1, [] { return complex_dbl(4, 3); }}}, "A1 must be a real double array; it is complex."},
        {{{A1, [] { return sparse_dbl(4, 3); }}}, "A1 must be a full double array; it is sparse."},
        {{{A1, [] { return dbl(4, 2); }}},
         "A1 must be a real double array with at least 12 elements (3m for its 4 rows); it has 8."},
        {{{A1, [] { return dbl(715827882, 0); }}},
         "A1 must be a real double array with at least 2147483646 elements (3m for its 715827882 "
         "rows); it has 0."},
        {{{A1, [] { return dbl(715827883, 0); }}},
         "A1 must have at most 715827882 rows (3m - 1 must not exceed 2^31 - 1); it has 715827883."},
        {{{A1, [] { return dbl(std::size_t(1) << 32, 0); }}},
         "A1 must have at most 715827882 rows (3m - 1 must not exceed 2^31 - 1); it has 4294967296."},
        // The low 32 bits of this row count are 4.
        {{{A1, [] { return dbl((std::size_t(1) << 32) + 4, 0); }}},
         "A1 must have at most 715827882 rows (3m - 1 must not exceed 2^31 - 1); it has 4294967300."},
        {{{A2, [] { return of_class(aclass::int32, 4, 3); }}},
         "A2 must be a real double array; it is not of class double."},
        {{{A2, [] { return complex_dbl(4, 3); }}}, "A2 must be a real double array; it is complex."},
        {{{A2, [] { return sparse_dbl(4, 3); }}}, "A2 must be a full double array; it is sparse."},
        {{{A2, [] { return dbl(1, 11); }}},
         "A2 must be a real double array with at least 12 elements (3m, m = 4 rows of A1); it has 11."},
        {{{B1, [] { return of_class(aclass::char_, 4, 1); }}},
         "b1 must be a real double array; it is not of class double."},
        {{{B1, [] { return complex_dbl(4, 1); }}}, "b1 must be a real double array; it is complex."},
        {{{B1, [] { return sparse_dbl(4, 1); }}}, "b1 must be a full double array; it is sparse."},
        {{{B1, [] { return dbl(3, 1); }}},
         "b1 must be a real double array with at least 4 elements (m, the row count of A1); it has 3."},
        {{{B2, [] { return of_class(aclass::logical, 4, 1); }}},
         "b2 must be a real double array; it is not of class double."},
        {{{B2, [] { return complex_dbl(4, 1); }}}, "b2 must be a real double array; it is complex."},
        {{{B2, [] { return sparse_dbl(4, 1); }}}, "b2 must be a full double array; it is sparse."},
        {{{B2, [] { return dbl(0, 0); }}},
         "b2 must be a real double array with at least 4 elements (m, the row count of A1); it has 0."},
        {{{C, [] { return of_class(aclass::cell, 4, 3); }}},
         "C must be a real double array; it is not of class double."},
        {{{C, [] { return complex_dbl(4, 3); }}}, "C must be a real double array; it is complex."},
        {{{C, [] { return sparse_dbl(4, 3); }}}, "C must be a full double array; it is sparse."},
        {{{C, [] { return dbl(3, 3); }}},
         "C must be a real double array with at least 12 elements (3m, m = 4 rows of A1); it has 9."},
        {{{D, [] { return of_class(aclass::uint8, 4, 1); }}},
         "d must be a real double array; it is not of class double."},
        {{{D, [] { return complex_dbl(4, 1); }}}, "d must be a real double array; it is complex."},
        {{{D, [] { return sparse_dbl(4, 1); }}}, "d must be a full double array; it is sparse."},
        {{{D, [] { return dbl(1, 3); }}},
         "d must be a real double array with at least 4 elements (m, the row count of A1); it has 3."},
        {{{X0, [] { return of_class(aclass::int64, 3, 1); }}},
         "x0 must be a real double array; it is not of class double."},
        {{{X0, [] { return of_class(aclass::object, 1, 1); }}},
         "x0 must be a real double array; it is not of class double."},
        {{{X0, [] { return complex_dbl(3, 1); }}}, "x0 must be a real double array; it is complex."},
        {{{X0, [] { return sparse_dbl(3, 1); }}}, "x0 must be a full double array; it is sparse."},
        {{{X0, [] { return dbl(2, 1); }}},
         "x0 must be a real double array with at least 3 elements; it has 2."},
        {{{X0, [] { return dbl(0, 0); }}},
         "x0 must be a real double array with at least 3 elements; it has 0."},
        {{{X0, [] { return dbl(3, 1, {nan, 0, 0}); }}},
         "x0 must be finite in its first three elements; x0(1) is NaN."},
        {{{X0, [] { return dbl(1, 3, {0, inf, 0}); }}},
         "x0 must be finite in its first three elements; x0(2) is Inf."},
        {{{X0, [] { return dbl(3, 1, {0, 0, -inf}); }}},
         "x0 must be finite in its first three elements; x0(3) is -Inf."},
        {{{X0, [] { return dbl(3, 1, {inf, nan, 0}); }}},
         "x0 must be finite in its first three elements; x0(1) is Inf."},
        {{{TOL, [] { return of_class(aclass::single, 1, 1); }}},
         "tol must be a real double array; it is not of class double."},
        {{{TOL, [] { return of_class(aclass::struct_, 1, 1); }}},
         "tol must be a real double array; it is not of class double."},
        {{{TOL, [] { return complex_dbl(1, 1); }}}, "tol must be a real double array; it is complex."},
        {{{TOL, [] { return sparse_dbl(1, 1); }}}, "tol must be a full double array; it is sparse."},
        {{{TOL, [] { return dbl(1, 0); }}},
         "tol must be a real double array with at least 1 element; it has 0."},
        // The first input in order that fails is the one named.
        {{{TOL, [] { return dbl(0, 0); }}, {A2, [] { return complex_dbl(4, 3); }}},
         "A2 must be a real double array; it is complex."},
        {{{TOL, [] { return dbl(0, 0); }}, {X0, [] { return dbl(3, 1, {0, nan, 0}); }}},
         "x0 must be finite in its first three elements; x0(2) is NaN."},
        {{{B1, [] { return dbl(1, 1); }}, {A1, [] { return of_class(aclass::single, 4, 3); }}},
         "A1 must be a real double array; it is not of class double."},
        {{{A1, [] { return of_class(aclass::object, 1, 1); }},
          {A2, [] { return of_class(aclass::object, 1, 1); }},
          {B1, [] { return of_class(aclass::object, 1, 1); }},
          {B2, [] { return of_class(aclass::object, 1, 1); }},
          {C, [] { return of_class(aclass::object, 1, 1); }},
          {D, [] { return of_class(aclass::object, 1, 1); }},
          {X0, [] { return of_class(aclass::object, 1, 1); }},
          {TOL, [] { return of_class(aclass::object, 1, 1); }}},
         "A1 must be a real double array; it is not of class double."},
    };
    return rows;
}

TEST(Inputs, EveryRefusalNamesItsInputAndLeavesNothing) {
    for (const refusal& r : refusals()) {
        SCOPED_TRACE(r.message);
        harness::inputs in(harness::four_views());
        for (const auto& ch : r.change) in.set(static_cast<std::size_t>(ch.first), ch.second());
        for (int nlhs : {0, 3}) {
            const harness::call c = harness::run(harness::shipped(), nlhs, in);
            EXPECT_TRUE(c.out.raised);
            EXPECT_EQ(c.out.message, r.message);
            EXPECT_EQ(c.stdout_flushes, 2);  // both trace points before the checks
            EXPECT_EQ(c.other_flushes, 0);
            EXPECT_EQ(c.out.created, 0);
            EXPECT_EQ(c.allocations, 0);
            EXPECT_EQ(c.out.printed, "");
            EXPECT_EQ(c.out.bad_calls, 0);  // no data asked of an array that has none
        }
    }
}

// Inputs that are accepted as they are: the module answers as the core does on the elements
// it reads.
struct accepted {
    const char* what;
    std::function<void(harness::inputs&)> change;
};

TEST(Inputs, WhatIsAcceptedAnswersAsTheCore) {
    const qtable::problem p = harness::four_views();
    std::vector<double> A1_wide = p.A1;
    A1_wide.resize(4 * 5, nan);  // two more columns, never read
    const std::vector<accepted> rows = {
        {"as given", [](harness::inputs&) {}},
        {"longer x0 and tol",
         [&](harness::inputs& in) {
             in.set(X0, dbl(5, 1, {p.x0[0], p.x0[1], p.x0[2], nan, inf}));
             in.set(TOL, dbl(3, 1, {p.tol, nan, -1}));
         }},
        {"A1 with more columns", [&](harness::inputs& in) { in.set(A1, dbl(4, 5, A1_wide)); }},
        {"b1, b2, d longer than m",
         [&](harness::inputs& in) {
             in.set(B1, dbl(6, 1, {p.b1[0], p.b1[1], p.b1[2], p.b1[3], nan, nan}));
             in.set(B2, dbl(5, 1, {p.b2[0], p.b2[1], p.b2[2], p.b2[3], inf}));
             in.set(D, dbl(1, 9, {p.d[0], p.d[1], p.d[2], p.d[3], nan}));
         }},
        {"row and column vectors",
         [&](harness::inputs& in) {
             in.set(A2, dbl(1, 12, p.A2));
             in.set(C, dbl(12, 1, p.C));
             in.set(B1, dbl(1, 4, p.b1));
             in.set(X0, dbl(1, 3, {p.x0[0], p.x0[1], p.x0[2]}));
         }},
        {"m = 0, every other array empty",
         [](harness::inputs& in) {
             in.set(A1, dbl(0, 3));
             for (int k : {A2, B1, B2, C, D}) in.set(k, dbl(0, 0));
         }},
        {"m = 0 from an empty A1", [](harness::inputs& in) { in.set(A1, dbl(0, 0)); }},
        {"tol NaN", [](harness::inputs& in) { in.set(TOL, dbl(1, 1, {nan})); }},
        {"tol negative", [](harness::inputs& in) { in.set(TOL, dbl(1, 1, {-0.5})); }},
        {"tol zero", [](harness::inputs& in) { in.set(TOL, dbl(1, 1, {0.0})); }},
        {"non-finite coefficients",
         [&](harness::inputs& in) {
             std::vector<double> d = p.d;
             d[1] = nan;
             d[2] = -inf;
             in.set(D, dbl(4, 1, d));
         }},
        {"a zero depth at the start",
         [&](harness::inputs& in) { in.set(X0, dbl(3, 1, {0, 0, 0})); }},
    };
    for (const accepted& r : rows) {
        SCOPED_TRACE(r.what);
        harness::inputs in(p);
        r.change(in);
        const harness::reference ref = harness::solve(in);
        const harness::call c = harness::run(harness::shipped(), 3, in);
        expect_answer(c.out, ref, 3);
        EXPECT_EQ(c.stdout_flushes, harness::flushes_for(ref.exit, static_cast<int>(ref.iters)));
        EXPECT_EQ(c.allocations, 0);
        EXPECT_EQ(c.out.orphans, 0);
        EXPECT_EQ(c.out.bad_calls, 0);
    }
}

TEST(Outputs, OnlyTheSlotsProvidedAreWritten) {
    const qtable::problem p = harness::four_views();
    for (int nlhs = 0; nlhs <= 3; ++nlhs) {
        SCOPED_TRACE(testing::Message() << nlhs << " outputs");
        harness::inputs in(p);
        const harness::reference ref = harness::solve(in);
        const harness::call c = harness::run(harness::shipped(), nlhs, in);
        const int slots = nlhs > 0 ? nlhs : 1;
        expect_answer(c.out, ref, slots);
        EXPECT_FALSE(c.out.wrote_past_slots);
        EXPECT_EQ(c.out.created, slots);
        EXPECT_EQ(c.out.orphans, 0);
        const std::vector<std::size_t> shape[3] = {{3, 1}, {1, 1}, {1, 1}};
        for (int k = 0; k < slots; ++k) {
            const mxArray* a = c.out.outputs[static_cast<std::size_t>(k)];
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(host::dims_of(a), shape[k]);
            EXPECT_EQ(host::class_of(a), aclass::double_);
            EXPECT_FALSE(host::is_complex(a));
        }
    }
}

// Every exit of the descent flushes stdout once per trace point passed, prints nothing, and
// answers as the core does.
TEST(Flushes, EveryExitKindOnTheTable) {
    std::map<quellan::exitkind, int> seen;
    for (const qtable::problem& p : qtable::make_table(nullptr)) {
        SCOPED_TRACE(p.name);
        harness::inputs in(p);
        const harness::reference ref = harness::solve(in);
        const harness::call c = harness::run(harness::shipped(), 3, in);
        expect_answer(c.out, ref, 3);
        EXPECT_EQ(c.stdout_flushes, harness::flushes_for(ref.exit, static_cast<int>(ref.iters)));
        EXPECT_EQ(c.other_flushes, 0);
        EXPECT_EQ(c.out.printed, "");
        ++seen[ref.exit];
    }
    // The table holds every way a descent can end, so each count above was checked.
    for (quellan::exitkind e : {quellan::exitkind::looptest, quellan::exitkind::revert,
                                quellan::exitkind::direction, quellan::exitkind::step})
        EXPECT_GT(seen[e], 0) << static_cast<int>(e);
}

TEST(Flushes, PerExitKindAsCounted) {
    using quellan::exitkind;
    EXPECT_EQ(harness::flushes_for(exitkind::revert, 1), 2 + 1);
    EXPECT_EQ(harness::flushes_for(exitkind::direction, 1), 2 + 5);
    EXPECT_EQ(harness::flushes_for(exitkind::step, 1), 2 + 9);
    EXPECT_EQ(harness::flushes_for(exitkind::looptest, 3), 2 + 27);
    EXPECT_EQ(harness::flushes_for(exitkind::revert, 4), 2 + 27 + 1);
}

// m rows made from the four views, each nudged a little so that no two are equal.
qtable::problem tiled(int m) {
    const qtable::problem base = harness::four_views();
    qtable::problem p = base;
    p.m = m;
    const auto col = [&](const std::vector<double>& v, std::size_t stride) {
        std::vector<double> out(stride * static_cast<std::size_t>(m));
        for (std::size_t k = 0; k < stride; ++k)
            for (int i = 0; i < m; ++i)
                out[k * static_cast<std::size_t>(m) + static_cast<std::size_t>(i)] =
                    v[k * 4 + static_cast<std::size_t>(i % 4)] * (1 + 1e-6 * (i / 4));
        return out;
    };
    p.A1 = col(base.A1, 3);
    p.A2 = col(base.A2, 3);
    p.C = col(base.C, 3);
    p.b1 = col(base.b1, 1);
    p.b2 = col(base.b2, 1);
    p.d = col(base.d, 1);
    return p;
}

TEST(Scratch, LocalUpTo1024RowsFromTheHeapAboveAndReleased) {
    ASSERT_TRUE(host::interposing_available());
    struct row {
        int m;
        long allocations;
    };
    for (const row r : {row{1024, 0}, row{1025, 1}, row{3000, 1}}) {
        SCOPED_TRACE(testing::Message() << "m = " << r.m);
        harness::inputs in(tiled(r.m));
        const harness::reference ref = harness::solve(in);
        const harness::call c = harness::run(harness::shipped(), 3, in);
        expect_answer(c.out, ref, 3);
        EXPECT_EQ(c.allocations, r.allocations);
        EXPECT_EQ(c.outstanding, 0);
    }
}

TEST(Scratch, RefusedNamingMWhenItCannotBeObtained) {
    harness::inputs in(tiled(200000));
    host::fail_allocations_above(std::size_t(1) << 20);
    const harness::call c = harness::run(harness::shipped(), 3, in);
    host::fail_allocations_above(0);
    EXPECT_TRUE(c.out.raised);
    EXPECT_EQ(c.out.message,
              "A1 has 200000 rows: the scratch of m = 200000 doubles for its residuals cannot be "
              "obtained.");
    EXPECT_EQ(c.allocations, 1);
    EXPECT_EQ(c.outstanding, 0);
    EXPECT_EQ(c.out.created, 0);  // refused before any output exists
    EXPECT_EQ(c.stdout_flushes, 2);
}

// The host failing while the outputs are made. Raising its error (as MATLAB does when out of
// memory) unwinds through the module, which holds nothing from the heap for these rows; a
// null array (a host outside MATLAB) is refused by the module, after the scratch is released.
TEST(Outputs, AHostFailureWhileMakingThemLeavesNothing) {
    struct row {
        host::failure how;
        int m;
        const char* message;
    };
    const row rows[] = {{host::failure::raise, 4, "Out of memory."},
                        {host::failure::null, 4, "Out of memory: the outputs cannot be created."},
                        {host::failure::null, 3000, "Out of memory: the outputs cannot be created."}};
    for (const row& r : rows) {
        for (int k = 1; k <= 3; ++k) {
            SCOPED_TRACE(testing::Message() << r.message << " m = " << r.m << ", output " << k);
            harness::inputs in(r.m == 4 ? harness::four_views() : tiled(r.m));
            host::fail_create_at(k, r.how);
            const harness::call c = harness::run(harness::shipped(), 3, in);
            host::fail_create_at(0);
            EXPECT_TRUE(c.out.raised);
            EXPECT_EQ(c.out.message, r.message);
            EXPECT_EQ(c.out.created, k - 1);
            EXPECT_EQ(c.allocations, r.m > 1024 ? 1 : 0);
            EXPECT_EQ(c.outstanding, 0);
            EXPECT_EQ(c.stdout_flushes, 2);
        }
    }
    // The module goes on working after an error crossed it.
    harness::inputs in(harness::four_views());
    expect_answer(harness::run(harness::shipped(), 3, in).out, harness::solve(in), 3);
}

TEST(Host, ArraysAreReleased) {
    // Everything made in these tests was destroyed: the host holds no array between calls.
    harness::inputs in(harness::four_views());
    const long before = host::live_arrays();
    { const harness::call c = harness::run(harness::shipped(), 3, in); }
    EXPECT_EQ(host::live_arrays(), before);
}

}  // namespace
