function [names, problems] = read_table(path)
%READ_TABLE  The problems of a table file, one a line:
%     name m tol x0x x0y x0z A1[3m] A2[3m] b1[m] b2[m] C[3m] d[m]
%   every double as the 16 hex digits of its bit pattern. problems{k} holds
%   {A1 (m-by-3), A2, b1 (m-by-1), b2, C, d, x0 (3-by-1), tol}.
  lines = strsplit(fileread(path), "\n");
  lines = lines(~cellfun(@isempty, lines));
  names = cell(numel(lines), 1);
  problems = cell(numel(lines), 1);
  for k = 1:numel(lines)
    t = strsplit(lines{k}, ' ');
    m = str2double(t{2});
    v = hex2num(t(3:end));
    if numel(v) ~= 4 + 12 * m
      error('%s line %d: %d numbers for m = %d', path, k, numel(v), m);
    end
    v = v(:);
    sizes = [3 * m, 3 * m, m, m, 3 * m, m];    % A1 A2 b1 b2 C d, after tol and x0
    ends = 4 + cumsum(sizes);
    starts = ends - sizes + 1;
    part = @(j) v(starts(j):ends(j));
    A1 = reshape(part(1), m, 3);
    A2 = reshape(part(2), m, 3);
    C = reshape(part(5), m, 3);
    names{k} = t{1};
    problems{k} = {A1, A2, part(3), part(4), C, part(6), v(2:4), v(1)};
  end
end
