function scene_call(data)
%SCENE_CALL  The dinosaur tracks in GNU Octave: the per-point M loop a new user writes
%   (quellan_problem, quellan_linear, quellan and quellan_residuals for every point) against one
%   call of quellan_triangulate, with one thread and with the default threads; and the cost of
%   a call of each helper. Prints "name seconds" lines (per track, per call); the M loop is timed
%   on every 10th track.
  cams = load(fullfile(data, 'dinosaur', 'dino_cameras.txt'));
  n = size(cams, 1) / 3;
  P = zeros(3, 4, n);
  for j = 1:n
    P(:, :, j) = cams(3 * j - 2:3 * j, :);
  end
  T = load(fullfile(data, 'dinosaur', 'viff.xy'));
  [p, j] = find(~(T(:, 1:2:end) == -1 & T(:, 2:2:end) == -1));
  [p, order] = sort(p);
  j = j(order);
  obs = [p, j, T(sub2ind(size(T), p, 2 * j - 1)), T(sub2ind(size(T), p, 2 * j))];
  N = max(p);

  % The M loop, point by point.
  some = 1:10:N;
  tic;
  for q = some
    rows = obs(:, 1) == q;
    v = obs(rows, 2);
    uv = obs(rows, 3:4).';
    [A1, A2, b1, b2, C, d] = quellan_problem(P(:, :, v), uv);
    x0 = quellan_linear(P(:, :, v), uv);
    x = quellan(A1, A2, b1, b2, C, d, x0, 1e-2);
    [r, F] = quellan_residuals(A1, A2, b1, b2, C, d, x);
  end
  printf('loop %.6g\n', toc / numel(some));

  quellan_triangulate(P, obs);   % loads the modules
  for threads = [1, 0]
    t = zeros(1, 7);
    for k = 1:7
      tic;
      if threads == 0
        [X, err, info] = quellan_triangulate(P, obs);
      else
        [X, err, info] = quellan_triangulate(P, obs, 'Threads', threads);
      end
      t(k) = toc;
    end
    printf('call%d %.6g\n', threads, median(t) / N);
  end
  printf('tracks %d\n', N);

  % The helpers on one point of three views, beside a call of the quellan module and an M function
  % that calls it and nothing else.
  K = [500 0 320; 0 500 240; 0 0 1];
  P3 = cat(3, K * [eye(3), [0; 0; 0]], K * [eye(3), [-1; 0; 0]], K * [eye(3), [0; -1; 0]]);
  uv = [370.2 270.1 369.8; 220.1 219.7 120.3];
  [A1, A2, b1, b2, C, d] = quellan_problem(P3, uv);
  x0 = quellan_linear(P3, uv);
  % Each round times every call in turn, so that all of them see the same load; the median of
  % the rounds is reported.
  calls = 2000;
  rounds = 11;
  fns = {'module', @() quellan(A1, A2, b1, b2, C, d, x0, 1e-2); ...
         'wrapper', @() one_mex_call(A1, A2, b1, b2, C, d, x0, 1e-2); ...
         'problem', @() quellan_problem(P3, uv); 'linear', @() quellan_linear(P3, uv); ...
         'residuals', @() quellan_residuals(A1, A2, b1, b2, C, d, x0)};
  t = zeros(size(fns, 1), rounds);
  for r = 1:rounds
    for k = 1:size(fns, 1)
      f = fns{k, 2};
      tic;
      for c = 1:calls
        f();
      end
      t(k, r) = toc / calls;
    end
  end
  for k = 1:size(fns, 1)
    printf('%s %.6g\n', fns{k, 1}, median(t(k, :)));
  end
  printf('cores %d\n', nproc('current'));
end
