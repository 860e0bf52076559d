function [r, F, varargout] = quellan_residuals(A1, A2, b1, b2, C, d, x, varargin)
%QUELLAN_RESIDUALS  Each reprojection error, and the worst.
%
%   [r, F] = QUELLAN_RESIDUALS(A1, A2, b1, b2, C, d, x) takes the coefficients
%   of QUELLAN and a point x (3 elements) and returns
%     r   m-by-1   r(i) = sqrt(u_i^2 + v_i^2) / w_i with
%                    u_i = A1(i,:)*x + b1(i),  v_i = A2(i,:)*x + b2(i),
%                    w_i = C(i,:)*x + d(i)   (the depth)
%     F   scalar   the worst residual as QUELLAN defines it: the largest
%                  positive r(i); NaN never counts, and F is 0 when no
%                  residual is positive (m = 0, an exact fit, x behind
%                  every camera)
%   The inputs must have the shapes QUELLAN requires: A1 m-by-3 (or empty for
%   m = 0), A2 and C m-by-3, b1, b2 and d m elements (a row or a column), x 3
%   elements; otherwise the error names the input and has the identifier
%   quellan:inputClass, quellan:inputComplex, quellan:inputSparse or
%   quellan:inputSize, as QUELLAN's do. Any x is evaluated, NaN and Inf
%   included. Every sum and product is rounded in the order QUELLAN uses, so F
%   is bit for bit the worst residual QUELLAN computes at x.
%
%   A row with a negative depth has a negative residual, a zero depth an
%   infinite one (NaN when its numerator is zero too).
%
%   After QUELLAN's loop-test exit, its err is the worst residual at the point
%   before the last step; F here is the worst residual at the returned x.
%
%   Example:
%     [x, err] = quellan(A1, A2, b1, b2, C, d, x0, 1e-2);
%     [r, F] = quellan_residuals(A1, A2, b1, b2, C, d, x);
%
%   See also QUELLAN, QUELLAN_PROBLEM, QUELLAN_LINEAR.

  quellan_nargout('quellan_residuals', nargout, {'r', 'F'});
  if nargin ~= 7
    % varargin only so that too many inputs get this error, not the host's own.
    error('quellan:inputCount', 'quellan_residuals: 7 inputs required (A1, A2, b1, b2, C, d, x); it was given %d.', nargin);
  end
  % The residuals by the core's own pass. The module checks the classes and the exact shapes
  % and answers bad when any fails; only then do the checks below run, input by input, class
  % then shape, to name what is wrong (they cost several times the computation).
  if isempty(A1)
    check_shapes(A1, A2, b1, b2, C, d, x);
    r = zeros(0, 1);
    F = 0;
    return;
  end
  try
    [r, F, bad] = quellan_scene(A1, A2, b1, b2, C, d, x, 3);
  catch problem
    quellan_nomodule('quellan_residuals', problem, 'quellan_scene');
  end
  if bad
    check_shapes(A1, A2, b1, b2, C, d, x);
    error('quellan:inputSize', 'quellan_residuals: the inputs were refused.');
  end
end

function check_shapes(A1, A2, b1, b2, C, d, x)
% The shapes as quellan checks them, input by input, class then shape; raises the first refusal.
  real_double(A1, 'A1');
  if isempty(A1)
    m = 0;
  elseif cols(A1) ~= 3
    refuse_size('A1 must be m-by-3 (one row per residual, or empty for none)', A1);
  else
    m = size(A1, 1);
  end
  matrix_like_a1(A2, 'A2', m);
  vector_like_a1(b1, 'b1', m);
  vector_like_a1(b2, 'b2', m);
  matrix_like_a1(C, 'C', m);
  vector_like_a1(d, 'd', m);
  real_double(x, 'x');
  if numel(x) ~= 3
    refuse_size('x must be a vector of 3 elements', x);
  end
end

function v = column(a)
  v = reshape(a, numel(a), 1);
end

function real_double(a, name)
% An error naming the input unless it is a real full double array.
  if ~isa(a, 'double')
    error('quellan:inputClass', 'quellan_residuals: %s must be a real double array; it is %s.', ...
          name, class(a));
  elseif ~isreal(a)
    error('quellan:inputComplex', 'quellan_residuals: %s must be a real double array; it is complex.', name);
  elseif issparse(a)
    error('quellan:inputSparse', 'quellan_residuals: %s must be a full double array; it is sparse.', name);
  end
end

function n = cols(a)
% The columns as QUELLAN counts them: every dimension after the first multiplied.
  dims = size(a);
  n = prod(dims(2:end));
end

function refuse_size(what, a)
  error('quellan:inputSize', 'quellan_residuals: %s; it is %d-by-%d.', what, size(a, 1), cols(a));
end

