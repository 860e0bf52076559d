function results = quellan_demo(data, outdir)
%QUELLAN_DEMO  Minimax triangulation of a scene, with tables and pictures.
%   QUELLAN_DEMO() makes a synthetic scene on the spot (12 cameras on a ring,
%   400 points seen in 2 to 8 views each with image noise of about 0.5 pixel,
%   one point in 40 with a view displaced by 20 to 60 pixels), triangulates
%   every point from its linear estimate (QUELLAN_LINEAR) and prints a table:
%   the number of points and views per point, the median and largest worst
%   residual in pixels of the linear estimate beside QUELLAN's err, the
%   iterations, and the time per call of QUELLAN.
%
%   QUELLAN_DEMO(folder) does the same for the real sequences found in folder:
%     folder/dinosaur/  dino_cameras.txt (36 cameras, three lines of four
%                       numbers each) and viff.xy (one track a line, x y in
%                       every view, -1 -1 where the point is not seen)
%     folder/house/     house.00N.P and house.00N.corners for each view N, and
%                       house.nview-corners (one point a line, the corner index
%                       in each view, -1 or * where the point is not seen)
%
%   QUELLAN_DEMO(folder, outdir) also writes two PNG pictures per data set into
%   outdir. <name>-points.png: the reconstruction with equal axes, seen
%   obliquely from behind the cameras and from above (z up is the cameras' mean
%   up direction), each camera a small frustum from its centre towards where it
%   looks, and the points alone, closer (points quellan fitted badly, with err
%   above ten times the median, and points far off the cloud are left out).
%   <name>-residuals.png: every point's worst reprojection error after QUELLAN
%   against the linear start's (log axes, the diagonal drawn), their ratio, the
%   two distributions as cumulative curves beside that of the certified minimax
%   optimum (a second call of QUELLAN_TRIANGULATE with Optimum, for the picture
%   only), and how far above that optimum each ends, relative to it. Use '' as folder for the
%   synthetic scene. In GNU Octave without a display gnuplot draws them.
%   When they cannot be drawn, the demo says "no pictures:" and why.
%
%   results = QUELLAN_DEMO(...) also returns, per data set, a struct with the
%   fields name, x0 (3-by-n linear estimates), F0 (their worst residuals), x,
%   err (the worst residual at x) and iters (what QUELLAN_TRIANGULATE
%   returned), nviews and seconds (of the one call).
%
%   See also QUELLAN_TRIANGULATE, QUELLAN, QUELLAN_PROBLEM, QUELLAN_RESIDUALS.

  if nargin < 1
    data = '';
  end
  if nargin < 2
    outdir = '';
  end
  tol = 1e-2;   % the tol the help of quellan recommends

  if isempty(data)
    sets = {synthetic_scene()};
  else
    sets = {};
    if exist(fullfile(data, 'dinosaur', 'viff.xy'), 'file')
      sets{end + 1} = load_dinosaur(fullfile(data, 'dinosaur'));
    end
    if exist(fullfile(data, 'house', 'house.nview-corners'), 'file')
      sets{end + 1} = load_house(fullfile(data, 'house'));
    end
    if isempty(sets)
      error('quellan:noData', 'quellan_demo: no dinosaur/viff.xy or house/house.nview-corners in %s.', data);
    end
  end

  [pictures, why] = prepare_pictures(outdir);
  results = struct('name', {}, 'x0', {}, 'F0', {}, 'x', {}, 'err', {}, 'iters', {}, ...
                   'nviews', {}, 'seconds', {});
  for k = 1:numel(sets)
    s = sets{k};
    [r, obs] = triangulate(s, tol);
    report(s, r);
    if pictures
      why = draw(s, r, obs, tol, outdir);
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
% The whole data set in one call of QUELLAN_TRIANGULATE: every point from its linear estimate.
% obs: the observations of the call.
  n = numel(s.views);
  counts = cellfun(@numel, s.views);
  obs = zeros(sum(counts), 4);
  last = 0;
  for p = 1:n
    rows = last + (1:counts(p));
    obs(rows, :) = [repmat(p, counts(p), 1), s.views{p}(:), s.uv{p}.'];
    last = rows(end);
  end
  started = tic;
  [X, err, info] = quellan_triangulate(s.P, obs, 'Tol', tol);
  r.seconds = toc(started);
  r.x0 = info.start.';
  r.F0 = info.starterr.';
  r.x = X.';
  r.err = err.';
  r.iters = info.iters.';
  r.nviews = info.views.';
end

function report(s, r)
  n = numel(r.err);
  fprintf('\n%s: %d points, %d to %d views per point (mean %.1f)\n', s.title, n, ...
          min(r.nviews), max(r.nviews), mean(r.nviews));
  fprintf('                                linear start    quellan\n');
  fprintf('  worst residual, median (px) %12.4f %12.4f\n', median(r.F0), median(r.err));
  fprintf('  worst residual, max (px)    %12.4f %12.4f\n', max(r.F0), max(r.err));
  fprintf('  iterations: mean %.1f, max %d; time per point: %.1f us\n', mean(r.iters), ...
          max(r.iters), 1e6 * r.seconds / n);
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
  for p = 0:npts - 1
    [X, seed] = uniform(seed, 3);
    X = 2 * X - 1;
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

function s = load_dinosaur(folder)
  cams = load(fullfile(folder, 'dino_cameras.txt'));
  ncam = size(cams, 1) / 3;
  s.P = zeros(3, 4, ncam);
  for j = 1:ncam
    s.P(:, :, j) = cams(3 * j - 2:3 * j, :);
  end
  T = load(fullfile(folder, 'viff.xy'));
  xs = T(:, 1:2:end);
  ys = T(:, 2:2:end);
  seen = ~(xs == -1 & ys == -1);
  keep = find(sum(seen, 2) >= 2);
  s.views = cell(1, numel(keep));
  s.uv = cell(1, numel(keep));
  for p = 1:numel(keep)
    v = find(seen(keep(p), :));
    s.views{p} = v;
    s.uv{p} = [xs(keep(p), v); ys(keep(p), v)];
  end
  s.name = 'dinosaur';
  s.title = sprintf('dinosaur (%d cameras)', ncam);
end

function s = load_house(folder)
  names = {};
  while exist(fullfile(folder, sprintf('house.%03d.P', numel(names))), 'file')
    names{end + 1} = fullfile(folder, sprintf('house.%03d', numel(names)));
  end
  ncam = numel(names);
  s.P = zeros(3, 4, ncam);
  corners = cell(1, ncam);
  for j = 1:ncam
    s.P(:, :, j) = load([names{j}, '.P']);
    corners{j} = load([names{j}, '.corners']);
  end
  text = fileread(fullfile(folder, 'house.nview-corners'));
  idx = sscanf(regexprep(text, '\*', '-1'), '%f');   % a missing view is -1 or *
  idx = reshape(idx, ncam, []).';
  s.views = cell(1, size(idx, 1));
  s.uv = cell(1, size(idx, 1));
  kept = 0;
  for p = 1:size(idx, 1)
    v = find(idx(p, :) >= 0);
    if numel(v) < 2
      continue;
    end
    uv = zeros(2, numel(v));
    for j = 1:numel(v)
      uv(:, j) = corners{v(j)}(idx(p, v(j)) + 1, :).';
    end
    kept = kept + 1;
    s.views{kept} = v;
    s.uv{kept} = uv;
  end
  s.views = s.views(1:kept);
  s.uv = s.uv(1:kept);
  s.name = 'house';
  s.title = sprintf('model house (%d views)', ncam);
end

% ---------------------------------------------------------------------------------------------
% Pictures.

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

function why = draw(s, r, obs, tol, outdir)
% Writes the two pictures of a data set; why is '' when both are written, or what went wrong.
  why = '';
  before = get(0, 'children');
  try
    draw_scene(s, r, fullfile(outdir, [s.name, '-points.png']));
    % The certified minimax optimum of every point, for the residual picture: a second call,
    % not timed, with Optimum. Its lower bound err/(1 + gap) is the optimum to the certified
    % relative gap; an exact fit is 0; a point it did not certify is left out.
    [~, errs, info] = quellan_triangulate(s.P, obs, 'Tol', tol, 'Optimum', true);
    optimum = errs ./ (1 + info.gap);
    optimum(info.status == find(strcmp(info.statusnames, 'exactfit'))) = 0;
    draw_residuals(s, r, optimum.', fullfile(outdir, [s.name, '-residuals.png']));
  catch problem
    why = sprintf('drawing %s failed: %s', s.name, problem.message);
    if ~isempty(strfind(problem.message, 'ft_text_renderer'))
      why = [why, ' (Octave finds no font to draw text with: Debian package fonts-freefont-otf)'];
    end
    close(setdiff(get(0, 'children'), before));
  end
end

function draw_scene(s, r, file)
% Three panels: the scene with its cameras, the same from above, the points alone and closer.
% Drawn in a frame of the scene's own: z up (the cameras' mean up direction), x and y across.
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
  % The points drawn: those quellan fitted (err within ten times the median) and not far off
  % the bulk of the cloud (tracks of nearly parallel rays land anywhere).
  fitted = r.err <= 10 * median(r.err) & all(isfinite(r.x), 1);
  lo = quantile_rows(r.x(:, fitted), 0.01);
  hi = quantile_rows(r.x(:, fitted), 0.99);
  margin = 0.25 * (hi - lo);
  shown = fitted & all(bsxfun(@ge, r.x, lo - margin) & bsxfun(@le, r.x, hi + margin), 1);
  X = r.x(:, shown);
  % The frame: z = up, y = towards the cameras (from the middle of the points, across), x
  % across; a scene ringed by cameras takes the widest horizontal spread of the points as x.
  origin = mean(X, 2);
  toward = mean(centres, 2) - origin;
  toward = toward - up * (up.' * toward);
  reach = mean(sqrt(sum(bsxfun(@minus, centres, origin) .^ 2, 1)));
  if norm(toward) > 0.3 * reach
    ey = toward / norm(toward);
    ex = cross(ey, up);
  else
    flat = bsxfun(@minus, X, origin);
    flat = flat - up * (up.' * flat);
    [U, ~, ~] = svd(flat, 0);
    ex = U(:, 1) / norm(U(:, 1));
    ey = cross(up, ex);
  end
  W = [ex, ey, up].';
  Xs = W * bsxfun(@minus, X, origin);
  Cs = W * bsxfun(@minus, centres, origin);
  spread = max(max([Xs, Cs], [], 2) - min([Xs, Cs], [], 2));
  frusta = frustum_lines(Cs, W * rights, W * downs, W * looks, 0.07 * spread);

  % An oblique view (from behind the cameras, turned by 30 degrees, 30 degrees above the
  % horizon) and the view from above, both orthographic projections drawn with equal axes.
  oblique = oblique_view(60, 30);
  fig = figure('visible', 'off', 'paperunits', 'inches', 'paperposition', [0 0 16 5.6]);
  panels = {[0.01 0.03 0.32 0.86], [0.36 0.08 0.29 0.81], [0.68 0.03 0.31 0.86]};
  ax = axes('position', panels{1});
  show(ax, oblique * Xs, oblique * frusta, oblique * Cs);
  axis(ax, 'off');
  title(ax, sprintf('%s: %d points (blue), %d cameras (red: centre, and where it looks)', ...
                    s.name, nnz(shown), ncam));
  ax = axes('position', panels{2});
  show(ax, Xs(1:2, :), frusta(1:2, :), Cs(1:2, :));
  xlabel(ax, 'x');
  ylabel(ax, 'y');
  grid(ax, 'on');
  title(ax, 'the same seen from above (z up: the cameras'' up)');
  ax = axes('position', panels{3});
  show(ax, oblique * Xs, zeros(2, 0), zeros(2, 0));
  axis(ax, 'off');
  title(ax, sprintf('the points alone, closer (%d of %d; %d fit badly)', nnz(shown), ...
                    numel(r.err), numel(r.err) - nnz(shown)));
  print(fig, file, '-dpng', '-r90');
  close(fig);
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

function show(ax, pts, lines, centres)
% Points, and cameras (their frusta's lines, a dot at each centre), in the plane, with equal
% axes that just hold them.
  plot(ax, pts(1, :), pts(2, :), '.', 'markersize', 4, 'color', [0 0.45 0.74]);
  if ~isempty(lines)
    hold(ax, 'on');
    plot(ax, lines(1, :), lines(2, :), '-', 'color', [0.85 0.1 0.1], 'linewidth', 1);
    plot(ax, centres(1, :), centres(2, :), 'o', 'markersize', 3, 'color', [0.85 0.1 0.1], ...
         'markerfacecolor', [0.85 0.1 0.1]);
    hold(ax, 'off');
  end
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

function draw_residuals(s, r, optimum, file)
% What quellan changed, point by point: its worst residual against the linear start's (log
% axes, the diagonal drawn: points below it were lowered), the same as a ratio, the
% distributions of both beside that of the certified optimum (NaN where not certified), and how
% far above that optimum quellan ended.
  fig = figure('visible', 'off', 'paperunits', 'inches', 'paperposition', [0 0 14 10.5]);
  floor_px = 1e-4;   % exact fits (a worst residual of 0) are drawn on this floor
  F0 = max(r.F0, floor_px);
  F1 = max(r.err, floor_px);
  both = sort([F0, F1]);
  lo = both(max(1, ceil(0.002 * numel(both))));   % the smallest 0.2% drawn at the edge
  hi = both(end);
  blue = [0 0.45 0.74];
  orange = [0.85 0.33 0.1];
  green = [0.2 0.6 0.2];
  n = numel(r.err);

  ax = axes('position', [0.07 0.56 0.38 0.38]);
  loglog(ax, max(F0, lo), max(F1, lo), '.', 'markersize', 5, 'color', blue);
  hold(ax, 'on');
  loglog(ax, [lo, hi], [lo, hi], 'k-', 'linewidth', 1);
  hold(ax, 'off');
  axis(ax, [lo, hi, lo, hi]);
  grid(ax, 'on');
  xlabel(ax, 'linear start (px)');
  ylabel(ax, 'quellan (px)');
  title(ax, sprintf('%s: worst reprojection error per point (%d of %d lowered)', s.name, ...
                    nnz(r.err < r.F0), n));

  ax = axes('position', [0.57 0.56 0.38 0.38]);
  ratio = F1 ./ F0;
  semilogx(ax, max(F0, lo), ratio, '.', 'markersize', 5, 'color', blue);
  hold(ax, 'on');
  semilogx(ax, [lo, hi], [1, 1], 'k-', 'linewidth', 1);
  hold(ax, 'off');
  axis(ax, [lo, hi, max(0, min(ratio) - 0.05), 1.05]);
  grid(ax, 'on');
  xlabel(ax, 'worst reprojection error of the linear start (px)');
  ylabel(ax, 'quellan''s worst error / the start''s');
  title(ax, sprintf('what quellan kept of the worst error (median %.3f; %d unchanged)', ...
                    median(ratio), nnz(r.err == r.F0)));

  ax = axes('position', [0.07 0.07 0.38 0.38]);
  share = (1:n) / n;
  certified = sort(max(optimum(isfinite(optimum)), lo));
  semilogx(ax, sort(max(F0, lo)), share, '-', 'linewidth', 2, 'color', blue);
  hold(ax, 'on');
  semilogx(ax, sort(max(F1, lo)), share, '-', 'linewidth', 2, 'color', orange);
  semilogx(ax, certified, (1:numel(certified)) / n, '--', 'linewidth', 2, 'color', green);
  hold(ax, 'off');
  axis(ax, [lo, hi, 0, 1]);
  grid(ax, 'on');
  legend(ax, {'linear start', 'quellan', sprintf('certified optimum (%d points)', ...
              numel(certified))}, 'location', 'northwest');
  xlabel(ax, 'worst reprojection error e (px)');
  ylabel(ax, 'share of points with a worst error <= e');
  title(ax, sprintf('%s: the worst errors of all points, cumulated', s.name));

  ax = axes('position', [0.57 0.07 0.38 0.38]);
  known = isfinite(optimum) & optimum > 0;
  above = sort(max((r.err(known) - optimum(known)) ./ optimum(known), 1e-12));
  start_above = sort(max((r.F0(known) - optimum(known)) ./ optimum(known), 1e-12));
  m = numel(above);
  semilogx(ax, start_above, (1:m) / m, '-', 'linewidth', 2, 'color', blue);
  hold(ax, 'on');
  semilogx(ax, above, (1:m) / m, '-', 'linewidth', 2, 'color', orange);
  hold(ax, 'off');
  axis(ax, [max(1e-12, min([above, start_above, 1]) / 2), max([start_above, 1]), 0, 1]);
  grid(ax, 'on');
  legend(ax, {'linear start', 'quellan'}, 'location', 'northwest');
  xlabel(ax, 'relative gap g = (worst error - optimum) / optimum (below 1e-12: at the edge)');
  ylabel(ax, 'share of points with a gap <= g');
  title(ax, sprintf('how far above the certified optimum (quellan''s median gap %.1e)', ...
                    median(above)));
  print(fig, file, '-dpng', '-r90');
  close(fig);
end

%!demo
%! % The synthetic scene: 400 points on 12 cameras, the table of the linear start against quellan.
%! quellan_demo();

%!test
%! % The synthetic scene is the same on every host; quellan never ends above its start.
%! text = evalc('r = quellan_demo();');
%! assert(r.name, 'synthetic');
%! assert(~isempty(strfind(text, '400 points, 2 to 8 views per point (mean 4.9)')));
%! assert(all(r.err <= r.F0) && any(r.err < r.F0));
