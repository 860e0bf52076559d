function check_table(module, problems_file, answers_file)
%CHECK_TABLE  The module solves every problem of the table to the bits of the core library:
%   each answer line "name x y z err iters" (16 hex digits a double) is reproduced exactly,
%   NaN matching any NaN.
  use_module(module);
  [names, problems] = read_table(problems_file);
  expected = strsplit(fileread(answers_file), "\n");
  expected = expected(~cellfun(@isempty, expected));
  if numel(expected) ~= numel(problems)
    error('%d answers for %d problems', numel(expected), numel(problems));
  end
  bad = 0;
  for k = 1:numel(problems)
    q = problems{k};
    [x, err, iters] = quellan(q{:});
    got = [x(:); err; iters];
    t = strsplit(expected{k}, ' ');
    want = hex2num(t(2:end));
    want = want(:);
    same = strcmp(t{1}, names{k}) && numel(want) == 5 && ...
           all(strcmp(cellstr(num2hex(got)), cellstr(num2hex(want))) | (isnan(got) & isnan(want)));
    if ~same
      bad = bad + 1;
      if bad <= 10
        fprintf('%s: got %s, expected %s\n', names{k}, strjoin(cellstr(num2hex(got)).', ' '), ...
                strjoin(t(2:end), ' '));
      end
    end
  end
  if bad > 0
    error('%d of %d problems differ from the core library', bad, numel(problems));
  end
  printf('%d problems, every answer the same bits as the core library\n', numel(problems));
end
