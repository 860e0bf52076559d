function check_triangulate(folder, data)
%CHECK_TRIANGULATE  quellan_triangulate in Octave from the modules in folder: every point gives
%   the bits of quellan on the rows quellan_problem builds from the same views, from the same
%   start and Tol; its err and residuals are quellan_residuals' at X; the threads change no
%   bit; cameras given as -P are found; every refusal has its identifier and message; help
%   answers. data: a folder with the dinosaur and house sequences, or ''.
  addpath(folder);
  for name = {'quellan', 'quellan_triangulate'}
    where = fileparts(which(name{1}));
    if ~strcmp(canonicalize_file_name(where), canonicalize_file_name(folder))
      error('%s resolves to %s, not to the folder %s', name{1}, which(name{1}), folder);
    end
  end

  scenes = {synthetic()};
  if ~isempty(data)
    scenes{end + 1} = dinosaur(fullfile(data, 'dinosaur'));
    check_loader(data, scenes{end});
  end
  for k = 1:numel(scenes)
    s = scenes{k};
    check_points(s.P, s.obs, s.name);
  end

  % Threads change no bit.
  s = scenes{end};
  [X, err, info] = quellan_triangulate(s.P, s.obs);
  for t = [1, 2, 7, 16]
    [Xt, errt, infot] = quellan_triangulate(s.P, s.obs, 'Threads', t);
    if ~same(X, Xt) || ~same(err, errt) || ~same(info.iters, infot.iters) || ...
       ~isequal(info.exit, infot.exit) || ~same(info.status, infot.status) || ...
       ~same(info.gap, infot.gap)
      error('%s: %d threads change the results', s.name, t);
    end
  end

  % Cameras given as -P are negated back; the results keep their bits.
  s = scenes{1};
  wrong = s.P;
  wrong(:, :, [2, 5]) = -wrong(:, :, [2, 5]);
  [X, err, info] = quellan_triangulate(s.P, s.obs);
  [Xw, errw, infow] = quellan_triangulate(wrong, s.obs, 'Threads', 3);
  if ~isequal(info.negated, zeros(0, 1)) || ~isequal(infow.negated, [2; 5])
    error('negated cameras: %s and %s, expected none and [2; 5]', mat2str(info.negated), ...
          mat2str(infow.negated));
  end
  if ~same(X, Xw) || ~same(err, errw)
    error('the negated cameras change the results');
  end
  [~, ~, infon] = quellan_triangulate(wrong, s.obs, 'FixSigns', false);
  if ~isempty(infon.negated) || all(infon.valid)
    error('FixSigns false: cameras %s negated, %d of %d points valid', mat2str(infon.negated), ...
          sum(infon.valid), numel(infon.valid));
  end

  % The default: the certified optimum straight from the least-squares points of the rows, no
  % descent; every solved point of the synthetic scene and of the dinosaur certified. Its err is
  % within the requested gap (1e-9) of the optimum, so at most the descent's err times 1 + 1e-9;
  % its lower bound is at most the descent's err.
  for k = 1:numel(scenes)
    s = scenes{k};
    [X, err, info] = quellan_triangulate(s.P, s.obs, 'Optimum', false);
    [Xo, erro, infoo] = quellan_triangulate(s.P, s.obs);
    solved = infoo.exit == 10;
    certified = solved & strcmp(infoo.statusnames(max(1, infoo.status)), 'certified').';
    % A near-exact fit whose residuals change by more than the gap from one double to the next
    % (the dinosaur's point 3543: F 5.3e-7, 1e-10 of its cameras' terms) is certified with a
    % gap above 1e-9, U - lower being below the exact-fit floor (1e-12 of its cameras' terms:
    % below 1e-8 px on these images). It was once certified with a negative gap.
    nearexact = certified & infoo.gap > 1e-9 & infoo.gap < 1e-6 & erro .* infoo.gap < 1e-8;
    lower = erro ./ (1 + infoo.gap);
    if ~isequal(solved, info.exit <= 4) || ~all(certified(solved)) || ...
       sum(nearexact) > 1 || any(infoo.iters) || ...
       any(infoo.gap(certified & ~nearexact) > 1e-9) || ...
       any(erro(solved) > err(solved) * (1 + 1e-9)) || ...
       any(lower(solved) > err(solved)) || ~all(infoo.valid(solved))
      error('%s, the default: %d of %d solved points certified', s.name, sum(certified), ...
            sum(solved));
    end
    if ~all(isnan(info.gap)) || ~all(isnan(info.status))
      error('%s: without the optimum gap and status must be NaN', s.name);
    end
    % The descent first when asked: its iterations and exits, then the optimum from its point.
    [Xb, errb, infob] = quellan_triangulate(s.P, s.obs, 'Method', 'descent+optimum');
    certb = strcmp(infob.statusnames(max(1, infob.status)), 'certified').';
    if ~same(infob.iters, info.iters) || ~isequal(infob.exit, info.exit) || ...
       any(errb > err) || mean(certb(solved)) < 0.9 || ...
       any(certb & infob.gap > 1e-9 & ~(errb .* infob.gap < 1e-8))
      error('%s, descent+optimum: %d worse, %d certified of %d', s.name, sum(errb > err), ...
            sum(certb), sum(solved));
    end
    % Start "linear": the optimum from the linear estimates the descent starts from.
    [Xl, errl, infol] = quellan_triangulate(s.P, s.obs, 'Start', 'linear');
    certl = strcmp(infol.statusnames(max(1, infol.status)), 'certified').';
    refl = certl & infol.gap > 1e-9 & infol.gap < 1e-6;  % the near-exact fit above
    if ~same(infol.start, info.start) || ~all(certl(solved)) || sum(refl) > 1 || ...
       ~isequal(infol.exit, infoo.exit)
      error('%s, Start linear: the starts differ from the linear estimates, or %d of %d certified', ...
            s.name, sum(certl(solved)), sum(solved));
    end
    printf('%s: %d of %d points certified by default\n', s.name, sum(certified), numel(err));
  end

  % The least-squares point: its cost never above the minimax point's, its worst error never
  % below the optimum's (up to the optimum's gap), nearly every point verified; "L2" as 'l2'.
  [X2, err2, info2] = quellan_triangulate(s.P, s.obs, 'Criterion', 'l2');
  [~, ~, info2b] = quellan_triangulate(s.P, s.obs, 'criterion', "L2", 'Threads', 3);
  [~, ~, infor] = quellan_triangulate(s.P, s.obs, 'Optimum', true, 'Residuals', true);
  r = infor.residuals;
  r(isnan(r)) = 0;
  costo = accumarray(s.obs(:, 1), r .^ 2, [size(X2, 1), 1]);
  verified = strcmp(info2.statusnames(info2.status), 'verified');
  ok = ~isnan(err2);
  if mean(verified) < 0.95 || any(info2.cost(ok) > costo(ok) * (1 + 1e-12)) || ...
     any(err2(verified) < erro(verified) .* (1 - 1e-8)) || any(info2.gap(verified) > 1e-12) || ...
     ~isequal(info2.statusnames{1}, 'verified') || ~same(info2.cost, info2b.cost) || ...
     isfield(info, 'cost')
    error('Criterion l2: %d verified of %d', sum(verified), numel(err2));
  end

  check_outliers(scenes{1});
  check_refusals(scenes{1});
  check_verdicts();
  check_l2_centre();
  check_help_text();
  printf('quellan_triangulate in %s: %s\n', folder, strjoin(cellfun(@(s) s.name, scenes, ...
         'UniformOutput', false), ', '));
