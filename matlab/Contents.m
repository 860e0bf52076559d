% quellan: minimax (L-infinity) triangulation of 3-D points
% Version 1.0.0 20-Dec-2026
%
% Triangulation
%   quellan_triangulate - Minimax triangulation of a scene.
%   quellan             - Triangulation: the least worst reprojection error.
%
% Scenes as users hold them
%   quellan_cameras     - Camera matrices P = K [R | t] from poses.
%   quellan_tracks      - Observations [point, view, u, v] of tracks.
%   quellan_load_vgg    - The dinosaur or house data as P and obs.
%
% Building the problem
%   quellan_problem     - Triangulation rows of QUELLAN for a point.
%   quellan_linear      - Linear (DLT) triangulation: a start point.
%   quellan_residuals   - Each reprojection error, and the worst.
%
% Reconstructions in and out
%   quellan_read_model  - P and obs of a COLMAP or Bundler model.
%   quellan_write_model - A model written back with new points.
%
% Demonstration and setup
%   quellan_demo        - Minimax triangulation demo: tables, pictures.
%   quellan_setup       - Puts quellan on the path; names its module.
%
% Every function's help tells its whole contract: help quellan, help quellan_problem, ...
% The module for the platform (quellan.mexa64, quellan.mexw64, quellan.mexmaci64 on an Intel
% Mac, quellan.mexmaca64 on Apple silicon; quellan.mex in GNU Octave) must be in this folder,
% beside quellan.m, which holds its help.

% Copyright the quellan authors; BSD 3-Clause License, see LICENSE.
