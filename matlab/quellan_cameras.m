function [P, varargout] = quellan_cameras(K, R, t, varargin)
%QUELLAN_CAMERAS  Camera matrices P = K [R | t] from poses.
%
%   P = QUELLAN_CAMERAS(K, R, t)
%   P = QUELLAN_CAMERAS(K, R, t, 'Pose', 'cameraToWorld')
%   makes the 3-by-4-by-n camera matrices that QUELLAN_TRIANGULATE takes:
%     K  3-by-3 (one for every camera) or 3-by-3-by-n: the intrinsic matrices
%     R  3-by-3-by-n: the rotations
%     t  3-by-n or n-by-3: the translations, or 3-by-1-by-n (t(:,1,j) camera
%        j's, as R(:,:,j) is its rotation). With three cameras a 3-by-3 t reads
%        either way, one camera a row or one a column: it is refused
%        (quellan:t); say which with reshape(t.', 3, 1, 3) (one a row) or
%        reshape(t, 3, 1, 3) (one a column).
%   K, R and t must be finite (quellan:notFinite), and each R(:,:,j) a
%   rotation: R'*R the identity to within 1e-2 in every entry, or it is
%   refused (quellan:R: a scaled or sheared matrix is no pose, and R' would
%   not be its inverse). Beyond 1e-6 (a rotation written with few digits)
%   it is taken as given, with the warning quellan:rotation. A reflection
%   (det(R) < 0) mirrors the world: taken, with the warning
%   quellan:reflection.
%   By default the poses are world-to-camera, as computer vision writes them: a
%   world point X is at R(:,:,j)*X + t(:,j) in camera j, and P(:,:,j) =
%   K(:,:,j) * [R(:,:,j), t(:,j)]. With 'Pose', 'cameraToWorld' they are the
%   cameras' orientations and positions in the world (R the camera's axes in
%   world coordinates, t its centre): P(:,:,j) = K(:,:,j) * [R', -R' * t].
%   Each product is computed in the order written; points in front of a camera
%   with K(3,3) > 0 have a positive depth.
%
%   Example: two cameras one unit apart along x, looking down z.
%     K = [500 0 320; 0 500 240; 0 0 1];
%     P = quellan_cameras(K, cat(3, eye(3), eye(3)), [0 0 0; -1 0 0]);
%
%   See also QUELLAN_TRIANGULATE, QUELLAN_TRACKS.

  quellan_nargout('quellan_cameras', nargout, {'P'});
  if nargin ~= 3 && nargin ~= 5
    error('quellan:inputCount', ['quellan_cameras: 3 inputs required (K, R and t), then ', ...
                                 'optionally ''Pose'' and its value; it was given %d.'], nargin);
  end
  c2w = false;
  if nargin == 5
    name = varargin{1};
    value = varargin{2};
    if ~((ischar(name) && isrow(name)) || (isa(name, 'string') && isscalar(name))) || ...
       ~strcmpi(char(name), 'Pose')
      error('quellan:option', ['quellan_cameras: input 4 must be the option name ''Pose''; ', ...
                               'the options are Pose.']);
    end
    if ~((ischar(value) && isrow(value)) || (isa(value, 'string') && isscalar(value))) || ...
       ~any(strcmpi(char(value), {'worldToCamera', 'cameraToWorld'}))
      error('quellan:Pose', ['quellan_cameras: Pose must be ''worldToCamera'' or ', ...
                             '''cameraToWorld''; it is %s.'], shown(value));
    end
    c2w = strcmpi(char(value), 'cameraToWorld');
  end
  real_double(R, 'R');
  if size(R, 1) ~= 3 || size(R, 2) ~= 3 || ndims(R) > 3
    error('quellan:inputSize', 'quellan_cameras: R must be 3-by-3-by-n; it is %s.', ...
          quellan_describe(R));
  end
  n = size(R, 3);
  real_double(K, 'K');
  if ~(size(K, 1) == 3 && size(K, 2) == 3 && ndims(K) <= 3 && any(size(K, 3) == [1, n]))
    error('quellan:inputSize', 'quellan_cameras: K must be 3-by-3 or 3-by-3-by-%d; it is %s.', ...
          n, quellan_describe(K));
  end
  real_double(t, 't');
  if n == 3 && isequal(size(t), [3, 3])
    error('quellan:t', ['quellan_cameras: t is 3-by-3 with 3 cameras, which reads either ', ...
                        'way: one camera a row (t(j,:)) or one a column (t(:,j)). Say which: ', ...
                        'reshape(t.'', 3, 1, 3) for one a row, reshape(t, 3, 1, 3) for one ', ...
                        'a column.']);
  elseif ndims(t) == 3 && size(t, 1) == 3 && size(t, 2) == 1 && size(t, 3) == n
    T = reshape(t, 3, n);
  elseif ismatrix(t) && size(t, 1) == 3 && size(t, 2) == n
    T = t;
  elseif ismatrix(t) && size(t, 1) == n && size(t, 2) == 3
    T = t.';
  elseif n == 3
    error('quellan:inputSize', ['quellan_cameras: t must be 3-by-1-by-3 (t(:,1,j) camera ', ...
                                'j''s) or 3-by-3; it is %s.'], quellan_describe(t));
  else
    error('quellan:inputSize', ['quellan_cameras: t must be 3-by-%d, %d-by-3 or ', ...
                                '3-by-1-by-%d; it is %s.'], n, n, n, quellan_describe(t));
  end
  finite(K, 'K');
  finite(R, 'R');
  finite(t, 't');
  mirrored = false(1, n);
  off = zeros(1, n);
  for j = 1:n
    Rj = R(:, :, j);
    off(j) = max(max(abs(Rj.' * Rj - eye(3))));
    if ~(off(j) <= 1e-2)
      error('quellan:R', ['quellan_cameras: R(:,:,%d) is not a rotation: R''*R differs ', ...
                          'from the identity by %.3g (at most 1e-2 is taken).'], j, off(j));
    end
    mirrored(j) = det(Rj) < 0;
  end
  if any(off > 1e-6)
    worst = max(off);
    warning('quellan:rotation', ['quellan_cameras: R(:,:,j) is a rotation only to within ', ...
             '%.3g (R''*R - I) for j = %s; the cameras are made from R as given.'], worst, ...
            listed(find(off > 1e-6)));
  end
  if any(mirrored)
    warning('quellan:reflection', ['quellan_cameras: R(:,:,j) is a reflection (det(R) < 0), ', ...
             'not a rotation, for j = %s: the world is mirrored in those cameras.'], ...
            listed(find(mirrored)));
  end
  P = zeros(3, 4, n);
  for j = 1:n
    Kj = K(:, :, min(j, size(K, 3)));
    Rj = R(:, :, j);
    tj = T(:, j);
    if c2w
      Rj = Rj.';
      tj = -(Rj * tj);
    end
    P(:, :, j) = Kj * [Rj, tj];
  end
end

function real_double(a, name)
  if ~isa(a, 'double') || ~isreal(a) || issparse(a)
    error('quellan:inputClass', 'quellan_cameras: %s must be a real double array; it is %s.', ...
          name, quellan_describe(a));
  end
end

function s = listed(j)
  s = sprintf('%d, ', j);
  s = s(1:end - 2);
end

function finite(a, name)
  bad = find(~isfinite(a), 1);
  if ~isempty(bad)
    error('quellan:notFinite', ['quellan_cameras: %s must hold finite numbers only; ', ...
                                '%s(%d) is %g.'], name, name, bad, a(bad));
  end
end

function s = shown(v)
  if (ischar(v) && isrow(v)) || (isa(v, 'string') && isscalar(v))
    s = ['''', char(v), ''''];
  else
    s = quellan_describe(v);
  end
end

%!test
%! % World-to-camera and camera-to-world poses of the same cameras give the same P.
%! K = [500 0 320; 0 510 240; 0 0 1];
%! a = 0.3;
%! R = cat(3, eye(3), [cos(a) 0 sin(a); 0 1 0; -sin(a) 0 cos(a)]);
%! t = [0 0 0; -1 0.2 0.1];
%! P = quellan_cameras(K, R, t);
%! assert(P(:, :, 2), K * [R(:, :, 2), t(2, :).'], 0);
%! C = zeros(3, 2);
%! for j = 1:2
%!   C(:, j) = -R(:, :, j).' * t(j, :).';
%! end
%! Q = quellan_cameras(cat(3, K, K), cat(3, R(:, :, 1).', R(:, :, 2).'), C, 'Pose', 'cameraToWorld');
%! assert(Q, P, 1e-12);

%!test
%! % Three cameras: t one a row or one a column, said with a 3-by-1-by-3 t; a 3-by-3 t refused.
%! K = [500 0 320; 0 500 240; 0 0 1];
%! R = repmat(eye(3), 1, 1, 3);
%! rows = [0 0 0; -1 0 0; 0 -1 0];
%! P = cat(3, K * [eye(3), [0; 0; 0]], K * [eye(3), [-1; 0; 0]], K * [eye(3), [0; -1; 0]]);
%! assert(quellan_cameras(K, R, reshape(rows.', 3, 1, 3)), P);
%! assert(quellan_cameras(K, R, reshape(rows, 3, 1, 3)), ...
%!        cat(3, K * [eye(3), [0; -1; 0]], K * [eye(3), [0; 0; -1]], K * [eye(3), [0; 0; 0]]));
%! assert(quellan_cameras(K, R(:, :, 1:2), rows(1:2, :)), P(:, :, 1:2));
%! assert(quellan_cameras(K, R(:, :, [1 1 1 1]), [rows; 1 1 1]), ...
%!        cat(3, P, K * [eye(3), [1; 1; 1]]));
%! fail('quellan_cameras(K, R, rows)', 'reads either way: one camera a row');

%!warning <quellan_cameras: R\(:,:,j\) is a reflection \(det\(R\) < 0\), not a rotation, for j = 2>
%! quellan_cameras(eye(3), cat(3, eye(3), diag([1 1 -1])), zeros(3, 2));

%!warning <quellan_cameras: R\(:,:,j\) is a rotation only to within 2.5e-05 \(R'\*R - I\) for j = 1, 3; the cameras are made from R as given.>
%! R = [cos(0.1) -sin(0.1) 0; sin(0.1) cos(0.1) 0; 0 0 1];
%! quellan_cameras(eye(3), cat(3, round(R * 1e3) / 1e3, R, round(R * 1e3) / 1e3), zeros(3, 1, 3));

%!error <quellan_cameras: t must be 3-by-2, 2-by-3 or 3-by-1-by-2; it is 3-by-3 double.>
%! quellan_cameras(eye(3), cat(3, eye(3), eye(3)), zeros(3, 3))
%!error <quellan_cameras: R\(:,:,2\) is not a rotation: R'\*R differs from the identity by 3 \(at most 1e-2 is taken\).>
%! quellan_cameras(eye(3), cat(3, eye(3), 2 * eye(3)), zeros(3, 2))
%!error <quellan_cameras: R must hold finite numbers only; R\(1\) is NaN.>
%! quellan_cameras(eye(3), NaN(3), zeros(3, 1))
%!error <quellan_cameras: t must hold finite numbers only; t\(2\) is NaN.>
%! quellan_cameras(eye(3), eye(3), [0; NaN; 0])
%!error <quellan_cameras: K must hold finite numbers only; K\(1\) is Inf.>
%! quellan_cameras(Inf(3), eye(3), [0; 0; 0])
%!error <quellan_cameras: Pose must be 'worldToCamera' or 'cameraToWorld'; it is 'c2w'.>
%! quellan_cameras(eye(3), eye(3), [0; 0; 0], 'Pose', 'c2w')
