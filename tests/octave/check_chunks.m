function check_chunks(readme, module_dir)
%CHECK_CHUNKS  The recipe for scenes larger than one machine (docs/large-scenes.md), as written: a scene split
%   into chunks of points, each chunk one quellan_triangulate call on one of two local workers
%   of the parallel package (parcellfun), the results joined. They are the bits of one call on
%   the whole scene: X, err, iters, valid and the negated cameras, with a camera given with the
%   opposite sign, points that are refused (one view, an index that no observation mentions)
%   and a NaN observation (left out of its point) among them.
  addpath(module_dir);
  if isempty(which('quellan_triangulate'))
    error('quellan_triangulate is not in %s', module_dir);
  end
  if isempty(pkg('list', 'parallel'))
    error('the parallel package is missing: install Debian package octave-parallel');
  end
  text = fileread(readme);
  marker = '<!-- the recipe that tests/octave/check_chunks.m runs -->';
  at = strfind(text, marker);
  if numel(at) ~= 1
    error('%s has %d recipe markers, expected one', readme, numel(at));
  end
  block = regexp(text(at:end), '```matlab\n(.*?)```', 'tokens', 'once');
  if isempty(block)
    error('no matlab code block after the recipe marker in %s', readme);
  end

  % The scene below, and the README's of three points (fewer than the chunks asked for).
  K = [500 0 320; 0 500 240; 0 0 1];
  small = cat(3, K * [eye(3), [0; 0; 0]], K * [eye(3), [-1; 0; 0]], K * [eye(3), [0; -1; 0]]);
  [P, obs] = scene();
  scenes = {{P, obs, 1}, {small, [1 1 370.2 220.1; 1 2 270.1 219.7; 1 3 369.8 120.3; ...
                                  2 1 300.4 260.2; 2 3 299.9 160.0; 3 2 250.0 240.0], 0}};
  workers = 2;
  for s = 1:numel(scenes)
    [P, obs, big] = scenes{s}{:};
    [X1, err1, info1] = quellan_triangulate(P, obs);
    [X, err, iters, valid, negated, used, worst, nchunks] = run_recipe(block{1}, P, obs, workers);
    if nchunks < 2
      error('the recipe made %d chunk', nchunks);
    end
    same(X, X1, 'X');
    same(err, err1, 'err');
    same(iters, info1.iters, 'iters');
    same(worst, info1.worst, 'worst');
    if ~isequal(valid, info1.valid) || ~isequal(negated, info1.negated) || ~isequal(used, info1.used)
      error('valid, used or negated differ: negated %s, one call %s', mat2str(negated.'), ...
            mat2str(info1.negated.'));
    end
    if big && (~isequal(info1.negated, 3) || nnz(~info1.valid) < 2 || nnz(info1.valid) < 1000)
      error('the scene does not test what it should: negated %s, %d valid', ...
            mat2str(info1.negated.'), nnz(info1.valid));
    end
    printf('the recipe for large scenes: %d points in %d chunks on %d workers, the bits of one call\n', ...
           size(X, 1), nchunks, workers);
  end
end

function [X, err, iters, valid, negated, used, worst, nchunks] = run_recipe(code, P, obs, workers)
% The recipe's own workspace: P, obs and workers in, its results out.
  eval(code);
end

function same(a, b, what)
  if ~isequal(size(a), size(b)) || ~isequal(isnan(a), isnan(b)) || ...
     ~isequal(num2hex(a(~isnan(a))), num2hex(b(~isnan(b))))
    error('%s of the chunks differs from one call', what);
  end
end

function [P, obs] = scene()
% 3000 points seen by 2 to 6 of 10 cameras on a ring, half a pixel of noise; camera 3 given with
% the opposite sign; point 17 seen once, point 18 never, point 19 with a NaN observation.
  rand('seed', 17);
  randn('seed', 17);
  ncam = 10;
  P = zeros(3, 4, ncam);
  for j = 1:ncam
    th = 2 * pi * j / ncam;
    c = [5 * cos(th); 5 * sin(th); 0.5];
    f = -c / norm(c);
    r = cross(f, [0; 0; 1]);
    r = r / norm(r);
    R = [r.'; cross(f, r).'; f.'];
    P(:, :, j) = [600 0 320; 0 600 240; 0 0 1] * [R, -R * c];
  end
  npts = 3000;
  obs = zeros(0, 4);
  for p = 1:npts
    if p == 18
      continue;
    end
    X = 2 * rand(3, 1) - 1;
    first = floor(rand() * ncam);
    count = 2 + floor(rand() * 5);
    if p == 17
      count = 1;
    end
    for v = mod(first + (0:count - 1), ncam) + 1
      h = P(:, :, v) * [X; 1];
      obs(end + 1, :) = [p, v, h(1) / h(3) + 0.5 * randn(), h(2) / h(3) + 0.5 * randn()]; %#ok<AGROW>
    end
  end
  obs(find(obs(:, 1) == 19, 1), 3) = NaN;
  obs = obs(randperm(size(obs, 1)), :);   % any order
  P(:, :, 3) = -P(:, :, 3);
end
