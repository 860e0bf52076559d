function check_conventions(folder, version)
%CHECK_CONVENTIONS  The MATLAB conventions of the folder users put on the path: Contents.m lists
%   every function with its H1 line, under the project's version; functionSignatures.json
%   parses and describes exactly the functions there, each with the inputs and outputs its
%   declaration (for the help-only quellan.m, its usage line) names, in order.
  names = functions_in(folder);

  % Contents.m: "%   name - H1 summary" for every function, the version on its second line.
  lines = strsplit(fileread(fullfile(folder, 'Contents.m')), "\n");
  if numel(lines) < 2 || isempty(regexp(lines{2}, ['^% Version ', regexptranslate('escape', version), ' '], 'once'))
    error('Contents.m, line 2: "%s", expected the version %s', lines{min(2, end)}, version);
  end
  listed = {};
  for k = 1:numel(lines)
    t = regexp(lines{k}, '^%   (\w+) +- (.*)$', 'tokens', 'once');
    if isempty(t)
      continue;
    end
    listed{end + 1} = t{1};
    h1 = h1_of(folder, t{1});
    if ~strcmp(t{2}, h1)
      error('Contents.m says of %s "%s"; its H1 line says "%s"', t{1}, t{2}, h1);
    end
  end
  if ~isequal(sort(listed), sort(names))
    error('Contents.m lists %s; the folder has %s', strjoin(sort(listed), ' '), strjoin(sort(names), ' '));
  end

  % functionSignatures.json
  sig = jsondecode(fileread(fullfile(folder, 'functionSignatures.json')));
  schema = {'_schemaVersion', 'x_schemaVersion'};   % Octave keeps the name, MATLAB mends it
  if ~any(isfield(sig, schema))
    error('functionSignatures.json has no _schemaVersion');
  end
  described = setdiff(fieldnames(sig), schema);
  if ~isequal(sort(described(:).'), sort(names))
    error('functionSignatures.json describes %s; the folder has %s', strjoin(sort(described), ' '), ...
          strjoin(sort(names), ' '));
  end
  for k = 1:numel(names)
    [ins, outs] = declared(folder, names{k});
    s = sig.(names{k});
    got_in = entry_names(s.inputs, 'kind', {'required', 'ordered', 'positional'});
    got_out = entry_names(s.outputs, '', {});
    if ~isequal(row(got_in), row(ins)) || ~isequal(row(got_out), row(outs))
      error('functionSignatures.json: %s(%s) -> [%s]; declared %s(%s) -> [%s]', names{k}, ...
            strjoin(got_in, ', '), strjoin(got_out, ', '), names{k}, strjoin(ins, ', '), ...
            strjoin(outs, ', '));
    end
  end
  printf('Contents.m and functionSignatures.json of %s: %s\n', folder, strjoin(names, ' '));
end

function names = functions_in(folder)
  files = dir(fullfile(folder, '*.m'));
  names = setdiff(regexprep({files.name}, '\.m$', ''), {'Contents'});
  names = sort(names(:).');
end

function h1 = h1_of(folder, name)
  text = fileread(fullfile(folder, [name, '.m']));
  t = regexp(text, ['(?m)^%', upper(name), '  (.*?)\s*$'], 'tokens', 'once');
  if isempty(t)
    error('%s.m has no H1 line "%%%s  ..."', name, upper(name));
  end
  h1 = t{1};
end

function [ins, outs] = declared(folder, name)
% The argument names of the function's declaration, or of the first usage line of its help.
  text = fileread(fullfile(folder, [name, '.m']));
  t = regexp(text, ['(?m)^function +(?:\[?([\w, ]*?)\]? *= *)?', name, ' *(?:\(([\w, ]*)\))?'], ...
             'tokens', 'once');
  if isempty(t)
    t = regexp(text, ['(?m)^%   \[([\w, ]*)\] = ', upper(name), '\(([\w, ]*)\)'], 'tokens', 'once');
  end
  if isempty(t)
    error('%s.m declares no function and has no usage line', name);
  end
  outs = split_names(t{1});
  ins = split_names(t{2});
  ins = ins(~strcmp(ins, 'varargin'));
end

function c = row(c)
  c = reshape(c, 1, []);
end

function c = split_names(s)
  c = regexp(strtrim(s), '[\w]+', 'match');
end

function names = entry_names(list, field, kinds)
% The names of the inputs or outputs of a signature (a struct array, or a cell array when the
% entries have different fields), those of the given kinds only when kinds is not empty.
  if isempty(list)
    names = {};
    return;
  end
  if ~iscell(list)
    list = num2cell(list);
  end
  names = {};
  for k = 1:numel(list)
    e = list{k};
    if isempty(kinds) || any(strcmp(e.(field), kinds))
      names{end + 1} = e.name;
    end
  end
end
