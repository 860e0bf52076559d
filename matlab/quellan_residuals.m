function [r, F] = quellan_residuals(A1, A2, b1, b2, C, d, x)
%QUELLAN_RESIDUALS  Reprojection errors of every row and the worst one (L-infinity) at a point.
%   [r, F] = QUELLAN_RESIDUALS(A1, A2, b1, b2, C, d, x) takes the coefficients
%   of QUELLAN and a point x (3 elements) and returns
%     r   m-by-1   r(i) = sqrt(u_i^2 + v_i^2) / w_i with
%                    u_i = A1(i,:)*x + b1(i),  v_i = A2(i,:)*x + b2(i),
%                    w_i = C(i,:)*x + d(i)   (the depth)
%     F   scalar   the worst residual as QUELLAN defines it: the largest
%                  positive r(i); NaN never counts, and F is 0 when no
%                  residual is positive (m = 0, an exact fit, x behind
%                  every camera)
%   The inputs are read as QUELLAN reads them: m is the number of rows of A1,
%   and only the first 3m elements of A1, A2 and C (column by column), the
%   first m of b1, b2 and d and the first 3 of x are used. Every sum and
%   product is rounded in the order QUELLAN uses, so F is bit for bit the
%   worst residual QUELLAN computes at x.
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

  if nargin ~= 7
    error('quellan_residuals: 7 inputs required (A1, A2, b1, b2, C, d, x).');
  end
  % The residuals by the core's own pass; the module checks what it reads and answers bad
  % otherwise, and only then do the checks below name the input.
  [r, F, bad] = quellan_scene(A1, A2, b1, b2, C, d, x, 3);
  if bad
    m = size(A1, 1);
    first(A1, 'A1', 3 * m);
    first(A2, 'A2', 3 * m);
    first(C, 'C', 3 * m);
    first(b1, 'b1', m);
    first(b2, 'b2', m);
    first(d, 'd', m);
    first(x, 'x', 3);
    error('quellan_residuals: the inputs were refused.');
  end
end

function v = first(a, name, count)
% The first count elements of a as a column, or an error naming the input.
  if ~isa(a, 'double') || ~isreal(a) || issparse(a) || numel(a) < count
    if isa(a, 'double') && isreal(a) && ~issparse(a)
      got = sprintf('it has %d', numel(a));
    else
      got = ['it is ', class(a)];
      if isnumeric(a) && ~isreal(a)
        got = [got, ' (complex)'];
      end
      if issparse(a)
        got = [got, ' (sparse)'];
      end
    end
    error('quellan_residuals: %s must be a real full double array with at least %d elements; %s.', ...
          name, count, got);
  end
  v = reshape(a(1:count), count, 1);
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
%!error <x must be a real full double array with at least 3 elements; it has 2> quellan_residuals(A1, A2, b1, b2, C, d, [1; 2])
%!error <d must be a real full double array with at least 3 elements; it is single> quellan_residuals(A1, A2, b1, b2, C, single(d), x0)
