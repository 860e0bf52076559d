function [X, err, info, varargout] = quellan_triangulate(P, obs, varargin)
%QUELLAN_TRIANGULATE  Minimax triangulation of a scene.
%
%   [X, err, info] = QUELLAN_TRIANGULATE(P, obs)
%   [X, err, info] = QUELLAN_TRIANGULATE(P, obs, Name, Value, ...)
%   triangulates every point of a scene: by default its certified minimax
%   point (the optimum, with a lower bound the code proves; info.status says
%   'certified' where it holds), from a start computed from its rows, on
%   several threads; with 'Optimum', false by the descent of QUELLAN from its
%   linear (DLT) estimate, as before:
%     P     3-by-4-by-n   the camera matrices (3-by-4 for one camera), or a cell
%                         array of 3-by-4 matrices; points in front of camera j
%                         have a positive depth P(3,:,j)*[X; 1]
%     obs   K-by-4        the observations, one a row: [point, view, u, v], with
%                         point and view 1-based indices and (u, v) the image
%                         point in pixels; any order, any number of views a point
%   Point p's problem has one row per observation of p that can be used, in one
%   canonical order: by view, then by u, then by v. So any order of obs gives
%   the same bits, and with 'Optimum', false X and iters are bit for bit what
%   QUELLAN gives on the rows QUELLAN_PROBLEM builds from those views in that
%   order, from the same start and Tol. Points are 1 to N, N the largest point
%   index in obs (or the rows of Start); a point without observations comes
%   back refused.
%
%   Missing observations: a row of obs with a NaN point or view index, or a u or
%   v that is not finite (NaN is how "not seen" is written), is left out of its
%   point's problem, and so are the observations of a camera that cannot be
%   used (not finite, or P(3,:,j) all zero: no depth; an affine camera, whose
%   last row is [0 0 0 d], has depth d), which one warning
%   quellan:degenerateCamera names. info.used says which observations were used.
%   A point is refused only when fewer than two distinct views remain. A view
%   seen twice by one point is two rows like any other (info.repeated counts
%   them, for those who want to filter).
%
%   Outputs:
%     X     N-by-3   the points, one a row (NaN where a point is refused)
%     err   N-by-1   the worst (largest) reprojection error at X, in pixels: the
%                    minimax criterion (QUELLAN's own err after its loop test is
%                    F at the point before the last step); info.meanerr is the
%                    mean per point, as other triangulation functions report it
%     info  a struct of per-point N-by-1 fields and per-scene ones:
%       iters       the descent's iterations (0 where refused or where no
%                   descent ran)
%       exit        how the point was solved, or why it was refused, an index
%                   into exitnames. By default 10 optimum (no descent ran: the
%                   optimum from the start; status is the verdict). With a
%                   descent (Optimum false, or Method 'descent+optimum'), its
%                   own ends, each a normal end:
%                   1 looptest (the worst residual stopped changing), 2 revert
%                   (the last step made it worse and was undone), 3 direction (no
%                   direction lowers it), 4 step (the step became too short).
%                   Refusals: 5 nonfinite (the point's rows or its worst residual
%                   are out of the range of doubles), 6 repeated (no longer given),
%                   7 fewviews (fewer than two distinct views), 8 nostart (the
%                   start is not finite, or there is no linear estimate), 9 behind
%                   (the start is behind every camera that sees the point; only
%                   with Optimum false: the optimum, with a Threshold too, moves
%                   such a start in front itself, or proves that no point is). With
%                   Method 'descent+optimum', exit is the descent's; status is the
%                   verdict
%       exitnames   the names above, in that order; info.exitnames(info.exit)
%                   names every exit. The indices are fixed: 6 (repeated, a
%                   view seen twice, now solved as two rows) is no longer
%                   given but keeps its place, so code that tests exit == 7
%                   for fewviews goes on working
%       valid       true where X is finite and in front of every camera that
%                   sees it (a refused point is never valid; with a Threshold,
%                   of every inlier's, and inliers of two distinct views)
%       gap         (U - lower) / lower with lower the certified lower bound
%                   of the minimax optimum and U an upper bound of the worst
%                   error at X with every rounding error bounded; never
%                   negative; NaN where the optimum did not run or certified
%                   nothing. Where the optimum ran, err is evaluated with its
%                   numerators and depths in double-double (within a few
%                   units of its last digit) and is at most U, so
%                   err ./ (1 + gap) is never above lower. Proofs are of the
%                   rows formed in double from P and obs (each element rounded
%                   once): on near-exact tracks (errors below about 1e-4 px)
%                   lower may lie above the exact error of P and obs, by about
%                   1e-13 px at most on images of a few hundred pixels
%       status      the optimum's verdict, an index into statusnames (NaN where
%                   it did not run: refused points, and Optimum false);
%                   info.statusnames(info.status) names it
%       statusnames 'certified' (gap at most 1e-9, lower proven by a checked
%                   certificate; on near-exact tracks, U at most 1e5 times
%                   the exact-fit floor, where rounding the rows moves the
%                   errors by more than 1e-9 of themselves, U - lower at most
%                   that floor instead, gap shown), 'exactfit' (every
%                   error at X shown below 1e-12 of each camera's own terms
%                   at X and over the start's scale of each coordinate),
%                   'infeasible' (no point is in front of every camera that
%                   sees it), 'unbounded' (the optimum lies at infinity),
%                   'nonfinite', 'iterlimit',
%                   'notcertified', 'badgap' (the last four: no certificate)
%       views       the rows of the point's problem (observations used; with a
%                   Threshold its outliers too)
%       repeated    the rows whose view an earlier row of the point has too
%       used        K-by-1 logical, in the order of obs: true where the
%                   observation is a row of its point's problem and the point
%                   was solved (with a Threshold its outliers too: see inlier)
%       meanerr     the mean reprojection error at X over the rows (NaN where
%                   refused); with a Threshold over the inliers only
%       worst       the row of obs with the worst error at X, err (NaN where
%                   refused); with a Threshold the worst inlier (the outliers'
%                   errors, larger, are in residuals: obs(~info.inlier, :))
%       negated     the cameras negated before solving (indices, a column)
%       start       N-by-3, the start of each point: by default the
%                   least-squares point of its rows (with Optimum false, or
%                   Start "linear", its linear estimate), or the row of Start
%                   (NaN where a point has none)
%       starterr    the worst residual at the start (NaN where refused)
%       residuals   K-by-1, every observation's residual at its point's X, in
%                   the order of obs, NaN where not used (only with Residuals)
%     With Threshold (see Outliers below):
%       inlier      K-by-1 logical, in the order of obs: true where the
%                   observation is an inlier of its point (false for outliers
%                   and for observations not used)
%       outliers    the point's observations flagged as outliers
%       consensus   how its inliers came out, an index into consensusnames
%       consensusnames  'fit' (removal's inliers, proven to fit within the
%                   Threshold at X), 'maximum' (a largest set that fits, proven),
%                   'budget' (ConsensusBudget ran out: the best set found),
%                   'undecided' (a set neither proven to fit nor proven not to:
%                   its observations kept, unproven), 'fewviews' (the
%                   observations kept are of fewer than two views: X NaN, not
%                   valid; proven that none of two views fit together where
%                   maxinliers is below 2)
%       maxinliers  at most this many of the point's observations fit together
%                   within the Threshold (the inliers' count where proven
%                   maximum; the observations used where not searched)
%
%   Options (Name, Value pairs, names in any case; or a struct with the names as
%   fields, in place of the pairs or before them):
%     'Tol'        the active band of the descent, a positive finite scalar;
%                  default 1e-2 (the recommended value, see QUELLAN)
%     'Start'      by default, with the optimum alone, the least-squares point
%                  of the point's rows (the optimum needs only a point in front
%                  of the cameras, and this one costs a few operations a row),
%                  otherwise its linear estimate; "linear": the linear estimate
%                  (computed in C++ with fixed arithmetic) in every case; or an
%                  N-by-3 array of starts, the layout of X, one point a row, at
%                  least as many rows as the largest point index (a non-finite
%                  row refuses its point). A 3-by-3 Start whose columns are in
%                  front of the cameras while most of its rows are not is
%                  refused as transposed.
%     'FixSigns'   true (the default): a camera matrix is defined up to scale,
%                  so a camera given as -P is found from the data, once per
%                  scene whatever Start is: when more of the points it sees
%                  lie at a negative depth at their estimates (the linear ones,
%                  or with the default start of the optimum the least-squares
%                  points of the rows; neither depends on the signs) than at a
%                  positive one, it is negated, and info.negated says so. A
%                  point counts as behind only where its estimate fits at least
%                  ten times better than any point at infinity along its rays:
%                  nearly parallel rays put estimates behind the cameras by
%                  chance, and such votes negate no camera. The sign of det(P(:,1:3)) does not tell: cameras with
%                  mirrored image axes have a negative determinant and positive
%                  depths in front. false takes every camera as given.
%     'Optimum'    true (the default): each point's certified minimax optimum;
%                  gap and status tell how far err is from the proven lower
%                  bound. false: the descent of QUELLAN alone (at Tol), bit for
%                  bit as before; status and gap are NaN
%     'Method'     with Optimum true: "optimum" (the default), the optimum
%                  straight from the start, no descent; "descent+optimum", the
%                  descent first and the optimum from its point (X the better
%                  of the two; slower, for those who want both)
%     'Criterion'  'linf' (the default): the minimax point above; 'l2': the
%                  least-squares point (the least sum of squared reprojection
%                  errors), polished from the certified minimax point (it needs
%                  Optimum true, the default) and proved the global minimum where a
%                  proof exists.
%                  err is still the worst error at X; info.cost is the sum of
%                  squares at X, info.status the verdict of the proof and
%                  info.gap (cost - lower) / lower with lower the proven lower
%                  bound on the least cost; info.statusnames are then
%                  'verified' (global minimum, gap at most 1e-12), 'local' (a
%                  local minimum, not proved global), 'behind', 'nonfinite',
%                  'iterlimit' (no convergence, or the descent ran into a
%                  camera's centre: X is then the minimax point), and the
%                  optimum's 'infeasible', 'unbounded',
%                  'notcertified' and 'badgap' carried over. With Threshold, the
%                  least-squares point of each point's inliers
%     'Threads'    the number of threads, 1 to 1024; default: as many as the
%                  work warrants (one per 1024 observations), at most the
%                  processors online. The results do not depend on it.
%     'Residuals'  false (the default); true adds info.residuals
%     'Threshold'  a positive number of pixels: each point's outliers are found
%                  by the optimum's proofs (it needs Optimum true, the default)
%                  and X and err come from its inliers only (see Outliers)
%     'Consensus'  'removal' (the default) or 'maximum' (with Threshold): the
%                  largest set of each point's observations that fits, proven
%     'ConsensusBudget'  the optimum calls the search of Consensus 'maximum'
%                  may make per point, 0 to 10^6; default 5000 (with Threshold)
%
%   Outliers: a minimax fit follows its worst observation, so one mismatched
%   feature moves the point. With Threshold eps, while the certified optimum of
%   a point's observations exceeds eps (its proven lower bound above eps), the
%   observations at that optimum (its support set, at most four) are removed:
%   no point fits all of them within eps, so each removed set holds an outlier.
%   Then every removed observation within eps of the last point comes back, and
%   the point is solved again. With Consensus 'maximum', a search over the sets
%   removed finds the largest set of observations that fits within eps and
%   proves it largest (or stops after ConsensusBudget optimum calls). A set is
%   taken to fit only where every residual, bounded above with its rounding
%   errors, is at most eps at its optimum, and not to fit only by the optimum's
%   proof. A removed set is proven to hold an outlier, not each observation in
%   it: the removal can take good observations with the bad ones. Where it
%   leaves one observation, the removed one that fits with it (proven) at the
%   point where the most observations fit comes back, and the give-back goes
%   on from there; two removed observations that fit each other but not the
%   one left are not looked for, so the removal can still end fewviews.
%   With 0.5 px noise and outliers of 20 to 60 px (Threshold 2) it lost most
%   3-view tracks with one outlier, a tenth to a half of 4- to 6-view tracks
%   with two or three, a few 8-view tracks with three; 12 views lost none.
%   Consensus 'maximum' (it lost none there) keeps the largest set that fits
%   and is the choice on tracks short for their outliers. Where a set's
%   optimum finds no point in front of all its cameras and proves nothing
%   (cameras facing apart from one centre), the first of its pairs proven not
%   to fit is removed instead. X, err, gap and status are those of the
%   inliers, and so are info.meanerr and info.worst (the worst inlier's row);
%   info.views, info.used and info.residuals still cover the outliers. A set
%   of observations of one view (a view seen twice) fixes no depth along its
%   ray and is never kept as fitting: valid needs inliers of two distinct
%   views. A search stopped by ConsensusBudget before it found two that fit
%   is 'budget' (X NaN), not 'fewviews'.
%
%   Each camera is scaled by a power of two before its rows are built: exact, so
%   no bit changes, and cameras of any scale (1e-200 or 1e200) work alike.
%
%   What refuses a point stays with that point: the rest of the scene comes
%   out as without it. The whole call is refused only when P is not a real
%   double 3-by-4-by-n array (or a cell array of 3-by-4 ones), obs not a real
%   double K-by-4 one, an index is neither NaN nor a positive integer, a view
%   index is above n (or a point index above the rows of Start), an option is
%   unknown or has a bad value, or the outputs for N points cannot be had
%   (quellan:memory); every such error names the input and has an identifier
%   quellan:<name>.
%
%   Example: two cameras and three points.
%     P = cat(3, [eye(3), [0; 0; 0]], [eye(3), [-1; 0; 0]]);
%     obs = [1 1 0.1 0.05; 1 2 -0.15 0.05; 2 1 0 0; 2 2 -0.2 0; 3 2 0.3 0.1];
%     [X, err, info] = quellan_triangulate(P, obs);
%     X                                 % rows 1 and 2: the points; row 3 NaN
%     info.exitnames(info.exit)         % point 3 has only one view: 'fewviews'
%
%   See also QUELLAN, QUELLAN_PROBLEM, QUELLAN_LINEAR, QUELLAN_RESIDUALS.

  quellan_nargout('quellan_triangulate', nargout, {'X', 'err', 'info'});
  if nargin < 2
    error('quellan:nargin', ...
          'quellan_triangulate: 2 inputs required (P and obs), then Name, Value pairs.');
  end
  P = cameras_of(P);
  if ~isa(obs, 'double') || ~isreal(obs) || issparse(obs) || ~ismatrix(obs) || size(obs, 2) ~= 4
    error('quellan:obs', ['quellan_triangulate: obs must be a real K-by-4 double array, ', ...
                          'one observation [point, view, u, v] a row; it is %s.'], describe(obs));
  end
  [opt, given] = options(varargin);
  check_start(opt.Start, P, obs);

  if opt.Consensus && opt.Threshold == 0
    error('quellan:Consensus', ['quellan_triangulate: Consensus ''maximum'' needs a ', ...
                                'Threshold (in pixels) to fit within.']);
  end
  if any(strcmp(given, 'ConsensusBudget')) && opt.Threshold == 0
    error('quellan:ConsensusBudget', ['quellan_triangulate: ConsensusBudget bounds the ', ...
                                      'search of Consensus ''maximum'', which needs a ', ...
                                      'Threshold (in pixels) to fit within.']);
  end
  % The optimum without the descent (direct), from the least-squares points of the rows unless
  % a start is named or given (rowstart).
  direct = opt.Optimum && ~strcmp(opt.Method, 'descent+optimum');
  if ~opt.Optimum && ~isempty(opt.Method)
    error('quellan:Method', ['quellan_triangulate: Method "%s" needs Optimum true; with ', ...
                             'Optimum false the descent runs alone.'], opt.Method);
  end
  % Outliers and the least-squares polish are the optimum's: with Optimum false asked for, the
  % call that would run it anyway is refused, as Method is.
  if ~opt.Optimum && opt.Threshold > 0
    error('quellan:Threshold', ['quellan_triangulate: Threshold needs Optimum true (the ', ...
                                'outliers are proven by the optimum); with Optimum false the ', ...
                                'descent runs alone.']);
  end
  if ~opt.Optimum && opt.Criterion
    error('quellan:Criterion', ['quellan_triangulate: Criterion ''l2'' needs Optimum true ', ...
                                '(it is polished from the certified minimax point); with ', ...
                                'Optimum false the descent runs alone.']);
  end
  linear = ischar(opt.Start);
  if linear
    opt.Start = zeros(0, 3);
  end
  rowstart = direct && ~linear && isempty(opt.Start);
  % The module's flags: one slot per option it takes, then whether info is asked for, the way
  % the optimum runs, the outliers' three and the criterion.
  flags = [opt.FixSigns, opt.Optimum, opt.Residuals, opt.Threads, nargout > 2, direct, rowstart, ...
           opt.Threshold, opt.Consensus, opt.ConsensusBudget, opt.Criterion];
  try
    [X, err, iters, ex, status, valid, gap, views, negated, res, start, starterr, fault, used, ...
     repeated, meanerr, worst, degenerate, inlier, outliers, consensus, maxinliers, cost] = ...
        quellan_scene(P, obs, opt.Tol, opt.Start, flags);
  catch problem
    quellan_nomodule('quellan_triangulate', problem, 'quellan_scene');
  end
  if fault(1) ~= 0
    refuse(fault, obs, size(P, 3), size(opt.Start, 1));
  end
  warn_degenerate(degenerate, obs);
  if nargout > 2
    info = struct();
    info.iters = iters;
    info.exit = ex;
    info.exitnames = {'looptest', 'revert', 'direction', 'step', 'nonfinite', 'repeated', ...
                      'fewviews', 'nostart', 'behind', 'optimum'};
    info.valid = valid ~= 0;
    info.gap = gap;
    info.status = status;
    if opt.Criterion
      info.statusnames = {'verified', 'local', 'behind', 'nonfinite', 'iterlimit', ...
                          'infeasible', 'unbounded', 'notcertified', 'badgap'};
      info.cost = cost;
    else
      info.statusnames = {'certified', 'exactfit', 'infeasible', 'unbounded', 'nonfinite', ...
                          'iterlimit', 'notcertified', 'badgap'};
    end
    info.views = views;
    info.repeated = repeated;
    info.used = used ~= 0;
    info.meanerr = meanerr;
    info.worst = worst;
    info.negated = reshape(find(negated), [], 1);
    info.start = start;
    info.starterr = starterr;
    if opt.Residuals
      info.residuals = res;
    end
    if opt.Threshold > 0
      info.inlier = inlier == 1;
      info.outliers = outliers;
      info.consensus = consensus;
      info.consensusnames = {'fit', 'maximum', 'budget', 'undecided', 'fewviews'};
      info.maxinliers = maxinliers;
    end
  end
end

function P = cameras_of(P)
% P as the module takes it, 3-by-4-by-n, from either form users hold: that array, or a cell array
% of 3-by-4 matrices.
  if iscell(P)
    if ~isvector(P) && ~isempty(P)
      error('quellan:P', ['quellan_triangulate: a cell array P must be a vector of 3-by-4 ', ...
                          'matrices, one a camera; it is %s.'], describe(P));
    end
    for k = 1:numel(P)
      c = P{k};
      if ~isa(c, 'double') || ~isreal(c) || issparse(c) || ~isequal(size(c), [3, 4])
        error('quellan:P', ['quellan_triangulate: P{%d} must be a real 3-by-4 double camera ', ...
                            'matrix; it is %s.'], k, describe(c));
      end
    end
    P = reshape(cat(3, zeros(3, 4, 0), P{:}), 3, 4, []);
  end
  if ~isa(P, 'double') || ~isreal(P) || issparse(P) || ndims(P) > 3 || ...
     size(P, 1) ~= 3 || size(P, 2) ~= 4
    hint = '';
    if size(P, 1) == 4 && size(P, 2) == 3 && ndims(P) <= 3
      hint = [' Each camera looks transposed (the row-vector form [X, 1] * P): ', ...
              'pass permute(P, [2, 1, 3]).'];
    end
    error('quellan:P', ['quellan_triangulate: P must be a real 3-by-4-by-n double array ', ...
                        '(or a cell array of 3-by-4 matrices); it is %s.%s'], describe(P), hint);
  end
end

function t = option_table()
% The options, one a row: the name, the default, and the check that turns a value given into
% the one passed on (or raises the error that names it). A new option is a row here; where the
% module takes it, a slot of its flags too.
  t = {
    'Tol',       1e-2,        @positive_value
    'Start',     zeros(0, 3), @start_value
    'FixSigns',  1,           @flag_value
    'Optimum',   1,           @flag_value
    'Method',    '',          @method_value
    'Criterion', 0,           @criterion_value
    'Threads',   0,           @threads_value
    'Residuals', 0,           @flag_value
    'Threshold', 0,           @positive_value
    'Consensus', 0,           @consensus_value
    'ConsensusBudget', 5000,  @budget_value
  };
end

function [opt, given] = options(args)
% The options as Name, Value pairs, or as a struct of them (its fields the names), or both: a
% struct where a name would be stands for its fields. A name given twice takes its last value.
% given: the names given, as the table spells them.
  table = option_table();
  names = table(:, 1).';
  opt = cell2struct(table(:, 2), names, 1);
  listed = strjoin(names(1:end - 1), ', ');
  pairs = {};
  where = [];
  for k = 1:numel(args)
    a = args{k};
    if isstruct(a) && mod(numel(pairs), 2) == 0
      if ~isscalar(a)
        error('quellan:option', ['quellan_triangulate: input %d must be an option name or ', ...
                                 'a scalar struct of options; it is %s.'], k + 2, describe(a));
      end
      f = fieldnames(a);
      for i = 1:numel(f)
        pairs(end + 1:end + 2) = {f{i}, a.(f{i})};
        where(end + 1:end + 2) = k + 2;
      end
    else
      pairs{end + 1} = a;
      where(end + 1) = k + 2;
    end
  end
  if mod(numel(pairs), 2) ~= 0
    error('quellan:option', ['quellan_triangulate: options come as Name, Value pairs; ', ...
                             'the last name has no value.']);
  end
  given = {};
  for k = 1:2:numel(pairs)
    name = pairs{k};
    if ~((ischar(name) && isrow(name)) || (isa(name, 'string') && isscalar(name)))
      error('quellan:option', ['quellan_triangulate: input %d must be an option name ', ...
                               '(%s or %s) or a struct of options; it is %s.'], where(k), ...
            listed, names{end}, describe(name));
    end
    which = find(strcmpi(char(name), names));
    if isempty(which)
      error('quellan:option', ['quellan_triangulate: unknown option ''%s''; the options ', ...
                               'are %s and %s.'], char(name), listed, names{end});
    end
    check = table{which, 3};
    opt.(names{which}) = check(names{which}, pairs{k + 1});
    given{end + 1} = names{which};
  end
end

function value = positive_value(name, value)
% Tol and Threshold: a positive finite real double scalar (Threshold in pixels).
  if ~(isa(value, 'double') && isreal(value) && isscalar(value) && ~issparse(value) && ...
       isfinite(value) && value > 0)
    unit = '';
    if strcmp(name, 'Threshold')
      unit = ' (pixels)';
    end
    error(['quellan:', name], ['quellan_triangulate: %s must be a positive finite real ', ...
                               'double scalar%s; it is %s.'], name, unit, describe(value));
  end
end

function value = start_value(~, value)
% "linear" (kept as 'linear': the caller passes it on as 0-by-3) or an N-by-3 array; its rows
% against the points come later.
  if (ischar(value) && isrow(value)) || (isa(value, 'string') && isscalar(value))
    if ~strcmpi(char(value), 'linear')
      error('quellan:Start', ['quellan_triangulate: Start must be "linear" or an ', ...
                              'N-by-3 real double array of starts; it is ''%s''.'], char(value));
    end
    value = 'linear';
  elseif ~(isa(value, 'double') && isreal(value) && ~issparse(value) && ismatrix(value) && ...
           size(value, 2) == 3 && size(value, 1) >= 1)
    hint = '';
    if isa(value, 'double') && ismatrix(value) && size(value, 1) == 3 && size(value, 2) >= 1
      hint = ' It looks transposed (one start a column): pass Start.''.';
    end
    error('quellan:Start', ['quellan_triangulate: Start must be "linear" or an N-by-3 ', ...
                            'real double array of starts, one point a row; it is %s.%s'], ...
          describe(value), hint);
  end
end

function value = method_value(~, value)
% "optimum" or "descent+optimum", in any case.
  if (ischar(value) && isrow(value)) || (isa(value, 'string') && isscalar(value))
    value = lower(char(value));
    if any(strcmp(value, {'optimum', 'descent+optimum'}))
      return;
    end
    value = sprintf('''%s''', value);
  else
    value = describe(value);
  end
  error('quellan:Method', ['quellan_triangulate: Method must be "optimum" or ', ...
                           '"descent+optimum"; it is %s.'], value);
end

function value = threads_value(~, value)
  % A double, as every numeric option is (an integer class is refused as it is for Tol).
  if ~(isa(value, 'double') && isreal(value) && isscalar(value) && ~issparse(value) && ...
       value >= 1 && value <= 1024 && value == round(value))
    error('quellan:Threads', ['quellan_triangulate: Threads must be an integer from 1 ', ...
                              'to 1024; it is %s.'], describe(value));
  end
  value = double(value);
end


function value = consensus_value(~, value)
% 'removal' (0) or 'maximum' (1).
  names = {'removal', 'maximum'};
  if (ischar(value) && isrow(value)) || (isa(value, 'string') && isscalar(value))
    k = find(strcmpi(char(value), names));
    if ~isempty(k)
      value = k - 1;
      return;
    end
  end
  given = describe(value);
  if (ischar(value) && isrow(value)) || (isa(value, 'string') && isscalar(value))
    given = ['''', char(value), ''''];
  end
  error('quellan:Consensus', ['quellan_triangulate: Consensus must be ''removal'' or ', ...
                              '''maximum''; it is %s.'], given);
end

function value = budget_value(~, value)
  if ~(isnumeric(value) && isreal(value) && isscalar(value) && ~issparse(value) && ...
       value >= 0 && value <= 1e6 && value == round(value))
    error('quellan:ConsensusBudget', ['quellan_triangulate: ConsensusBudget must be an ', ...
                                      'integer from 0 to 1000000 (optimum calls a point); ', ...
                                      'it is %s.'], describe(value));
  end
  value = double(value);
end

function value = criterion_value(~, value)
% 'linf' (0) or 'l2' (1), in any case, as a char row or a string.
  if isa(value, 'string') && isscalar(value)
    value = char(value);
  end
  if ischar(value) && isrow(value) && any(strcmpi(value, {'linf', 'l2'}))
    value = double(strcmpi(value, 'l2'));
    return;
  end
  given = describe(value);
  if ischar(value) && isrow(value) && numel(value) <= 20
    given = ['''', value, ''''];
  end
  error('quellan:Criterion', ['quellan_triangulate: Criterion must be ''linf'' or ''l2''; ', ...
                              'it is %s.'], given);
end

function value = flag_value(name, value)
  if ~((islogical(value) || isnumeric(value)) && isreal(value) && isscalar(value) && ...
       ~issparse(value) && (value == 0 || value == 1))
    error(['quellan:', name], ['quellan_triangulate: %s must be true or false; ', ...
                               'it is %s.'], name, describe(value));
  end
  value = double(value);
end

function check_start(start, P, obs)
% A 3-by-3 Start is either way round. Taken as given, it is refused where each point's column
% is in front of every camera that sees the point while most of its rows are not (at a depth
% of zero or less in one of them): the transpose was meant. (The rows of a transposed Start
% are its x, y and z coordinates; the z row is often in front, so "every row behind" would
% miss the usual case.)
  if ~isequal(size(start), [3, 3]) || ~all(isfinite(start(:)))
    return;
  end
  cols_ahead = true;
  seen = 0;
  rows_not = 0;
  for p = 1:3
    v = obs(obs(:, 1) == p & all(isfinite(obs(:, 3:4)), 2), 2);
    v = v(v >= 1 & v <= size(P, 3) & v == round(v));
    if isempty(v)
      continue;
    end
    seen = seen + 1;
    w = reshape(P(3, :, v), 4, []);
    rows_not = rows_not + ~all([start(p, :), 1] * w > 0);
    cols_ahead = cols_ahead && all([start(:, p).', 1] * w > 0);
  end
  if seen > 0 && cols_ahead && 2 * rows_not > seen
    error('quellan:Start', ['quellan_triangulate: Start is 3-by-3 and looks transposed (one ', ...
                            'start a column): each point''s column is in front of the cameras ', ...
                            'that see it, while %d of its %d rows are not; pass Start.''.'], ...
          rows_not, seen);
  end
end

function warn_degenerate(degenerate, obs)
% One warning naming the cameras that observations use and that cannot be used: not finite,
% or with a last row of zeros (no depth).
  bad = find(degenerate);
  if isempty(bad)
    return;
  end
  bad = bad(ismember(bad, obs(:, 2)));
  if isempty(bad)
    return;
  end
  list = sprintf('%d, ', bad);
  if isscalar(bad)
    which = 'camera';
    whose = 'its';
  else
    which = 'cameras';
    whose = 'their';
  end
  warning('quellan:degenerateCamera', ['quellan_triangulate: %s %s cannot be used (not ', ...
          'finite, or P(3,:) zero: no depth); %s observations are left out.'], which, ...
          list(1:end - 2), whose);
end

function refuse(fault, obs, n, nstart)
% The refusal the scene module answered with, as an error naming the input.
  row = fault(2);
  switch fault(1)
    case 1
      error('quellan:obsPoint', ['quellan_triangulate: obs(%d,1) must be a point index, an ', ...
                                 'integer from 1 to 2147483647 (or NaN, not seen); it is %s.%s'], ...
            row, number(obs(row, 1)), transposed(obs, n));
    case 2
      rows = 'rows';
      if nstart == 1
        rows = 'row';
      end
      error('quellan:Start', ['quellan_triangulate: Start has %d %s, one per point, but ', ...
                              'obs(%d,1) is point %s.'], nstart, rows, row, number(obs(row, 1)));
    case 3
      error('quellan:obsView', ['quellan_triangulate: obs(%d,2) must be a view index, an ', ...
                                'integer from 1 to 2147483647 (or NaN, not seen); it is %s.%s'], ...
            row, number(obs(row, 2)), transposed(obs, n));
    case 4
      error('quellan:obsView', ['quellan_triangulate: obs(%d,2) is %s, above the %d cameras ', ...
                                'of P.%s'], row, number(obs(row, 2)), n, transposed(obs, n));
    case 5
      error('quellan:memory', ['quellan_triangulate: out of memory: the working memory of ', ...
                               'the largest point, %d observations, times the threads ', ...
                               'cannot be obtained; fewer Threads may do.'], row);
    case 6
      error('quellan:obs', ['quellan_triangulate: point %d has more than 715827882 ', ...
                            'observations.'], row);
    case 8
      error('quellan:memory', ['quellan_triangulate: out of memory: the outputs for %d ', ...
                               'points (N, the largest point index in obs) cannot be made.'], row);
    otherwise
      error('quellan:Optimum', 'quellan_triangulate: Optimum is not part of this build.');
  end
end

function hint = transposed(obs, n)
% A 4-by-4 obs refused for its indices whose transpose has good ones: the hint that says so.
  hint = '';
  if ~isequal(size(obs), [4, 4])
    return;
  end
  idx = obs(1, :);
  views = obs(2, :);
  good = @(i) isnan(i) | (i >= 1 & i <= 2147483647 & i == round(i));
  if all(good(idx)) && all(good(views) & ~(views > n))
    hint = ' obs looks transposed (one observation a column): pass obs.''.';
  end
end

function s = number(v)
% A value as text, exactly where it is not short.
  s = sprintf('%.15g', v);
  if str2double(s) ~= v && ~isnan(v)
    s = sprintf('%.17g', v);
  end
end

function s = describe(a)
% As quellan_describe, and a real or logical scalar by its value, with its class where it is
% not double: "-1", "single 2", "int8 1", "logical 1".
  s = quellan_describe(a);
  if isscalar(a) && isa(a, 'double') && isreal(a)
    s = number(a);
  elseif isscalar(a) && isa(a, 'single') && isreal(a)
    s = ['single ', single_number(a)];
  elseif isscalar(a) && isnumeric(a) && isreal(a)
    s = sprintf('%s %s', class(a), number(double(a)));
  elseif islogical(a) && isscalar(a)
    s = sprintf('logical %d', a);
  end
end

function s = single_number(v)
% A single as the shortest text that reads back as it: 0.01, not 0.0099999997764825821.
  for digits = 1:9
    s = sprintf('%.*g', digits, v);
    if single(str2double(s)) == v || isnan(v)
      return;
    end
  end
end

%!test
%! % The example of the help: two points solved, the third seen once.
%! P = cat(3, [eye(3), [0; 0; 0]], [eye(3), [-1; 0; 0]]);
%! obs = [1 1 0.1 0.05; 1 2 -0.15 0.05; 2 1 0 0; 2 2 -0.2 0; 3 2 0.3 0.1];
%! [X, err, info] = quellan_triangulate(P, obs);
%! assert(X(1:2, :), [0.4, 0.2, 4; 0, 0, 5], 1e-12);
%! assert(all(isnan(X(3, :))) && isnan(err(3)));
%! assert(info.exitnames(info.exit(3)), {'fewviews'});
%! assert(info.valid.', [true, true, false]);
%! assert(info.views.', [2, 2, 1]);

%!test
%! % Per point the bits of quellan on the rows quellan_problem builds in the canonical order (by
%! % view, then u, then v), from the same start; the observations in any order.
%! K = [600, 0, 320; 0, 600, 240; 0, 0, 1];
%! P = cat(3, K * [eye(3), [0; 0; 0]], K * [eye(3), [-1; 0; 0]], K * [eye(3), [0; -1; 0]]);
%! pts = [0.5, -0.2, 5; -0.3, 0.4, 6; 0.1, 0.1, 4];
%! obs = zeros(0, 4);
%! for p = 1:3
%!   for j = 1:3
%!     h = P(:, :, j) * [pts(p, :).'; 1];
%!     obs(end + 1, :) = [p, j, h(1) / h(3) + 0.3 * (j - 2), h(2) / h(3) - 0.2 * (p - 2)];
%!   end
%! end
%! obs = obs([9 1 5 2 7 3 8 4 6], :);
%! start = pts + 0.05;
%! [X, err, info] = quellan_triangulate(P, obs, 'Start', start, 'Threads', 2, 'Optimum', false);
%! for p = 1:3
%!   rows = find(obs(:, 1) == p);
%!   [~, order] = sortrows(obs(rows, 2:4));
%!   rows = rows(order);
%!   [A1, A2, b1, b2, C, d] = quellan_problem(P(:, :, obs(rows, 2)), obs(rows, 3:4).');
%!   [x, ~, iters] = quellan(A1, A2, b1, b2, C, d, start(p, :).', 1e-2);
%!   [~, F] = quellan_residuals(A1, A2, b1, b2, C, d, x);
%!   assert(X(p, :), x.');
%!   assert([err(p), info.iters(p)], [F, iters]);
%! end

%!test
%! % A camera given as -P is negated back; the points do not change.
%! P = cat(3, [eye(3), [0; 0; 0]], [eye(3), [-1; 0; 0]], [eye(3), [0; -1; 0]]);
%! obs = [1 1 0.1 0.05; 1 2 -0.15 0.05; 1 3 0.1 -0.2; 2 1 0 0; 2 2 -0.2 0; 2 3 0 -0.2];
%! [X, ~, info] = quellan_triangulate(P, obs);
%! P(:, :, 2) = -P(:, :, 2);
%! [Xw, ~, infow] = quellan_triangulate(P, obs);
%! assert(isempty(info.negated) && isequal(infow.negated, 2));
%! assert(Xw, X);

%!test
%! % What refuses a point stays with it: points seen once (point 4 once its NaN observation is
%! % left out) come back NaN and not valid, the others keep their bits; nor does the number of
%! % threads change a bit.
%! P = cat(3, [eye(3), [0; 0; 0]], [eye(3), [-1; 0; 0]], [eye(3), [0; -1; 0]]);
%! obs = [1 1 0.1 0.05; 1 2 -0.15 0.05; 1 3 0.1 -0.2; 2 1 0 0.01; 2 2 -0.2 0; 2 3 0 -0.2];
%! [X, err] = quellan_triangulate(P, obs, 'Threads', 1);
%! more = [obs; 3 2 0.3 0.1; 4 1 0.2 0.1; 4 3 NaN 0.1];
%! [Xm, errm, info] = quellan_triangulate(P, more, 'Threads', 3);
%! assert(num2hex([Xm(1:2, :)(:); errm(1:2)]), num2hex([X(:); err]));
%! assert(all(isnan([Xm(3:4, :), errm(3:4)])(:)));
%! assert(info.exitnames(info.exit(3:4)), {'fewviews', 'fewviews'});
%! assert(info.used.', [true(1, 6), false, false, false]);
%! assert(info.valid.', [true, true, false, false]);

%!error <quellan_triangulate: Tol must be a positive finite real double scalar; it is -1.>
%! quellan_triangulate(eye(3, 4), [1 1 0 0], 'Tol', -1)
%!error <quellan_triangulate: obs\(1,2\) is 2, above the 1 cameras of P.>
%! quellan_triangulate(eye(3, 4), [1 2 0 0])
%!error <quellan_triangulate: unknown option 'Tolerance'>
%! quellan_triangulate(eye(3, 4), [1 1 0 0], 'Tolerance', 1)

%!demo
%! % Three points seen by three cameras: one in three views, one in two, one in one only.
%! K = [500 0 320; 0 500 240; 0 0 1];
%! P = cat(3, K * [eye(3), [0; 0; 0]], K * [eye(3), [-1; 0; 0]], K * [eye(3), [0; -1; 0]]);
%! obs = [1 1 370.2 220.1; 1 2 270.1 219.7; 1 3 369.8 120.3
%!        2 1 300.4 260.2; 2 3 299.9 160.0
%!        3 2 250.0 240.0];
%! [X, err, info] = quellan_triangulate(P, obs);
%! for p = 1:3
%!   if isnan(info.status(p))
%!     printf('point %d: refused, %s\n', p, info.exitnames{info.exit(p)});
%!   else
%!     printf('point %d: X = [%8.4f %8.4f %8.4f], worst error %.4f px, %s, gap %.1e\n', ...
%!            p, X(p, :), err(p), info.statusnames{info.status(p)}, info.gap(p));
%!   end
%! end
