function check_objects(module)
%CHECK_OBJECTS  Inputs that are neither arrays nor cells nor structs (a function handle, objects
%   of classdef classes) are refused with their message (naming their class), each in every
%   input slot, and Octave lives on.
  use_module(module);
  base = {[1 0 0; 1 0 0], [0 1 0; 0 1 0], [0; -1], [0; 0], [0 0 1; 0 0 1], [1; 1], [0; 0; 1], 1e-3};
  names = {'A1', 'A2', 'b1', 'b2', 'C', 'd', 'x0', 'tol'};
  objects = {@sin, containers.Map(), inputParser()};
  for j = 1:numel(objects)
    for k = 1:8
      args = base;
      args{k} = objects{j};
      expect_error(@() quellan(args{:}), ...
                   ['quellan: ', names{k}, ' must be a real double array; it is ', class(objects{j}), '.'], ...
                   sprintf('%s as %s', class(objects{j}), names{k}), 'quellan:inputClass');
    end
  end
  printf('%d inputs of %d kinds refused\n', 8 * numel(objects), numel(objects));
end
