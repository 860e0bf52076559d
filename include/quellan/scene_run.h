// The scene for C++ callers who do not want to manage the outputs and the scratch: one call,
// everything in vectors. Not part of the modules (it uses the heap and the C++ library).
#ifndef QUELLAN_SCENE_RUN_H
#define QUELLAN_SCENE_RUN_H

#include <vector>

#include "scene.h"

namespace quellan {

struct sceneresult {
    scenecheck check;  // a fault here: nothing else is set (toomany: the per-point counts are)
    long long N = 0;
    std::vector<double> X, err, iters, exit, status, valid, gap, views, negated, res, start,
        starterr, repeated, degenerate, used, meanerr, worst, cost;
    std::vector<double> inlier, outliers, consensus, maxinliers;  // with scene::threshold
};

// scene_check, scene_count, scene_scratch and scene_solve on s (s.N is taken as given only with
// starts). std::bad_alloc when the memory cannot be had.
sceneresult triangulate(scene s, double* votes = nullptr);

// The votes that decide the camera signs of s (sceneout::votes: per camera, the points ahead of
// it and those behind it at their linear estimates), without solving the points: those of parts
// of a scene (each point whole in one part) summed are the whole scene's. Empty when the call
// is refused (scene_check).
std::vector<double> sign_votes(scene s);

}  // namespace quellan

#endif
