function check_conventions(folder, version)
%CHECK_CONVENTIONS  The MATLAB conventions of the folder users put on the path: Contents.m lists
%   every function with its H1 line (short enough for lookfor to show whole), under the
%   project's version; functionSignatures.json parses and describes exactly the functions
%   there, each with the inputs and outputs its declaration (for the help-only quellan.m, its
%   usage line) names, in order.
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
    % lookfor prints the H1 line (name and all) in the 59 columns after a column of names:
    % longer, it breaks mid-word.
    if numel(t{1}) + 2 + numel(h1) > 59
      error('the H1 line of %s has %d characters; lookfor shows 59 whole', t{1}, ...
            numel(t{1}) + 2 + numel(h1));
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
    options = entry_names(s.inputs, 'kind', {'namevalue'});
    if ~isempty(options)
      check_options(folder, names{k}, options);
    end
  end
  printf('Contents.m and functionSignatures.json of %s: %s\n', folder, strjoin(names, ' '));
end

function check_options(folder, name, options)
% The Name, Value options of the signature are exactly those the function accepts: the ones its
% refusal of an unknown option lists, and each of them known to it (no quellan:option).
  if ~isfield(samples(), name)
    error('no sample inputs for %s, which takes the options %s', name, strjoin(options, ', '));
  end
  sample = samples().(name);
  addpath(folder);
  f = str2func(name);
  try
    f(sample.inputs{:}, 'NoSuchOption', 1);
    listed = {};
  catch problem
    listed = regexp(problem.message, 'the options are (.*)\.$', 'tokens', 'once');
  end
  if isempty(listed)
    error('%s does not list its options when it refuses an unknown one', name);
  end
  accepted = regexp(listed{1}, '\w+', 'match');
  accepted = accepted(~strcmp(accepted, 'and'));
  if ~isequal(sort(accepted), sort(options))
    error('functionSignatures.json gives %s the options %s; it accepts %s', name, ...
          strjoin(sort(options), ', '), strjoin(sort(accepted), ', '));
  end
  for k = 1:numel(options)
    if ~isfield(sample.values, options{k})
      error('no sample value of the option %s of %s', options{k}, name);
    end
    try
      f(sample.inputs{:}, options{k}, sample.values.(options{k}));
    catch problem
      % Only the name matters here: a build without a feature may refuse the value.
      if strcmp(problem.identifier, 'quellan:option')
        error('%s does not know its option %s: %s', name, options{k}, problem.message);
      end
    end
  end
end

function s = samples()
% Inputs that a function with options accepts, and a value of each option.
  s.quellan_triangulate.inputs = {cat(3, [eye(3), [0; 0; 0]], [eye(3), [-1; 0; 0]]), ...
                                  [1 1 0.1 0.05; 1 2 -0.15 0.05]};
  s.quellan_triangulate.values = struct('Tol', 1e-3, 'Start', [0.1, 0.1, 3], 'FixSigns', false, ...
                                        'Optimum', true, 'Method', 'descent+optimum', 'Criterion', 'l2', ...
                                        'Threads', 2, 'Residuals', true, ...
                                        'Threshold', 2, 'Consensus', 'maximum', ...
                                        'ConsensusBudget', 100);
  s.quellan_cameras.inputs = {eye(3), eye(3), [0; 0; 0]};
  s.quellan_cameras.values = struct('Pose', 'cameraToWorld');
  s.quellan_read_model.inputs = {'.'};
  s.quellan_read_model.values = struct('List', 'list.txt');
  s.quellan_write_model.inputs = {'no-such-folder', struct(), []};
  s.quellan_write_model.values = struct('Keep', true, 'Error', 0, 'List', 'list.txt');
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
% The argument names of the function's declaration, or of the first usage line of its help
% (varargin and varargout, there only for the function's own count checks, left out).
  text = fileread(fullfile(folder, [name, '.m']));
  t = regexp(text, ['(?m)^function +(?:\[?([\w, ]*?)\]? *= *)?', name, ' *(?:\(([\w, ]*)\))?'], ...
             'tokens', 'once');
  if isempty(t)
    t = regexp(text, ['(?m)^%   \[([\w, ]*)\] = ', upper(name), '\(([\w, ]*)\)'], 'tokens', 'once');
  end
  if isempty(t)
    error('%s.m declares no function and has no usage line', name);
  end
  if numel(t) == 1  % a function without outputs: Octave drops the empty token
    t = {'', t{1}};
  end
  outs = split_names(t{1});
  outs = outs(~strcmp(outs, 'varargout'));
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
