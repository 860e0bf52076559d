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

// Inside this namespace the name hides the C library function nan, which <cmath> may also declare
// globally.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// The order of the call's eight inputs, counted from zero, so A1 is 0 and TOL is 7. The tables
// below use these values as positions in harness::inputs, and reordering them would put arrays in
// the wrong argument.
enum { A1 = 0, A2, B1, B2, C, D, X0, TOL };

// Fills an array column by column from v, then pads with 0.5 or cuts v to rows * cols values. So
// dbl(4, 3) is twelve times 0.5, dbl(3, 1, {0, 0, 1}) holds just what is given, and dbl(0, 3) is
// empty.
mxArray* dbl(std::size_t rows, std::size_t cols, std::vector<double> v = {}) {
    v.resize(rows * cols, 0.5);
    return host::make_double(rows, cols, v);
}
// For cases where the class alone decides: no contents are set here, so a test must not depend on
// the values.
mxArray* of_class(aclass c, std::size_t rows, std::size_t cols) {
    return host::make_array(c, {rows, cols});
}
// Class and shape are those of a good input and only the complex flag differs, so a refusal can
// come from nothing else.
mxArray* complex_dbl(std::size_t rows, std::size_t cols) {
    return host::make_array(aclass::double_, {rows, cols}, true);
}
// Differs from complex_dbl in the flags: real and sparse, again with class double, so that the
// class check passes and the sparse one has to refuse it.
mxArray* sparse_dbl(std::size_t rows, std::size_t cols) {
    return host::make_array(aclass::double_, {rows, cols}, false, true, 1);
}

// The outputs of a call equal the core library's answer to the last bit.
void expect_answer(const host::outcome& out, const harness::reference& ref, int nlhs) {
    // A fatal assertion returns from the function it stands in, which is why this helper is void
    // and checks for an error before it looks at any output.
    ASSERT_FALSE(out.raised) << out.message;
    ASSERT_NE(out.data(0), nullptr);
    // Comparing bit patterns is stricter than comparing doubles: 0 and -0 differ, while a NaN
    // equals the same NaN, which == would deny.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(bits(out.data(0)[k]), bits(ref.x[k])) << "x" << k;
    // nlhs is here the number of slots that were provided, at least 1, since the first output is
    // checked unconditionally. A caller that asked for 0 outputs passes 1.
    if (nlhs >= 2) {
        ASSERT_NE(out.data(1), nullptr);
        EXPECT_EQ(bits(out.data(1)[0]), bits(ref.err));
    }
    if (nlhs >= 3) {
        ASSERT_NE(out.data(2), nullptr);
        // The iteration count comes back as a double like the other outputs, so it is compared in
        // the same way.
        EXPECT_EQ(bits(out.data(2)[0]), bits(ref.iters));
    }
}

// Wrong counts are refused ahead of the first trace point and of any look at the arrays, which the
// zero flushes below show; a refused input gets as far as two flushes.
TEST(Counts, AreCheckedBeforeAnythingElse) {
    struct row {
        int nrhs, nlhs;
        const char* message;
    };
    // The row with 7 inputs and 5 outputs breaks both limits and expects the input message, which
    // fixes the order of the two checks. 8 inputs with 4 outputs is the nearest case past the
    // limit of three outputs.
    const row rows[] = {
        {7, 5, "8 inputs required."},         {9, 0, "8 inputs required."},
        {0, 0, "8 inputs required."},         {1, 1, "8 inputs required."},
        {8, 4, "Too many output arguments."}, {8, 100, "Too many output arguments."}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.nrhs << " inputs, " << r.nlhs << " outputs");
        // Starting from eight good inputs, at most one of the two loops runs: 7 pops once, 0
        // empties the list, 9 pushes one scalar, and 8 leaves it as it is.
        harness::inputs in(harness::four_views());
        while (in.view().size() > static_cast<std::size_t>(r.nrhs)) in.pop();
        while (in.view().size() < static_cast<std::size_t>(r.nrhs)) in.push(dbl(1, 1));
        const harness::call c = harness::run(harness::shipped(), r.nlhs, in);
        EXPECT_TRUE(c.out.raised);
        EXPECT_EQ(c.out.message, r.message);
        EXPECT_EQ(c.out.identifier, "");  // these two keep the host's plain error
        EXPECT_EQ(c.stdout_flushes, 0);
        EXPECT_EQ(c.out.created, 0);
        EXPECT_EQ(c.out.printed, "");
    }
}

// One input (or a few) replaced in a good call, and the identifier and message that refuse it.
struct refusal {
    // Pairs of an input's position and a function that makes its replacement. Holding functions,
    // not arrays, means that the static table keeps no host array alive, which would upset the
    // counts of live arrays, and that each use gets a fresh one.
    std::vector<std::pair<int, std::function<mxArray*()>>> change;
    const char* id;
    const char* message;
};

