function post_install(desc)
% Moves the help of quellan (quellan.m) next to the module quellan.mex: help finds the text of a
% MEX function in an m-file of the same name in the module's own folder.
  found = glob(fullfile(desc.archprefix, '*', 'quellan.mex'));
  if isempty(found)
    error('quellan: quellan.mex was not installed under %s', desc.archprefix);
  end
  archdir = fileparts(found{1});
  [ok, msg] = movefile(fullfile(desc.dir, 'quellan.m'), fullfile(archdir, 'quellan.m'));
  if ~ok
    error('quellan: cannot put the help quellan.m beside %s: %s', found{1}, msg);
  end
end
