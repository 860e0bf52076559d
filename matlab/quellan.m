%QUELLAN  Triangulation: the least worst reprojection error.
%
%   [x, err, iters] = QUELLAN(A1, A2, b1, b2, C, d, x0, tol) starts at x0 and
%   lowers the largest of the m residuals
%
%     r_i(X) = sqrt(u_i^2 + v_i^2) / w_i,   u_i = A1(i,:)*X + b1(i)
%                                           v_i = A2(i,:)*X + b2(i)
%                                           w_i = C(i,:)*X + d(i)    (the depth)
%
%   In triangulation row i comes from camera i and the point's image in it,
%   and r_i is the reprojection error in pixels: QUELLAN_PROBLEM makes the rows
%   from camera matrices and image points, QUELLAN_LINEAR a start point.
%
%   Inputs, real full double arrays of exactly these shapes:
%     A1    m-by-3   m is the number of rows of A1; any empty array for m = 0
%     A2    m-by-3   (for m = 0, any empty array here and in b1 to d)
%     b1    m-by-1   (or 1-by-m)
%     b2    m-by-1   (or 1-by-m)
%     C     m-by-3
%     d     m-by-1   (or 1-by-m)
%     x0    3-by-1   (or 1-by-3) the start point: finite, and in front of at
%                    least one row (some depth C(i,:)*x0 + d(i) positive)
%     tol   scalar   the relative band of the active rows, see below
%   Outputs:
%     x     3-by-1   the point
%     err   1-by-1   the worst residual reported with x (see "How it stops")
%     iters 1-by-1   the number of iterations entered, 1 to 100
%
%   The worst residual F(X) is the largest positive r_i(X). NaN residuals never
%   count, negative ones (a negative depth) never win, and F(X) is 0 when no
%   residual is positive. QUELLAN_RESIDUALS computes r and F at any point.
%
%   How it works. Each iteration takes the active rows, those whose residual
%   lies strictly within F*tol below F (at most four, the lowest-numbered),
%   moves along the centre of the smallest ball enclosing their unit negative
%   gradients, and bisects the step length inside the interval over which the
%   depths stay positive, at most 10. Start where every depth is positive (in
%   front of every camera): rows with a negative depth at x0 never count. Every
%   number is fixed to the last bit: the same inputs give the same bits on
%   every platform.
%
%   Range. A row's gradient scales with the square of the data: multiplying
%   every coefficient by the same s leaves every residual as it is, but the
%   squared length of a gradient scales with s^4 and under- or overflows far
%   from 1. The bits of an exactly rescaled problem stay the same for s from
%   about 2^-254 to 2^248 (the edges depend on the problem); beyond about
%   2^-268 or 2^260 no gradient has a length and x0 comes back with
%   err = F(x0) and iters = 1; beyond about 2^-490 or 2^500 the residuals
%   themselves under- or overflow. Camera matrices in pixels and points within
%   a few orders of magnitude of 1 are far inside the range.
%
%   tol. Recommended: tol = 1e-2, which comes closest to the exact minimax
%   optimum on real tracks and on synthetic scenes alike (where the data look
%   like clean synthetic scenes, 1e-3 comes closer still). A small band leaves
%   a single active row whose direction runs into the others: tolerances of
%   1e-6 and below stall the descent far from the optimum. A tol of 0,
%   negative or NaN makes no row active and returns x0. QUELLAN_TRIANGULATE
%   with 'Optimum' true gives the exact optimum with a proven bound.
%
%   How it stops, and what x and err are then:
%   - The worst residual changed by at most 1e-8 between the starts of the last
%     two iterations, or 100 iterations ran: x is the point reached by the last
%     step, and err is the worst residual at the point before that step (F at x
%     itself can differ slightly: see QUELLAN_RESIDUALS).
%   - A step made the worst residual larger: the step is undone. x is the point
%     before it and err its worst residual.
%   - The direction is shorter than 1e-8, NaN or infinite (no active row,
%     gradients that cancel, or a gradient that vanishes or underflows): x is
%     the current point and err = F(x).
%   - The step is shorter than 1e-8: x is the current point and err = F(x).
%   Special cases:
%   - err = 0 with iters = 1: no residual at x0 is positive (an exact fit, or
%     every residual in front of x0 NaN); x = x0.
%   - A zero depth at x0 (F(x0) infinite), and any F(x0) above
%     8.988465674311579e+307, returns x = x0 with err = 8.988465674311579e+307
%     (half the largest double, not F(x0)) and iters = 1: the first iteration
%     compares F(x0) with that value and reverts.
%   - tol of 0, negative or NaN: x = x0, err = F(x0), iters = 1.
%
%   Errors (MATLAB reports "Error using quellan", Octave prefixes "quellan: "):
%     8 inputs required.             fewer or more than eight inputs
%     Too many output arguments.     more than three outputs
%   Then the inputs are checked in order, A1 to tol, each its class and then
%   its shape; then x0's values. The first problem is reported, with an
%   identifier, in a message that starts with the input's name:
%     quellan:inputClass    A2 must be a real double array; it is single.
%     quellan:inputComplex  b1 must be a real double array; it is complex.
%     quellan:inputSparse   C must be a full double array; it is sparse.
%     quellan:inputSize     A1 must be m-by-3 (one row per residual, or empty
%                             for none); it is 3-by-4.
%                           A2 must be 5-by-3, like A1; it is 3-by-5.
%                           d must be a vector of 5 elements, one per row of
%                             A1; it is 6-by-1.
%                           x0 must be a vector of 3 elements; it is 2-by-1.
%                           tol must be a scalar; it is 1-by-2.
%     quellan:tooManyRows   A1 must have at most 715827882 rows (3m - 1 must
%                             not exceed 2^31 - 1); it has ...
%     quellan:startNotFinite   x0 must be finite; x0(2) is NaN.
%     quellan:startBehindRows  x0 must lie in front of at least one row, where
%                             the depth C(i,:)*x0 + d(i) is positive; at x0
%                             all 5 depths are zero, negative or NaN.
%     quellan:outOfMemory   A1 has ... rows: the scratch of m = ... doubles for
%                             its residuals cannot be obtained.
%   Catch them by identifier: try ... catch e, if strcmp(e.identifier,
%   'quellan:startBehindRows') ... . NaN, Inf and zero depths in the
%   coefficients are not errors: they act as IEEE arithmetic says (a zero
%   depth gives an infinite residual, NaN residuals never count).
%
%   Example: a point seen by three cameras.
%     K = [500 0 320; 0 500 240; 0 0 1];
%     P = cat(3, K * [eye(3), [0; 0; 0]], K * [eye(3), [-1; 0; 0]], ...
%                K * [eye(3), [0; -1; 0]]);
%     uv = [370.2 270.1 369.8; 220.1 219.7 120.3];     % observed, in pixels
%     [A1, A2, b1, b2, C, d] = quellan_problem(P, uv);
%     x0 = quellan_linear(P, uv);
%     [x, err, iters] = quellan(A1, A2, b1, b2, C, d, x0, 1e-2)
%     [r, F] = quellan_residuals(A1, A2, b1, b2, C, d, x)  % every residual at x
%
%   See also QUELLAN_PROBLEM, QUELLAN_LINEAR, QUELLAN_RESIDUALS, QUELLAN_DEMO.

