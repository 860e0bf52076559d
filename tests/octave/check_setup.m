function check_setup(toolbox, sources, octave_dir)
%CHECK_SETUP  The path recipes of the README. Adding dist/octave and then matlab/ (the sources)
%   puts the help-only quellan.m ahead of the module: quellan is then a script and every call
%   fails. quellan_setup of the toolbox folder mends that and names the module; the
%   quellan_setup of the sources, which have no module, says so with quellan:setup:noModule.
  if ~exist(fullfile(toolbox, 'quellan.mex'), 'file')
    error('%s/quellan.mex is missing: build it first (make)', toolbox);
  end
  addpath(octave_dir);
  addpath(sources);
  try
    x = quellan(1); %#ok<NASGU>
    hidden = '';
  catch problem
    hidden = problem.message;
  end
  if isempty(strfind(hidden, 'script'))
    error('the broken recipe no longer hides the module: quellan is %s (%s)', which('quellan'), hidden);
  end

  text = evalc('run(fullfile(toolbox, ''quellan_setup''))');   % as the README has it
  module = fullfile(toolbox, 'quellan.mex');
  scene = fullfile(toolbox, 'private', 'quellan_scene.mex');
  if isempty(strfind(text, ['quellan: ', module, ' for GNU Octave'])) || ...
     isempty(strfind(text, ['quellan_triangulate: ', scene]))
    error('quellan_setup said:\n%s', text);
  end
  if ~strcmp(canonicalize_file_name(which('quellan')), canonicalize_file_name(module))
    error('after quellan_setup quellan is %s', which('quellan'));
  end
  if ~strcmp(canonicalize_file_name(quellan_setup()), canonicalize_file_name(module))
    error('quellan_setup returns %s', quellan_setup());
  end
  help_text = evalc('help quellan');
  if isempty(strfind(help_text, '[x, err, iters] = QUELLAN(A1, A2, b1, b2, C, d, x0, tol)'))
    error('help quellan after quellan_setup:\n%s', help_text);
  end
  P = cat(3, [eye(3), [0; 0; 0]], [eye(3), [-1; 0; 0]]);
  uv = [0.1, -0.15; 0.05, 0.05];
  [A1, A2, b1, b2, C, d] = quellan_problem(P, uv);
  [~, err] = quellan(A1, A2, b1, b2, C, d, quellan_linear(P, uv), 1e-2);
  if ~(err < 1e-12)
    error('the exact two-view example gives err %g', err);
  end
  X = quellan_triangulate(P, [1, 1, uv(:, 1).'; 1, 2, uv(:, 2).']);
  if ~(norm(X - [0.4, 0.2, 4]) < 1e-12)   % exact data: the point up to rounding
    error('quellan_triangulate after quellan_setup gives %s', mat2str(X));
  end

  rmpath(toolbox);
  addpath(sources);
  % The functions of the sources, which have no module: quellan:setup:noModule and what to do,
  % not Octave's own undefined-function error.
  for call = {@() quellan_triangulate(P, [1, 1, uv(:, 1).'; 1, 2, uv(:, 2).']), ...
              @() quellan_linear(P, uv), @() quellan_problem(P, uv)}
    try
      call{1}();
      error('%s: no error without the module', func2str(call{1}));
    catch problem
      if ~strcmp(problem.identifier, 'quellan:setup:noModule') || ...
         isempty(strfind(problem.message, 'run the quellan_setup of dist/toolbox'))
        error('%s: %s (%s)', func2str(call{1}), problem.message, problem.identifier);
      end
    end
  end
  try
    run(fullfile(sources, 'quellan_setup'));
  catch problem
    if ~strcmp(problem.identifier, 'quellan:setup:noModule') || ...
       isempty(strfind(problem.message, 'has no quellan.mex'))
      error('quellan_setup of the sources: %s (%s)', problem.message, problem.identifier);
    end
    printf('the README''s path recipes, quellan_setup\n');
    return;
  end
  error('quellan_setup of the sources, which hold no module, raised no error');
end
