function [results, varargout] = quellan_demo(data, outdir, varargin)
%QUELLAN_DEMO  Minimax triangulation demo: tables, pictures.
%   QUELLAN_DEMO() makes a synthetic scene on the spot (12 cameras on a ring,
%   400 points seen in 2 to 8 views each with image noise of about 0.5 pixel,
%   one point in 40 with a view displaced by 20 to 60 pixels) and
%   triangulates it as a user does, in one call of QUELLAN_TRIANGULATE with
%   its defaults: each point's certified minimax optimum. For comparison it
%   also makes a second call with 'Optimum', false: the descent of QUELLAN
%   from each point's linear estimate (QUELLAN_LINEAR). It prints a table: the
%   number of points and views per point; the median and largest worst
%   reprojection error in pixels of the linear estimate, of the descent and of
%   the optimum; the time per point of each call; the descent's iterations;
%   and how many points got each status of the optimum (certified, ...).
%
%   QUELLAN_DEMO(folder) does the same for the synthetic scene and for the
%   real sequences found in folder, read by QUELLAN_LOAD_VGG (which says where
%   they come from):
%     folder/dinosaur/  viff.xy and dino_Ps.mat (or dino_cameras.txt)
%     folder/house/     house.00N.P and house.00N.corners for each view N, and
%                       house.nview-corners
%
%   QUELLAN_DEMO(folder, outdir) also draws pictures into outdir, each as PNG
%   and as PDF (vector, for a paper). Orange marks what is fitted badly and
%   nothing else: the points whose worst error at the optimum is above ten
%   times the median and above one pixel (in the outliers picture, the
%   outliers found); the linear start is blue, the descent black, the optimum
%   green.
%     <name>-points        the reconstruction with equal axes, seen obliquely
%                          from behind the cameras and from above (z up is the
%                          cameras' mean up direction), each camera a small
%                          frustum, and the points alone, closer (the titles
%                          say how many of the points are in the frame)
%     <name>-residuals     every point's worst reprojection error at the
%                          optimum against the linear start's, their ratio,
%                          the distributions of the three, and how far above
%                          the certified lower bound the start and the descent
%                          end
%     <name>-observations  the histogram of every observation's reprojection
%                          error, and the errors per camera (of a model: per
%                          camera of the model, by its id, as the table)
%     synthetic-truth      (the synthetic scene, whose points are known) the
%                          3-D error against the truth of the linear start,
%                          the descent and the optimum, and against the worst
%                          reprojection error
%     <name>-outliers      the outliers QUELLAN_TRIANGULATE finds with a
%                          Threshold of 2 px: the points that had any, at
%                          their inliers' fit (a line from the fit of all
%                          their views), and the image of the camera with the
%                          most outliers, each with a line to where its
%                          point's inlier fit projects
%     <name>-criteria      the minimax point against the least-squares point
%                          ('Criterion', 'l2'), each judged by the other's
%                          measure too: per point the ratio of their worst
%                          errors and of their RMS errors, and both ratios'
%                          distributions
%   QUELLAN_DEMO(model, ...) triangulates the reconstruction model (a COLMAP
%   sparse model folder or a Bundler .out file, read by QUELLAN_READ_MODEL)
%   and also prints statistics per camera: its model, images, observations,
%   those not undistorted, and the median and largest worst residual of the
%   points it sees.
%   Use '' as folder for the synthetic scene alone. In GNU Octave without a
%   display gnuplot draws them. When they cannot be drawn, the demo says "no
%   pictures:" and why.
%
%   results = QUELLAN_DEMO(...) also returns, per data set, a struct with the
%   fields name, nviews (views per point), x (3-by-n points), err (their worst
%   residuals), status (indices into statusnames), statusnames, gap and
%   seconds (of the default call of QUELLAN_TRIANGULATE), x0 and F0 (the
%   linear estimates and their worst residuals), and descent, a struct of x,
%   err, iters and seconds (of the call with 'Optimum', false).
%
%   See also QUELLAN_TRIANGULATE, QUELLAN, QUELLAN_PROBLEM, QUELLAN_RESIDUALS.

  quellan_nargout('quellan_demo', nargout, {'results'});
  if nargin > 2
    error('quellan:inputCount', ['quellan_demo: at most 2 inputs (a data folder or model, ', ...
                                 'and a folder for the pictures); it was given %d.'], nargin);
  end
  if nargin < 1
    data = '';
  end
  if nargin < 2
    outdir = '';
  end
  if ~is_text(data)
    error('quellan:folder', ['quellan_demo: data must be a data folder or a model (text), or ', ...
                             ''''' for the synthetic scene alone; it is %s.'], quellan_describe(data));
  end
  if ~is_text(outdir)
    error('quellan:folder', ['quellan_demo: outdir must be a folder for the pictures (text), ', ...
                             'or '''' for none; it is %s.'], quellan_describe(outdir));
  end
  data = char(data);
  outdir = char(outdir);
  tol = 1e-2;   % the tol the help of quellan recommends
  outlier_px = 2;   % the outliers' picture: observations that fit within 2 px are inliers

  if isempty(data)
    sets = {synthetic_scene()};
  elseif ~exist(data, 'file')
    error('quellan:noData', ['quellan_demo: %s does not exist (a data folder with dinosaur/ or ', ...
                             'house/, a COLMAP model folder or a Bundler .out file).'], data);
  elseif is_model(data)
    sets = {load_model(data)};
  else
    sets = {synthetic_scene()};
    if exist(fullfile(data, 'dinosaur', 'viff.xy'), 'file')
      sets{end + 1} = load_dinosaur(fullfile(data, 'dinosaur'));
    end
    if exist(fullfile(data, 'house', 'house.nview-corners'), 'file')
      sets{end + 1} = load_house(fullfile(data, 'house'));
    end
    if isscalar(sets)
      error('quellan:noData', 'quellan_demo: no dinosaur/viff.xy or house/house.nview-corners in %s.', data);
    end
  end

  [pictures, why] = prepare_pictures(outdir);
  results = struct('name', {}, 'nviews', {}, 'x', {}, 'err', {}, 'status', {}, ...
                   'statusnames', {}, 'gap', {}, 'seconds', {}, 'x0', {}, 'F0', {}, ...
                   'descent', {});
  for k = 1:numel(sets)
    s = sets{k};
    [r, obs] = triangulate(s, tol);
    report(s, r);
    if isfield(s, 'model')
      report_cameras(s, r);
    end
    if pictures
      why = draw(s, r, obs, tol, outlier_px, outdir);
      pictures = isempty(why);
    end
    r.name = s.name;
    results(k) = orderfields(r, results);
  end
  if nargout == 0
    clear results;
  end
  if pictures
    fprintf('pictures in %s\n', outdir);
  elseif ~isempty(outdir)
    fprintf('no pictures: %s\n', why);
  end
