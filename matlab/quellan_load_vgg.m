function [P, obs, varargout] = quellan_load_vgg(folder, name, varargin)
%QUELLAN_LOAD_VGG  The dinosaur or house data as P and obs.
%
%   [P, obs] = QUELLAN_LOAD_VGG(folder, 'dinosaur')
%   [P, obs] = QUELLAN_LOAD_VGG(folder, 'house')
%   reads one of the two multi-view sequences of the Visual Geometry Group,
%   University of Oxford (research data, not part of quellan; the page "Multi-view
%   and Oxford Colleges building reconstruction", www.robots.ox.ac.uk/~vgg/data/,
%   and public copies of it), from the files as they come there:
%     dinosaur   folder holds viff.xy (one track a line: x y in each of the 36
%                views, -1 -1 where not seen) and the cameras, dino_Ps.mat (P, a
%                1-by-36 cell of 3-by-4 matrices) or dino_cameras.txt (three
%                lines of four numbers per camera)
%     house      folder holds house.00N.P and house.00N.corners (x y a line) for
%                each view N from 000, and house.nview-corners (one point a line:
%                its corner index, from 0, in each view; -1 or * where not seen)
%   folder is the sequence's own folder or the one that holds it as the
%   subfolder dinosaur/ or house/ (a subfolder of that name is taken when
%   there is one). It returns P, 3-by-4-by-n, and obs, K-by-4 [point, view, u,
%   v] with points numbered as the tracks' lines, ready for [X, err, info] =
%   quellan_triangulate(P, obs). The image points are as the files give them.
%
%   Example (with the sequences in folder data):
%     [P, obs] = quellan_load_vgg(data, 'dinosaur');   % or fullfile(data, 'dinosaur')
%     [X, err, info] = quellan_triangulate(P, obs);
%
%   See also QUELLAN_TRIANGULATE, QUELLAN_DEMO.

  quellan_nargout('quellan_load_vgg', nargout, {'P', 'obs'});
  if nargin ~= 2
    error('quellan:inputCount', ['quellan_load_vgg: 2 inputs required (folder and ', ...
                                 '''dinosaur'' or ''house''); it was given %d.'], nargin);
  end
  if ~((ischar(folder) && isrow(folder)) || (isa(folder, 'string') && isscalar(folder)))
    error('quellan:folder', 'quellan_load_vgg: folder must be a folder name; it is %s.', ...
          quellan_describe(folder));
  end
  folder = char(folder);
  if ~((ischar(name) && isrow(name)) || (isa(name, 'string') && isscalar(name))) || ...
     ~any(strcmpi(char(name), {'dinosaur', 'house'}))
    error('quellan:sequence', ['quellan_load_vgg: the sequence must be ''dinosaur'' or ', ...
                               '''house''.']);
  end
  name = lower(char(name));
  if isfolder(fullfile(folder, name))
    folder = fullfile(folder, name);
  end
  if strcmp(name, 'dinosaur')
    [P, obs] = dinosaur(folder);
  else
    [P, obs] = house(folder);
  end
end

function [P, obs] = dinosaur(folder)
  mat = fullfile(folder, 'dino_Ps.mat');
  txt = fullfile(folder, 'dino_cameras.txt');
  if exist(mat, 'file')
    s = load(mat);
    if ~isfield(s, 'P') || ~iscell(s.P)
      error('quellan:file', 'quellan_load_vgg: %s holds no cell array P of cameras.', mat);
    end
    P = cat(3, s.P{:});
  elseif exist(txt, 'file')
    cams = load(txt);
    if size(cams, 2) ~= 4 || mod(size(cams, 1), 3) ~= 0
      error('quellan:file', 'quellan_load_vgg: %s must hold three lines of four numbers per camera.', txt);
    end
    P = permute(reshape(cams.', 4, 3, []), [2, 1, 3]);
  else
    error('quellan:file', 'quellan_load_vgg: no dino_Ps.mat or dino_cameras.txt in %s.', folder);
  end
  T = read_numbers(fullfile(folder, 'viff.xy'));
  n = size(P, 3);
  if size(T, 2) ~= 2 * n
    error('quellan:file', 'quellan_load_vgg: viff.xy has %d numbers a line; %d cameras need %d.', ...
          size(T, 2), n, 2 * n);
  end
  xs = T(:, 1:2:end);
  ys = T(:, 2:2:end);
  [j, p] = find((~(xs == -1 & ys == -1)).');   % by point, each point's views ascending
  idx = sub2ind(size(xs), p, j);
  obs = [p, j, xs(idx), ys(idx)];
end

function [P, obs] = house(folder)
  n = 0;
  while exist(fullfile(folder, sprintf('house.%03d.P', n)), 'file')
    n = n + 1;
  end
  if n == 0
    error('quellan:file', 'quellan_load_vgg: no house.000.P in %s.', folder);
  end
  P = zeros(3, 4, n);
  corners = cell(1, n);
  for j = 1:n
    base = fullfile(folder, sprintf('house.%03d', j - 1));
    Pj = read_numbers([base, '.P']);
    if ~isequal(size(Pj), [3, 4])
      error('quellan:file', 'quellan_load_vgg: %s.P must hold a 3-by-4 matrix.', base);
    end
    P(:, :, j) = Pj;
    corners{j} = read_numbers([base, '.corners']);
  end
  text = fileread(fullfile(folder, 'house.nview-corners'));
  idx = sscanf(regexprep(text, '\*', '-1'), '%f');
  if mod(numel(idx), n) ~= 0
    error('quellan:file', 'quellan_load_vgg: house.nview-corners must hold %d indices a line.', n);
  end
  idx = reshape(idx, n, []).';
  [j, p] = find(idx.' >= 0);
  obs = zeros(numel(p), 4);
  for k = 1:numel(p)
    c = idx(p(k), j(k)) + 1;
    if c > size(corners{j(k)}, 1) || c ~= round(c)
      error('quellan:file', 'quellan_load_vgg: point %d names corner %d of view %d, which has %d.', ...
            p(k), c - 1, j(k) - 1, size(corners{j(k)}, 1));
    end
    obs(k, :) = [p(k), j(k), corners{j(k)}(c, 1:2)];
  end
end

function M = read_numbers(file)
  if ~exist(file, 'file')
    error('quellan:file', 'quellan_load_vgg: %s is missing.', file);
  end
  M = load(file);
end