// An array with a shape but no storage, so that row counts up to 2^32 + 4 can be tried without the
// memory. It suits only calls that are refused before its elements are needed.
mxArray* unbacked(std::size_t rows, std::size_t cols) {
    return host::make_unbacked(aclass::double_, {rows, cols});
}

// Identifiers shared by many rows. Those for too many rows and for a bad start are written out in
// their rows. Callers may branch on these strings, so a changed spelling should fail here.
const char* const in_class = "quellan:inputClass";
const char* const in_complex = "quellan:inputComplex";
const char* const in_sparse = "quellan:inputSparse";
const char* const in_size = "quellan:inputSize";

// The inputs of a call with m rows (0.5 everywhere) and the start (0, 0, 1), in front of them.
std::vector<std::pair<int, std::function<mxArray*()>>> rows_of(std::size_t m) {
    // The lambdas copy m because they are stored in the static table and run long after this
    // function has returned. For m > 0 the start has a positive depth in each row: 0.5 * 0 + 0.5 *
    // 0 + 0.5 * 1 + 0.5 = 1. TOL is not listed and keeps the value of the four views.
    return {{A1, [m] { return dbl(m, 3); }},          {A2, [m] { return dbl(m, 3); }},
            {B1, [m] { return dbl(m, 1); }},          {B2, [m] { return dbl(m, 1); }},
            {C, [m] { return dbl(m, 3); }},           {D, [m] { return dbl(m, 1); }},
            {X0, [] { return dbl(3, 1, {0, 0, 1}); }}};
}
// The same inputs with input k replaced by what f makes.
std::vector<std::pair<int, std::function<mxArray*()>>> rows_of(std::size_t m, int k,
                                                               std::function<mxArray*()> f) {
    auto v = rows_of(m);
    // Appended, not exchanged: k then occurs twice when it is among the seven inputs above, and
    // the later entry wins because the test applies the changes in order. Put in front, it would
    // be overwritten by the default.
    v.push_back({k, f});
    return v;
}

