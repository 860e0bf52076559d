% quellan: minimax (L-infinity) triangulation of 3-D points
% Version 1.0.0 20-Dec-2026
%
% Triangulation
%   quellan_triangulate - Minimax (L-infinity) triangulation of a whole scene.
%   quellan             - Minimax triangulation of a 3-D point: least worst reprojection error.
%
% Scenes as users hold them
%   quellan_cameras     - Camera matrices P = K [R | t] from intrinsics and poses.
%   quellan_tracks      - Observations [point, view, u, v] from point tracks.
%   quellan_load_vgg    - The dinosaur or model house sequence as cameras and observations.
%
% Building the problem
%   quellan_problem     - Triangulation rows for QUELLAN from cameras and image points.
%   quellan_linear      - Linear (DLT) triangulation of a point: the start of QUELLAN.
%   quellan_residuals   - Reprojection errors of every row and the worst at a point.
%
% Reconstructions in and out
%   quellan_read_model  - Cameras and observations of a COLMAP or Bundler model.
%   quellan_write_model - A model written back with new points, in its format.
%
% Demonstration and setup
%   quellan_demo        - Minimax triangulation of a scene, with tables and pictures.
%   quellan_setup       - Puts quellan on the path and names the module it finds.
%
% Every function's help tells its whole contract: help quellan, help quellan_problem, ...
% The module for the platform (quellan.mexa64, quellan.mexw64, quellan.mexmaci64 on an Intel
% Mac, quellan.mexmaca64 on Apple silicon; quellan.mex in GNU Octave) must be in this folder,
% beside quellan.m, which holds its help.

% Copyright the quellan authors; BSD 3-Clause License, see LICENSE.