function v = matrix_like_a1(a, name, m)
% A2 and C: m-by-3 like A1, or empty when m = 0.
  real_double(a, name);
  if m == 0 && ~isempty(a)
    refuse_size([name, ' must be empty, like A1'], a);
  elseif m > 0 && ~(size(a, 1) == m && cols(a) == 3)
    refuse_size(sprintf('%s must be %d-by-3, like A1', name, m), a);
  end
  v = column(a);
end

function v = vector_like_a1(a, name, m)
% b1, b2, d: m elements in a row or a column, or empty when m = 0.
  real_double(a, name);
  if m == 0 && ~isempty(a)
    refuse_size([name, ' must be empty, like A1'], a);
  elseif m > 0 && ~((size(a, 1) == m && cols(a) == 1) || (size(a, 1) == 1 && cols(a) == m))
    if m == 1
      elements = 'element';
    else
      elements = 'elements';
    end
    refuse_size(sprintf('%s must be a vector of %d %s, one per row of A1', name, m, elements), a);
  end
  v = column(a);
end

%!shared A1, A2, b1, b2, C, d, x0
%! K = [500 0 320; 0 500 240; 0 0 1];
%! P = cat(3, K * [eye(3), [0; 0; 0]], K * [eye(3), [-1; 0; 0]], K * [eye(3), [0; -1; 0]]);
%! [A1, A2, b1, b2, C, d] = quellan_problem(P, [370.2 270.1 369.8; 220.1 219.7 120.3]);
%! x0 = [0.5; -0.2; 5];

%!test
%! % With tol = 0 quellan returns x0 and its worst residual as the module computes it: F is the
%! % same bits, and the largest of r.
%! [r, F] = quellan_residuals(A1, A2, b1, b2, C, d, x0);
%! [~, err] = quellan(A1, A2, b1, b2, C, d, x0, 0);
%! assert(num2hex(F), num2hex(err));
%! assert(F, max(r));
%! assert(size(r), [3 1]);
%! % The vectors as rows and x as a row are the same problem: the same bits.
%! [r2, F2] = quellan_residuals(A1, A2, b1', b2', C, d', x0');
%! assert(num2hex([r2; F2]), num2hex([r; F]));

%!test
%! % What counts for F: a negative depth gives a negative residual, a zero depth an infinite one
%! % (NaN when the numerator is zero too, and NaN never counts); no positive residual gives 0.
%! a1 = [1 0 0; 1 0 0; 0 0 0; 1 0 0]; a2 = zeros(4, 3); c = [0 0 1; 0 0 -1; 0 0 1; 0 0 1];
%! z = [0; 0; 0; 0]; e = [0; 0; -1; -2];
%! [r, F] = quellan_residuals(a1, a2, z, z, c, e, [1; 0; 1]);
%! assert(r, [1; -1; NaN; -1]);
%! assert(F, 1);
%! [r, F] = quellan_residuals(a1, a2, z, z, c, e, [1; 0; 2]);
%! assert(r, [0.5; -0.5; 0; Inf]);
%! assert(F, Inf);
%! [r, F] = quellan_residuals(a1(2, :), a2(2, :), 0, 0, c(2, :), 0, [1; 0; 1]);
%! assert({r, F}, {-1, 0});
%! [r, F] = quellan_residuals(zeros(0, 3), [], [], [], [], [], [0; 0; 1]);
%! assert({size(r), F}, {[0 1], 0});

%!error <quellan_residuals: 7 inputs required> quellan_residuals(A1, A2, b1, b2, C, d)
%!error <x must be a vector of 3 elements; it is 2-by-1> quellan_residuals(A1, A2, b1, b2, C, d, [1; 2])
%!error <d must be a real double array; it is single> quellan_residuals(A1, A2, b1, b2, C, single(d), x0)
%!error <A2 must be 3-by-3, like A1; it is 3-by-4> quellan_residuals(A1, [A2, A2(:, 1)], b1, b2, C, d, x0)
%!error id=quellan:inputSize quellan_residuals(A1, A2, [b1; 0], b2, C, d, x0)

%!demo
%! % Every reprojection error at a point, and the worst one as quellan counts it: after the
%! % descent the largest errors are balanced, and the worst is lower than at the start.
%! K = [500 0 320; 0 500 240; 0 0 1];
%! P = cat(3, K * [eye(3), [0; 0; 0]], K * [eye(3), [-1; 0; 0]], K * [eye(3), [0; -1; 0]]);
%! uv = [370.2 270.1 369.8; 220.1 219.7 120.3];
%! [A1, A2, b1, b2, C, d] = quellan_problem(P, uv);
%! x0 = quellan_linear(P, uv);
%! x = quellan(A1, A2, b1, b2, C, d, x0, 1e-2);
%! [r0, F0] = quellan_residuals(A1, A2, b1, b2, C, d, x0);
%! [r, F] = quellan_residuals(A1, A2, b1, b2, C, d, x);
%! printf('camera   at the linear start   at quellan''s point\n');
%! printf('%6d   %19.4f   %17.4f\n', [1:3; r0.'; r.']);
%! printf('worst    %19.4f   %17.4f\n', F0, F);
