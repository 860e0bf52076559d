function check_package(tarball, work)
%CHECK_PACKAGE  `pkg install` builds and installs the package into a prefix under work (its own
%   package lists too: nothing of the user's is touched); then `pkg describe`, `pkg load quellan`
%   (quellan, its help beside the module, the helpers), `pkg test quellan` (every test passes),
%   `news quellan`, `citation quellan`, `lookfor`, and the demos of quellan, quellan_problem,
%   quellan_linear, quellan_residuals and quellan_triangulate work as a user expects, and `pkg
%   uninstall` removes it.
  if ~exist(tarball, 'file')
    error('%s is missing: build it first (make)', tarball);
  end
  if exist(work, 'dir')
    confirm_recursive_rmdir(false);
    rmdir(work, 's');
  end
  mkdir(work);
  pkg('prefix', fullfile(work, 'share'), fullfile(work, 'lib'));
  pkg('local_list', fullfile(work, 'octave_packages'));
  pkg('global_list', fullfile(work, 'octave_packages_global'));
  pkg('install', '-local', tarball);
  text = evalc('pkg describe -verbose quellan');
  expect_parts(text, {'minimising the largest reprojection error', 'octave >= 7.3.0', ...
                      'Triangulation', 'quellan_problem'}, 'pkg describe -verbose quellan');
  pkg('load', 'quellan');

  resolved = which('quellan');
  if isempty(strfind(resolved, work)) || ~strcmp(resolved(end - 3:end), '.mex')
    error('quellan resolves to "%s", not to a module under %s', resolved, work);
  end
  text = evalc('help quellan');
  if isempty(strfind(text, '[x, err, iters] = QUELLAN(A1, A2, b1, b2, C, d, x0, tol)'))
    error('help quellan of the package:\n%s', text);
  end
  % The example of the help, and a refusal with its message.
  K = [500 0 320; 0 500 240; 0 0 1];
  P = cat(3, K * [eye(3), [0; 0; 0]], K * [eye(3), [-1; 0; 0]], K * [eye(3), [0; -1; 0]]);
  uv = [370.2 270.1 369.8; 220.1 219.7 120.3];
  [A1, A2, b1, b2, C, d] = quellan_problem(P, uv);
  x0 = quellan_linear(P, uv);
  [x, err, iters] = quellan(A1, A2, b1, b2, C, d, x0, 1e-3);
  [~, F0] = quellan_residuals(A1, A2, b1, b2, C, d, x0);
  if ~(err < F0 && iters > 1 && norm(x - [0.5; -0.2; 5]) < 0.05)
    error('the package''s quellan: x = %s, err %g (start %g), iters %d', mat2str(x.'), err, F0, iters);
  end
  expect_error(@() quellan(A1), 'quellan: 8 inputs required.', 'the package''s quellan, 1 input');
  % quellan_triangulate over the package's private module (moved there by post_install): the
  % bits of quellan from the same start.
  [X, errs] = quellan_triangulate(P, [ones(3, 1), (1:3).', uv.'], 'Start', x0.', 'Tol', 1e-3, ...
                                   'Optimum', false);
  [~, F] = quellan_residuals(A1, A2, b1, b2, C, d, x);
  if ~isequal(X, x.') || ~isequal(errs, F)
    error('the package''s quellan_triangulate: X = %s, err %g; quellan: %s, %g', mat2str(X), ...
          errs, mat2str(x.'), F);
  end

  % The private modules are in the private folder, off the path, and quellan_read_model reaches
  % its own there (a missing path is refused by the module's caller, a malformed model by the
  % module); no folder of the package holds a function without a help text for lookfor's cache.
  if ~isempty(which('quellan_model')) || ~isempty(which('quellan_scene'))
    error('a private module is on the path: %s %s', which('quellan_model'), which('quellan_scene'));
  end
  model = fullfile(work, 'model');
  mkdir(model);
  for name = {'cameras.txt', 'images.txt', 'points3D.txt'}
    f = fopen(fullfile(model, name{1}), 'w');
    fputs(f, '1\n');
    fclose(f);
  end
  try
    quellan_read_model(model);
    error('the package''s quellan_read_model took a malformed model');
  catch problem
    if isempty(strfind(problem.identifier, 'quellan:model'))
      error('the package''s quellan_read_model: %s "%s"', problem.identifier, problem.message);
    end
  end
  lastwarn('');
  for where = strsplit(path(), pathsep())
    if ~isempty(strfind(where{1}, work))
      doc_cache_create(fullfile(work, 'doc-cache'), where{1});
    end
  end
  if ~isempty(lastwarn())
    error('the doc cache of the package warns: %s', lastwarn());
  end

  % The tests that ship with the package, run as a user runs them (pkg test writes its log into
  % the current folder).
  here = pwd();
  cd(work);
  text = evalc('pkg test quellan');
  cd(here);
  printf('%s', text);
  passed = regexp(text, '\n\s*PASS\s+(\d+)\s*\n\s*FAIL\s+(\d+)', 'tokens', 'once');
  if isempty(passed) || str2double(passed{2}) ~= 0 || str2double(passed{1}) < 20
    error('pkg test quellan did not pass:\n%s', text);
  end
  for name = {'quellan', 'quellan_problem', 'quellan_linear', 'quellan_residuals', 'quellan_demo', ...
              'quellan_triangulate'}
    if isempty(regexp(text, ['/', name{1}, '\.m \.* pass +(\d+)/\1'], 'once'))
      error('pkg test quellan: no passing tests of %s:\n%s', name{1}, text);
    end
  end

  % The package's description files, its place in lookfor and its demo.
  info = pkg('list', 'quellan');
  description = fileread(fullfile(work, 'share', ['quellan-', info{1}.version], 'packinfo', 'DESCRIPTION'));
  expect_parts(description, {'License: BSD-3-Clause', 'Url: http', 'Depends: octave (>= 7.3.0)'}, ...
               'the installed DESCRIPTION');
  expect_parts(evalc('news quellan'), {['quellan ', info{1}.version]}, 'news quellan');
  expect_parts(evalc('citation quellan'), {'@Manual{quellan', ['Version ', info{1}.version], ...
                                           'minimax (L-infinity) triangulation of 3-D points', ...
                                           'Verifying global minima for L2'}, ...
               'citation quellan');
  found = lookfor('triangulation');
  wanted = {'quellan', 'quellan_triangulate', 'quellan_problem', 'quellan_linear', 'quellan_demo'};
  if ~all(ismember(wanted, found))
    error('lookfor triangulation finds %s, not all of %s', strjoin(found, ' '), strjoin(wanted, ' '));
  end
  % Each function's line in lookfor is its whole H1 line, not a fragment of its help.
  [found, lines] = lookfor('quellan');
  for name = {'quellan', 'quellan_triangulate', 'quellan_problem', 'quellan_linear', ...
              'quellan_residuals', 'quellan_demo'}
    at = find(strcmp(found, name{1}), 1);
    help_text = evalc(['help ', name{1}]);
    h1 = regexp(help_text, ['(', upper(name{1}), '  [^\n]*)'], 'tokens', 'once');
    if isempty(at) || isempty(h1) || ~strcmp(strtrim(lines{at}), strtrim(h1{1}))
      error('lookfor shows %s as "%s", not its H1 line', name{1}, ...
            shown_line(at, lines));
    end
  end
  summary = regexp(evalc('pkg describe quellan'), 'Short description:\s*([^\n]*)', 'tokens', 'once');
  if isempty(summary) || ~isempty(strfind(strtrim(summary{1}), '  '))
    error('pkg describe quellan shows a description with double spaces:\n%s', summary{1});
  end
  found = lookfor('reprojection error');
  if ~all(ismember({'quellan', 'quellan_residuals'}, found))
    error('lookfor ''reprojection error'' finds %s', strjoin(found, ' '));
  end
  expect_parts(evalc('demo quellan_problem'), {'linear start  [', 'quellan       ['}, ...
               'demo quellan_problem');
  expect_parts(evalc('demo quellan_triangulate'), {'point 1: X = [', 'fewviews'}, ...
               'demo quellan_triangulate');
  expect_parts(evalc('demo quellan'), {'linear start ', 'quellan (', 'sum of squares'}, 'demo quellan');
  warning('off', 'quellan:behindCamera');
  expect_parts(evalc('demo quellan_linear'), {'linear estimate [', 'its depth there -'}, ...
               'demo quellan_linear');
  warning('on', 'quellan:behindCamera');
  expect_parts(evalc('demo quellan_residuals'), {'at quellan''s point', 'worst '}, ...
               'demo quellan_residuals');

  pkg('unload', 'quellan');
  pkg('uninstall', '-local', 'quellan');
  if ~isempty(pkg('list', 'quellan')) || ~isempty(glob(fullfile(work, 'share', 'quellan-*')))
    error('pkg uninstall left quellan behind');
  end
  printf('pkg install, describe, load, help, a call, test, news, citation, lookfor, demo, uninstall\n');
end

function expect_parts(text, parts, what)
  for k = 1:numel(parts)
    if isempty(strfind(text, parts{k}))
      error('%s does not say "%s":\n%s', what, parts{k}, text);
    end
  end
end

function text = shown_line(at, lines)
  if isempty(at)
    text = '(nothing)';
  else
    text = lines{at};
  end
end