// Each row is applied to the four views, hence the 4-by-3 and the 4 elements in the messages. The
// table is built once, on the first call, and later calls return the same one.
const std::vector<refusal>& refusals() {
    static const std::vector<refusal> rows = {
        // Class, input by input.
        {{{A1, [] { return of_class(aclass::single, 4, 3); }}},
         in_class,
         "A1 must be a real double array; it is single."},
        {{{A1, [] { return of_class(aclass::object, 1, 1); }}},
         in_class,
         "A1 must be a real double array; it is function_handle."},
        {{{A1, [] { return complex_dbl(4, 3); }}},
         in_complex,
         "A1 must be a real double array; it is complex."},
        {{{A1, [] { return sparse_dbl(4, 3); }}},
         in_sparse,
         "A1 must be a full double array; it is sparse."},
        {{{A2, [] { return of_class(aclass::int32, 4, 3); }}},
         in_class,
         "A2 must be a real double array; it is int32."},
        {{{A2, [] { return complex_dbl(4, 3); }}},
         in_complex,
         "A2 must be a real double array; it is complex."},
        {{{A2, [] { return sparse_dbl(4, 3); }}},
         in_sparse,
         "A2 must be a full double array; it is sparse."},
        {{{B1, [] { return of_class(aclass::char_, 4, 1); }}},
         in_class,
         "b1 must be a real double array; it is char."},
        {{{B1, [] { return complex_dbl(4, 1); }}},
         in_complex,
         "b1 must be a real double array; it is complex."},
        {{{B1, [] { return sparse_dbl(4, 1); }}},
         in_sparse,
         "b1 must be a full double array; it is sparse."},
        {{{B2, [] { return of_class(aclass::logical, 4, 1); }}},
         in_class,
         "b2 must be a real double array; it is logical."},
        {{{B2, [] { return complex_dbl(4, 1); }}},
         in_complex,
         "b2 must be a real double array; it is complex."},
        {{{B2, [] { return sparse_dbl(4, 1); }}},
         in_sparse,
         "b2 must be a full double array; it is sparse."},
        {{{C, [] { return of_class(aclass::cell, 4, 3); }}},
         in_class,
         "C must be a real double array; it is cell."},
        {{{C, [] { return complex_dbl(4, 3); }}},
         in_complex,
         "C must be a real double array; it is complex."},
        {{{C, [] { return sparse_dbl(4, 3); }}},
         in_sparse,
         "C must be a full double array; it is sparse."},
        {{{D, [] { return of_class(aclass::uint8, 4, 1); }}},
         in_class,
         "d must be a real double array; it is uint8."},
        {{{D, [] { return complex_dbl(4, 1); }}},
         in_complex,
         "d must be a real double array; it is complex."},
        {{{D, [] { return sparse_dbl(4, 1); }}},
         in_sparse,
         "d must be a full double array; it is sparse."},
        {{{X0, [] { return of_class(aclass::int64, 3, 1); }}},
         in_class,
         "x0 must be a real double array; it is int64."},
        {{{X0, [] { return of_class(aclass::object, 1, 1); }}},
         in_class,
         "x0 must be a real double array; it is function_handle."},
        {{{X0, [] { return complex_dbl(3, 1); }}},
         in_complex,
         "x0 must be a real double array; it is complex."},
        {{{X0, [] { return sparse_dbl(3, 1); }}},
         in_sparse,
         "x0 must be a full double array; it is sparse."},
        {{{TOL, [] { return of_class(aclass::single, 1, 1); }}},
         in_class,
         "tol must be a real double array; it is single."},
        {{{TOL, [] { return of_class(aclass::struct_, 1, 1); }}},
         in_class,
         "tol must be a real double array; it is struct."},
        {{{TOL, [] { return complex_dbl(1, 1); }}},
         in_complex,
         "tol must be a real double array; it is complex."},
        {{{TOL, [] { return sparse_dbl(1, 1); }}},
         in_sparse,
         "tol must be a full double array; it is sparse."},

        // Shapes: A1 m-by-3 or empty, the others exactly as A1 says.
        {{{A1, [] { return dbl(4, 2); }}},
         in_size,
         "A1 must be m-by-3 (one row per residual, or empty for none); it is 4-by-2."},
        {{{A1, [] { return dbl(3, 4); }}},
         in_size,  // transposed
         "A1 must be m-by-3 (one row per residual, or empty for none); it is 3-by-4."},
        {{{A1, [] { return dbl(4, 5); }}},
         in_size,
         "A1 must be m-by-3 (one row per residual, or empty for none); it is 4-by-5."},
        {{{A1,
           [] {
               // A third dimension is folded into the columns: 4-by-3-by-2 has 4 rows and 3 * 2 =
               // 6 columns, so the array is refused as 4-by-6 and not taken for a 4-by-3 one.
               return host::make_array(aclass::double_, {4, 3, 2});
           }}},
         in_size,
         "A1 must be m-by-3 (one row per residual, or empty for none); it is 4-by-6."},
        {{{A1, [] { return unbacked(715827883, 3); }}},
         "quellan:tooManyRows",
         "A1 must have at most 715827882 rows (3m - 1 must not exceed 2^31 - 1); it has "
         "715827883."},
        {{{A1, [] { return unbacked(std::size_t(1) << 32, 3); }}},
         "quellan:tooManyRows",
         "A1 must have at most 715827882 rows (3m - 1 must not exceed 2^31 - 1); it has "
         "4294967296."},
        // The low 32 bits of this row count are 4.
        {{{A1, [] { return unbacked((std::size_t(1) << 32) + 4, 3); }}},
         "quellan:tooManyRows",
         "A1 must have at most 715827882 rows (3m - 1 must not exceed 2^31 - 1); it has "
         "4294967300."},
        // The largest A1 passes; nothing of it is read before A2 is refused.
        {{{A1, [] { return unbacked(715827882, 3); }}},
         in_size,
         "A2 must be 715827882-by-3, like A1; it is 4-by-3."},
        {{{A2, [] { return dbl(3, 4); }}}, in_size, "A2 must be 4-by-3, like A1; it is 3-by-4."},
        {{{A2, [] { return dbl(1, 12); }}}, in_size, "A2 must be 4-by-3, like A1; it is 1-by-12."},
        {{{A2, [] { return dbl(5, 3); }}}, in_size, "A2 must be 4-by-3, like A1; it is 5-by-3."},
        {{{A2, [] { return dbl(0, 0); }}}, in_size, "A2 must be 4-by-3, like A1; it is 0-by-0."},
        {{{B1, [] { return dbl(3, 1); }}},
         in_size,
         "b1 must be a vector of 4 elements, one per row of A1; it is 3-by-1."},
        {{{B1, [] { return dbl(5, 1); }}},
         in_size,
         "b1 must be a vector of 4 elements, one per row of A1; it is 5-by-1."},
        {{{B1, [] { return dbl(2, 2); }}},
         in_size,
         "b1 must be a vector of 4 elements, one per row of A1; it is 2-by-2."},
        {{{B2, [] { return dbl(0, 0); }}},
         in_size,
         "b2 must be a vector of 4 elements, one per row of A1; it is 0-by-0."},
        {{{B2, [] { return dbl(4, 2); }}},
         in_size,
         "b2 must be a vector of 4 elements, one per row of A1; it is 4-by-2."},
        {{{C, [] { return dbl(3, 3); }}}, in_size, "C must be 4-by-3, like A1; it is 3-by-3."},
        {{{C, [] { return dbl(5, 3); }}}, in_size, "C must be 4-by-3, like A1; it is 5-by-3."},
        {{{D, [] { return dbl(1, 3); }}},
         in_size,
         "d must be a vector of 4 elements, one per row of A1; it is 1-by-3."},
        {{{D, [] { return dbl(1, 5); }}},
         in_size,
         "d must be a vector of 4 elements, one per row of A1; it is 1-by-5."},
        {{{X0, [] { return dbl(2, 1); }}},
         in_size,
         "x0 must be a vector of 3 elements; it is 2-by-1."},
        {{{X0, [] { return dbl(0, 0); }}},
         in_size,
         "x0 must be a vector of 3 elements; it is 0-by-0."},
        {{{X0, [] { return dbl(4, 1); }}},
         in_size,
         "x0 must be a vector of 3 elements; it is 4-by-1."},
        {{{X0, [] { return dbl(3, 3); }}},
         in_size,
         "x0 must be a vector of 3 elements; it is 3-by-3."},
        {{{TOL, [] { return dbl(1, 0); }}}, in_size, "tol must be a scalar; it is 1-by-0."},
        {{{TOL, [] { return dbl(1, 2); }}}, in_size, "tol must be a scalar; it is 1-by-2."},
        // m = 0 (A1 empty): every other array of the rows empty as well.
        {{{A1, [] { return dbl(0, 3); }}}, in_size, "A2 must be empty, like A1; it is 4-by-3."},
        {rows_of(0, B2, [] { return dbl(1, 1); }), in_size,
         "b2 must be empty, like A1; it is 1-by-1."},
        {rows_of(0, C, [] { return dbl(1, 3); }), in_size,
         "C must be empty, like A1; it is 1-by-3."},
        // m = 1.
        {rows_of(1, B1, [] { return dbl(1, 2); }), in_size,
         "b1 must be a vector of 1 element, one per row of A1; it is 1-by-2."},
        {rows_of(1, A2, [] { return dbl(3, 1); }), in_size,
         "A2 must be 1-by-3, like A1; it is 3-by-1."},

        // The start.
        {{{X0,
           [] {
               // The message counts elements from 1, as MATLAB does, so the first element is
               // x0(1).
               return dbl(3, 1, {nan, 0, 0});
           }}},
         "quellan:startNotFinite",
         "x0 must be finite; x0(1) is NaN."},
        {{{X0,
           [] {
               // A row vector is a valid shape for x0, so this one gets past the size check and is
               // refused for its value.
               return dbl(1, 3, {0, inf, 0});
           }}},
         "quellan:startNotFinite",
         "x0 must be finite; x0(2) is Inf."},
        {{{X0,
           [] {
               // The sign of an infinity must appear in the message.
               return dbl(3, 1, {0, 0, -inf});
           }}},
         "quellan:startNotFinite",
         "x0 must be finite; x0(3) is -Inf."},
        {{{X0,
           [] {
               // Two bad elements: the first in order is named, so the message says Inf and not
               // NaN.
               return dbl(3, 1, {inf, nan, 0});
           }}},
         "quellan:startNotFinite",
         "x0 must be finite; x0(1) is Inf."},
        {rows_of(0, X0,
                 [] {
                     // With no rows there is no depth to check, yet the start must still be
                     // finite.
                     return dbl(3, 1, {0, nan, 0});
                 }),
         "quellan:startNotFinite", "x0 must be finite; x0(2) is NaN."},
        // Behind every camera of the four views (depths -5, -5, -5 and -3.7).
        {{{X0,
           [] {
               // The start is finite and well shaped, so it is the sign of the depths alone that
               // refuses it.
               return dbl(3, 1, {0, 0, -5});
           }}},
         "quellan:startBehindRows",
         "x0 must lie in front of at least one row, where the depth C(i,:)*x0 + d(i) is "
         "positive; at x0 all 4 depths are zero, negative or NaN."},
        {{{D,
           [] {
               // A NaN depth counts as not positive. NaN in d is no error by itself: the table of
               // accepted inputs below has one, along with a row whose depth is still positive.
               return dbl(4, 1, {nan, nan, nan, nan});
           }}},
         "quellan:startBehindRows",
         "x0 must lie in front of at least one row, where the depth C(i,:)*x0 + d(i) is "
         "positive; at x0 all 4 depths are zero, negative or NaN."},
        // Depth 0.5 * 1 - 0.5 = +0 in the one row: not positive.
        {rows_of(1, D, [] { return dbl(1, 1, {-0.5}); }), "quellan:startBehindRows",
         "x0 must lie in front of at least one row, where the depth C(i,:)*x0 + d(i) is "
         "positive; at x0 all 1 depth is zero, negative or NaN."},

        // The first input in order that fails is the one named; the values of x0 are looked
        // at after every shape.
        {{{TOL, [] { return dbl(0, 0); }}, {A2, [] { return complex_dbl(4, 3); }}},
         in_complex,
         "A2 must be a real double array; it is complex."},
        {{{TOL, [] { return dbl(0, 0); }},
          {X0,
           [] {
               return dbl(3, 1, {0, nan, 0});
           }}},
         in_size,
         "tol must be a scalar; it is 0-by-0."},
        {{{B1, [] { return dbl(1, 1); }}, {A1, [] { return of_class(aclass::single, 4, 3); }}},
         in_class,
         "A1 must be a real double array; it is single."},
        {{{A1, [] { return of_class(aclass::object, 1, 1); }},
          {A2, [] { return of_class(aclass::object, 1, 1); }},
          {B1, [] { return of_class(aclass::object, 1, 1); }},
          {B2, [] { return of_class(aclass::object, 1, 1); }},
          {C, [] { return of_class(aclass::object, 1, 1); }},
          {D, [] { return of_class(aclass::object, 1, 1); }},
          {X0, [] { return of_class(aclass::object, 1, 1); }},
          {TOL, [] { return of_class(aclass::object, 1, 1); }}},
         in_class,
         "A1 must be a real double array; it is function_handle."},
    };
    return rows;
}