end

% Every point against quellan on the same rows, from given starts (the linear estimates of the
% C++ code moved a little), at Tol 1e-2.
function check_points(P, obs, name)
  [X0, ~, info0] = quellan_triangulate(P, obs, 'Tol', 0.1, 'Optimum', false);
  start = info0.start + 1e-3 * [1, -2, 1.5];
  tol = 1e-2;
  [X, err, info] = quellan_triangulate(P, obs, 'Start', start, 'Tol', tol, 'Residuals', true, ...
                                       'Optimum', false);
  fixed = P;
  fixed(:, :, info.negated) = -fixed(:, :, info.negated);
  solved = 0;
  for p = 1:size(X, 1)
    % The point's rows in the canonical order: by view, then u, then v.
    rows = find(obs(:, 1) == p);
    [~, order] = sortrows(obs(rows, 2:4));
    rows = rows(order);
    if info.exit(p) > 4
      if ~all(isnan(X(p, :))) || info.valid(p) || ~isnan(err(p))
        error('%s, point %d: refused (%s) but X = %s', name, p, info.exitnames{info.exit(p)}, ...
              mat2str(X(p, :)));
      end
      continue;
    end
    v = obs(rows, 2);
    uv = obs(rows, 3:4).';
    [A1, A2, b1, b2, C, d] = quellan_problem(fixed(:, :, v), uv);
    % The helpers give for one point what the scene function gives: its linear estimate.
    if ~same(quellan_linear(P(:, :, v), uv), info0.start(p, :))
      error('%s, point %d: quellan_linear gives %s, the scene function started from %s', name, ...
            p, mat2str(quellan_linear(P(:, :, v), uv).', 17), mat2str(info0.start(p, :), 17));
    end
    [x, ~, iters] = quellan(A1, A2, b1, b2, C, d, start(p, :).', tol);
    [r, F] = quellan_residuals(A1, A2, b1, b2, C, d, x);
    if ~same(X(p, :), x.') || info.iters(p) ~= iters || ~same(err(p), F) || ...
       ~same(info.residuals(rows), r)
      error('%s, point %d: X = %s, iters %d, err %.17g; quellan gives %s, %d, %.17g', name, p, ...
            mat2str(X(p, :), 17), info.iters(p), err(p), mat2str(x.', 17), iters, F);
    end
    if info.views(p) ~= numel(rows) || info.valid(p) ~= (all(isfinite(x)) && all(C * x + d > 0))
      error('%s, point %d: views %d, valid %d', name, p, info.views(p), info.valid(p));
    end
    solved = solved + 1;
  end
  if solved < 0.9 * size(X, 1)
    error('%s: only %d of %d points solved', name, solved, size(X, 1));
  end
  printf('%s: %d points as quellan gives them\n', name, solved);
end

% Outliers at a threshold: a moved observation flagged in its own row of obs, X and err from
% the inliers, the flags moved with their rows when obs is shuffled, the same bits on any
% number of threads, the maximum never below removal.
function check_outliers(s)
  obs = s.obs;
  moved = [];
  for p = 1:max(obs(:, 1))
    rows = find(obs(:, 1) == p);
    if numel(rows) >= 4 && numel(moved) < 20
      moved(end + 1) = rows(2);
    end
  end
  obs(moved, 3) = obs(moved, 3) + 40;
  [X0, err0, info0] = quellan_triangulate(s.P, obs, 'Optimum', true);
  [X, err, info] = quellan_triangulate(s.P, obs, 'Threshold', 2);
  if ~islogical(info.inlier) || ~isequal(size(info.inlier), [size(obs, 1), 1]) || ...
     any(info.inlier(moved)) || ~isequal(info.outliers(obs(moved, 1)) >= 1, true(numel(moved), 1))
    error('Threshold: the moved observations are not all flagged');
  end
  if any(err(obs(moved, 1)) > 2) || ~all(err0(obs(moved, 1)) > 2)
    error('Threshold: err of the points with a moved observation not from their inliers');
  end
  fit = strcmp(info.consensusnames(info.consensus), 'fit');
  if any(err(fit) > 2) || ~isequal(info.valid(fit), true(sum(fit), 1))
    error('Threshold: a point whose inliers fit has err above 2 or is not valid');
  end
  [Xm, errm, infom] = quellan_triangulate(s.P, obs, 'Threshold', 2, 'Consensus', 'maximum', ...
                                          'Threads', 3);
  names = infom.consensusnames(infom.consensus);
  kept = accumarray(obs(:, 1), info.inlier);
  keptm = accumarray(obs(:, 1), infom.inlier);
  if any(keptm < kept) || ~all(strcmp(names, 'maximum')) || ~isequal(infom.maxinliers, keptm)
    error('Consensus maximum: %d points below removal, %d not proven', sum(keptm < kept), ...
          sum(~strcmp(names, 'maximum')));
  end
  % Shuffled, on seven threads: the same bits, each flag with its observation.
  order = mod((0:size(obs, 1) - 1) * 7919, size(obs, 1)) + 1;
  [Xs, errs, infos] = quellan_triangulate(s.P, obs(order, :), 'Threshold', 2, ...
                                          'Consensus', 'maximum', 'Threads', 7);
  if ~same(Xm, Xs) || ~same(errm, errs) || ~isequal(infom.inlier(order), infos.inlier) || ...
     ~isequal(infom.outliers, infos.outliers)
    error('Consensus maximum: a shuffled obs or seven threads change the results');
  end
  % Twelve views of one point from cameras on an outward ring (no point is in front of views
  % that look in opposite directions): no X, and then no row is its worst.
  K = [500 0 320; 0 500 240; 0 0 1];
  P12 = zeros(3, 4, 12);
  o12 = zeros(12, 4);
  for j = 1:12
    a = 2 * pi * (j - 1) / 12;
    P12(:, :, j) = K * [[cos(a) 0 -sin(a); 0 1 0; sin(a) 0 cos(a)], [0; 0; 0]];
    o12(j, :) = [1 j 320 + 3 * j 240 - 2 * j];
  end
  for c = {'removal', 'maximum'}
    [X, ~, info] = quellan_triangulate(P12, o12, 'FixSigns', false, 'Threshold', 2, ...
                                       'Start', [0 0 1], 'Consensus', c{1});
    if any(isnan(X)) && ~isnan(info.worst)
      error('Consensus %s: worst %g of a point without X', c{1}, info.worst);
    end
  end
end

function check_refusals(s)
  P = s.P;
  obs = s.obs;
  bad = obs;
  bad(7, 1) = 0;
  cases = {
    {{}, 'quellan:nargin', 'quellan_triangulate: 2 inputs required (P and obs), then Name, Value pairs.'}
    {{single(P), obs}, 'quellan:P', 'quellan_triangulate: P must be a real 3-by-4-by-n double array (or a cell array of 3-by-4 matrices); it is 3-by-4-by-10 single.'}
    {{P(:, 1:3, :), obs}, 'quellan:P', 'quellan_triangulate: P must be a real 3-by-4-by-n double array (or a cell array of 3-by-4 matrices); it is 3-by-3-by-10 double.'}
    {{P, obs(:, 1:3)}, 'quellan:obs', sprintf('quellan_triangulate: obs must be a real K-by-4 double array, one observation [point, view, u, v] a row; it is %d-by-3 double.', size(obs, 1))}
    {{P, obs * 1i}, 'quellan:obs', sprintf('quellan_triangulate: obs must be a real K-by-4 double array, one observation [point, view, u, v] a row; it is %d-by-4 complex double.', size(obs, 1))}
    {{P, bad}, 'quellan:obsPoint', 'quellan_triangulate: obs(7,1) must be a point index, an integer from 1 to 2147483647 (or NaN, not seen); it is 0.'}
    {{P, [obs; 3, 2.5, 0, 0]}, 'quellan:obsView', sprintf('quellan_triangulate: obs(%d,2) must be a view index, an integer from 1 to 2147483647 (or NaN, not seen); it is 2.5.', size(obs, 1) + 1)}
    {{P, [obs; 3, 11, 0, 0]}, 'quellan:obsView', sprintf('quellan_triangulate: obs(%d,2) is 11, above the 10 cameras of P.', size(obs, 1) + 1)}
    {{P, obs, 'Start', zeros(3, 3)}, 'quellan:Start', sprintf('quellan_triangulate: Start has 3 rows, one per point, but obs(%d,1) is point 4.', find(obs(:, 1) == 4, 1))}
    {{P, obs, 'Tol'}, 'quellan:option', 'quellan_triangulate: options come as Name, Value pairs; the last name has no value.'}
    {{P, obs, 3, 4}, 'quellan:option', 'quellan_triangulate: input 3 must be an option name (Tol, Start, FixSigns, Optimum, Method, Criterion, Threads, Residuals, Threshold, Consensus or ConsensusBudget) or a struct of options; it is 3.'}
    {{P, obs, 'Tolerance', 1}, 'quellan:option', 'quellan_triangulate: unknown option ''Tolerance''; the options are Tol, Start, FixSigns, Optimum, Method, Criterion, Threads, Residuals, Threshold, Consensus and ConsensusBudget.'}
    {{P, obs, 'Tol', 0}, 'quellan:Tol', 'quellan_triangulate: Tol must be a positive finite real double scalar; it is 0.'}
    {{P, obs, 'tol', NaN}, 'quellan:Tol', 'quellan_triangulate: Tol must be a positive finite real double scalar; it is NaN.'}
    {{P, obs, 'Tol', [1, 2]}, 'quellan:Tol', 'quellan_triangulate: Tol must be a positive finite real double scalar; it is 1-by-2 double.'}
    {{P, obs, 'Start', 'dlt'}, 'quellan:Start', 'quellan_triangulate: Start must be "linear" or an N-by-3 real double array of starts; it is ''dlt''.'}
    {{P, obs, 'Start', zeros(3, 2)}, 'quellan:Start', 'quellan_triangulate: Start must be "linear" or an N-by-3 real double array of starts, one point a row; it is 3-by-2 double. It looks transposed (one start a column): pass Start.''.'}
    {{P, obs, 'Start', zeros(2, 3)}, 'quellan:Start', sprintf('quellan_triangulate: Start has 2 rows, one per point, but obs(%d,1) is point 3.', find(obs(:, 1) == 3, 1))}
    {{P, obs, struct('Tol', 0)}, 'quellan:Tol', 'quellan_triangulate: Tol must be a positive finite real double scalar; it is 0.'}
    {{P, obs, struct('Tol', {1, 2})}, 'quellan:option', 'quellan_triangulate: input 3 must be an option name or a scalar struct of options; it is 1-by-2 struct.'}
    {{P, obs, cat(3, 'Tol', 'Tol'), 1}, 'quellan:option', 'quellan_triangulate: input 3 must be an option name (Tol, Start, FixSigns, Optimum, Method, Criterion, Threads, Residuals, Threshold, Consensus or ConsensusBudget) or a struct of options; it is 1-by-3-by-2 char.'}
    {{permute(P, [2, 1, 3]), obs}, 'quellan:P', 'quellan_triangulate: P must be a real 3-by-4-by-n double array (or a cell array of 3-by-4 matrices); it is 4-by-3-by-10 double. Each camera looks transposed (the row-vector form [X, 1] * P): pass permute(P, [2, 1, 3]).'}
    {{{P(:, :, 1), P(:, :, 2)'}, obs}, 'quellan:P', 'quellan_triangulate: P{2} must be a real 3-by-4 double camera matrix; it is 4-by-3 double.'}
    {{eye(3, 4), [2147483647, 1, 0, 0]}, 'quellan:memory', 'quellan_triangulate: out of memory: the outputs for 2147483647 points (N, the largest point index in obs) cannot be made.'}
    {{P, obs, 'Threads', 0}, 'quellan:Threads', 'quellan_triangulate: Threads must be an integer from 1 to 1024; it is 0.'}
    {{P, obs, 'Threads', 1025}, 'quellan:Threads', 'quellan_triangulate: Threads must be an integer from 1 to 1024; it is 1025.'}
    {{P, obs, 'Threads', int8(2)}, 'quellan:Threads', 'quellan_triangulate: Threads must be an integer from 1 to 1024; it is int8 2.'}
    {{{P(:, :, 1), P(:, :, 2); P(:, :, 3), P(:, :, 4)}, obs}, 'quellan:P', 'quellan_triangulate: a cell array P must be a vector of 3-by-4 matrices, one a camera; it is 2-by-2 cell.'}
    {{P, obs, 'FixSigns', 2}, 'quellan:FixSigns', 'quellan_triangulate: FixSigns must be true or false; it is 2.'}
    {{P, obs, 'Residuals', 'yes'}, 'quellan:Residuals', 'quellan_triangulate: Residuals must be true or false; it is 1-by-3 char.'}
    {{P, obs, 'Optimum', [true, false]}, 'quellan:Optimum', 'quellan_triangulate: Optimum must be true or false; it is 1-by-2 logical.'}
    {{P, obs, 'Criterion', 'l1'}, 'quellan:Criterion', 'quellan_triangulate: Criterion must be ''linf'' or ''l2''; it is ''l1''.'}
    {{P, obs, 'Criterion', 2}, 'quellan:Criterion', 'quellan_triangulate: Criterion must be ''linf'' or ''l2''; it is 2.'}
    {{P, obs, 'Threshold', 0}, 'quellan:Threshold', 'quellan_triangulate: Threshold must be a positive finite real double scalar (pixels); it is 0.'}
    {{P, obs, 'Threshold', Inf}, 'quellan:Threshold', 'quellan_triangulate: Threshold must be a positive finite real double scalar (pixels); it is Inf.'}
    {{P, obs, 'Threshold', '2'}, 'quellan:Threshold', 'quellan_triangulate: Threshold must be a positive finite real double scalar (pixels); it is 1-by-1 char.'}
    {{P, obs, 'Threshold', single(2)}, 'quellan:Threshold', 'quellan_triangulate: Threshold must be a positive finite real double scalar (pixels); it is single 2.'}
    {{P, obs, 'Tol', single(1e-2)}, 'quellan:Tol', 'quellan_triangulate: Tol must be a positive finite real double scalar; it is single 0.01.'}
    {{P, obs, 'Tol', int8(1)}, 'quellan:Tol', 'quellan_triangulate: Tol must be a positive finite real double scalar; it is int8 1.'}
    {{P, obs, 'Start', [0 0 5]}, 'quellan:Start', sprintf('quellan_triangulate: Start has 1 row, one per point, but obs(%d,1) is point 2.', find(obs(:, 1) == 2, 1))}
    {{P, obs, 'ConsensusBudget', 10}, 'quellan:ConsensusBudget', 'quellan_triangulate: ConsensusBudget bounds the search of Consensus ''maximum'', which needs a Threshold (in pixels) to fit within.'}
    {{P, obs, 'Consensus', 'maximum'}, 'quellan:Consensus', 'quellan_triangulate: Consensus ''maximum'' needs a Threshold (in pixels) to fit within.'}
    {{P, obs, 'Threshold', 2, 'Consensus', 'max'}, 'quellan:Consensus', 'quellan_triangulate: Consensus must be ''removal'' or ''maximum''; it is ''max''.'}
    {{P, obs, 'Threshold', 2, 'Consensus', true}, 'quellan:Consensus', 'quellan_triangulate: Consensus must be ''removal'' or ''maximum''; it is logical 1.'}
    {{P, obs, 'Threshold', 2, 'ConsensusBudget', -1}, 'quellan:ConsensusBudget', 'quellan_triangulate: ConsensusBudget must be an integer from 0 to 1000000 (optimum calls a point); it is -1.'}
    {{P, obs, 'Method', 'descent'}, 'quellan:Method', 'quellan_triangulate: Method must be "optimum" or "descent+optimum"; it is ''descent''.'}
    {{P, obs, 'Method', 2}, 'quellan:Method', 'quellan_triangulate: Method must be "optimum" or "descent+optimum"; it is 2.'}
    {{P, obs, 'Optimum', false, 'Method', 'Descent+Optimum'}, 'quellan:Method', 'quellan_triangulate: Method "descent+optimum" needs Optimum true; with Optimum false the descent runs alone.'}
    {{P, obs, 'Optimum', false, 'Threshold', 2}, 'quellan:Threshold', 'quellan_triangulate: Threshold needs Optimum true (the outliers are proven by the optimum); with Optimum false the descent runs alone.'}
    {{P, obs, 'Criterion', 'l2', 'Optimum', 0}, 'quellan:Criterion', 'quellan_triangulate: Criterion ''l2'' needs Optimum true (it is polished from the certified minimax point); with Optimum false the descent runs alone.'}
  };
  for k = 1:numel(cases)
    c = cases{k};
    try
      quellan_triangulate(c{1}{:});
    catch problem
      if ~strcmp(problem.identifier, c{2}) || ~strcmp(problem.message, c{3})
        error('case %d: %s "%s", expected %s "%s"', k, problem.identifier, problem.message, ...
              c{2}, c{3});
      end
      continue;
    end
    error('case %d: no error, expected %s', k, c{2});
  end

  check_transposed();
  % Every function refuses more outputs than it gives, with its own identifier.
  calls = {
    @() quellan_triangulate(P, obs), 3, 'quellan_triangulate: at most 3 outputs (X, err, info); it was asked for 4.'
    @() quellan_linear(P(:, :, 1:2), [1 2; 3 4]), 1, 'quellan_linear: 1 output (x0); it was asked for 2.'
    @() quellan_residuals(1, 1, 1, 1, 1, 1, 1), 2, 'quellan_residuals: at most 2 outputs (r, F); it was asked for 3.'
    @() quellan_problem(P(:, :, 1), [1; 2]), 6, 'quellan_problem: at most 6 outputs (A1, A2, b1, b2, C, d); it was asked for 7.'
    @() quellan_cameras(eye(3), eye(3), [0; 0; 0]), 1, 'quellan_cameras: 1 output (P); it was asked for 2.'
    @() quellan_write_model('x', struct(), []), 0, 'quellan_write_model: no outputs; it was asked for 1.'
  };
  for k = 1:size(calls, 1)
    out = cell(1, calls{k, 2} + 1);
    try
      [out{:}] = calls{k, 1}();
    catch problem
      if strcmp(problem.identifier, 'quellan:outputCount') && strcmp(problem.message, calls{k, 3})
        continue;
      end
      error('%d outputs: %s "%s", expected "%s"', numel(out), problem.identifier, ...
            problem.message, calls{k, 3});
    end
    error('%d outputs: no error, expected "%s"', numel(out), calls{k, 3});
  end

  % What concerns one point stays with it.
  start = zeros(max(obs(:, 1)), 3);
  [X, ~, info] = quellan_triangulate(P, obs);
  start(:) = info.start(:);
  one = obs([find(obs(:, 1) ~= 2); find(obs(:, 1) == 2, 1)], :);   % point 2 keeps one view
  start(4, :) = NaN;                                                 % point 4 no start
  [X1, ~, info1] = quellan_triangulate(P, one, 'Start', start);
  want = {'fewviews', '', 'nostart'};
  for p = [2, 4]
    if ~strcmp(info1.exitnames{info1.exit(p)}, want{p - 1}) || info1.valid(p)
      error('point %d: %s, expected %s', p, info1.exitnames{info1.exit(p)}, want{p - 1});
    end
  end
  rest = setdiff(1:size(X, 1), [2, 4]);
  if ~same(X(rest, :), X1(rest, :))
    error('refusing points 2 and 4 changes the others');
  end
  check_missing(s);
end

% Three points on three cameras: a transposed 3-by-3 Start (the usual one, X.': its z row in
% front, the x and y rows not) and a transposed 4-by-4 obs are refused as transposed; X itself
% and a Start of rows that are behind but whose columns are too are taken (the descent refuses
% those behind; the optimum moves them in front itself).
function check_transposed()
  K = [500 0 320; 0 500 240; 0 0 1];
  P = cat(3, K * [eye(3), [0; 0; 0]], K * [eye(3), [-1; 0; 0]], K * [eye(3), [0; -1; 0]]);
  obs = [1 1 370.2 220.1; 1 2 270.1 219.7; 1 3 369.8 120.3; 2 1 300.4 260.2; 2 3 299.9 160.0
         3 1 320 240; 3 2 220 240];
  X = quellan_triangulate(P, obs);
  message = ['quellan_triangulate: Start is 3-by-3 and looks transposed (one start a column): ', ...
             'each point''s column is in front of the cameras that see it, while 2 of its 3 ', ...
             'rows are not; pass Start.''.'];
  expect_error(@() quellan_triangulate(P, obs, 'Start', X.'), message, 'Start X.''', 'quellan:Start');
  [~, ~, info] = quellan_triangulate(P, obs, 'Start', X);
  [~, ~, infob] = quellan_triangulate(P, obs, 'Start', -ones(3), 'Optimum', false);
  [~, ~, infoo] = quellan_triangulate(P, obs, 'Start', -ones(3));
  if ~all(info.valid) || ~isequal(infob.exitnames(infob.exit), repmat({'behind'}, 1, 3)) || ...
     ~all(infoo.valid) || ~isequal(infoo.exitnames(infoo.exit), repmat({'optimum'}, 1, 3))
    error('Start X or -ones(3): %s, %s, %s', strjoin(info.exitnames(info.exit), ' '), ...
          strjoin(infob.exitnames(infob.exit), ' '), strjoin(infoo.exitnames(infoo.exit), ' '));
  end
  four = obs(1:4, :);
  expect_error(@() quellan_triangulate(P, four.'), ['quellan_triangulate: obs(3,1) must be a ', ...
               'point index, an integer from 1 to 2147483647 (or NaN, not seen); it is 370.2. ', ...
               'obs looks transposed (one observation a column): pass obs.''.'], 'obs.''', ...
               'quellan:obsPoint');
  bad = four;
  bad(3, 1) = 0.5;   % not transposed: no hint
  expect_error(@() quellan_triangulate(P, bad), ['quellan_triangulate: obs(3,1) must be a ', ...
               'point index, an integer from 1 to 2147483647 (or NaN, not seen); it is 0.5.'], ...
               'obs(3,1) 0.5', 'quellan:obsPoint');
end

% Missing observations, repeated views, degenerate cameras, the other input forms, the new
% outputs: each against what it stands for.
function check_missing(s)
  P = s.P;
  obs = s.obs;
  [X, err, info] = quellan_triangulate(P, obs);
  p = find(info.views >= 3, 1);
  r = find(obs(:, 1) == p, 1);
  % A missing observation (NaN u, a NaN view or point index) is the observation left out.
  without = obs([1:r - 1, r + 1:end], :);
  [Xw, errw] = quellan_triangulate(P, without);
  for c = [3, 2, 1]
    missing = obs;
    missing(r, c) = NaN;
    [Xm, errm, infom] = quellan_triangulate(P, missing);
    if ~same(Xm, Xw) || ~same(errm, errw) || infom.used(r) || ~all(infom.used(obs(:, 1) == p & (1:size(obs, 1)).' ~= r))
      error('a NaN in column %d of obs(%d,:) is not the observation left out', c, r);
    end
  end
  % Any order of obs: the same bits.
  state = rand('state');
  rand('state', 11);
  for k = 1:3
    shuffled = obs(randperm(size(obs, 1)), :);
    [Xs, errs, infos] = quellan_triangulate(P, shuffled);
    if ~same(Xs, X) || ~same(errs, err) || ~isequal(infos.iters, info.iters)
      error('a permutation of obs changes the results');
    end
  end
  rand('state', state);
  % A view seen twice: two rows, counted.
  twice = [obs; obs(r, :)];
  [~, ~, infot] = quellan_triangulate(P, twice);
  if infot.repeated(p) ~= 1 || infot.views(p) ~= info.views(p) + 1 || ~infot.valid(p) || ...
     any(infot.repeated([1:p - 1, p + 1:end]))
    error('a repeated view: repeated %d, views %d', infot.repeated(p), infot.views(p));
  end
  % A degenerate camera: named in one warning, its observations left out.
  bad = P;
  bad(3, :, obs(r, 2)) = 0;
  lastwarn('');
  [Xd, ~, infod] = quellan_triangulate(bad, obs);
  [msg, id] = lastwarn();
  if ~strcmp(id, 'quellan:degenerateCamera') || isempty(strfind(msg, sprintf('camera %d ', obs(r, 2)))) || ...
     any(infod.used(obs(:, 2) == obs(r, 2)))
    error('a camera without a last row: warning %s "%s"', id, msg);
  end
  % The input forms: P as a cell array; options as a struct; meanerr and worst.
  cells = squeeze(num2cell(P, [1, 2])).';
  [Xc, errc] = quellan_triangulate(cells, obs, struct('Tol', 1e-2, 'Threads', 2));
  if ~same(Xc, X) || ~same(errc, err)
    error('P as a cell array, or options as a struct, change the results');
  end
  [~, ~, infor] = quellan_triangulate(P, obs, 'Residuals', true);
  for q = find(infor.valid).'
    rows = find(obs(:, 1) == q);
    [worst, at] = max(infor.residuals(rows));
    if infor.worst(q) ~= rows(at) && infor.residuals(infor.worst(q)) ~= worst
      error('point %d: worst %d, expected %d', q, infor.worst(q), rows(at));
    end
    if abs(infor.meanerr(q) - mean(infor.residuals(rows))) > 1e-12 * worst
      error('point %d: meanerr %.17g, mean of residuals %.17g', q, infor.meanerr(q), ...
            mean(infor.residuals(rows)));
    end
  end
  % A 3-by-3 Start given transposed: each point seen by two cameras whose depth is another
  % axis, so that every row of the transpose is behind the point's cameras and every column
  % in front. Refused, naming the transpose; the start as meant is taken.
  T = [0, 5, -1; -1, 0, 5; 5, -1, 0];          % the points, one a row
  axes = [2, 3, 1];                              % point p's cameras look along axes(p)
  Pt = zeros(3, 4, 6);
  tobs = zeros(0, 4);
  for p = 1:3
    a = axes(p);
    others = setdiff(1:3, a);
    for k = 1:2
      j = 2 * (p - 1) + k;
      Pt(1, others(1), j) = 1;
      Pt(2, others(2), j) = 1;
      Pt(3, a, j) = 1;
      Pt(1, 4, j) = -(k - 1);
      h = Pt(:, :, j) * [T(p, :).'; 1];
      tobs(end + 1, :) = [p, j, h(1) / h(3), h(2) / h(3)];
    end
  end
  try
    quellan_triangulate(Pt, tobs, 'Start', T.', 'FixSigns', false);
    error('a transposed 3-by-3 Start was taken');
  catch problem
    if ~strcmp(problem.identifier, 'quellan:Start') || isempty(strfind(problem.message, 'transposed'))
      error('a transposed 3-by-3 Start: %s "%s"', problem.identifier, problem.message);
    end
  end
  [~, ~, infoT] = quellan_triangulate(Pt, tobs, 'Start', T, 'FixSigns', false);
  if ~all(infoT.valid)
    error('the 3-by-3 Start as meant: %d of 3 points valid', sum(infoT.valid));
  end
  if ~iscolumn(quellan_triangulate_negated(P(:, :, 1), obs(obs(:, 2) == 1, :)))
    error('info.negated of a one-camera scene is not a column');
  end
end

function n = quellan_triangulate_negated(P, obs)
  [~, ~, info] = quellan_triangulate(P, obs);
  n = info.negated;
end

% Verdicts that once were wrong, as users meet them. Affine cameras (last row 0 0 0 1): the
% optimum, three equal residuals sqrt(0.005) at (0.45, 0.15, 3.95), certified (it was a false
% exact fit, then refused as "no depth"). Twelve cameras at the origin facing outward and four
% whose depth directions sum to zero: infeasible (no point is in front of all of them; they
% were notcertified). A start 1e12 away along the depth axis: the certified optimum of the
% near start (it was an exact fit at 35 px). A camera element of 1.797e308: never valid with an
% err that is no residual of a point in range. A start behind one camera: never returned as
% the point with the optimum's verdict.
function check_verdicts()
  P = cat(3, [1 0 0 0; 0 1 0 0; 0 0 0 1], [0 0 1 0; 0 1 0 0; 0 0 0 1], [1 0 0 0; 0 0 1 0; 0 0 0 1]);
  obs = [1 1 0.5 0.2; 1 2 4.0 0.1; 1 3 0.4 3.9];
  [X, err, info] = quellan_triangulate(P, obs, 'Optimum', true, 'FixSigns', false);
  best = sqrt(0.005);
  lower = err / (1 + info.gap);
  if ~strcmp(info.statusnames{info.status}, 'certified') || ~info.valid || ...
     ~(lower <= best * (1 + 1e-15)) || ~(best <= err * (1 + 1e-15)) || any(abs(X - [0.45 0.15 3.95]) > 1e-9)
    error('affine cameras: X %s, err %.17g, status %d, gap %g', mat2str(X, 17), err, ...
          info.status, info.gap);
  end
  K = [500 0 320; 0 500 240; 0 0 1];
  P12 = zeros(3, 4, 12);
  o12 = zeros(12, 4);
  for j = 1:12
    a = 2 * pi * (j - 1) / 12;
    R = [cos(a) 0 -sin(a); 0 1 0; sin(a) 0 cos(a)];
    P12(:, :, j) = K * [R [0; 0; 0]];
    o12(j, :) = [1 j 320+3*j 240-2*j];
  end
  D = [1 1 1; 1 -1 -1; -1 1 -1; -1 -1 1] / sqrt(3);
  P4 = zeros(3, 4, 4);
  o4 = zeros(4, 4);
  for j = 1:4
    z = D(j, :)';
    x = null(z');
    R = [x(:, 1)'; x(:, 2)'; z'];
    if det(R) < 0
      R(1, :) = -R(1, :);
    end
    P4(:, :, j) = K * [R [0; 0; 0]];
    o4(j, :) = [1 j 300+10*j 250-5*j];
  end
  for c = {{P12, o12, [0 0 1]}, {P4, o4, D(1, :)}}
    [~, e, i] = quellan_triangulate(c{1}{1}, c{1}{2}, 'Optimum', true, 'FixSigns', false, ...
                                    'Start', c{1}{3});
    if ~strcmp(i.statusnames{i.status}, 'infeasible') || i.valid
      error('no point in front of every camera: status %d, err %g', i.status, e);
    end
  end
  % The outward ring from its default start, behind every camera: handed to the optimum, whose
  % first phase proves that no point is in front (it was refused as behind).
  [X, e, i] = quellan_triangulate(P12, o12, 'FixSigns', false);
  if ~strcmp(i.exitnames{i.exit}, 'optimum') || ~strcmp(i.statusnames{i.status}, 'infeasible') ...
     || i.valid || ~isnan(e)
    error('the outward ring from its default start: exit %s, status %d, err %g', ...
          i.exitnames{i.exit}, i.status, e);
  end
  Pc = cat(3, K*[eye(3) [0;0;0]], K*[eye(3) [-1;0;0]], K*[eye(3) [0;-1;0]], K*[eye(3) [-1;-1;0]]);
  o = [1 1 370.2 220.1; 1 2 270.1 219.7; 1 3 369.8 120.3; 1 4 310.0 160.2];
  [~, en, in] = quellan_triangulate(Pc, o, 'Start', [0.5 -0.2 5]);
  if ~strcmp(in.statusnames{in.status}, 'certified')
    error('the near start: status %d', in.status);
  end
  % Starts ever farther along the viewing direction (the estimates of nearly parallel rays lie
  % there), each in front of every camera: certified at the near start's err (both within the
  % requested gap 1e-9 of the optimum), or at worst not certified; never an exact fit.
  for far = [1e6 1e9 1e11 1e12 1e13 1e15]
    [~, ef, inf_] = quellan_triangulate(Pc, o, 'Start', [0.5 -0.2 5+far]);
    name = inf_.statusnames{inf_.status};
    if strcmp(name, 'exactfit') || ~strcmp(inf_.exitnames{inf_.exit}, 'optimum') || ...
       (strcmp(name, 'certified') && ~(abs(ef - en) <= 2e-9 * en))
      error('a start %g away: err %.17g (%s) against %.17g', far, ef, name, en);
    end
  end
  % The element of 1.797e308: each camera's scaling by a power of two is exact and the rows are
  % in range, so the optimum runs; it ends not certified (a focal length of 1e308 in x asks for
  % x to 1e-306 beside y and z of order 1, which its steps do not reach). The point is valid
  % (finite, in front) with err its true worst error, 1e211 and 1e296 px: the reprojection
  % errors at X from P itself, to 1e-9 (err is formed on the scaled rows, in another order).
  for at = {[1 1 1], [1 4 1]}
    P2 = Pc(:, :, 1:3);
    P2(at{1}(1), at{1}(2), at{1}(3)) = 1.797e308;
    [X, e, i] = quellan_triangulate(P2, o(1:3, :));
    worst = 0;
    for j = 1:3
      p = P2(:, :, j) * [X 1]';
      worst = max(worst, norm(p(1:2) / p(3) - o(j, 3:4)'));
    end
    name = i.statusnames{max(1, i.status)};
    if strcmp(name, 'certified') || strcmp(name, 'exactfit') || ...
       (i.valid && ~(abs(e - worst) <= 1e-9 * worst))
      error('a camera element of 1.797e308: %s, valid %d, err %g, at X %g', name, i.valid, ...
            e, worst);
    end
    % Beside elements such as 1.3 (the camera times 1.3) the scaling is not exact: they fall
    % below the normal doubles and lose bits, and the point is refused as nonfinite.
    P2(:, :, 1) = 1.3 * Pc(:, :, 1);
    P2(at{1}(1), at{1}(2), 1) = 1.797e308;
    for optimum = [true, false]
      [X, e, i] = quellan_triangulate(P2, o(1:3, :), 'Optimum', optimum);
      if ~strcmp(i.exitnames{i.exit}, 'nonfinite') || i.valid || ~all(isnan([X, e]))
        error('a camera element of 1.797e308 beside 1.3: exit %s, valid %d, err %g', ...
              i.exitnames{i.exit}, i.valid, e);
      end
    end
  end
  % A point whose least-squares start is behind one of its three cameras (that view is about
  % 50 px off): the start's worst error leaves that camera out, so it looked better than the
  % optimum in front and was returned with the optimum's certificate (X the start, a negative
  % gap, not valid). The optimum's point is what comes back, in front, with its own gap.
  Pr = zeros(3, 4, 12);
  for j = 1:12
    a = 2 * pi * (j - 1) / 12;
    C = [6 * sin(a); 0; -6 * cos(a)];
    z = -C / norm(C);
    x = cross([0; 1; 0], z);
    R = [x'; 0 1 0; z'];
    Pr(:, :, j) = K * [R -R*C];
  end
  ob = [1 3 190.65728512130704 230.00100801960377; 1 10 465.49139048014484 274.3724842413701
        1 9 311.47765570566486 284.90810635032602];
  for fix = [false, true]
    [X, e, i] = quellan_triangulate(Pr, ob, 'FixSigns', fix);
    depth = zeros(1, 3);
    for k = 1:3
      p = Pr(:, :, ob(k, 2)) * [X 1]';
      depth(k) = p(3);
    end
    if ~strcmp(i.statusnames{i.status}, 'certified') || ~i.valid || any(depth <= 0) || ...
       ~(i.gap >= 0 && i.gap <= 1e-9) || ~isempty(i.negated) || isequal(X, i.start)
      error('a start behind one camera (FixSigns %d): X %s, err %g, status %d, gap %g', ...
            fix, mat2str(X, 5), e, i.status, i.gap);
    end
  end
  % A camera given as -P is found at every exact scale of the world: the vote's test against the
  % points at infinity along the rays once underflowed from 2^200 on, and the camera was kept,
  % every point then infeasible.
  Pf = cat(3, K*[eye(3) [0;0;5]], K*[eye(3) [-1;0;5]], -K*[eye(3) [0;-1;5]]);
  of = zeros(0, 4);
  for p = 1:6
    Xt = [mod(p, 3) / 4 - 0.25; floor(p / 3) / 4 - 0.2; 0.3 + p / 10; 1];
    for j = 1:3
      h = Pf(:, :, j) * Xt;
      of(end + 1, :) = [p j h(1)/h(3)+(-1)^(p+j)*0.3 h(2)/h(3)+0.2*mod(p*j, 3)-0.2];
    end
  end
  for k = [0 200 300]
    Pw = Pf;
    Pw(:, 4, :) = Pw(:, 4, :) * 2^k;
    [~, ~, i] = quellan_triangulate(Pw, of);
    if ~isequal(i.negated, 3) || ~all(i.status == 1) || ~all(i.valid)
      error('a camera given as -P, world times 2^%d: negated %s, statuses %s', k, ...
            mat2str(i.negated'), mat2str(i.status'));
    end
  end
end

% Twelve cameras on a ring looking in; a point seen by three, view 3 about 50 px off. The
% least-squares descent from the minimax point runs along view 3's ray into camera 3's centre
% (its residual 0 / 0 there): never a local or verified point. X stays the minimax point, in
% front of every camera; err its certified worst error (45.509 px, to the optimum's gap 1e-9).
function check_l2_centre()
  K = [500 0 320; 0 500 240; 0 0 1];
  P = zeros(3, 4, 12);
  for j = 1:12
    a = 2 * pi * (j - 1) / 12;
    C = [6*sin(a); 0; -6*cos(a)];
    z = -C / norm(C);
    y = [0; 1; 0];
    R = [cross(y, z)'; y'; z'];
    P(:, :, j) = K * [R -R*C];
  end
  o = [1 3 190.65728512130704 230.00100801960377; 1 10 465.49139048014484 274.3724842413701
       1 9 311.47765570566486 284.90810635032602];
  for extra = {{}, {'Threshold', 100}}
    [X, e, i] = quellan_triangulate(P, o, 'FixSigns', false, 'Criterion', 'l2', extra{1}{:});
    name = i.statusnames{i.status};
    depth = zeros(1, 3);
    for k = 1:3
      h = P(:, :, o(k, 2)) * [X 1]';
      depth(k) = h(3);
    end
    if any(strcmp(name, {'local', 'verified'})) || ~i.valid || ~(min(depth) > 1e-3) || ...
       ~(abs(e - 45.508965041538318) <= 1e-9 * e)
      error('l2 beside a camera''s centre: X %s, err %.17g, %s, valid %d', mat2str(X, 17), e, ...
            name, i.valid);
    end
  end
end

function check_help_text()
  text = evalc('help quellan_triangulate');
  for part = {'QUELLAN_TRIANGULATE  Minimax triangulation of a scene.', ...
              '[X, err, info] = QUELLAN_TRIANGULATE(P, obs, Name, Value, ...)', 'FixSigns', ...
              'Optimum', 'Criterion', 'Threads', 'Residuals', 'exitnames', ...
              'err ./ (1 + gap) is never above lower', 'info.cost', ...
              'quellan:<name>', 'Example', 'See also QUELLAN'}
    if isempty(strfind(text, part{1}))
      error('help quellan_triangulate does not say "%s":\n%s', part{1}, text);
    end
  end
end

function ok = same(a, b)
% The same doubles bit for bit (NaN with NaN).
  a = a(:);
  b = b(:);
  ok = numel(a) == numel(b) && all(typecast(a, 'uint64') == typecast(b, 'uint64') | ...
                                   (isnan(a) & isnan(b)));
end

% A scene: ten cameras on a ring around 300 points in the unit cube, each point seen by 2 to 6
% consecutive cameras with about half a pixel of noise.
function s = synthetic()
  K = [700, 0, 320; 0, 700, 240; 0, 0, 1];
  n = 10;
  s.P = zeros(3, 4, n);
  for j = 1:n
    a = 2 * pi * (j - 1) / n;
    c = [10 * cos(a); 10 * sin(a); 1];
    f = -c / norm(c);
    r = [f(2); -f(1); 0] / norm(f(1:2));
    dn = cross(f, r);
    R = [r.'; dn.'; f.'];
    s.P(:, :, j) = K * [R, -R * c];
  end
  N = 300;
  state = 7;
  obs = zeros(0, 4);
  for p = 1:N
    [u, state] = lcg(state, 6);
    Xp = 2 * u(1:3) - 1;
    m = 2 + floor(5 * u(4));
    j0 = floor(n * u(5));
    for k = 0:m - 1
      j = mod(j0 + k, n) + 1;
      h = s.P(:, :, j) * [Xp; 1];
      [e, state] = lcg(state, 2);
      obs(end + 1, :) = [p, j, h(1) / h(3) + e(1) - 0.5, h(2) / h(3) + e(2) - 0.5];
    end
  end
  s.obs = obs;
  s.name = 'synthetic';
end

function [u, state] = lcg(state, k)
% k uniform numbers in [0, 1) from a generator of our own: the same scene everywhere.
  u = zeros(k, 1);
  for i = 1:k
    state = mod(state * 48271, 2147483647);
    u(i) = state / 2147483647;
  end
end

% quellan_load_vgg: the dinosaur as this test reads it (the MAT file's cameras are the text
% file's), the house as the demo's old reader took it: every corner index of the tracks file.
function check_loader(data, dino)
  [P, obs] = quellan_load_vgg(fullfile(data, 'dinosaur'), 'dinosaur');
  if ~isequal(P, dino.P) || ~isequal(obs, dino.obs)
    error('quellan_load_vgg(dinosaur) differs from the test''s own reader');
  end
  [P, obs] = quellan_load_vgg(fullfile(data, 'house'), 'house');
  idx = reshape(sscanf(regexprep(fileread(fullfile(data, 'house', 'house.nview-corners')), ...
                                 '\*', '-1'), '%f'), 10, []).';
  c = load(fullfile(data, 'house', 'house.003.corners'));
  [p, j] = deal(obs(end, 1), obs(end, 2));
  if size(P, 3) ~= 10 || size(obs, 1) ~= nnz(idx >= 0) || max(obs(:, 1)) ~= size(idx, 1) || ...
     ~isequal(obs(obs(:, 2) == 4, 3:4), c(idx(idx(:, 4) >= 0, 4) + 1, :)) || idx(p, j) < 0
    error('quellan_load_vgg(house): %d observations of %d points', size(obs, 1), max(obs(:, 1)));
  end
  % The folder that holds the sequences, as well as the sequence's own (the same arrays), and
  % the house's folder for the dinosaur refused.
  [Pd, obsd] = quellan_load_vgg(data, 'dinosaur');
  [Ph, obsh] = quellan_load_vgg(data, "house");
  if ~isequal(Pd, dino.P) || ~isequal(obsd, dino.obs) || ~isequal(Ph, P) || ~isequal(obsh, obs)
    error('quellan_load_vgg of the data folder differs from that of the sequence''s folder');
  end
  for bad = {{fullfile(data, 'house'), 'dinosaur'}, {fullfile(data, 'dinosaur'), 'castle'}}
    try
      quellan_load_vgg(bad{1}{:});
      error('quellan_load_vgg(%s, %s) did not refuse', bad{1}{:});
    catch problem
      if isempty(regexp(problem.identifier, '^quellan:(file|sequence)$', 'once'))
        error('quellan_load_vgg refused with %s "%s"', problem.identifier, problem.message);
      end
    end
  end
end

function s = dinosaur(folder)
  cams = load(fullfile(folder, 'dino_cameras.txt'));
  n = size(cams, 1) / 3;
  s.P = zeros(3, 4, n);
  for j = 1:n
    s.P(:, :, j) = cams(3 * j - 2:3 * j, :);
  end
  T = load(fullfile(folder, 'viff.xy'));
  [p, j] = find(~(T(:, 1:2:end) == -1 & T(:, 2:2:end) == -1));
  [p, order] = sort(p);
  j = j(order);
  u = T(sub2ind(size(T), p, 2 * j - 1));
  v = T(sub2ind(size(T), p, 2 * j));
  s.obs = [p, j, u, v];
  s.name = 'dinosaur';
end
