function quellan_nargout(caller, asked, names)
%QUELLAN_NARGOUT  Refuses a call that asks for more outputs than a function gives.
%   QUELLAN_NARGOUT(caller, asked, names) raises quellan:outputCount, naming the
%   outputs (a cell array of their names), when asked exceeds their number.
  if asked <= numel(names)
    return;
  end
  if isempty(names)
    given = 'no outputs';
  elseif isscalar(names)
    given = sprintf('1 output (%s)', names{1});
  else
    given = sprintf('at most %d outputs (%s)', numel(names), strjoin(names, ', '));
  end
  error('quellan:outputCount', '%s: %s; it was asked for %d.', caller, given, asked);
end
