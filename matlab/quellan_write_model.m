function varargout = quellan_write_model(path, model, X, varargin)
%QUELLAN_WRITE_MODEL  A model written back with new points.
%
%   QUELLAN_WRITE_MODEL(path, model, X)
%   QUELLAN_WRITE_MODEL(path, model, X, Name, Value, ...)
%   writes the model QUELLAN_READ_MODEL read, in the format it came in, for
%   the pipeline that made it to read:
%     path   COLMAP: a folder (made if missing) for cameras, images and
%            points3D (.txt or .bin as read); Bundler: the .out file, its
%            list of images (when the images have names) list.txt beside it
%     model  the third output of QUELLAN_READ_MODEL
%     X      N-by-3, the new points (model.points, one a row), e.g. the X of
%            QUELLAN_TRIANGULATE; [] keeps the model's own. A point whose
%            row is not finite is left out, and so is every observation of
%            it (COLMAP: its 2-D points stay, without a 3-D point). X may
%            also have as many rows as QUELLAN_TRIANGULATE gives for the
%            model's obs (the last point with an observation in obs): the
%            points after it, which have none, are then left out (a 0-by-3
%            X where no point is observed in obs: every point).
%
%   Options (Name, Value; names in any case):
%     'Keep'   K-by-1 logical, one per row of obs: false leaves that
%              observation out of its point's track (an outlier); a point
%              left without observations is left out. Observations not in obs
%              (model.failed) stay. Default: every observation kept.
%     'Error'  N-by-1 reprojection errors written for the points (COLMAP's
%              ERROR, which COLMAP takes as the track's mean: the
%              info.meanerr of QUELLAN_TRIANGULATE, its err being the worst),
%              as many as the rows of X (as X may); default: the model's own
%              (also for a point X replaces). Finite for every point written
%              and never negative (quellan:Error otherwise); NaN where X
%              leaves the point out. Refused for a Bundler model (none there).
%     'List'   Bundler only (refused for a COLMAP model): the file for the
%              list of images; default list.txt beside the .out file (a
%              second model written into the same folder replaces it; the
%              list the model was read with is refused, never written over).
%
%   Ids, cameras, images, their poses and every 2-D point are written as
%   read; numbers with as many digits as they need to read back exactly.
%   The format is the one the model was read in; a COLMAP model is refused a
%   path ending in .out, and a Bundler model a path that is a folder, and a
%   COLMAP folder that holds the other format's files (two models, the .bin
%   read first) is refused. The files are written to temporary names and
%   renamed into place only when all are complete: a failed write (a full
%   disk) replaces nothing.
%   Errors: quellan:modelWrite (a file cannot be written), quellan:modelPath
%   (the path is not text, does not fit the format, holds the other format,
%   or is the model read or its list: they are never written over), quellan:X, quellan:Keep, quellan:Error,
%   quellan:List (a List for a COLMAP model), quellan:option,
%   quellan:modelStruct (model is not what QUELLAN_READ_MODEL made).
%
%   Example:
%     [P, obs, model] = quellan_read_model('sparse/0');
%     [X, err, info] = quellan_triangulate(P, obs, 'Residuals', true);
%     keep = info.residuals < 2;           % observations within 2 pixels
%     quellan_write_model('sparse/minimax', model, X, 'Keep', keep, 'Error', info.meanerr);
%
%   See also QUELLAN_READ_MODEL, QUELLAN_TRIANGULATE.

  quellan_nargout('quellan_write_model', nargout, {});
  if nargin < 3
    error('quellan:nargin', 'quellan_write_model: 3 inputs required (path, model and X).');
  end
  if isstring(path) && isscalar(path)
    path = char(path);
  end
  if ~ischar(path) || isempty(path) || size(path, 1) ~= 1
    error('quellan:modelPath', 'quellan_write_model: path must be a character vector or a string.');
  end
  if mod(numel(varargin), 2) ~= 0
    error('quellan:option', 'quellan_write_model: options come as Name, Value pairs.');
  end
  for k = 1:2:numel(varargin)
    name = varargin{k};
    if ~ischar(name) && ~isstring(name)
      error('quellan:option', 'quellan_write_model: input %d must be an option name.', k + 3);
    end
    if ~any(strcmpi(char(name), {'Keep', 'Error', 'List'}))
      error('quellan:option', ['quellan_write_model: unknown option ''%s''; the options ', ...
                               'are Keep, Error and List.'], char(name));
    end
  end
  if ~isstruct(model) || ~isscalar(model) || ~isfield(model, 'data') || ~isstruct(model.data) || ...
     ~all(isfield(model.data, {'kind', 'cams', 'imgs', 'names', 'pts', 'tracks', 'p2d', 'obstrack'}))
    error('quellan:modelStruct', ['quellan_write_model: model must be the third output of ', ...
                                  'quellan_read_model.']);
  end
  d = model.data;
  % The format is the one the model was read in (model.data.kind); model.format, which
  % QUELLAN_READ_MODEL sets from it, must say the same, and the path must fit it.
  formats = {'colmap-text', 'colmap-binary', 'bundler'};
  if ~(isnumeric(d.kind) && isscalar(d.kind) && any(d.kind == [0, 1, 2]))
    error('quellan:modelStruct', ['quellan_write_model: model must be the third output of ', ...
                                  'quellan_read_model.']);
  end
  format = formats{d.kind + 1};
  if isfield(model, 'format') && ~isequal(model.format, format)
    error('quellan:modelStruct', ['quellan_write_model: model.format is %s, but the model ', ...
                                  'was read as %s, the format it is written in.'], ...
          shown(model.format), format);
  end
  bundle_name = numel(path) > 4 && strcmpi(path(end - 3:end), '.out');
  if d.kind ~= 2 && bundle_name
    error('quellan:modelPath', ['quellan_write_model: a %s model is written into a folder; ', ...
                                'the path %s ends in .out, as a Bundler file does.'], format, path);
  elseif d.kind == 2 && isfolder(path)
    error('quellan:modelPath', ['quellan_write_model: a Bundler model is written as a file; ', ...
                                'the path %s is a folder.'], path);
  end
  % The model read is never written over: the points that could not be triangulated (and the
  % observations left out) would be gone for good.
  if isfield(d, 'source') && ~isempty(d.source) && strcmp(quellan_resolved(path), d.source)
    error('quellan:modelPath', ['quellan_write_model: the path %s would overwrite the model ', ...
                                'read; write it elsewhere.'], path);
  end
  N = size(d.pts, 1);
  K = numel(d.obstrack);
  % The rows QUELLAN_TRIANGULATE gives for the model's obs: up to the last point observed there.
  seen = last_observed(d);
  % [] keeps the model's own points; a 0-by-3 X of a model none of whose points is observed in
  % obs is quellan_triangulate's X for it: no point.
  if isempty(X) && ~(seen == 0 && isequal(size(X), [0, 3]))
    X = zeros(0, 3);
  elseif ~isa(X, 'double') || ~isreal(X) || issparse(X) || ~ismatrix(X) || size(X, 2) ~= 3 || ...
         (size(X, 1) ~= N && size(X, 1) ~= seen)
    if seen < N
      error('quellan:X', ['quellan_write_model: X must be a real %d-by-3 double array (one row ', ...
                          'a point), %d-by-3 (the points up to the last one observed in obs, as ', ...
                          'quellan_triangulate gives) or []; it is %s.'], N, seen, quellan_describe(X));
    end
    error('quellan:X', ['quellan_write_model: X must be a real %d-by-3 double array (one row a ', ...
                        'point) or []; it is %s.'], N, quellan_describe(X));
  else
    X(end + 1:N, :) = NaN;  % points after the last observed: none of their views is usable
  end
  keep = ones(0, 1);
  err = zeros(0, 1);
  list = '';
  for k = 1:2:numel(varargin)
    name = varargin{k};
    value = varargin{k + 1};
    switch lower(char(name))
      case 'keep'
        if ~(islogical(value) || isnumeric(value)) || numel(value) ~= K
          error('quellan:Keep', 'quellan_write_model: Keep must be %d logical values, one per row of obs.', K);
        end
        keep = ones(size(d.tracks, 1), 1);
        keep(d.obstrack(~logical(value(:)))) = 0;
      case 'error'
        if d.kind == 2
          error('quellan:Error', ['quellan_write_model: a Bundler file has no error of its ', ...
                                  'points; Error is for COLMAP models.']);
        end
        if ~isa(value, 'double') || ~isreal(value) || issparse(value) || ...
           (numel(value) ~= N && numel(value) ~= seen)
          error('quellan:Error', 'quellan_write_model: Error must be %d real doubles, one per point.', N);
        end
        if any(value(:) < 0)
          error('quellan:Error', ['quellan_write_model: Error must not be negative (a reprojection ', ...
                                  'error in pixels); Error(%d) is %g.'], find(value(:) < 0, 1), ...
                value(find(value(:) < 0, 1)));
        end
        err = [value(:); d.pts(numel(value) + 1:N, 8)];  % the model's own after the last observed
        % A point is left out by a non-finite row of X, never by its error: a NaN error of a
        % point that is written is a mistake (e.g. the err of another call).
        written = true(N, 1);
        why = 'X is [], the model''s own points';
        if ~isempty(X)
          written = all(isfinite(X), 2);
          why = 'its row of X is finite';
        end
        bad = find(written & ~isfinite(err), 1);
        if ~isempty(bad)
          error('quellan:Error', ['quellan_write_model: Error(%d) is %g, but point %d is ', ...
                                  'written (%s); a point is left out by a non-finite row of ', ...
                                  'X, not by its error.'], bad, err(bad), bad, why);
        end
      case 'list'
        if d.kind ~= 2
          error('quellan:List', ['quellan_write_model: List (Bundler''s list of images) is ', ...
                                 'for a Bundler model; this one is %s.'], format);
        end
        if isstring(value) && isscalar(value)
          value = char(value);
        end
        if ~ischar(value)
          error('quellan:option', 'quellan_write_model: List must be a file name.');
        end
        list = value;
    end
  end

  try
    [fault, f1, n1, f2, n2, f3, n3] = quellan_model(2, d.kind, d.cams, d.imgs, d.names, ...
                                                    d.pts, d.tracks, d.p2d, X(:), keep, err);
  catch problem
    quellan_nomodule('quellan_write_model', problem, 'quellan_model');
  end
  if ~isempty(fault)
    s = char(fault);
    k = find(s == ' ', 1);
    error(s(1:k - 1), 'quellan_write_model: %s', s(k + 1:end));
  end
  if d.kind == 2
    folder = fileparts(path);  % made with the folders above it, as a COLMAP model's folder is
    if ~isempty(folder) && ~isfolder(folder)
      [ok, msg] = mkdir(folder);
      if ~ok
        error('quellan:modelWrite', 'quellan_write_model: the folder %s cannot be made: %s', folder, msg);
      end
    end
    files = {path};
    bytes = {{f1, n1}};
    if n2 > 0
      if isempty(list)
        folder = fileparts(path);
        if isempty(folder)
          folder = '.';
        end
        list = fullfile(folder, 'list.txt');
      end
      % The list the model was read with is never written over (its other columns, Bundler's
      % focal lengths, would be gone), as the .out read is not.
      if isfield(d, 'listsource') && ~isempty(d.listsource) && ...
         strcmp(quellan_resolved(list), d.listsource)
        error('quellan:modelPath', ['quellan_write_model: the list of images %s would ', ...
                                    'overwrite the list the model was read with; give List ', ...
                                    'another file.'], list);
      end
      files{2} = list;
      bytes{2} = {f2, n2};
    end
  else
    ext = '.txt';
    other = '.bin';
    if d.kind == 1
      [ext, other] = deal(other, ext);
    end
    % A folder that holds the other format's files would hold two models, and readers take the
    % binary one first: refused, not written beside them.
    for part = {'cameras', 'images', 'points3D'}
      there = fullfile(path, [part{1}, other]);
      if exist(there, 'file') == 2
        error('quellan:modelPath', ['quellan_write_model: %s is there, of a model in the ', ...
                                    'other format: the folder would hold two (readers take the ', ...
                                    '.bin files first); write elsewhere or remove it.'], there);
      end
    end
    if ~isfolder(path)
      [ok, msg] = mkdir(path);
      if ~ok
        error('quellan:modelWrite', 'quellan_write_model: the folder %s cannot be made: %s', path, msg);
      end
    end
    files = fullfile(path, strcat({'cameras', 'images', 'points3D'}, ext));
    bytes = {{f1, n1}, {f2, n2}, {f3, n3}};
  end
  put_all(files, bytes);
