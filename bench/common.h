// Problem sets shared by the benchmark and the accuracy runs.
#ifndef QUELLAN_BENCH_COMMON_H
#define QUELLAN_BENCH_COMMON_H

#include <cstdint>
#include <string>
#include <vector>

#include "problems.h"

namespace qbench {

struct dataset {
    std::string name;
    std::vector<qtable::problem> probs;
    std::uint64_t rows = 0;       // sum of m
    std::uint64_t residuals = 0;  // residual evaluations of one descent of every problem
};

// Every dinosaur track of the data folder (tol 1e-3), from the linear estimate or the origin.
// Empty when the folder has none.
dataset dino_tracks(const char* data_dir, bool from_origin, int every = 1);

// count synthetic scenes of m views, pixel noise 0.5, tol 1e-3, started near the known point.
dataset synthetic(int m, int count, std::uint64_t seed);

// Fills residuals by running the scalar transcription with counting on.
void count_residuals(dataset* s);

// The descent of every problem of the set, by the library or by the scalar transcription; the
// sum of the returned err values (so that nothing is optimised away).
double solve_all_core(const dataset& s, std::vector<double>* scratch);
// The library's descent with the row passes in two lanes (SSE2), whatever the processor has.
double solve_all_two_lanes(const dataset& s, std::vector<double>* scratch);
double solve_all_baseline(const dataset& s, std::vector<double>* scratch);

std::string cpu_model();

}  // namespace qbench

#endif
