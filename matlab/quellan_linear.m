function [x0, varargout] = quellan_linear(P, uv, varargin)
%QUELLAN_LINEAR  Linear (DLT) triangulation: a start point.
%
%   x0 = QUELLAN_LINEAR(P, uv) returns the 3-by-1 point whose homogeneous
%   coordinates best satisfy, in the least-squares sense, the equations
%     (u_j*P(3,:,j) - P(1,:,j)) * [X; 1] = 0
%     (v_j*P(3,:,j) - P(2,:,j)) * [X; 1] = 0
%   of every view j, each equation scaled to unit length first:
%     P    3-by-4-by-n   the camera matrices, n >= 2
%     uv   2-by-n        the image points, [u; v] in pixels
%   It is the usual start point x0 of QUELLAN, which then lowers the largest
%   reprojection error from there, and the start QUELLAN_TRIANGULATE takes for
%   every point: the smallest eigenvector of the 4-by-4 normal matrix of the
%   equations by Jacobi rotations, computed in C++ with fixed arithmetic (the
%   same bits on every platform, no LAPACK).
%
%   Rays that meet only at infinity (parallel rays) give an estimate at or near
%   infinity: x0 is huge or NaN (no finite estimate), and QUELLAN refuses NaN.
%   Views from one and the same camera centre fix only a ray, and any point on
%   it may come back.
%
%   An estimate with a zero or negative depth P(3,:,j)*[x0; 1] in some view j
%   raises the warning quellan:behindCamera, naming those views. The usual
%   cause is a camera given with the opposite sign: a camera matrix is defined
%   up to scale, and QUELLAN needs the points in front of each camera to have a
%   positive depth, so multiply such a P(:,:,j) by -1. (The sign of
%   det(P(:,1:3,j)) does not tell: cameras with a mirrored image axis have a
%   negative determinant and positive depths in front.) Turn it off with
%   warning('off', 'quellan:behindCamera').
%
%   Example:
%     P = cat(3, [eye(3), [0; 0; 0]], [eye(3), [-1; 0; 0]]);
%     x0 = quellan_linear(P, [0.1, -0.15; 0.05, 0.05])    % [0.4; 0.2; 4]
%
%   See also QUELLAN, QUELLAN_PROBLEM, QUELLAN_RESIDUALS.

  quellan_nargout('quellan_linear', nargout, {'x0'});
  if nargin ~= 2
    % varargin only so that too many inputs get this error, not the host's own.
    error('quellan:inputCount', 'quellan_linear: 2 inputs required (P and uv); it was given %d.', nargin);
  end
  % The estimate in C++, the one quellan_triangulate starts from; the module checks what it needs
  % and answers bad otherwise, and only then do the checks below name what is wrong.
  % It also lists the views in which the estimate has a depth of zero or less.
  try
    [x0, bad, behind] = quellan_scene(P, uv, 1);
  catch problem
    quellan_nomodule('quellan_linear', problem, 'quellan_scene');
  end
  if bad || ndims(P) > 3 || size(P, 2) ~= 4 || ~ismatrix(uv)
    refuse(P, uv);
  end
  if ~isempty(behind)
    warn_behind(behind, size(P, 3));
  end
end

function refuse(P, uv)
% The error that names what is wrong with P or uv.
  n = quellan_views(P, uv, 'quellan_linear');
  if n < 2
    error('quellan:tooFewViews', 'quellan_linear: P and uv must hold at least 2 views; they hold %d.', n);
  end
  if ~all(isfinite(P(:)))
    error('quellan:notFinite', 'quellan_linear: P must hold finite numbers only.');
  end
  if ~all(isfinite(uv(:)))
    error('quellan:notFinite', 'quellan_linear: uv must hold finite numbers only.');
  end
  error('quellan:inputSize', 'quellan_linear: P and uv were refused.');
end

