function check_errors(module)
%CHECK_ERRORS  The two count errors and every refusal of an input come back as Octave errors
%   with their exact text ("quellan: " and the gateway's message); what the gateway accepts
%   (longer inputs, row vectors, m = 0, any output count up to 3) gives the bits of the
%   plain call.
  use_module(module);

  % A valid problem of m = 2 rows: every case below changes one thing.
  base = {[1 0 0; 1 0 0], [0 1 0; 0 1 0], [0; -1], [0; 0], [0 0 1; 0 0 1], [1; 1], [0; 0; 1], 1e-3};
  names = {'A1', 'A2', 'b1', 'b2', 'C', 'd', 'x0', 'tol'};
  % Each input one element short, and the refusal it gets.
  short = {
    zeros(2, 1),  'A1 must be a real double array with at least 6 elements (3m for its 2 rows); it has 2.'
    zeros(1, 5),  'A2 must be a real double array with at least 6 elements (3m, m = 2 rows of A1); it has 5.'
    0,            'b1 must be a real double array with at least 2 elements (m, the row count of A1); it has 1.'
    0,            'b2 must be a real double array with at least 2 elements (m, the row count of A1); it has 1.'
    zeros(5, 1),  'C must be a real double array with at least 6 elements (3m, m = 2 rows of A1); it has 5.'
    0,            'd must be a real double array with at least 2 elements (m, the row count of A1); it has 1.'
    [0; 0],       'x0 must be a real double array with at least 3 elements; it has 2.'
    zeros(1, 0),  'tol must be a real double array with at least 1 element; it has 0.'
  };
  % {what, number of outputs, inputs, message without the "quellan: " Octave puts first}
  cases = {
    'no input', 1, {}, '8 inputs required.'
    '7 inputs, 5 outputs', 5, base(1:7), '8 inputs required.'
    '9 inputs', 1, [base, {0}], '8 inputs required.'
    '8 inputs, 4 outputs', 4, base, 'Too many output arguments.'
    '9 inputs, 4 outputs', 4, [base, {0}], '8 inputs required.'
  };
  for k = 1:8
    cases(end + 1, :) = {[names{k}, ' single'], 3, with(base, k, single(base{k})), ...
                         [names{k}, ' must be a real double array; it is not of class double.']};
    cases(end + 1, :) = {[names{k}, ' complex'], 3, with(base, k, base{k} + 1i), ...
                         [names{k}, ' must be a real double array; it is complex.']};
    cases(end + 1, :) = {[names{k}, ' sparse'], 3, with(base, k, sparse(base{k})), ...
                         [names{k}, ' must be a full double array; it is sparse.']};
    cases(end + 1, :) = {[names{k}, ' too short'], 3, with(base, k, short{k, 1}), short{k, 2}};
  end
  others = {int32(base{1}), logical(base{1}), 'abc', {1, 2, 3}, struct('a', 1)};
  for k = 1:numel(others)
    cases(end + 1, :) = {['A1 of class ', class(others{k})], 1, with(base, 1, others{k}), ...
                         'A1 must be a real double array; it is not of class double.'};
  end
  one_row = {zeros(1, 3), zeros(1, 3), [], 0, zeros(1, 3), 0, [0; 0; 1], 1e-3};
  bad = {[NaN; 0; 1], 'x0(1) is NaN.'; [0; Inf; 1], 'x0(2) is Inf.'; [0; 0; -Inf], 'x0(3) is -Inf.'};
  cases = [cases; {
    'b1 empty, m = 1', 1, one_row, ...
      'b1 must be a real double array with at least 1 element (m, the row count of A1); it has 0.'
    'x0 empty', 1, with(base, 7, []), 'x0 must be a real double array with at least 3 elements; it has 0.'
    'A1 with 715827883 rows', 1, with(base, 1, zeros(715827883, 0)), ...
      'A1 must have at most 715827882 rows (3m - 1 must not exceed 2^31 - 1); it has 715827883.'
    'A1 with 715827882 rows and no column', 1, with(base, 1, zeros(715827882, 0)), ...
      'A1 must be a real double array with at least 2147483646 elements (3m for its 715827882 rows); it has 0.'
    'A2 and tol wrong: A2 first', 1, with(with(base, 8, int8(1)), 2, 'x'), ...
      'A2 must be a real double array; it is not of class double.'
  }];
  for k = 1:size(bad, 1)
    cases(end + 1, :) = {['x0 = ', mat2str(bad{k, 1}.')], 3, with(base, 7, bad{k, 1}), ...
                         ['x0 must be finite in its first three elements; ', bad{k, 2}]};
  end

  for k = 1:size(cases, 1)
    expect_error(@() call(cases{k, 2}, cases{k, 3}), ['quellan: ', cases{k, 4}], cases{k, 1});
  end
  printf('%d refusals, each with its message\n', size(cases, 1));

  % Accepted: only the first 3m, m, 3 and 1 elements are read, whatever the shapes.
  [x, err, iters] = quellan(base{:});
  plain = [x; err; iters];
  if ~(err > 0 && iters >= 1)
    error('the plain call did not descend: err %g, iters %g', err, iters);
  end
  accepted = {
    'A1 with a fourth column', with(base, 1, [base{1}, [NaN; NaN]])
    'A2 and C as rows of 3m', with(with(base, 2, base{2}(:).'), 5, base{5}(:).')
    'b1, b2, d as row vectors', with(with(with(base, 3, base{3}.'), 4, base{4}.'), 6, base{6}.')
    'b1, b2, d longer than m', with(with(with(base, 3, [base{3}; NaN]), 4, [base{4}; Inf]), 6, [base{6}; 0])
    'x0 of 5 elements, NaN past the third', with(base, 7, [base{7}; NaN; 7])
    'x0 as a row vector', with(base, 7, base{7}.')
    'tol of 2 elements', with(base, 8, [base{8}, NaN])
  };
  for k = 1:size(accepted, 1)
    q = accepted{k, 2};
    [x, err, iters] = quellan(q{:});
    expect_same(plain, [x; err; iters], accepted{k, 1});
  end
  % Any output count: the first output is always the point.
  quellan(base{:});
  expect_same(plain(1:3), ans, '0 outputs');
  x = quellan(base{:});
  expect_same(plain(1:3), x, '1 output');
  [x, err] = quellan(base{:});
  expect_same(plain(1:4), [x; err], '2 outputs');
  % m = 0: nothing to fit, x0 comes back with err = 0 after one iteration.
  [x, err, iters] = quellan(zeros(0, 3), [], [], [], [], [], [4; 5; 6], 1e-3);
  expect_same([4; 5; 6; 0; 1], [x; err; iters], 'm = 0');
  printf('%d accepted shapes and every output count give the bits of the plain call\n', ...
         size(accepted, 1));
end

function args = with(args, k, value)
  args{k} = value;
end

function call(nout, args)
  if nout == 0
    quellan(args{:});
  else
    out = cell(1, nout);
    [out{:}] = quellan(args{:});
  end
end