// Runs each row of the table twice, with no output asked for and with three, and expects the same
// refusal: the outputs requested must not change which check fails first.
TEST(Inputs, EveryRefusalNamesItsInputAndLeavesNothing) {
    for (const refusal& r : refusals()) {
        SCOPED_TRACE(r.message);
        harness::inputs in(harness::four_views());
        // In the order of the row, so a later entry for the same input replaces an earlier one.
        for (const auto& ch : r.change) in.set(static_cast<std::size_t>(ch.first), ch.second());
        // Counted after the replacements are in place, so the inputs themselves are part of the
        // number and a difference at the end can only come from the calls.
        const long arrays = host::live_arrays();
        for (int nlhs : {0, 3}) {
            // Both calls use the same inputs, so the first refusal must leave them as they were
            // for the second to give the same message.
            const harness::call c = harness::run(harness::shipped(), nlhs, in);
            EXPECT_TRUE(c.out.raised);
            EXPECT_EQ(c.out.identifier, r.id);
            EXPECT_EQ(c.out.message, r.message);
            EXPECT_EQ(c.stdout_flushes, 2);  // both trace points before the checks
            EXPECT_EQ(c.other_flushes, 0);
            // Nothing may be created before the last check has passed, neither outputs nor, on the
            // next line, scratch.
            EXPECT_EQ(c.out.created, 0);
            EXPECT_EQ(c.allocations, 0);
            EXPECT_EQ(c.out.printed, "");
            EXPECT_EQ(c.out.bad_calls, 0);  // no data asked of an array that has none
        }
        // Taken after both call results have gone out of scope, so arrays they might hold are not
        // counted.
        EXPECT_EQ(host::live_arrays(), arrays);
    }
}

