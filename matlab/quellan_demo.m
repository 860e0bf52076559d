function results = quellan_demo(data, outdir)
%QUELLAN_DEMO  Triangulates a scene with QUELLAN and reports how well it fits.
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
%   outdir: the reconstructed points with the camera centres, and a histogram
%   of the worst residual of every point. Use '' as folder for the synthetic
%   scene. In GNU Octave without a display the pictures are drawn by gnuplot.
%   When they cannot be drawn, the demo says "no pictures:" and why.
%
%   results = QUELLAN_DEMO(...) also returns, per data set, a struct with the
%   fields name, x0 (3-by-n linear estimates), F0 (their worst residuals), x,
%   err and iters (what QUELLAN returned), nviews and seconds.
%
%   See also QUELLAN, QUELLAN_PROBLEM, QUELLAN_LINEAR, QUELLAN_RESIDUALS.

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
    r = triangulate(s, tol);
    report(s, r);
    if pictures
      why = draw(s, r, outdir);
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

function r = triangulate(s, tol)
  n = numel(s.views);
  probs = cell(n, 1);
  r.x0 = zeros(3, n);
  r.F0 = zeros(1, n);
  r.nviews = zeros(1, n);
  for p = 1:n
    v = s.views{p};
    [A1, A2, b1, b2, C, d] = quellan_problem(s.P(:, :, v), s.uv{p});
    probs{p} = {A1, A2, b1, b2, C, d};
    r.x0(:, p) = quellan_linear(s.P(:, :, v), s.uv{p});
    [~, r.F0(p)] = quellan_residuals(A1, A2, b1, b2, C, d, r.x0(:, p));
    r.nviews(p) = numel(v);
  end
  r.x = zeros(3, n);
  r.err = zeros(1, n);
  r.iters = zeros(1, n);
  long = n >= 1000;
  if long
    fprintf('%s: solving %d points ', s.name, n);
  end
  next = 1;
  seconds = 0;
  for p = 1:n
    q = probs{p};
    started = tic;
    [x, err, iters] = quellan(q{1}, q{2}, q{3}, q{4}, q{5}, q{6}, r.x0(:, p), tol);
    seconds = seconds + toc(started);
    r.x(:, p) = x;
    r.err(p) = err;
    r.iters(p) = iters;
    if long && p >= next * n / 10
      fprintf('%d%% ', 10 * next);
      next = next + 1;
      if exist('fflush', 'builtin') || exist('fflush', 'file')
        fflush(stdout);
      end
    end
  end
  if long
    fprintf('\n');
  end
  r.seconds = seconds;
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

function why = draw(s, r, outdir)
% Writes the two pictures of a data set; why is '' when both are written, or what went wrong.
  why = '';
  try
    fig = figure('visible', 'off', 'paperunits', 'inches', 'paperposition', [0 0 11 5]);
    % Points whose err lies within ten times the median, so that a few far-off points do not
    % squeeze the scene.
    good = r.err <= 10 * median(r.err);
    centres = zeros(3, size(s.P, 3));
    for j = 1:size(s.P, 3)
      centres(:, j) = -s.P(:, 1:3, j) \ s.P(:, 4, j);
    end
    subplot(1, 2, 1);
    plot3(r.x(1, good), r.x(2, good), r.x(3, good), '.', 'markersize', 3);
    hold on;
    plot3(centres(1, :), centres(2, :), centres(3, :), 'r^', 'markersize', 6);
    hold off;
    axis equal;
    grid on;
    xlabel('x');
    ylabel('y');
    zlabel('z');
    title(sprintf('%s: %d points (blue), %d cameras (red)', s.name, nnz(good), size(s.P, 3)));
    subplot(1, 2, 2);
    plot3(r.x(1, good), r.x(2, good), r.x(3, good), '.', 'markersize', 3);
    axis equal;
    grid on;
    xlabel('x');
    ylabel('y');
    zlabel('z');
    title('the points alone');
    print(fig, fullfile(outdir, [s.name, '-points.png']), '-dpng', '-r90');
    close(fig);

    fig = figure('visible', 'off', 'paperunits', 'inches', 'paperposition', [0 0 8 5]);
    top = sort(r.F0);
    top = top(max(1, ceil(0.98 * numel(top))));
    edges = linspace(0, top, 31);
    counts = [histc(min(r.F0, top), edges); histc(min(r.err, top), edges)].';
    counts(end - 1, :) = counts(end - 1, :) + counts(end, :);
    centres = (edges(1:end - 1) + edges(2:end)) / 2;
    bar(centres, counts(1:end - 1, :), 1);
    legend('linear start', 'quellan');
    xlabel(sprintf('worst residual of a point, pixels (the last bar: %.2f and above)', ...
                   edges(end - 1)));
    ylabel('points');
    title(sprintf('%s: worst residual per point', s.name));
    print(fig, fullfile(outdir, [s.name, '-residuals.png']), '-dpng', '-r90');
    close(fig);
  catch problem
    why = sprintf('drawing %s failed: %s', s.name, problem.message);
    if ~isempty(strfind(problem.message, 'ft_text_renderer'))
      why = [why, ' (Octave finds no font to draw text with: Debian package fonts-freefont-otf)'];
    end
    if exist('fig', 'var') && ishandle(fig)
      close(fig);
    end
  end
end
