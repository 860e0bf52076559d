// The module built with the trace switch on: the eleven trace texts in the order a call reaches
// them, and the five print routines.
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "harness.h"
#include "interpose.h"

namespace {

// The expected texts and flush count are built from the reference solver's exit and iteration
// count for each problem, so a trace that stops one iteration early or late fails here, as does an
// answer that differs in one bit.
TEST(Trace, TextsOfEveryCallOnTheTable) {
    for (const qtable::problem& p : qtable::make_table(nullptr)) {
        SCOPED_TRACE(p.name);
        harness::inputs in(p);
        const harness::reference ref = harness::solve(in);
        const harness::call c = harness::run(harness::tracing(), 3, in);
        // A raised error ends the whole test, since the loop below reads three numbers from the
        // first output; the remaining problems are then not run.
        ASSERT_FALSE(c.out.raised) << c.out.message;
        const int iters = static_cast<int>(ref.iters);
        EXPECT_EQ(c.out.printed, harness::texts_for(ref.exit, iters));
        EXPECT_EQ(c.stdout_flushes, harness::flushes_for(ref.exit, iters));
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(harness::bits(c.out.data(0)[k]), harness::bits(ref.x[k]));
    }
}

TEST(Trace, TheFirstIterationsTextsInFull) {
    // Two texts come before the loop and nine from its first iteration, which makes the eleven.
    const std::string full =
        "just checked params\njust got params\n"
        "just enter while\nbefore getgrad()\nafter getgrad()\nbefore finddir()\nafter finddir()\n"
        "before bound()\nafter bound()\nbefore stepsize()\nafter stepsize()\n";
    harness::inputs in(harness::four_views());
    const harness::call c = harness::run(harness::tracing(), 1, in);
    ASSERT_FALSE(c.out.raised);
    // Only the beginning is compared, because later texts depend on how the descent goes on.
    // Shorter output makes substr return what there is, and the comparison fails.
    EXPECT_EQ(c.out.printed.substr(0, full.size()), full);
}

TEST(Trace, ARefusedCallPrintsTheTwoFirstTexts) {
    harness::inputs in(harness::four_views());
    // Input 6 is x0, given two elements where three are needed. Its size is refused only after
    // both opening texts, each with its own flush.
    in.set(6, host::make_double(2, 1, {0, 0}));
    const harness::call c = harness::run(harness::tracing(), 3, in);
    EXPECT_TRUE(c.out.raised);
    EXPECT_EQ(c.out.message, "x0 must be a vector of 3 elements; it is 2-by-1.");
    EXPECT_EQ(c.out.identifier, "quellan:inputSize");
    EXPECT_EQ(c.out.printed, "just checked params\njust got params\n");
    EXPECT_EQ(c.stdout_flushes, 2);
}

TEST(Trace, ACountErrorPrintsNothing) {
    harness::inputs in(harness::four_views());
    // One input too few is refused before the first text, unlike the wrong size above, so neither
    // text nor flush is expected.
    in.pop();
    const harness::call c = harness::run(harness::tracing(), 1, in);
    EXPECT_TRUE(c.out.raised);
    EXPECT_EQ(c.out.printed, "");
    EXPECT_EQ(c.stdout_flushes, 0);
}

using probe_fn = void (*)(int routine, int rows, int cols, const double* data, const int* ints);

probe_fn probe() {
    void* f = harness::tracing().symbol("quellan_print_probe");
    probe_fn p = nullptr;
    // The bytes are copied because C++ does not guarantee a cast from an object pointer to a
    // function pointer. A missing symbol leaves p null, which the caller asserts against.
    if (f) std::memcpy(&p, &f, sizeof p);
    return p;
}

// These values go to the probe as its routine number, 0 to 4, so their order must match the
// probe's.
enum { MAT1 = 0, MAT2, MATGRAD, VEC, VECINT };

TEST(Print, RoutinesPrintTheWorkedOutputs) {
    const probe_fn print = probe();
    ASSERT_NE(print, nullptr);
    const double four[] = {1, 2, 3, 4};
    const double two[] = {1.5, 2};
    const double one[] = {-0.25};
    const double six[] = {1, 2, 3, 4, 5, 6};
    // Values for six decimals: 1e-7 prints as 0.000000, and -2.0000005 rounds away from zero to
    // -2.000001.
    const double odd[] = {std::numeric_limits<double>::infinity(), 1e-7, -2.0000005, 123456.5};
    const int ints[] = {3, 0, 7};
    const int negative[] = {-12, 2147483647};
    struct row {
        const char* what;
        int routine, rows, cols;
        const double* data;
        const int* ints;
        const char* printed;
    };
    // The same data tell the layouts apart: 1 2 3 4 as 2x2 prints 1 2 over 3 4 from Mat1 and
    // Matgrad (by rows), but 1 3 over 2 4 from Mat2 (by columns). A matrix prints a newline, its
    // rows, then another newline, so two rows without columns give four newlines and no rows give
    // two. Vectors lack the closing newline. Null pointers go with empty sizes, where nothing may
    // be read.
    const row rows[] = {
        {"Mat1 2x2", MAT1, 2, 2, four, nullptr, "\n1.000000 2.000000 \n3.000000 4.000000 \n\n"},
        {"Mat2 2x2", MAT2, 2, 2, four, nullptr, "\n1.000000 3.000000 \n2.000000 4.000000 \n\n"},
        {"Matgrad 2x2", MATGRAD, 2, 2, four, nullptr,
         "\n1.000000 2.000000 \n3.000000 4.000000 \n\n"},
        {"Mat1 2x3", MAT1, 2, 3, six, nullptr,
         "\n1.000000 2.000000 3.000000 \n4.000000 5.000000 6.000000 \n\n"},
        {"Mat2 2x3", MAT2, 2, 3, six, nullptr,
         "\n1.000000 3.000000 5.000000 \n2.000000 4.000000 6.000000 \n\n"},
        {"Matgrad 3x2", MATGRAD, 3, 2, six, nullptr,
         "\n1.000000 2.000000 \n3.000000 4.000000 \n5.000000 6.000000 \n\n"},
        {"Mat1 odd values", MAT1, 1, 4, odd, nullptr,
         "\ninf 0.000000 -2.000001 123456.500000 \n\n"},
        {"Vec", VEC, 2, 0, two, nullptr, "\n1.500000 2.000000 \n"},
        {"VecInt", VECINT, 3, 0, nullptr, ints, "\n3 0 7 \n"},
        {"VecInt extremes", VECINT, 2, 0, nullptr, negative, "\n-12 2147483647 \n"},
        {"Mat1 1x1", MAT1, 1, 1, one, nullptr, "\n-0.250000 \n\n"},
        {"Mat2 1x1", MAT2, 1, 1, one, nullptr, "\n-0.250000 \n\n"},
        {"Matgrad 1x1", MATGRAD, 1, 1, one, nullptr, "\n-0.250000 \n\n"},
        {"Mat1 rows 0", MAT1, 0, 3, nullptr, nullptr, "\n\n"},
        {"Mat2 rows 0", MAT2, 0, 3, nullptr, nullptr, "\n\n"},
        {"Matgrad rows 0", MATGRAD, 0, 3, nullptr, nullptr, "\n\n"},
        {"Mat1 rows -1", MAT1, -1, 3, nullptr, nullptr, "\n\n"},
        {"Mat1 rows 2 cols 0", MAT1, 2, 0, nullptr, nullptr, "\n\n\n\n"},
        {"Mat2 rows 2 cols 0", MAT2, 2, 0, nullptr, nullptr, "\n\n\n\n"},
        {"Matgrad rows 2 cols 0", MATGRAD, 2, 0, nullptr, nullptr, "\n\n\n\n"},
        {"Mat1 rows 2 cols -3", MAT1, 2, -3, nullptr, nullptr, "\n\n\n\n"},
        {"Vec n 0", VEC, 0, 0, nullptr, nullptr, "\n\n"},
        {"Vec n -2", VEC, -2, 0, nullptr, nullptr, "\n\n"},
        {"VecInt n 0", VECINT, 0, 0, nullptr, nullptr, "\n\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        host::watch_module(harness::tracing().symbol("mexFunction"));
        // Counters and captured text are cleared for each row, so that one routine's output cannot
        // count towards the next.
        host::reset_watch();
        host::clear_printed();
        print(r.routine, r.rows, r.cols, r.data, r.ints);
        // A mismatch does not leave the loop body, so the watch is still removed below.
        EXPECT_EQ(host::printed(), r.printed);
        EXPECT_EQ(host::stdout_flushes() + host::other_flushes(), 0);  // they never flush
        host::watch_module(nullptr);
    }
}

}  // namespace
