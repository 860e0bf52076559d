// The scene function's input for a scene of the problem library (problems.h): what the tests
// and the benchmarks of the scene share before they set the options they are about.
#ifndef QUELLAN_PROBLEMS_SCENE_INPUT_H
#define QUELLAN_PROBLEMS_SCENE_INPUT_H

#include "problems.h"
#include "quellan/scene.h"

namespace qtable {

// d's cameras and observations (d must outlive the result), every option at quellan::scene's
// default (tol 1e-2, fixsigns, no optimum, threads chosen by the work).
inline quellan::scene scene_of(const scenedata& d) {
    quellan::scene s{};
    s.P = d.P.data();
    s.n = d.n;
    s.obs = d.obs.data();
    s.K = d.K;
    return s;
}

}  // namespace qtable

#endif
