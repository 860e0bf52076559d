function [P, obs, model, varargout] = quellan_read_model(path, varargin)
%QUELLAN_READ_MODEL  P and obs of a COLMAP or Bundler model.
%
%   [P, obs, model] = QUELLAN_READ_MODEL(path)
%   [P, obs, model] = QUELLAN_READ_MODEL(path, 'List', listfile)
%   reads a sparse reconstruction as a structure-from-motion pipeline wrote
%   it and gives the triangulation problem it poses, ready for
%   QUELLAN_TRIANGULATE:
%     path  a COLMAP sparse model folder (cameras, images and points3D, as
%           .bin or else .txt), or a Bundler v0.3 .out file; its list of
%           images is 'List' (refused for a COLMAP folder), else list.txt
%           beside the .out file, else list.txt in the folder above it, else
%           none (no names)
%
%   Outputs:
%     P      3-by-4-by-n  one camera matrix per image, P = K [R | t] of the
%                         image's ideal pinhole camera: a world point X is
%                         seen at P*[X; 1], in front where its third
%                         coordinate is positive
%     obs    K-by-4       [point, view, u, v]: each observation of a point's
%                         track, undistorted into that ideal image (pixels),
%                         point indexing model.points and view the images
%     model  what the file holds, to read and to write back:
%       format   'colmap-text', 'colmap-binary' or 'bundler'
%       cameras  per camera: id, model (its name), width, height, params
%                (cell of row vectors, in the file's order)
%       images   per image: id, name, camera (index into cameras), q (the
%                world-to-camera quaternion qw qx qy qz; NaN for Bundler), R
%                (3-by-3-by-n), t (n-by-3): x_camera = R*X + t
%       points   per point: id, xyz (N-by-3, the model's own points), rgb,
%                error (the pipeline's reprojection error; 0 for Bundler)
%       obsmap   K-by-2: [image, point2D] of each row of obs, point2D the
%                file's own number (COLMAP's POINT2D_IDX, Bundler's key,
%                both from 0)
%       failed   F-by-3 [point, image, point2D]: the observations that are
%                not in obs (their undistortion did not converge, or their
%                camera is FOV, or a Bundler camera with f = 0)
%       data     the arrays QUELLAN_WRITE_MODEL writes from
%
%   Conventions. COLMAP: world-to-camera rotations and translations, the
%   camera looking down its +z axis, K = [fx 0 cx; 0 fy cy; 0 0 1]; every
%   camera model with a closed form (SIMPLE_PINHOLE, PINHOLE, SIMPLE_RADIAL,
%   RADIAL, OPENCV, FULL_OPENCV, OPENCV_FISHEYE, SIMPLE_RADIAL_FISHEYE,
%   RADIAL_FISHEYE, THIN_PRISM_FISHEYE). Bundler: the camera looks down its
%   -z axis and image points are centred with y up; P = diag(f, f, -1) *
%   [R | t], so that (u, v) are those image-centred, y-up coordinates and
%   the depth in front is positive, and the radial distortion (k1, k2) is
%   undone. An observation is undistorted by Newton steps until its
%   distortion reproduces it to 1e-12 of the normalised image; one that does
%   not converge is listed in model.failed, never guessed. A camera without
%   distortion gives the file's pixels unchanged.
%
%   A malformed file is refused with an error naming the file and its line
%   (text) or record (binary): quellan:modelTruncated, quellan:modelNumber
%   (not a finite number, out of range), quellan:modelFields (too few or too
%   many fields), quellan:modelCount (counts that do not match the file),
%   quellan:modelCamera (an unknown camera model), quellan:modelReference (a
%   track naming a missing image or 2-D point, or ids that do not agree),
%   quellan:modelDuplicate, quellan:modelFormat, quellan:modelId (an id or
%   a count of 2^53 or more, which doubles do not hold exactly);
%   quellan:modelPath when path is neither a model folder nor a .out file,
%   quellan:modelRead when a file cannot be read, quellan:List when a List
%   is given with a COLMAP folder.
%
%   Example (a COLMAP model, its points triangulated again):
%     [P, obs, model] = quellan_read_model('sparse/0');
%     [X, err, info] = quellan_triangulate(P, obs);
%     quellan_write_model('sparse/minimax', model, X);
%
%   See also QUELLAN_WRITE_MODEL, QUELLAN_TRIANGULATE.

  quellan_nargout('quellan_read_model', nargout, {'P', 'obs', 'model'});
  if nargin < 1
    error('quellan:nargin', 'quellan_read_model: 1 input required (the model''s path).');
  end
  path = text_of(path, 'path');
  if isempty(path)
    error('quellan:modelPath', ['quellan_read_model: path is empty; give a COLMAP model folder ', ...
                                'or a Bundler .out file.']);
  end
  list = '';
  if mod(numel(varargin), 2) ~= 0
    error('quellan:option', 'quellan_read_model: options come as Name, Value pairs.');
  end
  for k = 1:2:numel(varargin)
    name = varargin{k};
    if ~ischar(name) && ~isstring(name)
      error('quellan:option', 'quellan_read_model: input %d must be an option name.', k + 1);
    end
    if ~strcmpi(char(name), 'List')
      error('quellan:option', 'quellan_read_model: unknown option ''%s''; the options are List.', char(name));
    end
    list = text_of(varargin{k + 1}, 'List');
    if isfolder(path)
      error('quellan:List', ['quellan_read_model: List (Bundler''s list of images) is for a ', ...
                             'Bundler .out file; %s is a COLMAP model folder.'], path);
    end
  end

  if isfolder(path)
    files = {};
    for ext = {'.bin', '.txt'}
      f = fullfile(path, strcat({'cameras', 'images', 'points3D'}, ext{1}));
      if all(cellfun(@(p) exist(p, 'file') == 2, f))
        files = f;
        kind = double(strcmp(ext{1}, '.txt') == 0);
        break;
      end
    end
    if isempty(files)
      % Say what is wrong: a file missing, or the three not of one format.
      parts = {'cameras', 'images', 'points3D'};
      bin = cellfun(@(p) exist(fullfile(path, [p, '.bin']), 'file') == 2, parts);
      txt = cellfun(@(p) exist(fullfile(path, [p, '.txt']), 'file') == 2, parts);
      if ~any(bin | txt)
        error('quellan:modelPath', ['quellan_read_model: %s is a folder without cameras, ', ...
              'images and points3D (.bin or .txt).'], path);
      elseif ~all(bin | txt)
        error('quellan:modelPath', 'quellan_read_model: %s has no %s.bin or %s.txt.', path, ...
              parts{find(~(bin | txt), 1)}, parts{find(~(bin | txt), 1)});
      end
      found = strcat(parts, {'.txt'});
      found(bin) = strcat(parts(bin), {'.bin'});
      error('quellan:modelPath', ['quellan_read_model: %s has %s: the three must be all .bin ', ...
            'or all .txt.'], path, strjoin(found, ', '));
    end
  elseif exist(path, 'file') == 2 && numel(path) > 4 && strcmpi(path(end-3:end), '.out')
    kind = 2;
    if isempty(list)
      folder = fileparts(path);
      if isempty(folder)
        folder = '.';
      end
      for c = {fullfile(folder, 'list.txt'), fullfile(folder, '..', 'list.txt')}
        if exist(c{1}, 'file') == 2
          list = c{1};
          break;
        end
      end
    end
    files = {path, list, ''};
  elseif exist(path, 'file') == 2
    error('quellan:modelPath', ['quellan_read_model: %s is a file, not a COLMAP model folder; ', ...
          'a Bundler file is read by a name that ends in .out.'], path);
  else
    error('quellan:modelPath', ['quellan_read_model: %s is neither a COLMAP model folder ', ...
          'nor a Bundler .out file.'], path);
  end

  args = cell(1, 9);
  for k = 1:3
    [args{3 * k - 1}, args{3 * k}] = packed(files{k});
    args{3 * k - 2} = double(files{k});
  end
  try
    [fault, P, obs, cams, imgs, names, pts, tracks, p2d, obstrack, failed] = ...
        quellan_model(1, kind, args{:});
  catch problem
    quellan_nomodule('quellan_read_model', problem, 'quellan_model');
  end
  if ~isempty(fault)
    raise(fault);
  end
  P = reshape(P, 3, 4, []);
  if nargout < 3
    return;
  end
  formats = {'colmap-text', 'colmap-binary', 'bundler'};
  modelnames = {'SIMPLE_PINHOLE', 'PINHOLE', 'SIMPLE_RADIAL', 'RADIAL', 'OPENCV', ...
                'OPENCV_FISHEYE', 'FULL_OPENCV', 'FOV', 'SIMPLE_RADIAL_FISHEYE', ...
                'RADIAL_FISHEYE', 'THIN_PRISM_FISHEYE'};
  if kind == 0
    format = formats{1};
  elseif kind == 1
    format = formats{2};
  else
    format = formats{3};
  end
  model = struct();
  model.format = format;
  C = size(cams, 1);
  params = cell(C, 1);
  for c = 1:C
    params{c} = cams(c, 6:5 + cams(c, 5));
  end
  model.cameras = struct('id', cams(:, 1), 'model', {reshape(modelnames(cams(:, 2) + 1), [], 1)}, ...
                         'width', cams(:, 3), 'height', cams(:, 4), 'params', {params});
  I = size(imgs, 1);
  namelist = cell(I, 1);
  chars = char(names);
  for i = 1:I
    namelist{i} = chars(imgs(i, 19) + (1:imgs(i, 20)));
  end
  R = reshape(imgs(:, 6:14).', 3, 3, []);
  model.images = struct('id', imgs(:, 1), 'name', {namelist}, 'camera', imgs(:, 18), ...
                        'q', imgs(:, 2:5), 'R', permute(R, [2 1 3]), 't', imgs(:, 15:17));
  model.points = struct('id', pts(:, 1), 'xyz', pts(:, 2:4), 'rgb', pts(:, 5:7), ...
                        'error', pts(:, 8));
  model.obsmap = tracks(obstrack, 1:2);
  owner = zeros(size(tracks, 1), 1);
  if ~isempty(pts)  % a model with images and no points yet has no tracks to own
    counts = pts(:, 10);
    owner(column(repelem(pts(:, 9), counts)) + 1 + ramp(counts)) = ...
        column(repelem((1:size(pts, 1)).', counts));
  end
  model.failed = [owner(failed), tracks(failed, 1:2)];
  listsource = '';  % Bundler's list of images read, never written over either
  if ~isempty(files{2})
    listsource = quellan_resolved(files{2});
  end
  model.data = struct('kind', kind, 'cams', cams, 'imgs', imgs, 'names', names, 'pts', pts, ...
                      'tracks', tracks, 'p2d', p2d, 'obstrack', obstrack, ...
                      'source', quellan_resolved(path), 'listsource', listsource);
end

function r = ramp(counts)
% 0, 1, ..., counts(k) - 1 for each k, one after the other (a column).
  counts = counts(:);
  total = sum(counts);
  if total == 0
    r = zeros(0, 1);
    return;
  end
  starts = cumsum([0; counts(1:end-1)]);
  r = (0:total - 1).' - column(repelem(starts, counts));
end

function c = column(v)
% repelem of a scalar gives a row.
  c = reshape(v, [], 1);
end

function s = text_of(v, what)
  if isstring(v) && isscalar(v)
    v = char(v);
  end
  if ~ischar(v) || (~isempty(v) && size(v, 1) ~= 1)
    error('quellan:modelPath', 'quellan_read_model: %s must be a character vector or a string.', what);
  end
  s = v;
end

function [d, n] = packed(file)
% A file's bytes packed eight to a double for the module (an empty name: no bytes).
  d = zeros(0, 1);
  n = 0;
  if isempty(file)
    return;
  end
  fid = fopen(file, 'r');
  if fid < 0
    error('quellan:modelRead', 'quellan_read_model: %s cannot be read.', file);
  end
  b = fread(fid, Inf, '*uint8');
  fclose(fid);
  n = numel(b);
  b(end + 1:8 * ceil(n / 8)) = 0;
  d = typecast(b(:), 'double');
end

function raise(fault)
% The module's refusal: "<id> <message>".
  s = char(fault);
  k = find(s == ' ', 1);
  error(s(1:k - 1), 'quellan_read_model: %s', s(k + 1:end));
end
