function use_module(module)
%USE_MODULE  Puts the folder of the module file first on the path and makes sure that quellan is
%   that very file (a missing module fails the test, it is never skipped).
  if ~exist(module, 'file')
    error('%s is missing: build it first (make)', module);
  end
  addpath(fileparts(module));
  resolved = which('quellan');
  if ~strcmp(canonicalize_file_name(resolved), canonicalize_file_name(module))
    error('quellan resolves to %s, not to %s', resolved, module);
  end
end
