function post_install(desc)
% Moves the help of quellan (quellan.m) next to the module quellan.mex: help finds the text of a
% MEX function in an m-file of the same name in the module's own folder. Moves the private
% modules (quellan_scene.mex, quellan_model.mex) into the private folder of the m-files that
% call them, so that they are neither on the path nor in lookfor's cache, which wants a help
% text of every function it finds.
  found = glob(fullfile(desc.archprefix, '*', 'quellan.mex'));
  if isempty(found)
    error('quellan: quellan.mex was not installed under %s', desc.archprefix);
  end
  archdir = fileparts(found{1});
  [ok, msg] = movefile(fullfile(desc.dir, 'quellan.m'), fullfile(archdir, 'quellan.m'));
  if ~ok
    error('quellan: cannot put the help quellan.m beside %s: %s', found{1}, msg);
  end
  private = fullfile(desc.dir, 'private');
  if ~exist(private, 'dir')
    mkdir(private);
  end
  for name = {'quellan_scene', 'quellan_model'}
    module = fullfile(archdir, [name{1}, '.mex']);
    [ok, msg] = movefile(module, fullfile(private, [name{1}, '.mex']));
    if ~ok
      error('quellan: cannot put %s into %s: %s', module, private, msg);
    end
  end
end
