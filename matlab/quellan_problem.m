function [A1, A2, b1, b2, C, d, varargout] = quellan_problem(P, uv, varargin)
%QUELLAN_PROBLEM  Triangulation rows of QUELLAN for a point.
%
%   [A1, A2, b1, b2, C, d] = QUELLAN_PROBLEM(P, uv) makes one row per view of a
%   point seen by n cameras:
%     P    3-by-4-by-n   the camera matrices, P(:,:,j) for view j
%     uv   2-by-n        the image point in each view, [u; v] in pixels
%   Row j of the result is
%     A1(j,:) = P(1,1:3,j) - u_j*P(3,1:3,j)    b1(j) = P(1,4,j) - u_j*P(3,4,j)
%     A2(j,:) = P(2,1:3,j) - v_j*P(3,1:3,j)    b2(j) = P(2,4,j) - v_j*P(3,4,j)
%     C(j,:)  = P(3,1:3,j)                     d(j)  = P(3,4,j)
%   so A1, A2 and C are n-by-3 and b1, b2 and d are n-by-1. Each element is one
%   product and one difference, rounded in that order.
%
%   At a point X the depth of view j is C(j,:)*X + d(j) = P(3,:,j)*[X; 1], and
%   the residual of row j that QUELLAN minimises is the distance in pixels
%   between the projection of X and [u_j; v_j]. QUELLAN keeps the depths
%   positive, so scale each camera matrix so that the points in front of the
%   camera have a positive depth (multiply P(:,:,j) by -1 where they do not).
%
%   Pick the views of one point by indexing: QUELLAN_PROBLEM(P(:,:,seen), uv(:,seen)).
%   P and uv must be finite: a view without an image point (NaN, say) is
%   refused (identifier quellan:notFinite), since its row would have a NaN
%   residual that never counts, and a point whose views were all such would
%   come back from QUELLAN unchanged with err = 0.
%
%   One view gives one row, whose residual is 0 anywhere on the ray through
%   the camera centre and the image point: QUELLAN then moves x0 towards that
%   ray and returns a small err, which says nothing about the depth along it.
%   A point needs two views or more (QUELLAN_LINEAR refuses fewer).
%
%   Example:
%     P = cat(3, [eye(3), [0; 0; 0]], [eye(3), [-1; 0; 0]]);
%     uv = [0.1, -0.15; 0.05, 0.05];
%     [A1, A2, b1, b2, C, d] = quellan_problem(P, uv);
%     x = quellan(A1, A2, b1, b2, C, d, quellan_linear(P, uv), 1e-2)
%
%   See also QUELLAN, QUELLAN_LINEAR, QUELLAN_RESIDUALS.

  quellan_nargout('quellan_problem', nargout, {'A1', 'A2', 'b1', 'b2', 'C', 'd'});
  if nargin ~= 2
    % varargin only so that too many inputs get this error, not the host's own.
    error('quellan:inputCount', 'quellan_problem: 2 inputs required (P and uv); it was given %d.', nargin);
  end
  % The rows in C++, as quellan_triangulate makes them; the module checks the shapes and that
  % every number is finite and answers bad otherwise, and only then do the checks below name
  % what is wrong.
  try
    [A1, A2, b1, b2, C, d, bad] = quellan_scene(P, uv, 2);
  catch problem
    quellan_nomodule('quellan_problem', problem, 'quellan_scene');
  end
  if bad || ndims(P) > 3 || size(P, 2) ~= 4 || ~ismatrix(uv)
    quellan_views(P, uv, 'quellan_problem');
    require_finite(P, uv);
    error('quellan:inputSize', 'quellan_problem: P and uv were refused.');
  end
end

function require_finite(P, uv)
% Refuses a non-finite image point or camera (P and uv are real double arrays of their shapes).
  bad = find(~all(isfinite(uv), 1), 1);
  if ~isempty(bad)
    error('quellan:notFinite', ['quellan_problem: uv(:,%d) is [%g; %g]; image points must be ', ...
          'finite: leave out the views that do not see the point, ', ...
          'quellan_problem(P(:,:,seen), uv(:,seen)).'], bad, uv(1, bad), uv(2, bad));
  end
  bad = find(~all(all(isfinite(P), 1), 2), 1);
  if ~isempty(bad)
    error('quellan:notFinite', 'quellan_problem: P(:,:,%d) must hold finite numbers only.', bad);
  end
