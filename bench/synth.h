// Synthetic problems of any size for the benchmarks: one known point seen by m cameras on a ring
// around it, image points with Gaussian pixel noise.
#ifndef QUELLAN_BENCH_SYNTH_H
#define QUELLAN_BENCH_SYNTH_H

#include <cstdint>
#include <vector>

#include "problems.h"

namespace qbench {

struct scene {
    qtable::problem prob;             // x0 is the true point moved by (0.3, -0.2, 0.25)
    double truth[3];                  // the point the image points were made from
    std::vector<qtable::view> views;  // kept only when asked for (the DLT needs them)
};

// m views (m >= 1), pixel noise sigma, the given seed and tol.
scene make_scene(int m, double sigma, std::uint64_t seed, double tol, bool keep_views);

// The problem of the views with x0 replaced.
void set_start(qtable::problem* p, const double x0[3]);

}  // namespace qbench

#endif
