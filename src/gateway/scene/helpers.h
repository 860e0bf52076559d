// The helpers' calls of the scene module (see helpers.cpp).
#ifndef QUELLAN_SCENE_HELPERS_H
#define QUELLAN_SCENE_HELPERS_H

#include "mexapi.h"

// mode 1: [x0, bad, behind] = quellan_scene(P, uv, 1); mode 2: [A1, A2, b1, b2, C, d, bad] =
// quellan_scene(P, uv, 2).
void quellan_scene_views(int nlhs, mxArray* plhs[], const mxArray* P, const mxArray* uv, int mode);
// [r, F, bad] = quellan_scene(A1, A2, b1, b2, C, d, x, 3): in holds the seven arrays.
void quellan_scene_residuals(int nlhs, mxArray* plhs[], const mxArray* const* in);

#endif
