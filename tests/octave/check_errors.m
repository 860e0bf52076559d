function check_errors(module)
%CHECK_ERRORS  The two count errors and every refusal of an input come back as Octave errors
%   with their exact text ("quellan: " and the gateway's message) and identifier; what the
%   gateway accepts (row vectors, m = 0 with empty arrays of any shape, any output count up
%   to 3) gives the bits of the plain call.
  use_module(module);

  % A valid problem of m = 2 rows: every case below changes one thing.
  base = {[1 0 0; 1 0 0], [0 1 0; 0 1 0], [0; -1], [0; 0], [0 0 1; 0 0 1], [1; 1], [0; 0; 1], 1e-3};
  names = {'A1', 'A2', 'b1', 'b2', 'C', 'd', 'x0', 'tol'};
  A1shape = 'A1 must be m-by-3 (one row per residual, or empty for none); it is ';
  % Each input misshapen, and the refusal it gets.
  misshapen = {
    zeros(2, 1),  [A1shape, '2-by-1.']
    zeros(3, 2),  'A2 must be 2-by-3, like A1; it is 3-by-2.'
    zeros(3, 1),  'b1 must be a vector of 2 elements, one per row of A1; it is 3-by-1.'
    0,            'b2 must be a vector of 2 elements, one per row of A1; it is 1-by-1.'
    zeros(1, 6),  'C must be 2-by-3, like A1; it is 1-by-6.'
    zeros(2, 2),  'd must be a vector of 2 elements, one per row of A1; it is 2-by-2.'
    [0; 0],       'x0 must be a vector of 3 elements; it is 2-by-1.'
    zeros(1, 0),  'tol must be a scalar; it is 1-by-0.'
  };
  % {what, number of outputs, inputs, identifier, message without the "quellan: " Octave puts first}
  cases = {
    'no input', 1, {}, '', '8 inputs required.'
    '7 inputs, 5 outputs', 5, base(1:7), '', '8 inputs required.'
    '9 inputs', 1, [base, {0}], '', '8 inputs required.'
    '8 inputs, 4 outputs', 4, base, '', 'Too many output arguments.'
    '9 inputs, 4 outputs', 4, [base, {0}], '', '8 inputs required.'
  };
  for k = 1:8
    cases(end + 1, :) = {[names{k}, ' single'], 3, with(base, k, single(base{k})), 'quellan:inputClass', ...
                         [names{k}, ' must be a real double array; it is single.']};
    cases(end + 1, :) = {[names{k}, ' complex'], 3, with(base, k, base{k} + 1i), 'quellan:inputComplex', ...
                         [names{k}, ' must be a real double array; it is complex.']};
    cases(end + 1, :) = {[names{k}, ' sparse'], 3, with(base, k, sparse(base{k})), 'quellan:inputSparse', ...
                         [names{k}, ' must be a full double array; it is sparse.']};
    cases(end + 1, :) = {[names{k}, ' misshapen'], 3, with(base, k, misshapen{k, 1}), 'quellan:inputSize', ...
                         misshapen{k, 2}};
  end
  others = {int32(base{1}), logical(base{1}), 'abc', {1, 2, 3}, struct('a', 1)};
  for k = 1:numel(others)
    cases(end + 1, :) = {['A1 of class ', class(others{k})], 1, with(base, 1, others{k}), ...
                         'quellan:inputClass', ['A1 must be a real double array; it is ', class(others{k}), '.']};
  end
  one_row = {zeros(1, 3), zeros(1, 3), [], 0, zeros(1, 3), 0, [0; 0; 1], 1e-3};
  bad = {[NaN; 0; 1], 'x0(1) is NaN.'; [0; Inf; 1], 'x0(2) is Inf.'; [0; 0; -Inf], 'x0(3) is -Inf.'};
  behind = ['x0 must lie in front of at least one row, where the depth C(i,:)*x0 + d(i) is ', ...
            'positive; at x0 all 2 depths are zero, negative or NaN.'];
  cases = [cases; {
    'A1 transposed', 1, with(base, 1, base{1}.'), 'quellan:inputSize', [A1shape, '3-by-2.']
    'A1 with a fourth column', 1, with(base, 1, [base{1}, [0; 0]]), 'quellan:inputSize', [A1shape, '2-by-4.']
    'A1 of 2-by-3-by-2', 1, with(base, 1, zeros(2, 3, 2)), 'quellan:inputSize', [A1shape, '2-by-6.']
    'A1 of 4 rows beside A2 of 2', 1, with(base, 1, zeros(4, 3)), 'quellan:inputSize', ...
      'A2 must be 4-by-3, like A1; it is 2-by-3.'
    'A2 as a row of 3m', 1, with(base, 2, base{2}(:).'), 'quellan:inputSize', ...
      'A2 must be 2-by-3, like A1; it is 1-by-6.'
    'b1 one element longer', 1, with(base, 3, [base{3}; 0]), 'quellan:inputSize', ...
      'b1 must be a vector of 2 elements, one per row of A1; it is 3-by-1.'
    'b1 empty, m = 1', 1, one_row, 'quellan:inputSize', ...
      'b1 must be a vector of 1 element, one per row of A1; it is 0-by-0.'
    'x0 empty', 1, with(base, 7, []), 'quellan:inputSize', 'x0 must be a vector of 3 elements; it is 0-by-0.'
    'x0 of 4 elements', 1, with(base, 7, [base{7}; 0]), 'quellan:inputSize', 'x0 must be a vector of 3 elements; it is 4-by-1.'
    'tol of 2 elements', 1, with(base, 8, [1e-3, 1e-3]), 'quellan:inputSize', 'tol must be a scalar; it is 1-by-2.'
    'A1 empty, A2 not', 1, with(base, 1, zeros(0, 3)), 'quellan:inputSize', 'A2 must be empty, like A1; it is 2-by-3.'
    'A2 and tol wrong: A2 first', 1, with(with(base, 8, int8(1)), 2, 'x'), 'quellan:inputClass', ...
      'A2 must be a real double array; it is char.'
    'x0 NaN and tol empty: tol first', 1, with(with(base, 8, []), 7, [NaN; 0; 1]), 'quellan:inputSize', ...
      'tol must be a scalar; it is 0-by-0.'
    'x0 behind both rows', 1, with(base, 7, [0; 0; -2]), 'quellan:startBehindRows', behind
    'x0 on both rows'' zero depth', 1, with(base, 7, [0; 0; -1]), 'quellan:startBehindRows', behind
    'd NaN', 1, with(base, 6, [NaN; NaN]), 'quellan:startBehindRows', behind
  }];
  for k = 1:size(bad, 1)
    cases(end + 1, :) = {['x0 = ', mat2str(bad{k, 1}.')], 3, with(base, 7, bad{k, 1}), ...
                         'quellan:startNotFinite', ['x0 must be finite; ', bad{k, 2}]};
  end

  for k = 1:size(cases, 1)
    expect_error(@() call(cases{k, 2}, cases{k, 3}), ['quellan: ', cases{k, 5}], cases{k, 1}, cases{k, 4});
  end
  printf('%d refusals, each with its message and identifier\n', size(cases, 1));

  % Accepted: vectors in either orientation, the start in front of one row.
  [x, err, iters] = quellan(base{:});
  plain = [x; err; iters];
  if ~(err > 0 && iters >= 1)
    error('the plain call did not descend: err %g, iters %g', err, iters);
  end
  accepted = {
    'b1, b2, d as row vectors', with(with(with(base, 3, base{3}.'), 4, base{4}.'), 6, base{6}.')
    'x0 as a row vector', with(base, 7, base{7}.')
  };
  for k = 1:size(accepted, 1)
    q = accepted{k, 2};
    [x, err, iters] = quellan(q{:});
    expect_same(plain, [x; err; iters], accepted{k, 1});
  end
  % In front of the second row only: accepted and answered (x finite).
  [x, err, iters] = quellan(base{1:5}, [-2; 1], [0; 0; 1], 1e-3);
  if ~all(isfinite(x)) || ~(iters >= 1)
    error('in front of one row: x = %s, iters %g', mat2str(x.'), iters);
  end
  % Any output count: the first output is always the point.
  quellan(base{:});
  expect_same(plain(1:3), ans, '0 outputs');
  x = quellan(base{:});
  expect_same(plain(1:3), x, '1 output');
  [x, err] = quellan(base{:});
  expect_same(plain(1:4), [x; err], '2 outputs');
  % m = 0: nothing to fit, x0 comes back with err = 0 after one iteration; empty arrays of any
  % shape stand for the rows.
  [x, err, iters] = quellan(zeros(0, 3), [], [], [], [], [], [4; 5; 6], 1e-3);
  expect_same([4; 5; 6; 0; 1], [x; err; iters], 'm = 0');
  [x, err, iters] = quellan(zeros(2, 0), zeros(0, 3), zeros(1, 0), [], zeros(3, 0), zeros(0, 1), [4 5 6], 1e-3);
  expect_same([4; 5; 6; 0; 1], [x; err; iters], 'm = 0 from an A1 of 2-by-0');
  % Coefficients times 2^-300: the gradients underflow and the start comes back with its worst
  % residual, not a NaN point.
  scaled = cellfun(@(a) a * 2^-300, base(1:6), 'UniformOutput', false);
  [x, err, iters] = quellan(scaled{:}, [0.5; 0.5; 2], 1e-2);
  [~, F] = quellan(scaled{:}, [0.5; 0.5; 2], 0);  % tol = 0: no active row, err = F(x0)
  expect_same([0.5; 0.5; 2; F; 1], [x; err; iters], 'coefficients times 2^-300');
  printf('%d accepted shapes, m = 0, underflowed gradients and every output count as expected\n', ...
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
