function quellan_nomodule(caller, problem, module)
%QUELLAN_NOMODULE  Rethrows problem, an error of a call of the private module, or, where that
%   module is not there at all (the sources' matlab/ folder on the path, which holds none), says
%   so with quellan:setup:noModule and what to do.
  if any(strcmp(problem.identifier, {'Octave:undefined-function', 'MATLAB:UndefinedFunction'})) ...
     && ~isempty(strfind(problem.message, module))
    error('quellan:setup:noModule', ['%s: its module private/%s.%s is not in %s (the ', ...
          'sources'' matlab/ folder holds none). Build the modules with make and run the ', ...
          'quellan_setup of dist/toolbox.'], caller, module, mexext(), fileparts(which(caller)));
  end
  rethrow(problem);
end