% quellan itself is the compiled module next to this file (quellan.mexa64,
% quellan.mexw64, quellan.mexmaci64, quellan.mexmaca64 or, in GNU Octave,
% quellan.mex); this file holds only its help.

% Tests of the module, run by "test quellan" and "pkg test quellan" in GNU Octave.  Results are
% fixed to the last bit, so they are compared as bit patterns (num2hex).
%!shared A1, A2, b1, b2, C, d, x0
%! K = [500 0 320; 0 500 240; 0 0 1];
%! P = cat(3, K * [eye(3), [0; 0; 0]], K * [eye(3), [-1; 0; 0]], K * [eye(3), [0; -1; 0]]);
%! uv = [370.2 270.1 369.8; 220.1 219.7 120.3];
%! [A1, A2, b1, b2, C, d] = quellan_problem(P, uv);
%! % The linear start of the example, as given (LAPACK's SVD behind quellan_linear is not fixed
%! % to the last bit, quellan is).
%! x0 = hex2num({'3fe007c23236d90c'; 'bfc9c10d0f0b81a1'; '40140cc3135fa040'});

%!test
%! % The help's example: a point seen by three cameras, at the recommended tol.
%! [x, err, iters] = quellan(A1, A2, b1, b2, C, d, x0, 1e-2);
%! assert(num2hex(x), ['3fe007a39f661dfa'; 'bfc9b95d442816eb'; '401409e5c5286634']);
%! assert(num2hex(err), '3fd081225fde3280');
%! assert(iters, 15);
%! % It stopped by the loop test: err is the worst residual at the point before the last step.
%! [~, F] = quellan_residuals(A1, A2, b1, b2, C, d, x);
%! assert(num2hex(F), '3fd081225e03ac43');

