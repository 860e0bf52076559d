function [x, err, iters] = one_mex_call(A1, A2, b1, b2, C, d, x0, tol)
%ONE_MEX_CALL  An M function that calls one MEX function and nothing else: the measure of what
%   an m-file around a module costs in the host (bench/scene_call.m).
  [x, err, iters] = quellan(A1, A2, b1, b2, C, d, x0, tol);
end
