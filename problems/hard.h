// Hard problems for the certified optimum: near-parallel rays (two views of a tiny baseline),
// video-like tracks (100 to 500 views along a short straight path), duplicated rows (every view
// given twice), and a thousand views on a ring. Every one as a problem started from the linear
// estimate.
#ifndef QUELLAN_PROBLEMS_HARD_H
#define QUELLAN_PROBLEMS_HARD_H

#include <cstdint>
#include <string>
#include <vector>

#include "problems.h"

namespace qtable {

enum class hardkind { nearparallel, video, duplicated, thousand };

const char* hardname(hardkind k);

// The k-th problem of a kind (k selects the baseline, the length and the seed).
qtable::problem hard_problem(hardkind kind, int k);

}  // namespace qtable

#endif