%!test
%! % One output or two give the same bits as three; b1, b2, d and x0 may be rows.
%! [x, err] = quellan(A1, A2, b1, b2, C, d, x0, 1e-2);
%! x1 = quellan(A1, A2, b1.', b2.', C, d.', x0.', 1e-2);
%! assert(num2hex([x; err]), num2hex([x1; err]));

%!test
%! % Special cases: tol 0 returns x0 and F(x0); an F(x0) above half the largest double (here
%! % 1.3e308 at a depth of 5e-306, and infinite at 1e-306) returns x0 with that half, not F(x0).
%! [x, err, iters] = quellan(A1, A2, b1, b2, C, d, x0, 0);
%! [~, F0] = quellan_residuals(A1, A2, b1, b2, C, d, x0);
%! assert({num2hex(x), num2hex(err), iters}, {num2hex(x0), num2hex(F0), 1});
%! for z = [5e-306, 1e-306]
%!   [x, err, iters] = quellan(A1, A2, b1, b2, C, d, [0.5; -0.2; z], 1e-2);
%!   assert({x, err, iters}, {[0.5; -0.2; z], 8.988465674311579e+307, 1});
%! end

%!error <quellan: 8 inputs required\.> quellan(1)
%!error <quellan: Too many output arguments\.> [a, b, c, d] = quellan(zeros(0, 3), [], [], [], [], [], [0; 0; 1], 1e-2)
%!error <x0 must be a vector of 3 elements; it is 2-by-1\.> quellan(A1, A2, b1, b2, C, d, [1; 2], 1e-2)
%!error <x0 must be finite; x0\(2\) is NaN\.> quellan(A1, A2, b1, b2, C, d, [1; NaN; 2], 1e-2)
%!error <A2 must be 3-by-3, like A1; it is 1-by-9\.> quellan(A1, A2(:).', b1, b2, C, d, x0, 1e-2)
%!error <b1 must be a vector of 3 elements, one per row of A1; it is 4-by-1\.> quellan(A1, A2, [b1; 0], b2, C, d, x0, 1e-2)
%!error <x0 must lie in front of at least one row> quellan(A1, A2, b1, b2, C, d, [0.5; -0.2; -5], 1e-2)
%!error id=quellan:startBehindRows quellan(A1, A2, b1, b2, C, d, [0.5; -0.2; 0], 1e-2)
%!error id=quellan:inputSize quellan([A1, A1], A2, b1, b2, C, d, x0, 1e-2)
%!error <b1 must be a real double array; it is complex\.> quellan(A1, A2, b1 + 1i, b2, C, d, x0, 1e-2)

%!demo
%! % The descent lowers the worst of the reprojection errors, not their sum: from the linear
%! % start, one point seen by four cameras, one of its image points 6 pixels off.
%! K = [500 0 320; 0 500 240; 0 0 1];
%! P = cat(3, K * [eye(3), [0; 0; 0]], K * [eye(3), [-1; 0; 0]], K * [eye(3), [0; -1; 0]], ...
%!         K * [eye(3), [1; 1; 0]]);
%! X = [0.5; -0.2; 5];
%! uv = zeros(2, 4);
%! for j = 1:4
%!   h = P(:, :, j) * [X; 1];
%!   uv(:, j) = h(1:2) / h(3);
%! end
%! uv(:, 4) = uv(:, 4) + [6; 0];
%! [A1, A2, b1, b2, C, d] = quellan_problem(P, uv);
%! x0 = quellan_linear(P, uv);
%! [x, err, iters] = quellan(A1, A2, b1, b2, C, d, x0, 1e-2);
%! r0 = quellan_residuals(A1, A2, b1, b2, C, d, x0);
%! r = quellan_residuals(A1, A2, b1, b2, C, d, x);
%! printf('reprojection errors (px)   %-28s worst   sum of squares\n', 'per camera');
%! printf('linear start               %-28s %6.3f  %8.3f\n', mat2str(r0.', 3), max(r0), sum(r0 .^ 2));
%! printf('quellan (%2d iterations)    %-28s %6.3f  %8.3f\n', iters, mat2str(r.', 3), max(r), sum(r .^ 2));
