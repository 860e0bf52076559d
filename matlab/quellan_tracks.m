function [obs, varargout] = quellan_tracks(tracks, varargin)
%QUELLAN_TRACKS  Observations [point, view, u, v] of tracks.
%
%   obs = QUELLAN_TRACKS(tracks)
%   turns tracks, a struct array (or an array of objects) whose element p has
%     ViewIds  1-by-k (or k-by-1): the views that see point p, positive integers
%     Points   k-by-2: the image points in those views, [u, v] a row, pixels
%   (the layout of MATLAB's point tracks) into the K-by-4 observations
%   [point, view, u, v] of QUELLAN_TRIANGULATE: point p's rows in the order of
%   its ViewIds, the tracks one after another. A track with no views adds no
%   row; its point comes back refused (fewviews).
%
%   Example:
%     tracks = struct('ViewIds', {[1 2], [1 2 3]}, ...
%                     'Points', {[10 20; 12 21], [5 5; 6 5; 7 4]});
%     obs = quellan_tracks(tracks)     % 5-by-4
%
%   See also QUELLAN_TRIANGULATE, QUELLAN_CAMERAS.

  quellan_nargout('quellan_tracks', nargout, {'obs'});
  if nargin ~= 1
    error('quellan:inputCount', 'quellan_tracks: 1 input required (tracks); it was given %d.', ...
          nargin);
  end
  if ~(isstruct(tracks) || isobject(tracks))
    error('quellan:tracks', ['quellan_tracks: tracks must be a struct array with the fields ', ...
                             'ViewIds and Points; it is %s.'], quellan_describe(tracks));
  end
  if isstruct(tracks) && ~(isfield(tracks, 'ViewIds') && isfield(tracks, 'Points'))
    error('quellan:tracks', 'quellan_tracks: tracks must have the fields ViewIds and Points.');
  end
  n = numel(tracks);
  parts = cell(n, 1);
  for p = 1:n
    v = double(tracks(p).ViewIds);
    x = double(tracks(p).Points);
    v = v(:);
    if ~isreal(v) || any(~(v >= 1) | v ~= round(v))
      error('quellan:tracks', ['quellan_tracks: tracks(%d).ViewIds must hold positive ', ...
                               'integers (view indices).'], p);
    end
    if ~isreal(x) || ~ismatrix(x) || size(x, 1) ~= numel(v) || (size(x, 2) ~= 2 && ~isempty(v))
      error('quellan:tracks', ['quellan_tracks: tracks(%d).Points must be %d-by-2, one ', ...
                               'image point per view; it is %s.'], p, numel(v), ...
            quellan_describe(tracks(p).Points));
    end
    parts{p} = [repmat(p, numel(v), 1), v, reshape(x, numel(v), 2)];
  end
  obs = vertcat(zeros(0, 4), parts{:});
end

%!test
%! tracks = struct('ViewIds', {[1 2], [], [3; 1]}, 'Points', {[10 20; 12 21], zeros(0, 2), [5 5; 6 4]});
%! assert(quellan_tracks(tracks), [1 1 10 20; 1 2 12 21; 3 3 5 5; 3 1 6 4]);

%!error <quellan_tracks: tracks\(1\).Points must be 2-by-2, one image point per view; it is 2-by-3 double.>
%! quellan_tracks(struct('ViewIds', [1 2], 'Points', zeros(2, 3)))
%!error <quellan_tracks: tracks\(1\).ViewIds must hold positive integers>
%! quellan_tracks(struct('ViewIds', [0 2], 'Points', zeros(2, 2)))
