function check_model(dir, colmap, work)
%CHECK_MODEL  quellan_read_model and quellan_write_model as a user calls them: a small COLMAP
%   model written as text here, turned into binary by the real tool (colmap, when its path is
%   given), read in both forms, triangulated, written back and read again by us and by the
%   tool; a Bundler file; the mistakes users make and malformed files, each refused with its
%   identifier.
  addpath(dir);
  if exist(work, 'dir')
    confirm_recursive_rmdir(false, 'local');
    rmdir(work, 's');
  end
  mkdir(work);
  txt = fullfile(work, 'txt');
  mkdir(txt);
  % Two cameras (PINHOLE, SIMPLE_RADIAL), three images, four points, ids not in order.
  put(fullfile(txt, 'cameras.txt'), ['# cameras\n3 PINHOLE 640 480 500 500 320 240\n', ...
      '1 SIMPLE_RADIAL 640 480 400 320 240 -0.05\n']);
  X = [0 0 0; 0.5 -0.25 0.1; -0.3 0.2 -0.2; 0.1 0.4 0.3];
  q = [1 0 0 0; cos(0.1) 0 sin(0.1) 0; cos(-0.1) sin(-0.1) 0 0];
  t = [0 0 5; -1 0 5.2; 0 1 4.9];
  cam = [3 1 3];
  lines = '';
  tracks = repmat({''}, 4, 1);
  for i = 1:3
    w = q(i, 1); x = q(i, 2); y = q(i, 3); z = q(i, 4);
    R = [1-2*(y*y+z*z), 2*(x*y-w*z), 2*(x*z+w*y); 2*(x*y+w*z), 1-2*(x*x+z*z), 2*(y*z-w*x); ...
         2*(x*z-w*y), 2*(y*z+w*x), 1-2*(x*x+y*y)];
    lines = [lines, sprintf('%d %.17g %.17g %.17g %.17g %.17g %.17g %.17g %d im%d.png\n', ...
                            10 * i, q(i, :), t(i, :), cam(i), i)];
    pts = '';
    for p = 1:4
      c = R * X(p, :).' + t(i, :).';
      uv = c(1:2) / c(3);
      if cam(i) == 3
        xy = 500 * uv + [320; 240];
      else
        xy = 400 * uv * (1 - 0.05 * sum(uv .^ 2)) + [320; 240];
      end
      pts = [pts, sprintf(' %.17g %.17g %d', xy, 100 + p)];
      tracks{p} = [tracks{p}, sprintf(' %d %d', 10 * i, p - 1)];
    end
    lines = [lines, pts(2:end), sprintf('\n')];
  end
  put(fullfile(txt, 'images.txt'), lines);
  body = '';
  for p = 1:4
    body = [body, sprintf('%d %.17g %.17g %.17g 1 2 3 0.5%s\n', 100 + p, X(p, :), tracks{p})];
  end
  put(fullfile(txt, 'points3D.txt'), body);

  forms = {txt};
  if ~isempty(colmap)
    bin = fullfile(work, 'bin');
    mkdir(bin);
    run_tool(colmap, sprintf('model_converter --input_path %s --output_path %s --output_type BIN', txt, bin));
    forms{end + 1} = bin;
  end
  for f = 1:numel(forms)
    [P, obs, model] = quellan_read_model(forms{f});
    assert(isequal(size(P), [3 4 3]) && isequal(size(obs), [12 4]), 'sizes of %s', forms{f});
    assert(isempty(model.failed));
    [Xt, err, info] = quellan_triangulate(P, obs);
    assert(all(info.valid));
    % Noise-free observations: the points come back to 1e-9 (undistortion stops at 1e-12).
    [~, order] = sort(model.points.id);
    assert(max(max(abs(Xt(order, :) - X))) < 1e-9, 'points of %s', forms{f});
    assert(max(err) < 1e-6);
    % Written back without the first observation, with the new points and errors.
    keep = true(size(obs, 1), 1);
    keep(1) = false;
    out = fullfile(work, sprintf('out%d', f));
    quellan_write_model(out, model, Xt + 1, 'Keep', keep, 'Error', err);
    [P2, obs2, m2] = quellan_read_model(out);
    assert(isequal(P2, P) && size(obs2, 1) == 11);
    assert(isequal(sortrows([m2.points.id, m2.points.xyz]), sortrows([model.points.id, Xt + 1])));
    assert(strcmp(m2.format, model.format));
    if ~isempty(colmap)
      run_tool(colmap, ['model_analyzer --path ', out]);
    end
  end

  % The demo of a model: its table per camera, and every picture of it, noise-free as it is
  % (errors of 1e-10 px, each on a floor of its picture, spread over no width).
  text = evalc('quellan_demo(txt, fullfile(work, ''exact''))');
  assert(~isempty(strfind(text, 'colmap-text model')) && ~isempty(strfind(text, 'SIMPLE_RADIAL')), text);
  assert(~isempty(strfind(text, 'pictures in')), text);
  for kind = {'points', 'residuals', 'observations', 'outliers', 'criteria'}
    assert(exist(fullfile(work, 'exact', ['model-', kind{1}, '.png']), 'file') == 2, kind{1});
  end
  % and its pictures for a model of one point (every span of the data a single value).
  one = fullfile(work, 'one');
  mkdir(one);
  put(fullfile(one, 'cameras.txt'), '1 PINHOLE 640 480 500 500 320 240\n');
  put(fullfile(one, 'images.txt'), ['1 1 0 0 0 0 0 5 1 a.png\n370.2 220.1 7\n', ...
      '2 1 0 0 0 -1 0 5 1 b.png\n270.1 219.7 7\n3 1 0 0 0 0 -1 5 1 c.png\n369.8 120.3 7\n']);
  put(fullfile(one, 'points3D.txt'), '7 0.5 -0.2 0 255 255 255 0.5 1 0 2 0 3 0\n');
  text = evalc('quellan_demo(one, fullfile(work, ''pictures''))');
  assert(~isempty(strfind(text, ['pictures in ', fullfile(work, 'pictures')])), text);

  % A model whose last point has no observation in obs (an empty track; as a point seen only by
  % unusable cameras): the X and err quellan_triangulate gives stop before it and are written
  % back as they are, the point left out; a model of such points only, the same with a 0-by-3 X.
  % Other sizes, and a negative error, are refused.
  put(fullfile(one, 'points3D.txt'), '7 0.5 -0.2 0 255 255 255 0.5 1 0 2 0 3 0\n8 1 2 3 0 0 0 0\n');
  [P, obs, model] = quellan_read_model(one);
  [Xt, err] = quellan_triangulate(P, obs);
  assert(numel(model.points.id) == 2 && isequal(size(Xt), [1 3]));
  quellan_write_model(fullfile(work, 'short'), model, Xt, 'Error', err);
  [~, ~, m2] = quellan_read_model(fullfile(work, 'short'));
  assert(isequal(m2.points.id, 7) && isequal(m2.points.xyz, Xt) && isequal(m2.points.error, err));
  for c = {Xt(:, 1:2), [Xt; Xt; Xt]}
    msg = expect_id(@() quellan_write_model(fullfile(work, 'w'), model, c{1}), 'quellan:X');
    assert(~isempty(strfind(msg, '2-by-3 double array (one row a point), 1-by-3 (the points up to')), msg);
  end
  expect_id(@() quellan_write_model(fullfile(work, 'w'), model, Xt, 'Error', [err; 1; 1]), 'quellan:Error');
  msg = expect_id(@() quellan_write_model(fullfile(work, 'w'), model, Xt, 'Error', -err), 'quellan:Error');
  assert(~isempty(strfind(msg, 'Error must not be negative')), msg);
  put(fullfile(one, 'cameras.txt'), '1 FOV 640 480 500 500 320 240 0.5\n');
  [P, obs, model] = quellan_read_model(one);
  Xt = quellan_triangulate(P, obs);
  assert(isempty(obs) && isequal(size(Xt), [0 3]));
  quellan_write_model(fullfile(work, 'unseen'), model, Xt);
  [~, ~, m2] = quellan_read_model(fullfile(work, 'unseen'));
  assert(isempty(m2.points.id));

  % Bundler: written by hand, read, written back, read again.
  b = fullfile(work, 'bundle');
  mkdir(b);
  put(fullfile(b, 'bundle.out'), ['# Bundle file v0.3\n2 1\n800 0 0\n1 0 0\n0 1 0\n0 0 1\n0 0 -5\n', ...
      '800 0 0\n1 0 0\n0 1 0\n0 0 1\n-1 0 -5\n0.5 0.25 0\n1 2 3\n2 0 7 80 40 1 9 -80 40\n']);
  put(fullfile(b, 'list.txt'), 'a.jpg 0 800\nb.jpg 0 800\n');
  [P, obs, model] = quellan_read_model(fullfile(b, 'bundle.out'));
  assert(isequal(model.images.name, {'a.jpg'; 'b.jpg'}));
  assert(isequal(obs(:, 3:4), [80 40; -80 40]) && isequal(model.obsmap, [1 7; 2 9]));
  Xt = quellan_triangulate(P, obs);
  assert(max(abs(Xt - [0.5 0.25 0])) < 1e-12);
  quellan_write_model(fullfile(work, 'again.out'), model, Xt);
  [P2, obs2] = quellan_read_model(fullfile(work, 'again.out'));
  assert(isequal(P2, P) && isequal(obs2, obs));

  % Mistakes and malformed files.
  expect_id(@() quellan_read_model(fullfile(work, 'none')), 'quellan:modelPath');
  expect_id(@() quellan_read_model(42), 'quellan:modelPath');
  msg = expect_id(@() quellan_read_model(''), 'quellan:modelPath');
  assert(~isempty(strfind(msg, 'path is empty')), msg);
  copyfile(fullfile(b, 'bundle.out'), fullfile(work, 'bundle.bundle'));
  msg = expect_id(@() quellan_read_model(fullfile(work, 'bundle.bundle')), 'quellan:modelPath');
  assert(~isempty(strfind(msg, 'a Bundler file is read by a name that ends in .out')), msg);
  % A .out is written into a folder made with its missing parents, as a COLMAP folder is.
  quellan_write_model(fullfile(work, 'new', 'er', 'b.out'), model, []);
  assert(exist(fullfile(work, 'new', 'er', 'b.out'), 'file') == 2);
  expect_id(@() quellan_read_model(txt, 'Lst', 'x'), 'quellan:option');
  expect_id(@() quellan_write_model(fullfile(work, 'w'), struct('a', 1), []), 'quellan:modelStruct');
  expect_id(@() quellan_write_model(fullfile(work, 'w'), model, ones(2, 3)), 'quellan:X');
  expect_id(@() quellan_write_model(fullfile(work, 'w'), model, [], 'Keep', true(5, 1)), 'quellan:Keep');
  % A NaN error of a point written is refused (it used to drop the point); where X leaves the
  % point out, NaN is its error (a COLMAP model: a Bundler file has no errors).
  [~, ~, cm] = quellan_read_model(txt);
  n = size(cm.data.pts, 1);
  msg = expect_id(@() quellan_write_model(fullfile(work, 'w'), cm, [], 'Error', NaN(n, 1)), ...
                  'quellan:Error');
  assert(strcmp(msg, ['quellan_write_model: Error(1) is NaN, but point 1 is written (X is [], ', ...
                      'the model''s own points); a point is left out by a non-finite row of X, ', ...
                      'not by its error.']), msg);
  quellan_write_model(fullfile(work, 'w7'), cm, NaN(n, 3), 'Error', NaN(n, 1));
  bad = model;
  bad.data.tracks(1, 1) = 99;
  expect_id(@() quellan_write_model(fullfile(work, 'w.out'), bad, []), 'quellan:modelStruct');
  % The format is the one read: a model.format that says otherwise, and a path that does not
  % fit the format (a COLMAP model to x.out, a Bundler model to a folder), are refused, and
  % nothing is written.
  [~, ~, colmap_model] = quellan_read_model(txt);
  relabelled = colmap_model;
  relabelled.format = 'bundler';
  msg = expect_id(@() quellan_write_model(fullfile(work, 'w6'), relabelled, []), 'quellan:modelStruct');
  assert(strcmp(msg, ['quellan_write_model: model.format is ''bundler'', but the model was ', ...
                      'read as colmap-text, the format it is written in.']), msg);
  expect_id(@() quellan_write_model(fullfile(work, 'w6.out'), colmap_model, []), 'quellan:modelPath');
  expect_id(@() quellan_write_model(work, model, []), 'quellan:modelPath');
  % Bundler's list of images with a COLMAP model: refused, not ignored.
  expect_id(@() quellan_read_model(txt, 'List', fullfile(b, 'list.txt')), 'quellan:List');
  expect_id(@() quellan_write_model(fullfile(work, 'w6'), colmap_model, [], 'List', 'l.txt'), 'quellan:List');
  assert(~exist(fullfile(work, 'w6'), 'file') && ~exist(fullfile(work, 'w6.out'), 'file'));
  % The model read is never written over (its points not triangulated would be gone): the
  % same folder or .out file, also by another name or through a link, is refused, and the files
  % read stay as they were; a folder whose parents are missing is made with them.
  [~, ~, bundle_model] = quellan_read_model(fullfile(b, 'bundle.out'));
  system(sprintf('ln -s %s %s', txt, fullfile(work, 'link')));
  before = fileread(fullfile(txt, 'points3D.txt'));
  for c = {{txt, colmap_model}, {[txt, '/'], colmap_model}, {fullfile(work, 'link'), colmap_model}, ...
           {fullfile(b, '..', 'bundle', 'bundle.out'), bundle_model}}
    msg = expect_id(@() quellan_write_model(c{1}{1}, c{1}{2}, []), 'quellan:modelPath');
    assert(~isempty(strfind(msg, 'would overwrite the model read')), msg);
  end
  assert(strcmp(fileread(fullfile(txt, 'points3D.txt')), before));
  % Nor is the list of images a Bundler model was read with (its focal lengths would be gone).
  msg = expect_id(@() quellan_write_model(fullfile(b, 'minimax.out'), bundle_model, []), 'quellan:modelPath');
  assert(~isempty(strfind(msg, 'would overwrite the list the model was read with')), msg);
  assert(~exist(fullfile(b, 'minimax.out'), 'file'));
  quellan_write_model(fullfile(b, 'minimax.out'), bundle_model, [], 'List', fullfile(b, 'minimax.txt'));
  expect_id(@() quellan_write_model(fullfile(work, 'e.out'), bundle_model, [], 'Error', 1), 'quellan:Error');
  % A folder that holds the other format's model is refused (readers take the .bin first), and
  % a write that fails part-way (here the last file's temporary cannot be made) replaces
  % nothing: the model there before reads as it was, and no temporary is left.
  two = fullfile(work, 'two');
  quellan_write_model(two, colmap_model, []);
  put(fullfile(two, 'images.bin'), 'x');
  msg = expect_id(@() quellan_write_model(two, colmap_model, []), 'quellan:modelPath');
  assert(~isempty(strfind(msg, 'images.bin is there, of a model in the other format')), msg);
  % A folder of the three files not of one format, or one missing, is told so when read.
  movefile(fullfile(two, 'images.txt'), fullfile(two, 'images.old'));
  msg = expect_id(@() quellan_read_model(two), 'quellan:modelPath');
  assert(~isempty(strfind(msg, 'has cameras.txt, images.bin, points3D.txt: the three must be all .bin or all .txt')), msg);
  delete(fullfile(two, 'images.bin'));
  msg = expect_id(@() quellan_read_model(two), 'quellan:modelPath');
  assert(~isempty(strfind(msg, 'has no images.bin or images.txt')), msg);
  movefile(fullfile(two, 'images.old'), fullfile(two, 'images.txt'));
  before = cellfun(@(f) fileread(fullfile(two, f)), {'cameras.txt', 'images.txt', 'points3D.txt'}, ...
                   'UniformOutput', false);
  mkdir(fullfile(two, 'points3D.txt.partial'));
  msg = expect_id(@() quellan_write_model(two, colmap_model, ones(4, 3)), 'quellan:modelWrite');
  assert(~isempty(strfind(msg, 'points3D.txt cannot be opened')), msg);
  rmdir(fullfile(two, 'points3D.txt.partial'));
  assert(isequal(before, cellfun(@(f) fileread(fullfile(two, f)), ...
                                 {'cameras.txt', 'images.txt', 'points3D.txt'}, 'UniformOutput', false)));
  assert(isempty(glob(fullfile(two, '*.partial'))));
  deep = fullfile(work, 'a', 'b', 'c');
  quellan_write_model(deep, colmap_model, []);
  assert(isequal(sort(glob(fullfile(deep, '*'))), ...
                 fullfile(deep, {'cameras.txt'; 'images.txt'; 'points3D.txt'})));
  broken = fullfile(work, 'broken');
  mkdir(broken);
  copyfile(fullfile(txt, 'cameras.txt'), broken);
  put(fullfile(broken, 'images.txt'), '10 1 0 0 0 0 0 5 3 a.png\n100 200 101\n');
  put(fullfile(broken, 'points3D.txt'), '101 0 0 0 1 2 3 0.5 10 0 77 0\n');
  msg = expect_id(@() quellan_read_model(broken), 'quellan:modelReference');
  assert(~isempty(strfind(msg, 'points3D.txt:1:')), msg);
  put(fullfile(broken, 'points3D.txt'), '101 0 nan 0 1 2 3 0.5 10 0\n');
  expect_id(@() quellan_read_model(broken), 'quellan:modelNumber');
  % The messages name the field the file or line ends in.
  put(fullfile(broken, 'points3D.txt'), '101 0 0 0 1 2 3 0.5 10 0\n');
  put(fullfile(broken, 'cameras.txt'), '3 PINHOLE 640 480 500 500 320\n');
  msg = expect_id(@() quellan_read_model(broken), 'quellan:modelFields');
  assert(~isempty(strfind(msg, 'cameras.txt:1: the line ends before a parameter')), msg);
  put(fullfile(broken, 'cameras.txt'), '3\n');
  msg = expect_id(@() quellan_read_model(broken), 'quellan:modelFields');
  assert(~isempty(strfind(msg, 'cameras.txt:1: the line ends before the model')), msg);
  binary = fullfile(work, 'binary');
  mkdir(binary);
  for name = {'cameras', 'images', 'points3D'}
    f = fopen(fullfile(binary, [name{1}, '.bin']), 'w');
    fwrite(f, zeros(1, 8), 'uint8');
    fclose(f);
  end
  f = fopen(fullfile(binary, 'cameras.bin'), 'w');
  fwrite(f, [1 0 0 0], 'uint8');
  fclose(f);
  msg = expect_id(@() quellan_read_model(binary), 'quellan:modelTruncated');
  assert(~isempty(strfind(msg, 'the file ends inside the number of cameras')), msg);
  copyfile(fullfile(txt, 'cameras.txt'), broken);
  % Registered images and no points yet: a model, with nothing to triangulate.
  put(fullfile(broken, 'images.txt'), '10 1 0 0 0 0 0 5 3 a.png\n\n11 1 0 0 0 1 0 5 3 b.png\n\n');
  put(fullfile(broken, 'points3D.txt'), '# no points\n');
  [P, obs, empty] = quellan_read_model(broken);
  assert(size(P, 3) == 2 && isempty(obs) && isempty(empty.points.id) && isempty(empty.failed));
  disp('check_model: ok');
end

function put(file, text)
  fid = fopen(file, 'w');
  fprintf(fid, text);
  fclose(fid);
end

function run_tool(colmap, args)
  [status, out] = system(sprintf('QT_QPA_PLATFORM=offscreen ''%s'' %s 2>&1', colmap, args));
  assert(status == 0, 'colmap %s failed:\n%s', args, out);
end

function msg = expect_id(f, id)
  try
    f();
  catch problem
    assert(strcmp(problem.identifier, id), 'identifier %s, expected %s: %s', problem.identifier, id, problem.message);
    msg = problem.message;
    return;
  end
  error('no error, expected %s', id);
end