end

function n = last_observed(d)
% The last point with an observation in obs (0 for none): the rows of quellan_triangulate's X.
% Point p's track is elements pts(p, 9) + (1:pts(p, 10)) of tracks.
  n = 0;
  counts = d.pts(:, 10);
  if isempty(d.obstrack) || ~any(counts)
    return;
  end
  starts = cumsum([0; counts(1:end - 1)]);
  element = reshape(repelem(d.pts(:, 9) - starts, counts), [], 1) + (1:sum(counts)).';
  owner = zeros(size(d.tracks, 1), 1);
  owner(element) = reshape(repelem((1:numel(counts)).', counts), [], 1);
  n = max(owner(d.obstrack));
end

function s = shown(v)
  if (ischar(v) && isrow(v)) || (isstring(v) && isscalar(v))
    s = ['''', char(v), ''''];
  else
    s = quellan_describe(v);
  end
end

function put_all(files, bytes)
% The files of one model written as one: each file's bytes (packed eight to a double, and their
% count) to a temporary name beside it, and only when every one is complete, each renamed into
% place. A failure (a full disk) removes the temporaries and leaves the files there before as
% they were: never a model of new and old files mixed, never one half written.
  tmp = strcat(files, '.partial');
  for i = 1:numel(files)
    b = typecast(bytes{i}{1}(:), 'uint8');
    n = bytes{i}{2};
    fid = fopen(tmp{i}, 'w');
    ok = fid >= 0;
    if ok
      count = fwrite(fid, b(1:n), 'uint8');
      ok = fclose(fid) == 0 && count == n;
    end
    if ~ok
      remove(tmp(1:i));
      if fid < 0
        error('quellan:modelWrite', 'quellan_write_model: %s cannot be opened for writing.', files{i});
      end
      error('quellan:modelWrite', ['quellan_write_model: %s could not be written completely ', ...
                                   '(nothing was replaced).'], files{i});
    end
  end
  for i = 1:numel(files)
    if ~movefile(tmp{i}, files{i}, 'f')
      remove(tmp(i:end));
      error('quellan:modelWrite', 'quellan_write_model: %s could not be renamed into place.', files{i});
    end
  end
end

function remove(names)
% The temporaries made (files only: never a folder of that name).
  for k = 1:numel(names)
    if exist(names{k}, 'file') == 2
      delete(names{k});
    end
  end
end