end

%!test
%! % Integer cameras and image points: every product and difference is exact, so the rows are
%! % known exactly.
%! P = cat(3, [1 2 3 4; 5 6 7 8; 9 10 11 12], [-1 0 2 1; 3 -2 0 5; 1 1 -1 2]);
%! uv = [2 -3; 1 4];
%! [A1, A2, b1, b2, C, d] = quellan_problem(P, uv);
%! assert(A1, [1 2 3; -1 0 2] - [2; -3] .* [9 10 11; 1 1 -1]);
%! assert(A2, [5 6 7; 3 -2 0] - [1; 4] .* [9 10 11; 1 1 -1]);
%! assert([b1, b2, d], [4 - 2 * 12, 8 - 12, 12; 1 + 3 * 2, 5 - 4 * 2, 2]);
%! assert(C, [9 10 11; 1 1 -1]);

%!test
%! % One view, and no view at all, are problems of one and of zero rows.
%! [A1, ~, ~, ~, C, d] = quellan_problem([eye(3), [0; 0; 1]], [0.5; 0.25]);
%! assert({A1, C, d}, {[1 0 -0.5], [0 0 1], 1});
%! [A1, A2, b1, b2, C, d] = quellan_problem(zeros(3, 4, 0), zeros(2, 0));
%! assert({size(A1), size(A2), size(b1), size(b2), size(C), size(d)}, ...
%!        {[0 3], [0 3], [0 1], [0 1], [0 3], [0 1]});

%!error <quellan_problem: 2 inputs required> quellan_problem(eye(3, 4))
%!error <uv\(:,2\) is \[NaN; 1\]; image points must be finite> quellan_problem(zeros(3, 4, 2), [0 NaN; 0 1])
%!error id=quellan:notFinite quellan_problem(cat(3, eye(3, 4), Inf(3, 4)), zeros(2))
%!error <P must be a real 3-by-4-by-n double array; it is 4-by-3 double> quellan_problem(zeros(4, 3), [0; 0])
%!error <P must be a real 3-by-4-by-n double array; it is 3-by-4 single> quellan_problem(single(eye(3, 4)), [0; 0])
%!error <uv must be a real 2-by-2 double array, one column per camera in P; it is 2-by-1 double> quellan_problem(zeros(3, 4, 2), [0; 0])
%!error <uv must be a real 2-by-1 double array, one column per camera in P; it is 2-by-1 complex double> quellan_problem(eye(3, 4), [1i; 0])

%!demo
%! % A point seen by three cameras, triangulated with the smallest worst reprojection error.
%! K = [500 0 320; 0 500 240; 0 0 1];
%! P = cat(3, K * [eye(3), [0; 0; 0]], K * [eye(3), [-1; 0; 0]], K * [eye(3), [0; -1; 0]]);
%! uv = [370.2 270.1 369.8; 220.1 219.7 120.3];     % observed, in pixels
%! [A1, A2, b1, b2, C, d] = quellan_problem(P, uv);
%! x0 = quellan_linear(P, uv);
%! [r0, F0] = quellan_residuals(A1, A2, b1, b2, C, d, x0);
%! [x, err, iters] = quellan(A1, A2, b1, b2, C, d, x0, 1e-2);
%! [r, F] = quellan_residuals(A1, A2, b1, b2, C, d, x);
%! printf('linear start  [%8.4f %8.4f %8.4f]: reprojection errors %s px, worst %.4f\n', ...
%!        x0, mat2str(r0.', 4), F0);
%! printf('quellan       [%8.4f %8.4f %8.4f]: reprojection errors %s px, worst %.4f\n', ...
%!        x, mat2str(r.', 4), F);
%! printf('(%d iterations)\n', iters);
