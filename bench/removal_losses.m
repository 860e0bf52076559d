function removal_losses()
%REMOVAL_LOSSES  What the default removal of outliers loses against Consensus 'maximum', by
%   the views of a track and its outliers: 12 cameras on an arc around the origin, 200 points a
%   row in the unit cube, 0.5 px noise, each outlier moved 20 to 60 px on each axis, Threshold 2.
%   Prints per row the points lost (X NaN) and the good observations dropped by removal, and the
%   points lost by the maximum (docs/options.md, Outliers). Fixed seeds: the same table each run.
  K = [500 0 320; 0 500 240; 0 0 1];
  n = 12;
  P = zeros(3, 4, n);
  for j = 1:n
    a = pi * (j - 1) / n;
    C = [6 * sin(a); 0.2 * j; -6 * cos(a)];
    z = -C / norm(C);
    x = cross([0; 1; 0], z);
    x = x / norm(x);
    R = [x.'; cross(z, x).'; z.'];
    P(:, :, j) = K * [R, -R * C];
  end
  randn('seed', 4);
  rand('seed', 4);
  printf('views outliers | points lost: removal | good observations dropped: removal | points lost: maximum\n');
  for nv = [3 4 5 6 8 12]
    for nout = 1:min(3, nv - 2)
      obs = zeros(0, 4);
      bad = false(0, 1);
      for p = 1:200
        Xt = [2 * rand(3, 1) - 1; 1];
        views = randperm(n, nv);
        out = views(randperm(nv, nout));
        for j = views
          q = P(:, :, j) * Xt;
          uv = q(1:2).' / q(3) + 0.5 * randn(1, 2);
          if any(j == out)
            uv = uv + (20 + 40 * rand(1, 2)) .* sign(randn(1, 2));
          end
          obs(end + 1, :) = [p, j, uv];
          bad(end + 1, 1) = any(j == out);
        end
      end
      [X, ~, info] = quellan_triangulate(P, obs, 'Threshold', 2);
      Xm = quellan_triangulate(P, obs, 'Threshold', 2, 'Consensus', 'maximum');
      printf('%5d %8d | %20d | %34d | %d\n', nv, nout, sum(isnan(X(:, 1))), ...
             sum(~info.inlier & ~bad), sum(isnan(Xm(:, 1))));
    end
  end
end
