function check_helpers(module, problems_file)
%CHECK_HELPERS  quellan_problem, quellan_linear and quellan_residuals: exact values, shapes,
%   refusals, and on the table of problems the worst residual of quellan_residuals is bit for bit
%   the one the module computes.
  use_module(module);
  check_problem();
  check_linear();
  check_residuals();
  check_against_module(problems_file);
end

function check_problem()
  % Two views whose rows are one product and one difference each; the expected bits come from an
  % independent evaluation in IEEE double arithmetic.
  P = cat(3, [1 2 3 4; 5 6 7 8; 0.1 0.2 0.3 0.4], ...
             [-0.7 1.3 0.25 9; 2.2 -3.1 0.6 -1; 0.3 -0.01 0.9 2.5]);
  uv = [0.1 17.3; 0.3 -2.9];
  [A1, A2, b1, b2, C, d] = quellan_problem(P, uv);
  h = @(c) reshape(hex2num(c), [], 1);
  expect_same(reshape(h({'3fefae147ae147ae' 'c0178f5c28f5c290' '3fffae147ae147ae' ...
                         '3ff7916872b020c5' '4007c28f5c28f5c3' 'c02ea3d70a3d70a4'}), 2, 3), A1, 'A1');
  expect_same(reshape(h({'4013e147ae147ae1' '40088f5c28f5c290' '4017c28f5c28f5c3' ...
                         'c009083126e978d5' '401ba3d70a3d70a4' '4009ae147ae147ae'}), 2, 3), A2, 'A2');
  expect_same(h({'400fae147ae147ae' 'c041200000000000'}), b1, 'b1');
  expect_same(h({'401f851eb851eb85' '4019000000000000'}), b2, 'b2');
  expect_same([0.1 0.2 0.3; 0.3 -0.01 0.9], C, 'C');
  expect_same([0.4; 2.5], d, 'd');

  % One view, and none: the shapes stay n-by-3 and n-by-1.
  [A1, A2, b1, b2, C, d] = quellan_problem(P(:, :, 2), uv(:, 2));
  expect_same(reshape(h({'c0178f5c28f5c290' '3ff7916872b020c5' 'c02ea3d70a3d70a4'}), 1, 3), A1, 'A1 of one view');
  expect_same([0.3 -0.01 0.9], C, 'C of one view');
  expect_same(h({'4019000000000000'}), b2, 'b2 of one view');
  [A1, A2, b1, b2, C, d] = quellan_problem(zeros(3, 4, 0), zeros(2, 0));
  if ~isequal(size(A1), [0 3]) || ~isequal(size(A2), [0 3]) || ~isequal(size(C), [0 3]) || ...
     ~isequal(size(b1), [0 1]) || ~isequal(size(b2), [0 1]) || ~isequal(size(d), [0 1])
    error('no view: the shapes are not 0-by-3 and 0-by-1');
  end

  % The residual of a row is the distance in pixels from the projection: X = (1, 2, 1) projects
  % to (1, 2) under [I 0], the image point (4, 6) is 5 pixels away.
  [A1, A2, b1, b2, C, d] = quellan_problem([eye(3), zeros(3, 1)], [4; 6]);
  [r, F] = quellan_residuals(A1, A2, b1, b2, C, d, [1; 2; 1]);
  expect_same(5, r, 'residual of a projection');
  expect_same(5, F, 'F of a projection');

  refusals = {
    {zeros(3, 3, 2), zeros(2, 2)}, 'quellan_problem: P must be a real 3-by-4-by-n double array; it is 3-by-3-by-2 double.'
    {zeros(3, 4) + 1i, zeros(2, 1)}, 'quellan_problem: P must be a real 3-by-4-by-n double array; it is 3-by-4 complex double.'
    {single(zeros(3, 4)), zeros(2, 1)}, 'quellan_problem: P must be a real 3-by-4-by-n double array; it is 3-by-4 single.'
    {zeros(3, 4, 2), zeros(2, 3)}, 'quellan_problem: uv must be a real 2-by-2 double array, one column per camera in P; it is 2-by-3 double.'
    {zeros(3, 4, 2), zeros(4, 1)}, 'quellan_problem: uv must be a real 2-by-2 double array, one column per camera in P; it is 4-by-1 double.'
    {zeros(3, 4), sparse(zeros(2, 1))}, 'quellan_problem: uv must be a real 2-by-1 double array, one column per camera in P; it is 2-by-1 sparse double.'
    {zeros(3, 4)}, 'quellan_problem: 2 inputs required (P and uv); it was given 1.'
    {zeros(3, 4, 3), [1 NaN 2; 3 4 5]}, ['quellan_problem: uv(:,2) is [NaN; 4]; image points must be finite: ', ...
                                         'leave out the views that do not see the point, quellan_problem(P(:,:,seen), uv(:,seen)).']
    {cat(3, zeros(3, 4), [zeros(3, 3), [0; Inf; 0]]), zeros(2, 2)}, 'quellan_problem: P(:,:,2) must hold finite numbers only.'
    {zeros(3, 4), zeros(2, 1), 1e-2}, 'quellan_problem: 2 inputs required (P and uv); it was given 3.'
  };
  ids = {'quellan:inputSize', 'quellan:inputClass', 'quellan:inputClass', 'quellan:inputSize', ...
         'quellan:inputSize', 'quellan:inputClass', 'quellan:inputCount', 'quellan:notFinite', 'quellan:notFinite', ...
         'quellan:inputCount'};
  for k = 1:size(refusals, 1)
    args = refusals{k, 1};
    expect_error(@() quellan_problem(args{:}), refusals{k, 2}, sprintf('quellan_problem refusal %d', k), ids{k});
  end
  printf('quellan_problem: exact rows, shapes, %d refusals\n', size(refusals, 1));
