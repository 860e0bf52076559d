function n = quellan_views(P, uv, caller)
%QUELLAN_VIEWS  Checks the cameras and image points of one point; returns the view count.
%   n = QUELLAN_VIEWS(P, uv, caller) raises an error that starts with caller's
%   name unless P is a real 3-by-4-by-n double array and uv a real 2-by-n one.

  if ~isa(P, 'double') || ~isreal(P) || issparse(P) || ndims(P) > 3 || ...
     size(P, 1) ~= 3 || size(P, 2) ~= 4
    error(kind(P), '%s: P must be a real 3-by-4-by-n double array; it is %s.', caller, ...
          quellan_describe(P));
  end
  n = size(P, 3);
  if ~isa(uv, 'double') || ~isreal(uv) || issparse(uv) || ~ismatrix(uv) || ...
     size(uv, 1) ~= 2 || size(uv, 2) ~= n
    error(kind(uv), '%s: uv must be a real 2-by-%d double array, one column per camera in P; it is %s.', ...
          caller, n, quellan_describe(uv));
  end
end

function id = kind(a)
% The identifier of a refusal: the class, or else the size, is wrong.
  if ~isa(a, 'double') || ~isreal(a) || issparse(a)
    id = 'quellan:inputClass';
  else
    id = 'quellan:inputSize';
  end
end
