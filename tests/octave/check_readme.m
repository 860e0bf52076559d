function check_readme(readme, module_dir, least)
%CHECK_README  Every MATLAB example of the README (or of a page of docs/) runs as written, and
%   prints what the page shows after it; at least LEAST examples (default 2, the README's quick
%   starts) must run, so that a page whose examples were all lost or fenced wrongly fails.
%   Each ```matlab block runs in a workspace of its own with the toolbox on the path; where the
%   block is followed by a plain ``` block (its output), every non-blank line of that output
%   must appear in what the example prints, in order, with the same spacing inside the line.
%   A block whose preceding line is an HTML comment (<!-- ... -->) is not run here: that comment
%   says what runs it or why it cannot run on this machine (a path to fill in, a cluster).
  if nargin < 3
    least = 2;
  end
  addpath(module_dir);
  if isempty(which('quellan_triangulate'))
    error('quellan_triangulate is not in %s', module_dir);
  end
  lines = strsplit(fileread(readme), "\n");
  nrun = 0;
  k = 1;
  while k <= numel(lines)
    if ~strcmp(strtrim(lines{k}), '```matlab')
      k = k + 1;
      continue;
    end
    first = k;
    [code, k] = fence(lines, k);
    skipped = first > 1 && ~isempty(regexp(lines{first - 1}, '^<!--.*-->\s*$', 'once'));
    % The output block, if one follows after blank lines.
    j = k;
    while j <= numel(lines) && isempty(strtrim(lines{j}))
      j = j + 1;
    end
    shown = {};
    if j <= numel(lines) && strcmp(strtrim(lines{j}), '```')
      [shown, k] = fence(lines, j);
    end
    if skipped
      continue;
    end
    printed = run_example(strjoin(code, "\n"), first, readme);
    expect_lines(shown, printed, first);
    nrun = nrun + 1;
  end
  if nrun < least
    error('%s: only %d examples ran, %d expected; examples are missing', readme, nrun, least);
  end
  printf('%s: %d examples run as written\n', readme, nrun);
end

function [body, next] = fence(lines, at)
% The lines between the fence at lines{at} and the next closing fence.
  next = at + 1;
  while next <= numel(lines) && ~strcmp(strtrim(lines{next}), '```')
    next = next + 1;
  end
  if next > numel(lines)
    error('the code block at line %d has no closing fence', at);
  end
  body = lines(at + 1:next - 1);
  next = next + 1;
end

function printed = run_example(code, line, readme)
% The example in a workspace of its own; an error names its line in the README.
  try
    printed = evalc(code);
  catch e
    error('%s, the example at line %d fails: %s', readme, line, e.message);
  end
end

function expect_lines(shown, printed, line)
  got = strsplit(printed, "\n");
  got = got(~cellfun(@(s) isempty(strtrim(s)), got));
  at = 0;
  for s = shown(~cellfun(@(s) isempty(strtrim(s)), shown))
    want = deblank(s{1});
    found = 0;
    for g = at + 1:numel(got)
      if strcmp(deblank(got{g}), want)
        found = g;
        break;
      end
    end
    if ~found
      error('the example at line %d does not print "%s" where the README shows it; it prints:\n%s', ...
            line, want, printed);
    end
    at = found;
  end
end
