function module_call(module, problems_file, tests_dir)
%MODULE_CALL  Time per call of quellan in GNU Octave on the problems of the file (the table
%   format of the benchmarks), the module being the file MODULE. Prints one line a problem:
%   name m microseconds_per_call, then the time of the same loop around a call of Octave's
%   built-in size with three outputs ("loop" line).
  addpath(tests_dir);
  addpath(fileparts(module));
  resolved = which('quellan');
  if ~strcmp(canonicalize_file_name(resolved), canonicalize_file_name(module))
    error('quellan resolves to %s, not to %s', resolved, module);
  end
  [names, problems] = read_table(problems_file);
  calls = 2000;
  for k = 1:numel(problems)
    q = problems{k};
    [x, err, iters] = quellan(q{:});
    t = zeros(1, 7);
    for r = 1:7
      tic;
      for c = 1:calls
        [x, err, iters] = quellan(q{:});
      end
      t(r) = toc / calls;
    end
    printf('%s %d %.4f\n', names{k}, rows(q{1}), 1e6 * median(t));
  end
  q = problems{1};
  t = zeros(1, 7);
  for r = 1:7
    tic;
    for c = 1:calls
      [x, err, iters] = size(q{1});
    end
    t(r) = toc / calls;
  end
  printf('loop 0 %.4f\n', 1e6 * median(t));
end