// Inputs that are accepted as they are: the module answers as the core does.
struct accepted {
    const char* what;
    // Edits the inputs in place and may read them first, as the scaling by 2^-300 does, where a
    // refusal only puts new arrays in.
    std::function<void(harness::inputs&)> change;
};

// The reference is the core's answer for the same, already changed inputs, so no expected numbers
// are written here. A new row needs just a name and a change.
TEST(Inputs, WhatIsAcceptedAnswersAsTheCore) {
    // Some of the lambdas below hold p by reference, so it has to outlive the table; both are
    // local to this test.
    const qtable::problem p = harness::four_views();
    const std::vector<accepted> rows = {
        {"as given", [](harness::inputs&) {}},
        {"row vectors",
         [&](harness::inputs& in) {
             // The same elements as in the column vectors, laid out 1-by-4, so the answer must not
             // depend on the orientation.
             in.set(B1, dbl(1, 4, p.b1));
             in.set(D, dbl(1, 4, p.d));
             in.set(X0, dbl(1, 3, {p.x0[0], p.x0[1], p.x0[2]}));
         }},
        {"m = 0, every other array empty",
         [](harness::inputs& in) {
             // A1 with no rows sets m = 0, and the others need only be empty: 0-by-0 is accepted
             // beside a 0-by-3 A1.
             in.set(A1, dbl(0, 3));
             for (int k : {A2, B1, B2, C, D}) in.set(k, dbl(0, 0));
         }},
        {"m = 0 from an A1 with 4 rows and no column, empty arrays of every shape",
         [](harness::inputs& in) {
             // No elements means m = 0 here, not the 4 that the first dimension says; otherwise b1
             // and d would be refused for having no 4 elements.
             in.set(A1, dbl(4, 0));
             in.set(A2, dbl(0, 3));
             in.set(B1, dbl(1, 0));
             in.set(B2, dbl(0, 1));
             in.set(C, dbl(3, 0));
             in.set(D, dbl(0, 0));
         }},
        {"m = 1, b1, b2, d scalars",
         [](harness::inputs& in) {
             // With C = (0, 0, 1) and d = 0.25 the one depth is x0(3) + 0.25. For m = 1 a 1-by-1
             // array is a valid vector of one element.
             in.set(A1, dbl(1, 3, {1, 0, 0}));
             in.set(A2, dbl(1, 3, {0, 1, 0}));
             in.set(C, dbl(1, 3, {0, 0, 1}));
             for (int k : {B1, B2, D}) in.set(k, dbl(1, 1, {0.25}));
         }},
        {"tol NaN", [](harness::inputs& in) { in.set(TOL, dbl(1, 1, {nan})); }},
        {"tol negative", [](harness::inputs& in) { in.set(TOL, dbl(1, 1, {-0.5})); }},
        {"tol zero", [](harness::inputs& in) { in.set(TOL, dbl(1, 1, {0.0})); }},
        {"non-finite coefficients",
         [&](harness::inputs& in) {
             // The second row gets a NaN depth and the third -Inf, while the first and fourth keep
             // theirs. One positive depth is enough, so the call must go through, and the finite
             // check after the run shows that the bad rows do not spoil the point.
             std::vector<double> d = p.d;
             d[1] = nan;
             d[2] = -inf;
             in.set(D, dbl(4, 1, d));
         }},
        {"a zero depth at the start, one positive",
         [&](harness::inputs& in) {
             // At the origin each depth is just d. The depths noted for z = -5 and z = -0.2 give
             // the fourth row as 0.8 * z + 0.3 and the first three as z, so here they are 0, 0, 0
             // and 0.3.
             in.set(X0, dbl(3, 1, {0, 0, 0}));
         }},
        {"in front of the fourth camera only (depths -0.2, -0.2, -0.2, 0.14)",
         [&](harness::inputs& in) {
             // Of the four depths only 0.8 * -0.2 + 0.3 = 0.14 is positive, the fewest that the
             // check on the start lets through.
             in.set(X0, dbl(3, 1, {0, 0, -0.2}));
         }},
        {"every coefficient times 2^-300: the gradients underflow, the start comes back",
         [&](harness::inputs& in) {
             for (int k : {A1, A2, B1, B2, C, D}) {
                 // The shape and the values are copied out before set replaces the array, since a
                 // must not be relied on after that.
                 const mxArray* a = in.at(static_cast<std::size_t>(k));
                 const std::vector<std::size_t> dims = host::dims_of(a);
                 std::vector<double> v(
                     static_cast<const double*>(host::real_data(a)),
                     static_cast<const double*>(host::real_data(a)) + host::numel(a));
                 // A power of two changes only the exponent, so the signs of the depths stay and
                 // the start is still accepted. The values remain normal doubles, but a product of
                 // four of them carries 2^-1200, below the smallest double, 2^-1074.
                 for (double& e : v) e = std::ldexp(e, -300);
                 in.set(static_cast<std::size_t>(k), host::make_double(dims[0], dims[1], v));
             }
         }},
    };
    for (const accepted& r : rows) {
        SCOPED_TRACE(r.what);
        harness::inputs in(p);
        r.change(in);
        // Solved from the inputs before the module runs, so the reference cannot be affected by
        // anything the module does to them.
        const harness::reference ref = harness::solve(in);
        const harness::call c = harness::run(harness::shipped(), 3, in);
        expect_answer(c.out, ref, 3);
        // The expected count follows from how the core ended and after how many iterations, so
        // equal flushes also show that the module took the same path.
        EXPECT_EQ(c.stdout_flushes, harness::flushes_for(ref.exit, static_cast<int>(ref.iters)));
        // These calls have at most four rows, and the scratch of so few is not taken from the
        // heap.
        EXPECT_EQ(c.allocations, 0);
        EXPECT_EQ(c.out.orphans, 0);
        EXPECT_EQ(c.out.bad_calls, 0);
        // A finite start never comes back as a non-finite point.
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(c.out.data(0)[k]));
    }
}

