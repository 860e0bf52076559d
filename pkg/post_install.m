function post_install(desc)
% Moves the help of quellan (quellan.m) next to the module quellan.mex: help finds the text of a
% MEX function in an m-file of the same name in the module's own folder. Moves the private
% module quellan_scene.mex into the private folder of quellan_triangulate.m, which calls it.
  found = glob(fullfile(desc.archprefix, '*', 'quellan.mex'));
  if isempty(found)
    error('quellan: quellan.mex was not installed under %s', desc.archprefix);
  end
  archdir = fileparts(found{1});
  [ok, msg] = movefile(fullfile(desc.dir, 'quellan.m'), fullfile(archdir, 'quellan.m'));
  if ~ok
    error('quellan: cannot put the help quellan.m beside %s: %s', found{1}, msg);
  end
  % The private module of quellan_triangulate goes into the private folder beside it.
  scene = fullfile(archdir, 'quellan_scene.mex');
  if ~exist(fullfile(desc.dir, 'private'), 'dir')
    mkdir(fullfile(desc.dir, 'private'));
  end
  [ok, msg] = movefile(scene, fullfile(desc.dir, 'private', 'quellan_scene.mex'));
  if ~ok
    error('quellan: cannot put %s into %s: %s', scene, fullfile(desc.dir, 'private'), msg);
  end
end
