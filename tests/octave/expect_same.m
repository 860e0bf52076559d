function expect_same(expected, got, what)
%EXPECT_SAME  Fails unless got has expected's size and the same bits, element by element
%   (NaN matching any NaN).
  if ~isequal(size(expected), size(got))
    error('%s: size %s, expected %s', what, mat2str(size(got)), mat2str(size(expected)));
  end
  e = expected(:);
  g = got(:);
  for k = 1:numel(e)
    if ~(isnan(e(k)) && isnan(g(k))) && ~strcmp(num2hex(e(k)), num2hex(g(k)))
      error('%s: element %d is %s (%.17g), expected %s (%.17g)', what, k, num2hex(g(k)), ...
            g(k), num2hex(e(k)), e(k));
    end
  end
end
