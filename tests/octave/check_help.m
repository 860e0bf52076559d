function check_help(module)
%CHECK_HELP  `help quellan` prints the help of the module from quellan.m beside it, and every
%   helper has its own help.
  use_module(module);
  text = evalc('help quellan');
  for part = {'QUELLAN  Triangulation: the least worst reprojection error.', ...
              '[x, err, iters] = QUELLAN(A1, A2, b1, b2, C, d, x0, tol)', ...
              'r_i(X) = sqrt(u_i^2 + v_i^2) / w_i', 'err = 8.988465674311579e+307', ...
              '8 inputs required.', 'Too many output arguments.', 'Example', ...
              'See also QUELLAN_PROBLEM, QUELLAN_LINEAR, QUELLAN_RESIDUALS'}
    if isempty(strfind(text, part{1}))
      error('help quellan does not say "%s":\n%s', part{1}, text);
    end
  end
  for name = {'quellan_problem', 'quellan_linear', 'quellan_residuals', 'quellan_demo', ...
              'quellan_setup', 'quellan_cameras', 'quellan_tracks', 'quellan_load_vgg'}
    text = evalc(['help ', name{1}]);
    if isempty(strfind(text, [upper(name{1}), '  '])) || isempty(strfind(text, 'See also'))
      error('help %s:\n%s', name{1}, text);
    end
  end
  printf('help quellan and the helpers'' help\n');
end
