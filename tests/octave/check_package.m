function check_package(tarball, work)
%CHECK_PACKAGE  `pkg install` builds and installs the package into a prefix under work (its own
%   package lists too: nothing of the user's is touched); then `pkg load quellan` gives quellan,
%   its help beside the module and the helpers, and `pkg uninstall` removes it.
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

  pkg('unload', 'quellan');
  pkg('uninstall', '-local', 'quellan');
  if ~isempty(pkg('list', 'quellan')) || ~isempty(glob(fullfile(work, 'share', 'quellan-*')))
    error('pkg uninstall left quellan behind');
  end
  printf('pkg install, load, help, a call, uninstall\n');
end
