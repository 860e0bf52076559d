function module = quellan_setup()
%QUELLAN_SETUP  Puts quellan on the path; names its module.
%   QUELLAN_SETUP adds the folder that holds this file to the front of the
%   MATLAB or GNU Octave path and checks that QUELLAN there is the compiled
%   module for this platform (quellan.mexa64 on Linux, quellan.mexw64 on
%   Windows, quellan.mexmaci64 on an Intel Mac, quellan.mexmaca64 on Apple
%   silicon, quellan.mex in Octave), with its help QUELLAN.M and the helpers
%   in the same folder. It prints the module it found.
%
%   It also names the module of QUELLAN_TRIANGULATE, private/quellan_scene
%   with the same extension, and warns (quellan:setup:noSceneModule) when it is
%   missing. module = QUELLAN_SETUP returns the full file name of quellan's
%   module instead of printing.
%
%   The module and quellan.m must stay in one folder: MATLAB and Octave take a
%   MEX function's help from the .m file beside it, and a quellan.m in a folder
%   ahead of the module would hide the module (Octave then says "'quellan' is
%   a script"). The folder dist/toolbox that make builds holds every module
%   and every file of matlab/; run its QUELLAN_SETUP, for instance
%     run('/path/to/quellan/dist/toolbox/quellan_setup')
%   and, to keep it for later sessions, savepath.
%
%   Errors: quellan:setup:noModule when the folder has no module for this
%   platform (say, the matlab/ folder of the sources, or a platform no module
%   is built for); quellan:setup:shadowed when, after the folder was added,
%   QUELLAN still resolves to another file.
%
%   See also QUELLAN, QUELLAN_DEMO, PATH, SAVEPATH.

  here = fileparts(mfilename('fullpath'));
  if exist('OCTAVE_VERSION', 'builtin')
    host = 'GNU Octave';
  else
    host = ['MATLAB (', computer(), ')'];
  end
  file = fullfile(here, ['quellan.', mexext()]);
  if ~exist(file, 'file')
    others = dir(fullfile(here, 'quellan.mex*'));
    if isempty(others)
      found = 'none';
    else
      found = strjoin(sort({others.name}), ', ');
    end
    error('quellan:setup:noModule', ...
          ['quellan_setup: %s has no quellan.%s, the module %s needs (modules there: %s). ', ...
           'Build them with make and run the quellan_setup of dist/toolbox.'], ...
          here, mexext(), host, found);
  end
  addpath(here);
  resolved = which('quellan');
  if ~same_file(resolved, file)
    error('quellan:setup:shadowed', ...
          ['quellan_setup: quellan resolves to %s, not to the module %s; ', ...
           'remove that from the path.'], resolved, file);
  end
  % quellan_triangulate's own module lives in private/, where only the m-file sees it.
  scene = fullfile(here, 'private', ['quellan_scene.', mexext()]);
  if ~exist(scene, 'file')
    warning('quellan:setup:noSceneModule', ...
            'quellan_setup: %s is missing: quellan works, quellan_triangulate will not.', scene);
  end
  if nargout > 0
    module = file;
  else
    fprintf('quellan: %s for %s\n', file, host);
    if exist(scene, 'file')
      fprintf('quellan_triangulate: %s\n', scene);
    end
  end
end

function same = same_file(a, b)
% True when the names a and b lead to the same file (the path may hold a link to the folder).
  if exist('OCTAVE_VERSION', 'builtin')
    same = strcmp(canonicalize_file_name(a), canonicalize_file_name(b));
  else
    same = strcmp(a, b);
  end
end