end

% ---------------------------------------------------------------------------------------------
% Triangulation of every point, and the table.

function [r, obs] = triangulate(s, tol)
% The whole data set as a user triangulates it: one call of QUELLAN_TRIANGULATE with its
% defaults (the certified optimum); then, for comparison, one with Optimum false (the descent
% from the linear estimates). obs: the observations of the calls.
  n = numel(s.views);
  counts = cellfun(@numel, s.views);
  obs = zeros(sum(counts), 4);
  last = 0;
  for p = 1:n
    rows = last + (1:counts(p));
    obs(rows, :) = [repmat(p, counts(p), 1), s.views{p}(:), s.uv{p}.'];
    last = rows(end);
  end
  quellan_triangulate(s.P, obs(1:min(end, 2), :));   % the modules loaded before the clock runs
  started = tic;
  [X, err, info] = quellan_triangulate(s.P, obs);
  r.seconds = toc(started);
  r.x = X.';
  r.err = err.';
  r.status = info.status.';
  r.statusnames = info.statusnames;
  r.gap = info.gap.';
  r.nviews = info.views.';
  started = tic;
  [X, err, info] = quellan_triangulate(s.P, obs, 'Tol', tol, 'Optimum', false);
  d.seconds = toc(started);
  d.x = X.';
  d.err = err.';
  d.iters = info.iters.';
  r.descent = d;
  r.x0 = info.start.';
  r.F0 = info.starterr.';
end

function report(s, r)
  n = numel(r.err);
  d = r.descent;
  fprintf('\n%s: %d points, %d to %d views per point (mean %.1f)\n', s.title, n, ...
          min(r.nviews), max(r.nviews), mean(r.nviews));
  fprintf('                                linear start      descent      optimum (the default)\n');
  fprintf('  worst residual, median (px) %12.4f %12.4f %12.4f\n', median(r.F0), median(d.err), ...
          median(r.err));
  fprintf('  worst residual, max (px)    %12.4f %12.4f %12.4f\n', max(r.F0), max(d.err), ...
          max(r.err));
  fprintf('  time per point (us)                      %12.1f %12.1f\n', 1e6 * d.seconds / n, ...
          1e6 * r.seconds / n);
  fprintf('  descent: iterations mean %.1f, max %d\n', mean(d.iters), max(d.iters));
  counts = {};
  for k = 1:numel(r.statusnames)
    if any(r.status == k)
      counts{end + 1} = sprintf('%d %s', nnz(r.status == k), r.statusnames{k});
    end
  end
  if any(isnan(r.status))
    counts{end + 1} = sprintf('%d refused', nnz(isnan(r.status)));
  end
  fprintf('  optimum: %s\n', strjoin(counts, ', '));
end

% ---------------------------------------------------------------------------------------------
% The data sets: s.name, s.title, s.P (3-by-4-by-views), s.views{p} (the views of point p) and
% s.uv{p} (2-by-numel(s.views{p}), the image points in those views).

function s = synthetic_scene()
% Made with a fixed generator of its own, so the scene is the same on every host.
  ncam = 12;
  f = 800;
  cx = 320;
  cy = 240;
  s.P = zeros(3, 4, ncam);
  for k = 0:ncam - 1
    th = 2 * pi * k / ncam;
    c = [6 * cos(th); 6 * sin(th); 1];
    fwd = -c / sqrt((c(1) * c(1) + c(2) * c(2)) + c(3) * c(3));
    right = [fwd(2); -fwd(1); 0];                     % fwd x (0, 0, 1)
    right = right / sqrt((right(1) * right(1) + right(2) * right(2)) + right(3) * right(3));
    down = [fwd(2) * right(3) - fwd(3) * right(2); ...
            fwd(3) * right(1) - fwd(1) * right(3); ...
            fwd(1) * right(2) - fwd(2) * right(1)];   % fwd x right
    R = [right.'; down.'; fwd.'];
    t = -[(R(1, 1) * c(1) + R(1, 2) * c(2)) + R(1, 3) * c(3); ...
          (R(2, 1) * c(1) + R(2, 2) * c(2)) + R(2, 3) * c(3); ...
          (R(3, 1) * c(1) + R(3, 2) * c(2)) + R(3, 3) * c(3)];
    Rt = [R, t];
    s.P(:, :, k + 1) = [f * Rt(1, :) + cx * Rt(3, :); f * Rt(2, :) + cy * Rt(3, :); Rt(3, :)];
  end
  npts = 400;
  seed = 20240501;
  s.views = cell(1, npts);
  s.uv = cell(1, npts);
  outliers = 0;
  s.truth = zeros(3, npts);
  for p = 0:npts - 1
    [X, seed] = uniform(seed, 3);
    X = 2 * X - 1;
    s.truth(:, p + 1) = X;
    [a, seed] = uniform(seed, 2);
    first = floor(a(1) * ncam);
    count = 2 + floor(a(2) * 7);
    v = mod(first + (0:count - 1), ncam) + 1;
    uv = zeros(2, count);
    for j = 1:count
      Pj = s.P(:, :, v(j));
      h = ((Pj(:, 1) * X(1) + Pj(:, 2) * X(2)) + Pj(:, 3) * X(3)) + Pj(:, 4);
      [e, seed] = uniform(seed, 24);
      uv(:, j) = [h(1) / h(3) + 0.5 * (sum12(e(1:12)) - 6); ...
                  h(2) / h(3) + 0.5 * (sum12(e(13:24)) - 6)];
    end
    if mod(p, 40) == 0
      [e, seed] = uniform(seed, 2);
      uv(:, 1) = uv(:, 1) + [20 + 40 * e(1); -(20 + 40 * e(2))];
      outliers = outliers + 1;
    end
    s.views{p + 1} = v;
    s.uv{p + 1} = uv;
  end
  s.name = 'synthetic';
  s.title = sprintf('synthetic (%d cameras on a ring, %d outliers)', ncam, outliers);
end

function [u, seed] = uniform(seed, n)
% n numbers in (0, 1) from the minimal standard generator, exact in doubles.
  u = zeros(n, 1);
  for k = 1:n
    seed = mod(16807 * seed, 2147483647);
    u(k) = seed / 2147483647;
  end
end

function t = sum12(e)
% The twelve numbers added from first to last.
  t = 0;
  for k = 1:numel(e)
    t = t + e(k);
  end
end

function yes = is_text(a)
% A name as the demo takes one: a char row or a string scalar; empty (no name) too.
  yes = isempty(a) || (ischar(a) && isrow(a)) || (isa(a, 'string') && isscalar(a));
end

function yes = is_model(data)
  yes = exist(fullfile(data, 'cameras.txt'), 'file') || exist(fullfile(data, 'cameras.bin'), 'file') ...
        || (numel(data) > 4 && strcmpi(data(end-3:end), '.out'));
end

function s = load_model(path)
% A reconstruction: its points with two views or more.
  [s.P, obs, s.model] = quellan_read_model(path);
  s.obs = obs;
  counts = accumarray(obs(:, 1), 1, [numel(s.model.points.id), 1]);
  keep = find(counts >= 2);
  [~, order] = sort(obs(:, 1));
  rows = mat2cell(order, counts, 1);
  s.views = cellfun(@(r) obs(r, 2).', rows(keep).', 'UniformOutput', false);
  s.uv = cellfun(@(r) obs(r, 3:4).', rows(keep).', 'UniformOutput', false);
  s.kept = keep;
  s.name = 'model';
  s.title = sprintf('%s model %s (%d images, %d cameras)', s.model.format, path, size(s.P, 3), ...
                    numel(s.model.cameras.id));
end

function report_cameras(s, r)
% Per camera: its model, images, observations (and those not undistorted), and the worst
% residuals of the points it sees.
  m = s.model;
  err = nan(numel(m.points.id), 1);
  err(s.kept) = r.err;
  cam_of_view = m.images.camera;
  fprintf('  camera  model                  images  observations  not undistorted  err median  max (px)\n');
  for c = 1:numel(m.cameras.id)
    rows = cam_of_view(s.obs(:, 2)) == c;
    e = err(s.obs(rows, 1));
    e = e(isfinite(e));
    failed = 0;
    if ~isempty(m.failed)
      failed = sum(cam_of_view(m.failed(:, 2)) == c);
    end
    if isempty(e)
      e = nan;
    end
    fprintf('  %6d  %-22s %6d  %12d  %15d  %10.4f  %8.4f\n', m.cameras.id(c), m.cameras.model{c}, ...
            sum(cam_of_view == c), sum(rows), failed, median(e), max(e));
  end
end

function s = load_dinosaur(folder)
  [s.P, obs] = quellan_load_vgg(folder, 'dinosaur');
  [s.views, s.uv] = tracks_of(obs);
  s.name = 'dinosaur';
  s.title = sprintf('dinosaur (%d cameras)', size(s.P, 3));
end

function s = load_house(folder)
  [s.P, obs] = quellan_load_vgg(folder, 'house');
  [s.views, s.uv] = tracks_of(obs);
  s.name = 'house';
  s.title = sprintf('model house (%d views)', size(s.P, 3));
end

function [views, uv] = tracks_of(obs)
% The points of at least two views, each its views and image points (obs as the loader gives
% it: by point, then view).
  counts = accumarray(obs(:, 1), 1);
  starts = cumsum([1; counts(1:end - 1)]);
  keep = find(counts >= 2);
  views = cell(1, numel(keep));
  uv = cell(1, numel(keep));
  for k = 1:numel(keep)
    rows = starts(keep(k)):starts(keep(k)) + counts(keep(k)) - 1;
    views{k} = obs(rows, 2).';
    uv{k} = obs(rows, 3:4).';
  end
end

% ---------------------------------------------------------------------------------------------
% Pictures.

function s = counted(n, noun)
% "1 point", "2 points".
  s = sprintf('%d %s', n, noun);
  if n ~= 1
    s = [s, 's'];
  end
end

function key(ax, parts, where)
% A legend of the series drawn: parts is {handle, label; ...}. A series with no data draws no
% line (its handle is empty) and is left out, so that each label stays with its line.
  drawn = ~cellfun(@isempty, parts(:, 1));
  if any(drawn)  % (no certified point: the gaps' panel draws nothing)
    legend(ax, [parts{drawn, 1}], parts(drawn, 2), 'location', where);
  end
end

function [ok, why] = prepare_pictures(outdir)
% True when PNGs can be written: outdir exists and a graphics toolkit draws without a display;
% otherwise why says what is missing.
  ok = ~isempty(outdir);
  why = '';
  if ~ok
    return;
  end
  if ~exist(outdir, 'dir')
    mkdir(outdir);
  end
  if exist('OCTAVE_VERSION', 'builtin')
    kits = available_graphics_toolkits();
    if isempty(getenv('DISPLAY')) || ~any(strcmp(kits, graphics_toolkit()))
      if any(strcmp(kits, 'gnuplot'))
        warning('off', 'Octave:gnuplot-graphics');
        graphics_toolkit('gnuplot');
      else
        why = 'no graphics toolkit draws without a display (Debian package gnuplot-nox)';
        ok = false;
      end
    end
  end
end

function why = draw(s, r, obs, tol, outlier_px, outdir)
% Writes the pictures of a data set, each as PNG and PDF; why is '' when all are written, or
% what went wrong.
  why = '';
  before = get(0, 'children');
  base = fullfile(outdir, s.name);
  % The pictures of an earlier run of this data set go first: none is left to pass for this
  % run's where drawing fails.
  for kind = {'points', 'residuals', 'observations', 'truth', 'outliers', 'criteria'}
    for ext = {'.png', '.pdf'}
      old = [base, '-', kind{1}, ext{1}];
      if exist(old, 'file') == 2
        delete(old);
      end
    end
  end
  try
    bad = badly_fitted(r);
    draw_scene(s, r, bad, [base, '-points']);
    draw_residuals(s, r, bad, [base, '-residuals']);
    draw_observations(s, r, obs, bad, [base, '-observations']);
    if isfield(s, 'truth')
      draw_truth(s, r, bad, [base, '-truth']);
    end
    draw_outliers(s, r, obs, tol, outlier_px, [base, '-outliers']);
    draw_criteria(s, obs, r.x, bad, [base, '-criteria']);
  catch problem
    why = sprintf('drawing %s failed: %s', s.name, problem.message);
    if ~isempty(strfind(problem.message, 'ft_text_renderer'))
      why = [why, ' (Octave finds no font to draw text with: Debian package fonts-freefont-otf)'];
    end
    close(setdiff(get(0, 'children'), before));
  end
end

function bad = badly_fitted(r)
% The points fitted badly: a worst error at the optimum above ten times the median and above
% one pixel (a near-exact scene, its median 1e-13 px, has none at 1e-10 px), or no point.
  bad = ~(r.err <= max(10 * middle(r.err(isfinite(r.err))), 1)) | ~all(isfinite(r.x), 1);
end

function m = middle(v)
% The median, NaN of no values (a picture's label where a set is empty).
  m = NaN;
  if ~isempty(v)
    m = median(v);
  end
end

function [lo, hi] = widened(lo, hi)
% Axis limits lo < hi on a log axis: where the data have no spread (every value on one floor),
% a decade around them.
  if ~(hi > lo)
    lo = lo / 3;
    hi = hi * 3;
  end
end

function save_figure(fig, base)
% The picture as base.png (for the screen) and base.pdf (vector, for a paper).
  print(fig, [base, '.png'], '-dpng', '-r90');
  position = get(fig, 'paperposition');
  set(fig, 'papersize', position(3:4));   % the page of the PDF is the picture
  print(fig, [base, '.pdf'], '-dpdf');
  close(fig);
end

function [blue, orange, green, black] = colours()
% Blue the linear start (and plain points), black the descent, green the optimum; orange only
% what is fitted badly.
  blue = [0 0.45 0.74];
  orange = [0.85 0.33 0.1];
  green = [0.2 0.6 0.2];
  black = [0 0 0];
end

function f = scene_frame(s, x, bad)
% The frame the point views are drawn in, from the cameras and the points x (3-by-N) of which
% bad are badly fitted: f.W (rows: x, y and z = up, the cameras' mean up direction), f.origin,
% f.inside (the points within the bulk of the well fitted ones: tracks of nearly parallel rays
% land anywhere), the cameras' centres f.C and frusta f.frusta in the frame.
  ncam = size(s.P, 3);
  centres = zeros(3, ncam);
  looks = zeros(3, ncam);
  rights = zeros(3, ncam);
  downs = zeros(3, ncam);
  for j = 1:ncam
    [centres(:, j), rights(:, j), downs(:, j), looks(:, j)] = camera_frame(s.P(:, :, j));
  end
  up = -sum(downs, 2);
  up = up / norm(up);
  fitted = ~bad & all(isfinite(x), 1);
  lo = quantile_rows(x(:, fitted), 0.01);
  hi = quantile_rows(x(:, fitted), 0.99);
  margin = 0.25 * (hi - lo);
  f.inside = all(isfinite(x), 1) & all(bsxfun(@ge, x, lo - margin) & bsxfun(@le, x, hi + margin), 1);
  X = x(:, f.inside & fitted);
  % y = towards the cameras (from the middle of the points, across), x across; a scene ringed
  % by cameras takes the widest horizontal spread of the points as x.
  f.origin = mean(X, 2);
  toward = mean(centres, 2) - f.origin;
  toward = toward - up * (up.' * toward);
  reach = mean(sqrt(sum(bsxfun(@minus, centres, f.origin) .^ 2, 1)));
  if norm(toward) > 0.3 * reach
    ey = toward / norm(toward);
    ex = cross(ey, up);
  else
    flat = bsxfun(@minus, X, f.origin);
    flat = flat - up * (up.' * flat);
    [U, ~, ~] = svd(flat * flat.');  % 3-by-3: svd(flat, 0) of a wide flat makes its N-by-N V
    ex = U(:, 1) / norm(U(:, 1));
    ey = cross(up, ex);
  end
  f.W = [ex, ey, up].';
  Xs = f.W * bsxfun(@minus, X, f.origin);
  f.C = f.W * bsxfun(@minus, centres, f.origin);
  spread = max(max([Xs, f.C], [], 2) - min([Xs, f.C], [], 2));
  f.frusta = frustum_lines(f.C, f.W * rights, f.W * downs, f.W * looks, 0.07 * spread);
end

function Y = in_frame(f, X)
  Y = f.W * bsxfun(@minus, X, f.origin);
end

function draw_scene(s, r, bad, file)
% Three panels: the scene with its cameras, the same from above, the points alone and closer,
% the badly fitted ones (bad) in another colour.
  ncam = size(s.P, 3);
  f = scene_frame(s, r.x, bad);
  Xs = in_frame(f, r.x(:, f.inside & ~bad));
  Bs = in_frame(f, r.x(:, f.inside & bad));
  Cs = f.C;
  frusta = f.frusta;

  % An oblique view (from behind the cameras, turned by 30 degrees, 30 degrees above the
  % horizon) and the view from above, both orthographic projections drawn with equal axes.
  oblique = oblique_view(60, 30);
  fig = figure('visible', 'off', 'paperunits', 'inches', 'paperposition', [0 0 16 5.6]);
  panels = {[0.01 0.03 0.32 0.86], [0.36 0.08 0.29 0.81], [0.68 0.03 0.31 0.86]};
  ax = axes('position', panels{1});
  show(ax, oblique * Xs, oblique * frusta, oblique * Cs, oblique * Bs);
  axis(ax, 'off');
  title(ax, sprintf('%s: %d of %d points shown, %d cameras (red)', s.name, nnz(f.inside), ...
                    numel(f.inside), ncam));
  ax = axes('position', panels{2});
  show(ax, Xs(1:2, :), frusta(1:2, :), Cs(1:2, :), Bs(1:2, :));
  xlabel(ax, 'x');
  ylabel(ax, 'y');
  grid(ax, 'on');
  title(ax, 'the same seen from above (z up: the cameras'' up)');
  ax = axes('position', panels{3});
  show(ax, oblique * Xs, zeros(2, 0), zeros(2, 0), oblique * Bs);
  axis(ax, 'off');
  title(ax, sprintf('closer: %d badly fitted (orange), %d outside the frame', nnz(bad), ...
                    nnz(~f.inside)));
  save_figure(fig, file);
end

function V = oblique_view(az, el)
% The 2-by-3 orthographic projection of a view from azimuth az and elevation el (degrees),
% z up: the rows are the screen's right and up directions.
  a = az * pi / 180;
  e = el * pi / 180;
  toward = [cos(e) * cos(a); cos(e) * sin(a); sin(e)];   % from the scene to the viewer
  right = [-sin(a); cos(a); 0];
  V = [right.'; cross(toward, right).'];
end

function show(ax, pts, lines, centres, bad)
% Points, the badly fitted ones, and cameras (their frusta's lines, a dot at each centre), in
% the plane, with equal axes that just hold them.
  [blue, orange] = colours();
  plot(ax, pts(1, :), pts(2, :), '.', 'markersize', 4, 'color', blue);
  hold(ax, 'on');
  if ~isempty(bad)
    marker = 4 - 2 * ~isempty(lines);   % smaller beside the cameras, where the cloud is small
    plot(ax, bad(1, :), bad(2, :), 'o', 'markersize', marker, 'color', orange, ...
         'markerfacecolor', orange);
  end
  if ~isempty(lines)
    plot(ax, lines(1, :), lines(2, :), '-', 'color', [0.85 0.1 0.1], 'linewidth', 1);
    plot(ax, centres(1, :), centres(2, :), 'o', 'markersize', 3, 'color', [0.85 0.1 0.1], ...
         'markerfacecolor', [0.85 0.1 0.1]);
  end
  hold(ax, 'off');
  all_pts = [pts, lines(:, all(isfinite(lines), 1))];
  lo = min(all_pts, [], 2);
  hi = max(all_pts, [], 2);
  pad = 0.03 * max(hi - lo) + (hi == lo);
  axis(ax, 'equal');
  axis(ax, [lo(1) - pad(1), hi(1) + pad(1), lo(2) - pad(2), hi(2) + pad(2)]);
end

function [c, right, down, look] = camera_frame(P)
% The centre of the camera P = K*[R, t] and its axes in the world: right and down (the image's
% u and v directions) and look (the viewing direction, towards positive depths).
  M = P(:, 1:3);
  c = -M \ P(:, 4);
  % RQ decomposition M = K*R with positive diagonal of K, from a QR decomposition.
  [Q, U] = qr(flipud(M).');
  K = rot90(U.', 2);
  R = flipud(Q.');
  flip = diag(sign(diag(K)));
  R = flip * R;
  right = R(1, :).';
  down = R(2, :).';
  look = M(3, :).' / norm(M(3, :));
end

function L = frustum_lines(C, rights, downs, looks, len)
% A small pyramid per camera: apex at the centre, base len ahead along the viewing direction,
% 4:3 wide; one polyline per camera, NaN between cameras.
  L = zeros(3, 0);
  for j = 1:size(C, 2)
    a = 0.5 * len * rights(:, j);
    b = 0.375 * len * downs(:, j);
    f = C(:, j) + len * looks(:, j);
    k = [f - a - b, f + a - b, f + a + b, f - a + b];
    L = [L, C(:, j), k(:, 1), k(:, 2), C(:, j), k(:, 3), k(:, 4), C(:, j), k(:, 1), k(:, 4), ...
         k(:, 3), k(:, 2), NaN(3, 1)]; %#ok<AGROW>
  end
end

function q = quantile_rows(X, p)
% The p-quantile of every row of X (the sorted element at ceil(p*n)).
  S = sort(X, 2);
  q = S(:, max(1, min(size(S, 2), ceil(p * size(S, 2)))));
end

function draw_residuals(s, r, bad, file)
% What the optimum changed, point by point: its worst residual against the linear start's (log
% axes, the diagonal drawn: points below it were lowered), the same as a ratio, the
% distributions of the start's, the descent's and the optimum's, and how far above the
% certified lower bound err/(1 + gap) of the optimum the start and the descent end (points
% without a certified bound left out). bad: the badly fitted points, orange.
  fig = figure('visible', 'off', 'paperunits', 'inches', 'paperposition', [0 0 14 10.5]);
  % Exact fits (a worst residual of 0) are drawn on a floor: 1e-4 px, or below the least error
  % of a near-exact scene (errors of 1e-13 px), so that its points spread too.
  d = r.descent;
  least = min([r.F0(r.F0 > 0), r.err(r.err > 0), d.err(d.err > 0), 1]);
  floor_px = min(1e-4, least / 2);
  F0 = max(r.F0, floor_px);
  F1 = max(r.err, floor_px);
  Fd = max(d.err, floor_px);
  both = sort([F0, F1]);
  both = both(isfinite(both));
  lo = both(max(1, ceil(0.002 * numel(both))));   % the smallest 0.2% drawn at the edge
  [lo, hi] = widened(lo, both(end));
  [blue, orange, green, black] = colours();
  n = numel(r.err);
  good = ~bad;

  ax = axes('position', [0.07 0.56 0.38 0.38]);
  loglog(ax, max(F0(good), lo), max(F1(good), lo), '.', 'markersize', 5, 'color', blue);
  hold(ax, 'on');
  loglog(ax, max(F0(bad), lo), max(F1(bad), lo), 'o', 'markersize', 4, 'color', orange, ...
         'markerfacecolor', orange);
  loglog(ax, [lo, hi], [lo, hi], 'k-', 'linewidth', 1);
  hold(ax, 'off');
  axis(ax, [lo, hi, lo, hi]);
  grid(ax, 'on');
  xlabel(ax, 'linear start (px)');
  ylabel(ax, 'optimum (px)');
  title(ax, sprintf('%s: worst reprojection error per point (%d of %d lowered; %d badly fitted)', ...
                    s.name, nnz(r.err < r.F0), n, nnz(bad)));

  ax = axes('position', [0.57 0.56 0.38 0.38]);
  ratio = F1 ./ F0;
  semilogx(ax, max(F0(good), lo), ratio(good), '.', 'markersize', 5, 'color', blue);
  hold(ax, 'on');
  semilogx(ax, max(F0(bad), lo), ratio(bad), 'o', 'markersize', 4, 'color', orange, ...
           'markerfacecolor', orange);
  semilogx(ax, [lo, hi], [1, 1], 'k-', 'linewidth', 1);
  hold(ax, 'off');
  shown = ratio(isfinite(ratio));
  axis(ax, [lo, hi, max(0, min([shown, 1]) - 0.05), 1.05]);
  grid(ax, 'on');
  xlabel(ax, 'worst reprojection error of the linear start (px)');
  ylabel(ax, 'the optimum''s worst error / the start''s');
  title(ax, sprintf('what the optimum kept of the worst error (median %.3f; %d unchanged)', ...
                    middle(shown), nnz(r.err == r.F0)));

  ax = axes('position', [0.07 0.07 0.38 0.38]);
  share = (1:n) / n;
  semilogx(ax, sort(max(F0, lo)), share, '-', 'linewidth', 1.5, 'color', blue);
  hold(ax, 'on');
  semilogx(ax, sort(max(Fd, lo)), share, '--', 'linewidth', 1.5, 'color', black);
  semilogx(ax, sort(max(F1, lo)), share, '-', 'linewidth', 3, 'color', green);
  hold(ax, 'off');
  axis(ax, [lo, hi, 0, 1]);
  grid(ax, 'on');
  legend(ax, {'linear start', 'descent (Optimum false)', 'optimum (the default)'}, ...
         'location', 'northwest');
  xlabel(ax, 'worst reprojection error e (px)');
  ylabel(ax, 'share of points with a worst error <= e');
  title(ax, sprintf('%s: the worst errors of all points, cumulated', s.name));

  ax = axes('position', [0.57 0.07 0.38 0.38]);
  certified = r.status == find(strcmp(r.statusnames, 'certified'));
  lower = r.err ./ (1 + r.gap);
  known = certified & lower > 0;
  above = sort(max((d.err(known) - lower(known)) ./ lower(known), 1e-12));
  start_above = sort(max((r.F0(known) - lower(known)) ./ lower(known), 1e-12));
  m = numel(above);
  h1 = semilogx(ax, start_above, (1:m) / m, '-', 'linewidth', 1.5, 'color', blue);
  hold(ax, 'on');
  h2 = semilogx(ax, above, (1:m) / m, '--', 'linewidth', 1.5, 'color', black);
  hold(ax, 'off');
  axis(ax, [max(1e-12, min([above, start_above, 1]) / 2), max([start_above, 1]), 0, 1]);
  grid(ax, 'on');
  key(ax, {h1, 'linear start'; h2, 'descent'}, 'northwest');
  xlabel(ax, 'relative gap g = (worst error - lower bound) / lower bound (below 1e-12: at the edge)');
  ylabel(ax, 'share of points with a gap <= g');
  title(ax, sprintf('above the certified optimum (%d points; the descent''s median %.1e)', m, ...
                    middle(above)));
  save_figure(fig, file);
end

function draw_observations(s, r, obs, bad, file)
% Every observation's reprojection error at the optimum and at the linear start: their
% histogram, and per camera (which cameras carry the large ones).
  [blue, orange, green] = colours();
  ncam = size(s.P, 3);
  e1 = observation_errors(s.P, obs, r.x);
  e0 = observation_errors(s.P, obs, r.x0);
  ok = isfinite(e1) & isfinite(e0);
  fig = figure('visible', 'off', 'paperunits', 'inches', 'paperposition', [0 0 14 5.2]);

  ax = axes('position', [0.06 0.13 0.40 0.77]);
  % Errors below a floor are drawn on it: 1e-3 px, or below the least one of a near-exact scene.
  floor_px = min([1e-3; e0(ok & e0 > 0) / 2; e1(ok & e1 > 0) / 2]);
  top = max([e0(ok); e1(ok); 1e3 * floor_px]);
  edges = logspace(log10(floor_px), log10(top) + 0.01, 41);
  c0 = histc(max(e0(ok), floor_px), edges);
  c1 = histc(max(e1(ok), floor_px), edges);
  c0 = c0(:);
  c1 = c1(:);
  c0(end) = c0(end - 1);   % the last edge closes the last bin
  c1(end) = c1(end - 1);
  stairs(ax, edges, c0, '-', 'linewidth', 1.5, 'color', blue);
  hold(ax, 'on');
  stairs(ax, edges, c1, '-', 'linewidth', 2.5, 'color', green);
  hold(ax, 'off');
  set(ax, 'xscale', 'log');
  grid(ax, 'on');
  axis(ax, [floor_px, edges(end), 0, 1.05 * max([c0(:); c1(:); 1])]);
  legend(ax, {'linear start', 'optimum'}, 'location', 'northwest');
  xlabel(ax, sprintf('reprojection error of one observation (px; below %.2g at the edge)', floor_px));
  ylabel(ax, 'observations per bin (40 bins, log spaced)');
  title(ax, sprintf('%s: the %d observations'' errors (median %.3g px at the optimum)', ...
                    s.name, nnz(ok), middle(e1(ok))));

  ax = axes('position', [0.55 0.13 0.42 0.77]);
  % Per camera: of a model, its cameras (an image's camera) by their ids, as its table.
  cam = obs(:, 2);
  ids = 1:ncam;
  if isfield(s, 'model')
    cam = reshape(s.model.images.camera(cam), [], 1);
    ids = reshape(s.model.cameras.id, 1, []);
    ncam = numel(ids);
  end
  fromBad = reshape(bad(obs(:, 1)), [], 1);  % a column even for one point (bad a scalar)
  q = NaN(3, ncam);
  for j = 1:ncam
    ej = sort(e1(ok & cam == j));
    if ~isempty(ej)
      q(:, j) = [ej(ceil(0.5 * numel(ej))); ej(ceil(0.9 * numel(ej))); ej(end)];
    end
  end
  jitter = mod((1:numel(cam)).' * 0.618034, 1) - 0.5;
  good_obs = ok & ~fromBad;
  h1 = semilogy(ax, cam(good_obs) + 0.5 * jitter(good_obs), max(e1(good_obs), floor_px), '.', ...
                'markersize', 3, 'color', [0.65 0.75 0.85]);
  hold(ax, 'on');
  bad_obs = ok & fromBad;
  h2 = semilogy(ax, cam(bad_obs) + 0.5 * jitter(bad_obs), max(e1(bad_obs), floor_px), 'o', ...
                'markersize', 3, 'color', orange, 'markerfacecolor', orange);
  h3 = semilogy(ax, 1:ncam, max(q(1, :), floor_px), 'k-', 'linewidth', 1.5);
  h4 = semilogy(ax, 1:ncam, max(q(2, :), floor_px), '--', 'linewidth', 2, ...
                'color', [0.35 0.35 0.35]);
  h5 = semilogy(ax, 1:ncam, max(q(3, :), floor_px), 'kv', 'markersize', 5, ...
                'markerfacecolor', 'k');
  hold(ax, 'off');
  grid(ax, 'on');
  axis(ax, [0.3, ncam + 0.7, floor_px, 2 * top]);
  if ncam <= 30  % each camera's own number (a model's id) under it
    set(ax, 'xtick', 1:ncam, 'xticklabel', arrayfun(@num2str, ids, 'UniformOutput', false));
  end
  [~, worst] = max(q(3, :));
  where = 'southeast';
  if max([q(3, :), floor_px]) < sqrt(floor_px * 2 * top)  % the errors low: the legend above them
    where = 'northeast';
  end
  key(ax, {h1, 'an observation'; h2, 'of a badly fitted point'; h3, 'median'; ...
           h4, '90th percentile'; h5, 'largest'}, where);
  xlabel(ax, 'camera');
  ylabel(ax, 'reprojection error at the optimum (px)');
  title(ax, sprintf('the errors per camera (the largest in camera %d: %.3g px)', ids(worst), ...
                    q(3, worst)));
  save_figure(fig, file);
end

function e = observation_errors(P, obs, X)
% The reprojection error of every observation [point, view, u, v] at its point's X (3-by-N),
% in pixels; NaN where the point has none or lies at a depth that is not positive.
  e = NaN(size(obs, 1), 1);
  for j = 1:size(P, 3)
    k = find(obs(:, 2) == j);
    if isempty(k)
      continue;
    end
    h = P(:, :, j) * [X(:, obs(k, 1)); ones(1, numel(k))];
    d = sqrt((h(1, :) ./ h(3, :) - obs(k, 3).') .^ 2 + (h(2, :) ./ h(3, :) - obs(k, 4).') .^ 2);
    d(~(h(3, :) > 0)) = NaN;
    e(k) = d.';
  end
end

function draw_truth(s, r, bad, file)
% The synthetic scene's points are known: the 3-D error of the linear start, the descent's
% point and the optimum, cumulated, and the optimum's 3-D error against its worst reprojection
% error (the outliers' points stand out).
  [blue, orange, green, black] = colours();
  d0 = sqrt(sum((r.x0 - s.truth) .^ 2, 1));
  dd = sqrt(sum((r.descent.x - s.truth) .^ 2, 1));
  d1 = sqrt(sum((r.x - s.truth) .^ 2, 1));
  n = numel(d1);
  fig = figure('visible', 'off', 'paperunits', 'inches', 'paperposition', [0 0 14 5.2]);

  ax = axes('position', [0.06 0.13 0.40 0.77]);
  share = (1:n) / n;
  semilogx(ax, sort(d0), share, '-', 'linewidth', 1.5, 'color', blue);
  hold(ax, 'on');
  semilogx(ax, sort(dd), share, '--', 'linewidth', 1.5, 'color', black);
  semilogx(ax, sort(d1), share, '-', 'linewidth', 3, 'color', green);
  hold(ax, 'off');
  grid(ax, 'on');
  legend(ax, {sprintf('linear start (median %.2e)', median(d0)), ...
              sprintf('descent (median %.2e)', median(dd)), ...
              sprintf('optimum, the default (median %.2e)', median(d1))}, 'location', 'northwest');
  xlabel(ax, 'distance to the true point (scene units; the points fill a cube of side 2)');
  ylabel(ax, 'share of points within that distance');
  title(ax, sprintf('%s: the 3-D error against the known truth', s.name));

  ax = axes('position', [0.56 0.13 0.41 0.77]);
  h1 = loglog(ax, r.err(~bad), d1(~bad), '.', 'markersize', 6, 'color', blue);
  hold(ax, 'on');
  h2 = loglog(ax, r.err(bad), d1(bad), 'o', 'markersize', 5, 'color', orange, ...
              'markerfacecolor', orange);
  hold(ax, 'off');
  grid(ax, 'on');
  key(ax, {h1, 'a point'; h2, 'badly fitted (worst error above ten times the median and 1 px)'}, ...
      'northwest');
  xlabel(ax, 'worst reprojection error at the optimum (px)');
  ylabel(ax, 'distance to the true point');
  title(ax, sprintf('3-D error against reprojection error (%d points, %d badly fitted)', n, nnz(bad)));
  save_figure(fig, file);
end


function draw_criteria(s, obs, xinf, bad, file)
% The two criteria side by side, point by point: the certified minimax point xinf (3-by-N)
% against the least-squares point ('Criterion', 'l2'), each judged by the other's measure too:
% the worst error (what minimax lowers) and the root mean square error (what least squares
% lowers). bad: the badly fitted points, orange.
  [blue, orange, green] = colours();
  [X2, ~, info2] = quellan_triangulate(s.P, obs, 'Criterion', 'l2');
  x2 = X2.';
  einf = observation_errors(s.P, obs, xinf);
  e2 = observation_errors(s.P, obs, x2);
  n = size(xinf, 2);
  p = obs(:, 1);
  ok = accumarray(p, double(~(isfinite(einf) & isfinite(e2))), [n, 1]).' == 0 & ...
       all(isfinite(xinf), 1) & all(isfinite(x2), 1);
  k = accumarray(p, 1, [n, 1]).';
  worst_inf = accumarray(p, einf, [n, 1], @max).';
  worst_2 = accumarray(p, e2, [n, 1], @max).';
  rms_inf = sqrt(accumarray(p, einf .^ 2, [n, 1]).' ./ k);
  rms_2 = sqrt(accumarray(p, e2 .^ 2, [n, 1]).' ./ k);
  verified = false(1, n);
  if isfield(info2, 'statusnames') && any(strcmp(info2.statusnames, 'verified'))
    verified = (info2.status == find(strcmp(info2.statusnames, 'verified'))).';
  end
  fig = figure('visible', 'off', 'paperunits', 'inches', 'paperposition', [0 0 16 5.2]);
  panels = {[0.05 0.13 0.26 0.77], [0.38 0.13 0.26 0.77], [0.71 0.13 0.26 0.77]};
  % Each point's ratio of the two points' errors, in either measure: at least 1 where each
  % point is optimal in its own criterion.
  pairs = {worst_inf, worst_2 ./ worst_inf, 'worst error of the minimax point (px)', ...
           'worst error: least-squares point / minimax point', 'the worst error'; ...
           rms_2, rms_inf ./ rms_2, 'RMS error of the least-squares point (px)', ...
           'RMS error: minimax point / least-squares point', 'the RMS error'};
  for q = 1:2
    ax = axes('position', panels{q});
    a = pairs{q, 1}(ok);
    a = max(a, min([1e-6, a(a > 0) / 2]));  % exact fits on a floor below the least error
    b = pairs{q, 2}(ok);
    worse = bad(ok);
    semilogx(ax, a(~worse), b(~worse), '.', 'markersize', 5, 'color', blue);
    hold(ax, 'on');
    semilogx(ax, a(worse), b(worse), 'o', 'markersize', 4, 'color', orange, ...
             'markerfacecolor', orange);
    lo = min(a);
    hi = max(a);
    if ~(hi > lo)  % one point: a span around it
      lo = lo / 2;
      hi = hi * 2;
    end
    semilogx(ax, [lo, hi], [1, 1], 'k-');
    hold(ax, 'off');
    axis(ax, [lo, hi, min([b, 1]) - 0.01, max([b, 1]) + 0.02]);
    grid(ax, 'on');
    xlabel(ax, pairs{q, 3});
    ylabel(ax, pairs{q, 4});
    title(ax, sprintf('%s: %s (median ratio %.4f)', s.name, pairs{q, 5}, middle(b)));
  end
  ax = axes('position', panels{3});
  r1 = sort(worst_2(ok) ./ worst_inf(ok));
  r2 = sort(rms_inf(ok) ./ rms_2(ok));
  m = numel(r1);
  plot(ax, r1, (1:m) / m, '-', 'linewidth', 1.5, 'color', blue);
  hold(ax, 'on');
  plot(ax, r2, (1:m) / m, '-', 'linewidth', 3, 'color', green);
  hold(ax, 'off');
  grid(ax, 'on');
  axis(ax, [min([r1, r2, 1]), max([r1, r2, 1.01]), 0, 1]);
  legend(ax, {sprintf('worst error, least squares / minimax (median %.3f)', middle(r1)), ...
              sprintf('RMS error, minimax / least squares (median %.3f)', middle(r2))}, ...
         'location', 'southeast');
  xlabel(ax, 'ratio (at least 1 where each point is optimal in its own criterion)');
  ylabel(ax, 'share of points with a ratio <= r');
  title(ax, sprintf('what each gives up (%d points, %d least squares verified)', m, ...
                    nnz(verified & ok)));
  save_figure(fig, file);
end

function draw_outliers(s, r, obs, tol, threshold, file)
% The outliers that quellan_triangulate finds with a Threshold: in 3-D, the points that had any
% (orange) at their inliers' fit, each with a line from where its plain fit put it; and the
% image of the camera with the most outliers: its inliers, its outliers, and for each outlier
% the line to where its point's inlier fit projects.
  [blue, orange] = colours();
  grey = [0.55 0.55 0.55];
  [Xi, ~, info] = quellan_triangulate(s.P, obs, 'Tol', tol, 'Threshold', threshold);
  Xi = Xi.';
  solved = all(isfinite(Xi(:, obs(:, 1))), 1).';
  outlier = solved & ~info.inlier;
  had = false(1, size(Xi, 2));
  had(obs(outlier, 1)) = true;
  lost = nnz(~all(isfinite(Xi), 1) & all(isfinite(r.x), 1));
  fig = figure('visible', 'off', 'paperunits', 'inches', 'paperposition', [0 0 14 6]);

  ax = axes('position', [0.02 0.06 0.46 0.82]);
  f = scene_frame(s, Xi, had);
  oblique = oblique_view(60, 30);
  keep = f.inside & ~had;
  moved = f.inside & had;
  A = oblique * in_frame(f, Xi(:, keep));
  B = oblique * in_frame(f, Xi(:, moved));
  plot(ax, A(1, :), A(2, :), '.', 'markersize', 4, 'color', blue);
  hold(ax, 'on');
  if any(moved)
    B0 = oblique * in_frame(f, r.x(:, moved));
    L = [B0; B; NaN(2, size(B, 2))];
    plot(ax, reshape(L([1 3 5], :), 1, []), reshape(L([2 4 6], :), 1, []), '-', 'color', grey);
    plot(ax, B(1, :), B(2, :), 'o', 'markersize', 4, 'color', orange, 'markerfacecolor', orange);
  end
  hold(ax, 'off');
  lo = min(A, [], 2);
  hi = max(A, [], 2);
  pad = 0.05 * max(hi - lo);
  if ~(pad > 0)  % every point at one place (one point): a box around it
    pad = 0.05 * max([abs(lo); abs(hi); 1]);
  end
  axis(ax, 'equal');
  axis(ax, [lo(1) - pad, hi(1) + pad, lo(2) - pad, hi(2) + pad]);
  axis(ax, 'off');
  title(ax, sprintf('%s, threshold %g px: %s in %s (orange), %d left with one view', s.name, ...
                    threshold, counted(nnz(outlier), 'outlier'), counted(nnz(had), 'point'), lost));

  ax = axes('position', [0.56 0.1 0.42 0.78]);
  cams = obs(outlier, 2);
  if isempty(cams)
    j = 1;
  else
    j = mode(cams);
  end
  mine = obs(:, 2) == j;
  inl = mine & info.inlier;
  out = mine & outlier;
  plot(ax, obs(inl, 3), obs(inl, 4), '.', 'markersize', 5, 'color', blue);
  hold(ax, 'on');
  if any(out)
    h = s.P(:, :, j) * [Xi(:, obs(out, 1)); ones(1, nnz(out))];
    proj = h(1:2, :) ./ h([3 3], :);
    L = [obs(out, 3:4).'; proj; NaN(2, nnz(out))];
    plot(ax, reshape(L([1 3 5], :), 1, []), reshape(L([2 4 6], :), 1, []), '-', 'color', grey);
    plot(ax, obs(out, 3), obs(out, 4), 'o', 'markersize', 5, 'color', orange, ...
         'markerfacecolor', orange);
  end
  hold(ax, 'off');
  axis(ax, 'equal');
  set(ax, 'ydir', 'reverse');
  grid(ax, 'on');
  xlabel(ax, 'u (px)');
  ylabel(ax, 'v (px)');
  name = sprintf('camera %d''s image', j);
  if isfield(s, 'model')  % a model's image by its id and its camera's
    name = sprintf('image %d (camera %d)', s.model.images.id(j), ...
                   s.model.cameras.id(s.model.images.camera(j)));
  end
  title(ax, sprintf('%s: %d observations, %d outliers (orange)', name, nnz(mine), nnz(out)));
  save_figure(fig, file);
end

%!demo
%! % The synthetic scene: 400 points on 12 cameras, the table of the linear start, the descent
%! % and the certified optimum.
%! quellan_demo();

%!test
%! % The synthetic scene is the same on every host; the descent never ends above its start, and
%! % the optimum, certified on every point, never above the descent by more than its gap.
%! text = evalc('r = quellan_demo();');
%! assert(r.name, 'synthetic');
%! assert(~isempty(strfind(text, '400 points, 2 to 8 views per point (mean 4.9)')));
%! assert(all(r.descent.err <= r.F0) && any(r.descent.err < r.F0));
%! assert(all(strcmp(r.statusnames(r.status), 'certified')));
%! assert(all(r.err <= r.descent.err * (1 + 1e-9)));