end

function check_linear()
  % Exact projections of a point into three cameras, one of them scaled by -1 and one by 1e3:
  % the estimate finds the point (to rounding: the estimate is an eigenvector, not bit-fixed).
  X = [0.3; -0.2; 5];
  K = [500 0 320; 0 500 240; 0 0 1];
  P = cat(3, K * [eye(3), [0; 0; 0]], -K * [eye(3), [-1; 0; 0]], 1e3 * K * [eye(3), [0; -1; 0]]);
  uv = zeros(2, 3);
  for j = 1:3
    p = P(:, :, j) * [X; 1];
    uv(:, j) = p(1:2) / p(3);
  end
  % (Camera 2 given with the opposite sign warns; that warning is checked below.)
  state = warning('off', 'quellan:behindCamera');
  x0 = quellan_linear(P, uv);
  if ~isequal(size(x0), [3 1]) || max(abs(x0 - X)) > 1e-9
    error('quellan_linear: %s, expected %s', mat2str(x0.', 17), mat2str(X.'));
  end
  x0 = quellan_linear(P(:, :, 1:2), uv(:, 1:2));
  if max(abs(x0 - X)) > 1e-9
    error('quellan_linear of two views: %s, expected %s', mat2str(x0.', 17), mat2str(X.'));
  end
  warning(state);
  % Parallel rays (two cameras side by side, both seeing the image centre) meet at infinity.
  parallel = cat(3, [eye(3), [0; 0; 0]], [eye(3), [-1; 0; 0]]);
  x0 = quellan_linear(parallel, zeros(2, 2));
  if all(isfinite(x0)) && max(abs(x0)) < 1e6
    error('quellan_linear of parallel rays: %s is a finite point', mat2str(x0.'));
  end
  refusals = {
    {P(:, :, 1), uv(:, 1)}, 'quellan_linear: P and uv must hold at least 2 views; they hold 1.'
    {P, [uv(:, 1:2), [NaN; 1]]}, 'quellan_linear: uv must hold finite numbers only.'
    {cat(3, P(:, :, 1), Inf(3, 4)), uv(:, 1:2)}, 'quellan_linear: P must hold finite numbers only.'
    {P, uv(:, 1:2)}, 'quellan_linear: uv must be a real 2-by-3 double array, one column per camera in P; it is 2-by-2 double.'
    {P}, 'quellan_linear: 2 inputs required (P and uv); it was given 1.'
    {P, uv, 'Tol'}, 'quellan_linear: 2 inputs required (P and uv); it was given 3.'
  };
  ids = {'quellan:tooFewViews', 'quellan:notFinite', 'quellan:notFinite', 'quellan:inputSize', 'quellan:inputCount', ...
         'quellan:inputCount'};
  for k = 1:size(refusals, 1)
    args = refusals{k, 1};
    expect_error(@() quellan_linear(args{:}), refusals{k, 2}, sprintf('quellan_linear refusal %d', k), ids{k});
  end

  % Cameras given with the opposite sign: the estimate is the same point, and a warning names
  % those views. A camera with a mirrored image axis (negative determinant, positive depths in
  % front) is no cause for it.
  P(:, :, 2) = -P(:, :, 2);  % every camera with positive depths in front
  lastwarn('', '');
  quellan_linear(P, uv);
  [text, id] = lastwarn();
  if ~isempty(id)
    error('quellan_linear with every depth positive: warning %s "%s"', id, text);
  end
  flipped = P;
  flipped(:, :, 1) = -P(:, :, 1);
  flipped(:, :, 3) = -P(:, :, 3);
  lastwarn('', '');
  x0 = quellan_linear(flipped, uv);
  [text, id] = lastwarn();
  if max(abs(x0 - X)) > 1e-9 || ~strcmp(id, 'quellan:behindCamera') || ...
     isempty(strfind(text, 'in views 1, 3 of 3.'))
    error('quellan_linear with cameras 1 and 3 of the opposite sign: x0 %s, warning %s "%s"', ...
          mat2str(x0.'), id, text);
  end
  mirrored = P;
  for j = 1:3
    mirrored(1, :, j) = -P(1, :, j);
  end
  mirrored_uv = [-uv(1, :); uv(2, :)];
  lastwarn('', '');
  x0 = quellan_linear(mirrored, mirrored_uv);
  [text, id] = lastwarn();
  if max(abs(x0 - X)) > 1e-9 || ~isempty(id) || det(mirrored(:, 1:3, 1)) >= 0
    error('quellan_linear with mirrored cameras: x0 %s, warning %s "%s"', mat2str(x0.'), id, text);
  end
  printf('quellan_linear: finds the point, none from parallel rays, %d refusals, the warning\n', size(refusals, 1));
end

function check_residuals()
  % One row: u = x, v = y, w = z.
  row = {[1 0 0], [0 1 0], 0, 0, [0 0 1], 0};
  points = {[3; 4; 5], 1, 1; [3; 4; -5], -1, 0; [3; 4; 0], Inf, Inf; [0; 0; 0], NaN, 0};
  for k = 1:size(points, 1)
    [r, F] = quellan_residuals(row{:}, points{k, 1});
    expect_same([points{k, 2}; points{k, 3}], [r; F], sprintf('one row at %s', mat2str(points{k, 1}.')));
  end
  % A depth of -0 (every term -0) gives -Inf, which is not positive.
  [r, F] = quellan_residuals([1 0 0], [0 1 0], 0, 0, [-0 -0 1], -0, [3; 4; -0]);
  expect_same([-Inf; 0], [r; F], 'one row at a depth of -0');
  % Several rows: NaN and negative residuals never win; the worst positive one does.
  A1 = [1 0 0; 0 0 0; 1 0 0; 2 0 0];
  A2 = [0 1 0; 0 0 0; 0 1 0; 0 0 0];
  C = [0 0 1; 0 0 0; 0 0 -1; 0 0 1];
  [r, F] = quellan_residuals(A1, A2, zeros(4, 1), zeros(4, 1), C, zeros(4, 1), [3; 4; 5]);
  expect_same([1; NaN; -1; 1.2], r, 'rows of every kind');
  expect_same(1.2, F, 'F of rows of every kind');
  % Vectors in a row or a column, as quellan takes them.
  [r2, F2] = quellan_residuals(A1, A2, zeros(1, 4), zeros(4, 1), C, zeros(1, 4), [3 4 5]);
  expect_same([r; F], [r2; F2], 'row vectors');
  % m = 0.
  [r, F] = quellan_residuals(zeros(0, 3), [], [], [], [], [], [1; 2; 3]);
  if ~isequal(size(r), [0 1])
    error('m = 0: r is %s', mat2str(size(r)));
  end
  expect_same(0, F, 'F of m = 0');

  ok = {zeros(2, 3), zeros(2, 3), zeros(2, 1), zeros(2, 1), zeros(2, 3), zeros(2, 1), [0; 0; 1]};
  refusals = {
    with(ok, 2, zeros(5, 1)), 'quellan:inputSize', 'A2 must be 2-by-3, like A1; it is 5-by-1.'
    with(ok, 6, 0), 'quellan:inputSize', 'd must be a vector of 2 elements, one per row of A1; it is 1-by-1.'
    with(ok, 3, zeros(3, 1)), 'quellan:inputSize', 'b1 must be a vector of 2 elements, one per row of A1; it is 3-by-1.'
    with(ok, 7, [0; 1]), 'quellan:inputSize', 'x must be a vector of 3 elements; it is 2-by-1.'
    with(ok, 7, [0; 0; 1; 0]), 'quellan:inputSize', 'x must be a vector of 3 elements; it is 4-by-1.'
    with(ok, 1, zeros(3, 2)), 'quellan:inputSize', 'A1 must be m-by-3 (one row per residual, or empty for none); it is 3-by-2.'
    with(ok, 1, [zeros(2, 3), ones(2, 1)]), 'quellan:inputSize', 'A1 must be m-by-3 (one row per residual, or empty for none); it is 2-by-4.'
    with(ok, 1, zeros(0, 3)), 'quellan:inputSize', 'A2 must be empty, like A1; it is 2-by-3.'
    with(ok, 1, single(zeros(2, 3))), 'quellan:inputClass', 'A1 must be a real double array; it is single.'
    with(ok, 3, zeros(2, 1) + 1i), 'quellan:inputComplex', 'b1 must be a real double array; it is complex.'
    with(ok, 5, sparse(zeros(2, 3))), 'quellan:inputSparse', 'C must be a full double array; it is sparse.'
    with(ok, 7, int8([0; 0; 1])), 'quellan:inputClass', 'x must be a real double array; it is int8.'
    {zeros(2, 3)}, 'quellan:inputCount', '7 inputs required (A1, A2, b1, b2, C, d, x); it was given 1.'
    [ok, {1e-2}], 'quellan:inputCount', '7 inputs required (A1, A2, b1, b2, C, d, x); it was given 8.'
  };
  for k = 1:size(refusals, 1)
    args = refusals{k, 1};
    expect_error(@() quellan_residuals(args{:}), ['quellan_residuals: ', refusals{k, 3}], ...
                 sprintf('quellan_residuals refusal %d', k), refusals{k, 2});
  end
  printf('quellan_residuals: worked rows, shapes, %d refusals\n', size(refusals, 1));
end

function check_against_module(problems_file)
  % With tol = 0 no row is active and the module stops in its first iteration at x0, reporting
  % the worst residual it computed there (half the largest double when that is infinite).
  [names, problems] = read_table(problems_file);
  for k = 1:numel(problems)
    q = problems{k};
    [x, err, iters] = quellan(q{1:7}, 0);
    [~, F] = quellan_residuals(q{1:7});
    if F == Inf
      F = 8.988465674311579e+307;
    end
    expect_same([q{7}; F; 1], [x; err; iters], names{k});
  end
  printf('quellan_residuals: F at x0 is the module''s on all %d problems\n', numel(problems));
end

function args = with(args, k, value)
  args{k} = value;
end
