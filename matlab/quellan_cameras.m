function [P, varargout] = quellan_cameras(K, R, t, varargin)
%QUELLAN_CAMERAS  Camera matrices P = K [R | t] from intrinsics and poses.
%
%   P = QUELLAN_CAMERAS(K, R, t)
%   P = QUELLAN_CAMERAS(K, R, t, 'Pose', 'cameraToWorld')
%   makes the 3-by-4-by-n camera matrices that QUELLAN_TRIANGULATE takes:
%     K  3-by-3 (one for every camera) or 3-by-3-by-n: the intrinsic matrices
%     R  3-by-3-by-n: the rotations
%     t  3-by-n or n-by-3: the translations (a 3-by-3 t is read one camera a
%        column, t(:, j))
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
  if ismatrix(t) && size(t, 1) == 3 && size(t, 2) == n
    T = t;
  elseif ismatrix(t) && size(t, 1) == n && size(t, 2) == 3
    T = t.';
  else
    error('quellan:inputSize', 'quellan_cameras: t must be 3-by-%d or %d-by-3; it is %s.', ...
          n, n, quellan_describe(t));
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

%!error <quellan_cameras: t must be 3-by-2 or 2-by-3; it is 3-by-3 double.>
%! quellan_cameras(eye(3), cat(3, eye(3), eye(3)), zeros(3, 3))
%!error <quellan_cameras: Pose must be 'worldToCamera' or 'cameraToWorld'; it is 'c2w'.>
%! quellan_cameras(eye(3), eye(3), [0; 0; 0], 'Pose', 'c2w')
