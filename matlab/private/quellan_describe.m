function s = quellan_describe(a)
%QUELLAN_DESCRIBE  An array's size and kind, for messages that say what an input is.
%   s = QUELLAN_DESCRIBE(a) is "3-by-4-by-2 double", "2-by-1 complex double",
%   "3-by-4 sparse double" or "1-by-5 char".
  s = sprintf('%d-by-', size(a));
  s = s(1:end - 4);
  kind = class(a);
  if isnumeric(a) && ~isreal(a)
    kind = ['complex ', kind];
  end
  if issparse(a)
    kind = ['sparse ', kind];
  end
  s = [s, ' ', kind];
end