function warn_behind(behind, n)
% The warning that names the views of the n in which the estimate is behind the camera.
  warning('quellan:behindCamera', ...
          ['quellan_linear: the estimate has a zero or negative depth P(3,:,j)*[x0; 1] ', ...
           'in view%s %s of %d. The usual cause is a camera given with the opposite ', ...
           'sign (multiply P(:,:,j) by -1 where the points in front of it have a ', ...
           'negative depth); QUELLAN counts no row with a negative depth, and refuses ', ...
           'a start behind every view.'], ...
          plural(numel(behind)), strjoin(arrayfun(@num2str, behind, 'UniformOutput', false), ', '), n);
end

function s = plural(k)
  if k == 1
    s = '';
  else
    s = 's';
  end
end

%!test
%! % Rays that meet: the point is found up to the rounding of the eigenvector (the 4-by-4 system
%! % here is well conditioned: 1e-12 relative leaves room for several hundred units of
%! % rounding). Scaling a camera matrix, even by a negative number, leaves the estimate where it
%! % is.
%! P = cat(3, [eye(3), [0; 0; 0]], [eye(3), [-1; 0; 0]]);
%! uv = [0.1, -0.15; 0.05, 0.05];
%! assert(quellan_linear(P, uv), [0.4; 0.2; 4], 4e-12);
%! P(:, :, 2) = -3 * P(:, :, 2);
%! state = warning('off', 'quellan:behindCamera');
%! assert(quellan_linear(P, uv), [0.4; 0.2; 4], 4e-12);
%! warning(state);

%!warning <in view 2 of 2> quellan_linear(cat(3, [eye(3), [0; 0; 0]], -[eye(3), [-1; 0; 0]]), [0.1, -0.15; 0.05, 0.05]);

%!test
%! % Noisy views of a known point: close to it, and the start from which quellan lowers the worst
%! % reprojection error.
%! K = [500 0 320; 0 500 240; 0 0 1];
%! P = cat(3, K * [eye(3), [0; 0; 0]], K * [eye(3), [-1; 0; 0]], K * [eye(3), [0; -1; 0]]);
%! uv = [370.2 270.1 369.8; 220.1 219.7 120.3];
%! x0 = quellan_linear(P, uv);
%! assert(x0, [0.5; -0.2; 5], 0.02);
%! [A1, A2, b1, b2, C, d] = quellan_problem(P, uv);
%! [~, F0] = quellan_residuals(A1, A2, b1, b2, C, d, x0);
%! [~, err] = quellan(A1, A2, b1, b2, C, d, x0, 1e-2);
%! assert(err < F0);

%!error <quellan_linear: 2 inputs required> quellan_linear(eye(3, 4))
%!error <P and uv must hold at least 2 views; they hold 1> quellan_linear(eye(3, 4), [0; 0])
%!error <P must hold finite numbers only> quellan_linear(cat(3, eye(3, 4), NaN(3, 4)), zeros(2))
%!error <uv must hold finite numbers only> quellan_linear(cat(3, eye(3, 4), eye(3, 4)), [0 Inf; 0 0])
%!error <uv must be a real 2-by-2 double array> quellan_linear(zeros(3, 4, 2), zeros(3, 2))

%!demo
%! % The linear estimate does not depend on the cameras' signs, but the depths do: a camera given
%! % as -P puts the point behind it, and quellan_linear names that view (warning
%! % quellan:behindCamera). Negate the camera, or let quellan_triangulate find it (FixSigns).
%! K = [500 0 320; 0 500 240; 0 0 1];
%! P = cat(3, K * [eye(3), [0; 0; 0]], K * [eye(3), [-1; 0; 0]], K * [eye(3), [0; -1; 0]]);
%! uv = [370.2 270.1 369.8; 220.1 219.7 120.3];
%! x0 = quellan_linear(P, uv);
%! printf('linear estimate [%.4f %.4f %.4f]\n', x0);
%! P(:, :, 2) = -P(:, :, 2);
%! x0 = quellan_linear(P, uv);
%! printf('with camera 2 given as -P: the same point [%.4f %.4f %.4f]; its depth there %.3f\n', ...
%!        x0, P(3, :, 2) * [x0; 1]);
