// Calling a built module through the stand-in host, and what the core library answers for the
// same data.
#ifndef QUELLAN_TESTS_MODULE_HARNESS_H
#define QUELLAN_TESTS_MODULE_HARNESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "inputs.h"
#include "module.h"
#include "mxhost.h"
#include "problems.h"
#include "quellan/quellan.h"

namespace harness {

// The shipped module (dist/quellan.mexa64) and the build with the trace switch on; opened once.
const host::module& shipped();
const host::module& tracing();

// The input arrays of a call (the eight of a problem, changed as a test likes); owns them.
using host::inputs;

// A call and what the module did with the C library meanwhile.
struct call {
    host::outcome out;
    long stdout_flushes = 0, other_flushes = 0;
    long allocations = 0, outstanding = 0;
};
call run(const host::module& mod, int nlhs, const inputs& in);

// The core library's answer for the data the module reads from these inputs.
struct reference {
    double x[3], err, iters;
    quellan::exitkind exit;
};
reference solve(const inputs& in);

// Flushes of a call that ended this way after `iters` iterations: two before the loop, nine per
// full iteration, and in the last one as far as it got.
long flushes_for(quellan::exitkind exit, int iters);
// The trace texts of such a call, in order.
std::string texts_for(quellan::exitkind exit, int iters);

// A small problem: a point seen by four cameras.
qtable::problem four_views();

using qtable::bits;

}  // namespace harness

#endif