TEST(Outputs, OnlyTheSlotsProvidedAreWritten) {
    const qtable::problem p = harness::four_views();
    for (int nlhs = 0; nlhs <= 3; ++nlhs) {
        SCOPED_TRACE(testing::Message() << nlhs << " outputs");
        harness::inputs in(p);
        const harness::reference ref = harness::solve(in);
        const harness::call c = harness::run(harness::shipped(), nlhs, in);
        // MATLAB provides the first output slot even when the caller asks for none, so 0 outputs
        // still means one array to make.
        const int slots = nlhs > 0 ? nlhs : 1;
        expect_answer(c.out, ref, slots);
        EXPECT_FALSE(c.out.wrote_past_slots);
        // Exactly one array for each slot: an output that was not asked for must not be computed
        // into an array and then dropped.
        EXPECT_EQ(c.out.created, slots);
        EXPECT_EQ(c.out.orphans, 0);
        // The point is a 3-by-1 column whatever the orientation of x0; the error and the iteration
        // count are scalars.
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
    // How often each kind of exit occurred. Looking up a kind that never came up yields 0, so the
    // loop at the end reports it as a failed expectation.
    std::map<quellan::exitkind, int> seen;
    for (const qtable::problem& p : qtable::make_table(nullptr)) {
        SCOPED_TRACE(p.name);
        harness::inputs in(p);
        const harness::reference ref = harness::solve(in);
        const harness::call c = harness::run(harness::shipped(), 3, in);
        expect_answer(c.out, ref, 3);
        // The count is worked out from the reference and not from the module, so a trace point
        // that is dropped or passed twice shows up here.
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

// Checks the helper that the other tests rely on, against sums written by hand. Two flushes come
// before the descent and nine with each full iteration; the last iteration adds 1 if it ends in
// revert, 5 in direction and 9 in step.
TEST(Flushes, PerExitKindAsCounted) {
    using quellan::exitkind;
    EXPECT_EQ(harness::flushes_for(exitkind::revert, 1), 2 + 1);
    EXPECT_EQ(harness::flushes_for(exitkind::direction, 1), 2 + 5);
    EXPECT_EQ(harness::flushes_for(exitkind::step, 1), 2 + 9);
    // The loop test ends the descent between iterations, so three iterations count in full: 3 * 9
    // = 27.
    EXPECT_EQ(harness::flushes_for(exitkind::looptest, 3), 2 + 27);
    // Three full iterations and the first trace point of the fourth: 27 + 1.
    EXPECT_EQ(harness::flushes_for(exitkind::revert, 4), 2 + 27 + 1);
}

// m rows made from the four views, each nudged a little so that no two are equal.
qtable::problem tiled(int m) {
    const qtable::problem base = harness::four_views();
    // A copy, so the start and the tolerance stay those of the four views; just the row count and
    // the six arrays of the rows are replaced.
    qtable::problem p = base;
    p.m = m;
    // Columns lie one after the other, so element (i, k) is at k * 4 + i in the source and k * m +
    // i in the result. Row i repeats row i % 4, scaled by 1 + 1e-6 * (i / 4) with an integer
    // division: rows 0 to 3 are unchanged, row 5 is row 1 times 1.000001, and row 1024 is row 0
    // times 1.000256.
    const auto col = [&](const std::vector<double>& v, std::size_t stride) {
        std::vector<double> out(stride * static_cast<std::size_t>(m));
        for (std::size_t k = 0; k < stride; ++k)
            for (int i = 0; i < m; ++i)
                out[k * static_cast<std::size_t>(m) + static_cast<std::size_t>(i)] =
                    v[k * 4 + static_cast<std::size_t>(i % 4)] * (1 + 1e-6 * (i / 4));
        return out;
    };
    // The second argument is the number of columns, 3 for the matrices and 1 for the vectors. A
    // wrong one would read past the source or leave columns out.
    p.A1 = col(base.A1, 3);
    p.A2 = col(base.A2, 3);
    p.C = col(base.C, 3);
    p.b1 = col(base.b1, 1);
    p.b2 = col(base.b2, 1);
    p.d = col(base.d, 1);
    return p;
}

TEST(Scratch, LocalUpTo1024RowsFromTheHeapAboveAndReleased) {
    // Without interposition the allocation counts would say nothing, so the test stops here
    // instead of passing on zeros.
    ASSERT_TRUE(host::interposing_available());
    struct row {
        int m;
        long allocations;
    };
    // 1024 and 1025 lie on either side of the limit, which belongs to the local side; 3000 shows
    // that a larger m still takes one allocation and not several.
    for (const row r : {row{1024, 0}, row{1025, 1}, row{3000, 1}}) {
        SCOPED_TRACE(testing::Message() << "m = " << r.m);
        harness::inputs in(tiled(r.m));
        const harness::reference ref = harness::solve(in);
        const harness::call c = harness::run(harness::shipped(), 3, in);
        expect_answer(c.out, ref, 3);
        EXPECT_EQ(c.allocations, r.allocations);
        // Whatever was taken from the heap was given back by the end of the call.
        EXPECT_EQ(c.outstanding, 0);
    }
}

// The scratch comes after the outputs: refused, it leaves them to the host, which discards
// the arrays of a call that raised.
TEST(Scratch, RefusedNamingMWhenItCannotBeObtained) {
    // Made before the limit is set, because A1 alone needs 200000 * 3 * 8 = 4800000 bytes and
    // would hit it.
    harness::inputs in(tiled(200000));
    const long arrays = host::live_arrays();
    // The scratch takes 200000 * 8 = 1600000 bytes, above the 1048576 allowed here, so that
    // request fails while small ones still succeed.
    host::fail_allocations_above(std::size_t(1) << 20);
    const harness::call c = harness::run(harness::shipped(), 3, in);
    // Lifted straight after the call and before any expectation, so that a failure below cannot
    // leave the limit on for later tests.
    host::fail_allocations_above(0);
    EXPECT_TRUE(c.out.raised);
    EXPECT_EQ(c.out.identifier, "quellan:outOfMemory");
    EXPECT_EQ(c.out.message,
              "A1 has 200000 rows: the scratch of m = 200000 doubles for its residuals cannot be "
              "obtained.");
    // The refused request is counted too, so 1 means that the module tried once and did not try
    // again; nothing is outstanding because it got nothing.
    EXPECT_EQ(c.allocations, 1);
    EXPECT_EQ(c.outstanding, 0);
    // The three outputs existed when the scratch was refused, and the count of live arrays below
    // shows that they are gone again.
    EXPECT_EQ(c.out.created, 3);
    EXPECT_EQ(c.stdout_flushes, 2);
    EXPECT_EQ(host::live_arrays(), arrays);
}

// The host failing while the outputs are made. Raising its error (as MATLAB does when out of
// memory) unwinds through the module, which holds nothing from the heap then, whatever m (the
// scratch is taken after the outputs); a null array (a host outside MATLAB) is refused by the
// module.
TEST(Outputs, AHostFailureWhileMakingThemLeavesNothing) {
    struct row {
        host::failure how;
        int m;
        const char* id;
        const char* message;
    };
    // 4 and 3000 rows lie on either side of the limit for local scratch. A host that raises keeps
    // its own error, without an identifier; a null array gives the module's identifier and
    // message.
    const row rows[] = {{host::failure::raise, 4, "", "Out of memory."},
                        {host::failure::raise, 3000, "", "Out of memory."},
                        {host::failure::null, 4, "quellan:outOfMemory",
                         "Out of memory: the outputs cannot be created."},
                        {host::failure::null, 3000, "quellan:outOfMemory",
                         "Out of memory: the outputs cannot be created."}};
    for (const row& r : rows) {
        // k is the creation that fails, counted from 1, so the failure meets the module with 0, 1
        // or 2 outputs already made.
        for (int k = 1; k <= 3; ++k) {
            SCOPED_TRACE(testing::Message() << r.message << " m = " << r.m << ", output " << k);
            harness::inputs in(r.m == 4 ? harness::four_views() : tiled(r.m));
            const long arrays = host::live_arrays();
            host::fail_create_at(k, r.how);
            const harness::call c = harness::run(harness::shipped(), 3, in);
            // Disarmed before the expectations and the next round, since an armed failure would
            // also strike arrays made later.
            host::fail_create_at(0);
            EXPECT_TRUE(c.out.raised);
            EXPECT_EQ(c.out.identifier, r.id);
            EXPECT_EQ(c.out.message, r.message);
            // The failed creation does not count: with k = 3 there are two arrays, which must be
            // gone when the live arrays are compared below.
            EXPECT_EQ(c.out.created, k - 1);
            // Zero for 3000 rows as well, which holds only while the scratch is taken after the
            // last output. Taking it earlier would leak it when the host's error unwinds through
            // the module.
            EXPECT_EQ(c.allocations, 0);
            EXPECT_EQ(c.outstanding, 0);
            EXPECT_EQ(c.stdout_flushes, 2);
            EXPECT_EQ(host::live_arrays(), arrays);
        }
    }
    // The module goes on working after an error crossed it.
    harness::inputs in(harness::four_views());
    // A full call with the failure disarmed: state left behind by the errors above would show as a
    // different answer or a raised call.
    expect_answer(harness::run(harness::shipped(), 3, in).out, harness::solve(in), 3);
}

TEST(Host, ArraysAreReleased) {
    // Everything made in these tests was destroyed: the host holds no array between calls.
    harness::inputs in(harness::four_views());
    // Taken with the inputs alive, so they are on both sides of the comparison. The braces on the
    // next line end the life of the call's result, and with it the outputs, before the second
    // count.
    const long before = host::live_arrays();
    { const harness::call c = harness::run(harness::shipped(), 3, in); }
    EXPECT_EQ(host::live_arrays(), before);
}

}  // namespace
