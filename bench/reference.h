// A verified reference optimum: Ipopt's answer with an upper and a lower value that agree.
//   upper: the worst residual at Ipopt's point (getres), which must be in front of every row;
//   lower: a lower bound on F* proved by quellan's certificate check from Ipopt's multipliers
//          (quellan::boundfrom at the smallest residual of the weighted rows).
// Verified when (upper - lower) / lower <= 1e-9.
#ifndef QUELLAN_BENCH_REFERENCE_H
#define QUELLAN_BENCH_REFERENCE_H

#include "alternatives.h"
#include "problems.h"

namespace qbench {

struct verified {
    bool ok = false;     // upper and lower agree within 1e-9
    bool front = false;  // Ipopt's point is in front of every row
    double upper = 0, lower = 0;
    // The worst residual at Ipopt's point evaluated in double-double: the double evaluation
    // (upper, as getres) loses up to about 1e-10 relative where F* is tiny (u, v and w are small
    // differences of large terms), so only this one bounds F* from above for the comparisons.
    double upper_exact = 0;
    optimum ipopt;
};

// Checks an answer Ipopt already gave.
verified verify(const qtable::problem& p, const optimum& o);

// Runs Ipopt from start, then verify().
verified verify_ipopt(ipopt_solver& s, const qtable::problem& p, const double start[3]);

}  // namespace qbench

#endif
