// Calling a built module through the stand-in host, and what the core library answers for the
// same data.
#ifndef QUELLAN_TESTS_MODULE_HARNESS_H
#define QUELLAN_TESTS_MODULE_HARNESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "module.h"
#include "mxhost.h"
#include "problems.h"
#include "quellan.h"

namespace harness {

// The shipped module (dist/quellan.mexa64) and the build with the trace switch on; opened once.
const host::module& shipped();
const host::module& tracing();

// The eight (or any number of) input arrays of a call; owns them.
class inputs {
public:
    inputs() = default;
    explicit inputs(const qtable::problem& p);  // the arrays of a table problem, as shaped there
    inputs(const inputs&) = delete;
    inputs& operator=(const inputs&) = delete;
    ~inputs();

    void set(std::size_t k, mxArray* a);  // replaces (and destroys) input k
    void push(mxArray* a);
    void pop();
    std::vector<const mxArray*> view() const;
    const mxArray* at(std::size_t k) const { return arrays_[k]; }

private:
    std::vector<mxArray*> arrays_;
};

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

std::uint64_t bits(double v);

}  // namespace harness

#endif
