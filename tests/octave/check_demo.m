function check_demo(module, data, outdir)
%CHECK_DEMO  quellan_demo on the synthetic scene (data = ''), or on it and the real sequences of
%   a data folder: a table per data set with the default (the certified optimum) and the
%   descent beside it, the descent's err never above the worst residual of its start, the
%   optimum's never above the descent's by more than its gap, and its pictures per data set in
%   outdir, each as PNG and PDF; a name that is not text refused with quellan:folder.
  use_module(module);
  expect_error(@() quellan_demo(3), ['quellan_demo: data must be a data folder or a model ', ...
               '(text), or '''' for the synthetic scene alone; it is 1-by-1 double.'], ...
               'quellan_demo(3)', 'quellan:folder');
  expect_error(@() quellan_demo('', {'pictures'}), ['quellan_demo: outdir must be a folder for ', ...
               'the pictures (text), or '''' for none; it is 1-by-1 cell.'], ...
               'quellan_demo('''', {...})', 'quellan:folder');
  if exist(outdir, 'dir')
    confirm_recursive_rmdir(false);
    rmdir(outdir, 's');
  end
  [text, results] = evalc_demo(data, outdir);
  printf('%s', text);
  if isempty(data)
    expected = {'synthetic'};
  else
    expected = {'synthetic', 'dinosaur', 'house'};
  end
  if ~isequal({results.name}, expected)
    error('data sets %s, expected %s', strjoin({results.name}, ' '), strjoin(expected, ' '));
  end
  for k = 1:numel(results)
    r = results(k);
    d = r.descent;
    n = numel(r.err);
    if n < 100 || ~all(r.nviews >= 2) || ~all(d.iters >= 1 & d.iters <= 100)
      error('%s: %d points, views %d to %d, iterations %d to %d', r.name, n, min(r.nviews), ...
            max(r.nviews), min(d.iters), max(d.iters));
    end
    % The descent: Fprev never rises from the start's worst residual, and err is Fprev or the
    % current F.
    worse = find(~(d.err <= r.F0));
    if ~isempty(worse)
      error('%s: point %d has err %.17g above the start''s %.17g', r.name, worse(1), ...
            d.err(worse(1)), r.F0(worse(1)));
    end
    if ~any(d.err < r.F0)
      error('%s: the descent lowered no point''s worst residual', r.name);
    end
    % The optimum: its status on every point, nearly every one certified, and a certified err
    % within its gap (at most 1e-9) of the lower bound, which no point's descent goes below;
    % or, on a near-exact fit, within the exact-fit floor (1e-12 of the cameras' terms: below
    % 1e-8 px on these images).
    certified = strcmp(r.statusnames(max(1, r.status)), 'certified') & ~isnan(r.status);
    lower = r.err ./ (1 + r.gap);
    far = certified & ~(r.gap <= 1e-9 | r.err .* r.gap < 1e-8);
    if mean(certified) < 0.99 || any(far) || any(lower(certified) > d.err(certified))
      error('%s: %d of %d points certified', r.name, nnz(certified), n);
    end
    if isempty(strfind(text, sprintf('optimum: %d certified', nnz(certified))))
      error('%s: the table does not give the %d certified points', r.name, nnz(certified));
    end
    parts = {'-points', '-residuals', '-observations', '-outliers', '-criteria'};
    if strcmp(r.name, 'synthetic')
      parts{end + 1} = '-truth';   % its points are known
    end
    for part = parts
      expect_file(fullfile(outdir, [r.name, part{1}, '.png']), [137 80 78 71 13 10 26 10]);
      expect_file(fullfile(outdir, [r.name, part{1}, '.pdf']), double('%PDF-'));
    end
    if isempty(strfind(text, sprintf('%d points, %d to %d views per point', n, min(r.nviews), max(r.nviews))))
      error('%s: the table does not say %d points', r.name, n);
    end
  end
  % The scene is made by a generator of the demo's own: the same on every host (the demo of
  % the stand-in host prints this very line).
  scene = 'synthetic (12 cameras on a ring, 10 outliers): 400 points, 2 to 8 views per point (mean 4.9)';
  if isempty(strfind(text, scene))
    error('the synthetic scene is not "%s"', scene);
  end
  if isempty(strfind(text, ['pictures in ', outdir]))
    error('the demo does not say where the pictures are');
  end
  if ~isempty(data)
    check_stars(data, outdir, results(3));
  end
end

function expect_file(file, magic)
% A picture: the file's first bytes are its format's, and it holds more than an empty page.
  f = fopen(file, 'r');
  if f < 0
    error('no picture %s', file);
  end
  head = fread(f, numel(magic), 'uint8=>double').';
  fseek(f, 0, 'eof');
  bytes = ftell(f);
  fclose(f);
  if ~isequal(head, magic) || bytes < 5000
    error('%s is not the picture expected (%d bytes)', file, bytes);
  end
end

function check_stars(data, outdir, house)
% The original format of house.nview-corners marks a missing view with '*' instead of -1:
% the same points come out.
  copy = fullfile(outdir, 'stars');
  mkdir(fullfile(copy, 'house'));
  files = dir(fullfile(data, 'house', 'house.*'));
  for k = 1:numel(files)
    copyfile(fullfile(data, 'house', files(k).name), fullfile(copy, 'house'));
  end
  name = fullfile(copy, 'house', 'house.nview-corners');
  text = fileread(name);
  f = fopen(name, 'w');
  fputs(f, regexprep(text, '(^|\s)-1(?=\s|$)', '$1*'));
  fclose(f);
  if isempty(strfind(fileread(name), '*'))
    error('no * in %s', name);
  end
  [~, stars] = evalc_demo(copy, '');
  stars = stars(end);
  expect_same(house.err, stars.err, 'house with * for missing views');
  expect_same(house.x, stars.x, 'house points with * for missing views');
end

function [text, results] = evalc_demo(data, outdir)
  results = [];
  text = evalc('results = quellan_demo(data, outdir);');
end
